/*
 * Converts between WBMP type 0 data and 1-bit images. The reader passes over two header bytes,
 * decodes width and height from seven-bit groups, then copies the packed rows straight into a
 * black and white image. The writer mirrors this, flipping the bits when the palette's first
 * colour is the brighter. A load that stops among the rows still returns the image, with the cause
 * in request->error.
 */
#include "formats/wbmp.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// Seven bits per byte, most significant group first, bit 7 set on all but
// the last byte. False past 31 bits or at the end of the data.
bool ReadMultiByte(ByteCursor& data, int32_t& value) {
  uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    const uint8_t byte = data.U8();
    // The test comes before the shift: a result of up to 24 bits still fits 31 after taking seven
    // more. The bytes 0x81 0x20 give 1, then 1 << 7 | 0x20 = 160.
    if (!data.ok() || result > (uint32_t{INT32_MAX} >> 7)) return false;
    result = result << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) {
      value = static_cast<int32_t>(result);
      return true;
    }
  }
  return false;
}

int32_t VT_CALL ProbeWbmp(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  return (flags & kLoadExtensionFirst) && request->size > 0 && request->data[0] == 0;
}

Image* VT_CALL ReadWbmp(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  data.Skip(2);
  int32_t width = 0;
  int32_t height = 0;
  if (!data.ok() || !ReadMultiByte(data, width) || !ReadMultiByte(data, height))
    return LoadFailure(request, kErrorInvalidData);

  const bool headerOnly = flags & kLoadHeaderOnly;
  // Rows are stored as they stand: a file byte fills a byte of a row, or four
  // with the padding of narrow rows.
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(width, height, 1), request->size, 4))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // Zero filling matters for short files: rows that never arrive stay 0, which is black.
  ImagePtr image(CreateImage(width, height, 1, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (!SetBlackWhitePalette(image.get())) return LoadFailure(request, kErrorOutOfMemory);
  if (headerOnly) return image.release();

  const uint32_t rowBytes = GetRowBytes(image.get());
  LoadProgress progress(image.get(), request, flags, false);
  for (int32_t y = 0; y < height; ++y) {
    // Near the end of the data this takes what is left, so a cut-off row keeps its leading pixels
    // before the size test ends the load.
    std::span<const uint8_t> row = data.Take(std::min<uint64_t>(rowBytes, data.remaining()));
    if (!row.empty()) std::memcpy(GetRowAddress(image.get(), y), row.data(), row.size());
    if (row.size() < rowBytes) {
      request->error = kErrorInvalidData;
      return image.release();
    }
    if (!progress.FinishedBefore(y + 1)) {
      request->error = kErrorAborted;
      return image.release();
    }
  }
  return image.release();
}

void WriteMultiByte(StreamWriter& out, uint32_t value) {
  // Testing groups < 5 first keeps the shift at 28 or less. For 160, 160 >> 7 is 1 and 160 >> 14
  // is 0, so two bytes go out; zero still takes one.
  int groups = 1;
  while (groups < 5 && value >> (7 * groups)) ++groups;
  for (int i = groups - 1; i >= 0; --i) out.Byte(((value >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
}

uint32_t Brightness(const RgbQuad& entry) { return uint32_t{entry.red} + entry.green + entry.blue; }

int32_t VT_CALL WriteWbmp(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  if (GetBitCount(image) != 1) return SaveFailure(request, kErrorColorNotSupported);
  if (flags & kSaveQueryOnly) return 1;

  const int32_t height = GetImageHeight(image);
  const uint32_t rowBytes = GetRowBytes(image);
  // The 16 extra bytes cover the two zero bytes and two sizes of at most five bytes.
  if (!OutputStream(request, uint64_t{rowBytes} * static_cast<uint32_t>(height) + 16, 65536)) return 0;
  StreamWriter out(request->output);
  out.Byte(0);
  out.Byte(0);
  WriteMultiByte(out, static_cast<uint32_t>(GetImageWidth(image)));
  WriteMultiByte(out, static_cast<uint32_t>(height));

  // A 1 in the file means white, so the brighter entry must be written as 1. Equal sums leave the
  // bits as they are.
  const bool invert = Brightness(image->info->colors[0]) > Brightness(image->info->colors[1]);
  HeapBuffer<uint8_t> inverted;
  if (invert && !inverted.Allocate(rowBytes)) return SaveFailure(request, kErrorOutOfMemory);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = GetRowAddress(image, y);
    if (invert) {
      // Flipped in a buffer of one row, so the caller's image keeps its bits.
      for (uint32_t i = 0; i < rowBytes; ++i) inverted[i] = static_cast<uint8_t>(~row[i]);
      row = inverted.data();
    }
    out.Bytes(row, rowBytes);
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  return 1;
}

}  // namespace

const FormatDescriptor kWbmpFormat = {ProbeWbmp, ReadWbmp, WriteWbmp, "Wireless Bitmap", "WBMP;WAP;WBM", nullptr,
                                      nullptr};

}  // namespace vistrel
