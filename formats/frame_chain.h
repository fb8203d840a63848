// The frame lists of the palette animations (FLIC, DeluxePaint, Pro Motion):
// every frame is a complete 8-bit picture, and a frame that only changes
// some pixels starts as a copy of the frame before it.
#pragma once

#include <cstdint>

#include "core/image.h"

namespace vistrel {

class FrameChain {
 public:
  // Appends a copy of the last frame, or for the first one a new 8-bit image
  // of width × height (header only with load flag 0x80). Pixels of the first
  // frame start black, since deltas build on them. None when the frame
  // cannot be made or would take the chain past its memory budget.
  Image* AddCopy(int32_t width, int32_t height, uint32_t loadFlags);
  // Appends a frame made by the caller, under the same budget.
  Image* Add(ImagePtr frame);
  // Why the last AddCopy made nothing: the frame's size, or memory.
  int32_t error() const { return error_; }

  // Whether `bytes` more pixel memory stays within the budget, for readers
  // that make their frames themselves and would rather not make one in vain.
  bool Fits(uint64_t bytes) const;

  bool empty() const { return !first_; }
  // Hands the chain to the caller.
  Image* Release();

 private:
  ImagePtr first_;
  Image* last_ = nullptr;
  uint64_t pixelBytes_ = 0;
  int32_t error_ = 0;
};

// The frames the writers of these formats take: the whole chain, or only the
// first with save flag 0x08. All must be 8-bit pictures of the first one's
// size, within 16-bit sizes and counts: 0, or the error code of the first
// that is not.
int32_t CheckAnimationFrames(Image* image, uint32_t saveFlags, uint32_t& frames);

}  // namespace vistrel
