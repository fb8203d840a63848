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
  if (!GetPalette(source, entries)) return true;
  return SetPalette(target, entries) != 0;
}

void ReadColorTable(const Image* image, PaletteEntry entries[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    const RgbQuad& quad = image->info->colors[i];
    entries[i] = {quad.red, quad.green, quad.blue, quad.reserved};
  }
}

}  // namespace vistrel
