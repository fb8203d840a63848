/*
 * Copies attributes and palettes from a source frame to its rebuilt one, and swaps a finished
 * chain into the page list, where ReplacePage relies on ReplaceChain for the relinking.
 */
#include "processing/frames.h"

namespace vistrel {

void CopyFrameAttributes(const Image* source, Image* target) {
  target->format = source->format;
  target->compression = source->compression;
  target->delay = source->delay;
  // Dropping these would lose an animation's repeat count and a page's
  // resolution on every conversion.
  target->loopCount = source->loopCount;
  target->hasResolution = source->hasResolution;
  target->resolutionX = source->resolutionX;
  target->resolutionY = source->resolutionY;
}

bool CopyDisplayPalette(const Image* source, Image* target) {
  PaletteEntry entries[256] = {};
  // A source without a palette counts as success, so false is left for a failed SetPalette.
  if (!GetPalette(source, entries)) return true;
  return SetPalette(target, entries) != 0;
}

void ReadColorTable(const Image* image, PaletteEntry entries[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    const RgbQuad& quad = image->info->colors[i];
    entries[i] = {quad.red, quad.green, quad.blue, quad.reserved};
  }
}

void ReplaceChain(Image* old, Image* replacement) {
  replacement->prevPage = old->prevPage;
  replacement->nextPage = old->nextPage;
  if (old->prevPage) old->prevPage->nextPage = replacement;
  if (old->nextPage) old->nextPage->prevPage = replacement;
  // The old chain drops its links first, so that it no longer refers to its neighbours when it is
  // destroyed.
  old->prevPage = nullptr;
  old->nextPage = nullptr;
  DestroyImage(old);
}

void ReplacePage(ImagePtr& root, Image* old, Image* replacement) {
  if (old != root.get()) {
    ReplaceChain(old, replacement);
    return;
  }
  // ReplaceChain destroys the old chain, so the root must let go of it first or reset would
  // destroy it again.
  root.release();
  ReplaceChain(old, replacement);
  root.reset(replacement);
}

}  // namespace vistrel
