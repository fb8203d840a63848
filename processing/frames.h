// What the operations that build a new chain frame by frame share.
#pragma once

#include <cstdint>

#include "core/image.h"

namespace vistrel {

// A chain under construction: owns its frames until released, so a failure
// part way through releases everything built so far.
class ChainBuilder {
 public:
  void Append(Image* frame) {
    InsertFrameAfter(frame, last_);
    if (!first_) first_.reset(frame);
    last_ = frame;
  }
  bool empty() const { return !first_; }
  Image* Release() { return first_.release(); }

 private:
  ImagePtr first_;
  Image* last_ = nullptr;
};

// The attributes every frame-building operation carries over: format,
// compression, delay, the loop count and the resolution.
void CopyFrameAttributes(const Image* source, Image* target);
// Gives `target` the display palette of `source` when it has one; entries
// beyond the source's count are black. False when memory runs out.
bool CopyDisplayPalette(const Image* source, Image* target);
// The colour table of an image of 8 bits or fewer as PALETTEENTRYs.
void ReadColorTable(const Image* image, PaletteEntry entries[256]);

// Puts the chain `replacement` where the chain `old` stood in its page list
// and destroys the old chain; the pages around it stay.
void ReplaceChain(Image* old, Image* replacement);
// The same for a page of the list `root` owns; replacing the first page
// makes the replacement the root.
void ReplacePage(ImagePtr& root, Image* old, Image* replacement);

}  // namespace vistrel
