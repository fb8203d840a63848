/*
 * Supplies format readers and writers with ByteRun1 coding, a limit on claimed memory, image
 * creation and late patching of sizes. The decoder holds the current packet between calls to Fill,
 * so one packet may span several output rows. A budget only shrinks: a granted claim is
 * subtracted, a refused one leaves it unchanged.
 */
#include "formats/raster_support.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "formats/module_support.h"

namespace vistrel {

bool ByteRun1Decoder::Fill(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    if (pending_ == 0) {
      const uint8_t code = input_.U8();
      if (!input_.ok()) return false;
      if (code == 128) continue;
      literal_ = code < 128;
      // Code 2 announces 3 literal bytes, code 254 a run of 257 - 254 = 3.
      pending_ = literal_ ? code + 1u : 257u - code;
      if (!literal_) value_ = input_.U8();
      if (!input_.ok()) return false;
    }
    const size_t count = std::min<size_t>(pending_, out.size() - filled);
    if (literal_) {
      // A literal cut short by the end of the data still yields what is there.
      const size_t present = std::min(count, input_.remaining());
      input_.Copy(out.data() + filled, present);
      if (present < count) return false;
    } else {
      std::memset(out.data() + filled, value_, count);
    }
    filled += count;
    pending_ -= static_cast<uint32_t>(count);
  }
  return true;
}

void ByteRun1Decoder::DropPending() {
  // Limited to what is left, so dropping a literal that the data cuts short does not skip past the
  // end. A run has no bytes left to skip, its value having been read with its code.
  if (literal_) input_.Skip(std::min<uint64_t>(pending_, input_.remaining()));
  pending_ = 0;
}

void EncodeByteRun1(std::span<const uint8_t> bytes, StreamWriter& out) {
  // At 127 the run codes go from 255 down to 130 and the literal codes from 0 to 126, so neither
  // meets the no-op 128.
  constexpr size_t kMaxPacket = 127;
  SplitIntoRuns(
      bytes, 2, kMaxPacket, kMaxPacket,
      [&](size_t count, uint8_t value) {
        out.Byte(static_cast<uint32_t>(257 - count));
        out.Byte(value);
      },
      [&](const uint8_t* first, size_t count) {
        out.Byte(static_cast<uint32_t>(count - 1));
        out.Bytes(first, count);
      });
}

PixelBudget::PixelBudget(uint64_t inputBytes, uint64_t expansion) {
  constexpr uint64_t kSlack = 1u << 20;
  // A product or sum too large for 64 bits becomes the largest budget instead of wrapping to a
  // small one.
  if (!CheckedMul(inputBytes, expansion, left_) || !CheckedAdd(left_, kSlack, left_)) left_ = UINT64_MAX;
}

bool PixelBudget::Take(uint64_t width, uint64_t height, uint32_t bitCount) {
  uint64_t bytes = 0;
  return CheckedMul(StrideFor(width, bitCount), height, bytes) && TakeBytes(bytes);
}

bool PixelBudget::TakeBytes(uint64_t bytes) {
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

Image* CreateReaderImage(LoadRequest* request, uint32_t flags, int32_t width, int32_t height, int32_t bitCode) {
  int32_t error = kErrorNone;
  Image* image = CreateImage(width, height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill);
  if (!image) request->error = error;
  return image;
}

void PatchU32BE(MemoryStream* stream, uint32_t offset, uint32_t value) {
  // The offset is compared first so that the subtraction cannot wrap. A field not wholly within
  // the stream is left unpatched, without an error.
  if (offset > StreamLength(stream) || StreamLength(stream) - offset < 4) return;
  for (int i = 0; i < 4; ++i) stream->base[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace vistrel
