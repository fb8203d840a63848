// Pieces shared by the raster and layered format modules: the ByteRun1
// code, reader images, the budget that keeps hostile headers (and page
// tables) from claiming more pixels than their data could describe, and
// stream patching.
#pragma once

#include <cstdint>
#include <span>

#include "core/cursor.h"
#include "core/image.h"
#include "core/memory.h"
#include "core/registry.h"

namespace vistrel {

// ByteRun1 (PackBits): b <= 127 copies b + 1 bytes, b >= 129 repeats the next
// byte 257 - b times, 128 does nothing. The decoder keeps a packet that
// passes the end of one output span for the next span, unless the caller
// drops it.
class ByteRun1Decoder {
 public:
  explicit ByteRun1Decoder(ByteCursor& input) : input_(input) {}
  // Fills `out` completely; false when the input ran out first (the rest of
  // `out` is left as it was).
  bool Fill(std::span<uint8_t> out);
  // Forgets the rest of a packet that passed the end of the last span (the
  // input moves past a literal's remaining bytes).
  void DropPending();

 private:
  ByteCursor& input_;
  uint32_t pending_ = 0;
  bool literal_ = false;
  uint8_t value_ = 0;
};

// Runs of 2 to 127 equal bytes as (257 - count, value), stretches of 1 to
// 127 other bytes as (count - 1, bytes).
void EncodeByteRun1(std::span<const uint8_t> bytes, StreamWriter& out);

// The pixel bytes a file may claim: `expansion` times its data plus 1 MiB,
// so that small files can describe small pictures however little of their
// data is present, while a hostile header cannot make a reader take memory
// out of proportion to its input. Multi-page readers charge every page to
// one budget.
class PixelBudget {
 public:
  PixelBudget(uint64_t inputBytes, uint64_t expansion);
  // Charges the pixel buffer of width × height at `bitCount`; false when the
  // data cannot justify it.
  bool Take(uint64_t width, uint64_t height, uint32_t bitCount);
  // Charges `bytes` of work or memory that is not a pixel buffer.
  bool TakeBytes(uint64_t bytes);

 private:
  uint64_t left_;
};

// Creates the image of a reader; on failure, whatever its reason (a depth
// or size no image can have included), none with error 3. Pixel buffers are
// zero-filled, so what a damaged file never reaches reads as black.
Image* CreateReaderImage(LoadRequest* request, uint32_t flags, int32_t width, int32_t height, int32_t bitCode);

// Overwrites four already written bytes at `offset` of the stream, most
// significant first, for sizes known only once a chunk is complete.
void PatchU32BE(MemoryStream* stream, uint32_t offset, uint32_t value);

}  // namespace vistrel
