// Recolouring and filling pixels, equalising animation frames, and moving
// between the colour-key and mask transparency kinds.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

// SwapChannels kinds, named by their menu texts.
enum ChannelSwap : int32_t {
  kSwapRgbToBgr = 0,
  kSwapRgbToRbg = 1,
  kSwapRgbToGrb = 2,
  kSwapRgbToBrg = 3,
  kSwapRgbToGbr = 4,
};

// In place: the palette for images of 8 bits or fewer, else every pixel.
// 0 for an unknown kind.
int32_t SwapChannels(Image* image, int32_t kind);
// In place; the alpha byte of 32-bit pixels stays.
int32_t Negative(Image* image);
// A new 8-bit image over the 256-level grey ramp; none when it cannot be made.
Image* ToGrayscale(const Image* image);
// Sets every pixel to the raw value.
int32_t FillImage(Image* image, uint32_t value);

struct EqualizeRequest {
  ProgressCallback progress;  // given each new frame with kEqualizeProgress; 0 aborts
  void* userData;
  int32_t error;
};

constexpr uint32_t kEqualizeProgress = 0x01;

// Places every frame at its hot-spot offset inside the union of all frames.
// A new chain, or none both when all frames already share one rectangle
// (error 0) and on failure.
Image* EqualizeFrames(const Image* first, EqualizeRequest* request, uint32_t flags);

// A copy of one frame with colour-key (1) or mask (2) transparency; none for
// other kinds, the kind the image already has, or failure.
Image* ConvertTransparency(QuantizerRegistry* quantizers, const Image* image, int32_t kind);

// The drawing cache of an image: its pixels with the transparent ones black,
// and a mask with 1 for transparent pixels.
struct DrawPair {
  Image* drawImage;
  Image* drawMask;
};

// 1 and a new pair, or 0 with nothing made.
int32_t BuildDrawPair(const Image* image, DrawPair* pair);

}  // namespace vistrel
