// Pieces the smaller format modules share: failure reporting, row progress,
// the size check for untrusted headers, grey and black-white palettes,
// sample scaling, run splitting and output streams. (Stream patching is in
// raster_support.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/image.h"
#include "core/memory.h"
#include "core/registry.h"

namespace vistrel {

// The red, green and blue members of palette and colour-table entries.
inline constexpr uint8_t PaletteEntry::*kPaletteRgb[3] = {&PaletteEntry::red, &PaletteEntry::green,
                                                           &PaletteEntry::blue};
inline constexpr uint8_t RgbQuad::*kTableRgb[3] = {&RgbQuad::red, &RgbQuad::green, &RgbQuad::blue};

// Leave `error` in the request and answer none / 0.
Image* LoadFailure(LoadRequest* request, int32_t error);
int32_t SaveFailure(SaveRequest* request, int32_t error);

// Bytes of the pixel buffer of an image of that shape; 0 when it has none.
uint64_t PixelBufferBytes(int64_t width, int64_t height, uint32_t bitCount);

// Whether a header asks for more pixel memory than `inputBytes` of file data
// can fill when each byte yields at most `expansion` bytes of pixels. 1 MiB
// of slack keeps small pictures with large headers acceptable.
bool ClaimsTooMuch(uint64_t pixelBytes, uint64_t inputBytes, uint64_t expansion);

// Reports finished rows to a load request's progress callback as top-down
// row indices, whichever order the file holds them in.
class LoadProgress {
 public:
  LoadProgress(Image* image, LoadRequest* request, uint32_t flags, bool bottomUp);
  // Rows before `end`, counted in file order, are final; false when the
  // callback asks to stop.
  bool FinishedBefore(int32_t end);

 private:
  Image* image_;
  LoadRequest* request_;
  bool enabled_;
  bool bottomUp_;
  int32_t next_ = 0;
};

// Reports written rows (0 to `lastRow`) to a save request's progress callback.
class SaveProgress {
 public:
  SaveProgress(Image* image, SaveRequest* request, uint32_t flags, int32_t lastRow);
  // False when the callback asks to stop.
  bool Wrote(int32_t row);

 private:
  Image* image_;
  SaveRequest* request_;
  bool enabled_;
  int32_t lastRow_;
};

// Entry i is the grey of sample i out of 0..maxValue (rounded); entries
// past maxValue are white. With maxValue 2^bits - 1 this is the even ramp.
bool SetGreyPalette(Image* image, uint32_t maxValue);
// Index 0 black and index 1 white, or the other way round.
bool SetBlackWhitePalette(Image* image, bool whiteFirst = false);
// An 8-bit image whose entry i is grey level i.
bool HasGreyRamp(const Image* image);
// A 1-bit image whose entry 0 is black and entry 1 white.
bool HasBlackWhitePalette(const Image* image);

// A sample out of 0..maxValue as 0..255, rounded; larger samples are white.
uint8_t ScaleToByte(uint32_t sample, uint32_t maxValue);

// Walks `bytes` as runs of equal bytes (`minRun` to `maxRun` long), handed
// to run(count, value), and the stretches between them (at most
// `maxLiteral` long), handed to literal(first, count).
template <class RunSink, class LiteralSink>
void SplitIntoRuns(std::span<const uint8_t> bytes, size_t minRun, size_t maxRun, size_t maxLiteral, RunSink run,
                   LiteralSink literal) {
  const size_t size = bytes.size();
  size_t pending = 0;  // start of the stretch not yet handed on
  size_t i = 0;
  while (i < size) {
    size_t length = 1;
    while (i + length < size && length < maxRun && bytes[i + length] == bytes[i]) ++length;
    if (length >= minRun) {
      if (pending < i) literal(bytes.data() + pending, i - pending);
      run(length, bytes[i]);
      i += length;
      pending = i;
      continue;
    }
    ++i;
    if (i - pending == maxLiteral) {
      literal(bytes.data() + pending, maxLiteral);
      pending = i;
    }
  }
  if (pending < size) literal(bytes.data() + pending, size - pending);
}

// Where the samples of each file channel of planar formats go in an image
// pixel: red, green, blue and alpha to bytes 2, 1, 0 and 3; grey to the one
// byte of an 8-bit pixel, or to all three colour bytes when alpha is beside it.
struct ChannelPlacement {
  uint32_t bytesPerPixel;
  int8_t offsets[4][3];  // per channel, -1 ends a list
};
// For 1 to 4 channels.
const ChannelPlacement& PlacementFor(uint32_t channels);

// Copies byte `offset` of each of `count` pixels of `bytesPerPixel` bytes.
void GatherChannel(const uint8_t* pixels, size_t count, size_t bytesPerPixel, size_t offset, uint8_t* out);

// The pages a multi-page reader has made so far: the first owns the rest.
class PageChain {
 public:
  // Links `image` after the last page (or starts the chain with it).
  Image* Add(Image* image);
  Image* release() { return first_.release(); }

 private:
  ImagePtr first_;
  Image* last_ = nullptr;
};

// The request's output stream, created with `capacity` (bounded to what a
// stream can hold) when the request has none; none with error 3 on failure.
MemoryStream* OutputStream(SaveRequest* request, uint64_t capacity, uint32_t growBy);

}  // namespace vistrel
