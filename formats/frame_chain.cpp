#include "formats/frame_chain.h"

#include <utility>

#include "core/errors.h"
#include "core/registry.h"

namespace vistrel {

namespace {

// Frames that only repeat the one before cost a few bytes of file each, so
// the file's size cannot bound them. Half the address space of the 32-bit
// target leaves room for the mapped file and the viewer's own copies.
constexpr uint64_t kChainBudget = uint64_t{1} << 30;

uint64_t PixelBytesOf(const Image* image) { return image->bits ? GetImageSize(image) : 0; }

}  // namespace

bool FrameChain::Fits(uint64_t bytes) const { return bytes <= kChainBudget - pixelBytes_; }

Image* FrameChain::AddCopy(int32_t width, int32_t height, uint32_t loadFlags) {
  // The budget is checked before any memory is taken.
  error_ = kErrorOutOfMemory;
  if (last_) return Fits(PixelBytesOf(last_)) ? Add(ImagePtr(DuplicateImage(last_))) : nullptr;
  const bool headerOnly = loadFlags & kLoadHeaderOnly;
  if (!headerOnly && width > 0 && height > 0 &&
      !Fits(StrideFor(static_cast<uint32_t>(width), 8) * static_cast<uint32_t>(height)))
    return nullptr;
  return Add(ImagePtr(CreateImage(width, height, 8, &error_, (headerOnly ? kCreateHeaderOnly : 0) | kCreateZeroFill)));
}

Image* FrameChain::Add(ImagePtr frame) {
  if (!frame || !Fits(PixelBytesOf(frame.get()))) return nullptr;
  pixelBytes_ += PixelBytesOf(frame.get());
  Image* added = frame.get();
  InsertFrameAfter(added, last_);
  if (first_)
    frame.release();
  else
    first_ = std::move(frame);
  last_ = added;
  return added;
}

Image* FrameChain::Release() {
  last_ = nullptr;
  pixelBytes_ = 0;
  return first_.release();
}

int32_t CheckAnimationFrames(Image* image, uint32_t saveFlags, uint32_t& frames) {
  if (!image) return kErrorInvalidData;
  frames = 0;
  for (Image* frame = image; frame; frame = (saveFlags & kSaveFirstFrame) ? nullptr : frame->nextFrame) {
    if (GetBitCode(frame) != 8) return kErrorColorNotSupported;
    if (!frame->bits) return kErrorInvalidData;
    if (GetImageWidth(frame) != GetImageWidth(image) || GetImageHeight(frame) != GetImageHeight(image))
      return kErrorSizeNotSupported;
    ++frames;
  }
  if (GetImageWidth(image) > 0xFFFF || GetImageHeight(image) > 0xFFFF || frames > 0xFFFF) return kErrorSizeNotSupported;
  return kErrorNone;
}

}  // namespace vistrel
