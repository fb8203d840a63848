/*
 * Reads and writes one fixed-size 1-bit picture: a 512-byte header, then 720 rows packed one by
 * one with ByteRun1. Bits are the reverse of the image's, so both directions invert each row, the
 * reader after unpacking and the writer before packing. The reader ignores the header's content;
 * just the probe looks at its first four bytes.
 */
#include "formats/macpaint.h"

#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr int32_t kWidth = 576;
constexpr int32_t kHeight = 720;
// 576 / 8 = 72 bytes, so the whole picture unpacks to 72 * 720 = 51840 bytes.
constexpr size_t kRowBytes = kWidth / 8;
constexpr uint32_t kHeaderSize = 512;

int32_t VT_CALL ProbeMacPaint(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  // A leading 0 or 2 is too common in other files to identify the format without the
  // extension-first flag.
  if (!(flags & kLoadExtensionFirst)) return 0;
  ByteCursor data(request->data, request->size);
  const uint32_t version = data.U32BE();
  return data.ok() && (version == 0 || version == 2);
}

void Invert(std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
}

// The picture is always 576 x 720 at 1 bit (52 KB), whatever the file holds.
Image* VT_CALL ReadMacPaint(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ImagePtr image(CreateReaderImage(request, flags, kWidth, kHeight, 1));
  if (!image) return nullptr;
  SetCompression(image.get(), kCompressionPackbits);
  if (!SetBlackWhitePalette(image.get())) return LoadFailure(request, kErrorOutOfMemory);
  if (flags & kLoadHeaderOnly) return image.release();

  ByteCursor data(request->data, request->size);
  data.Seek(kHeaderSize);
  ByteRun1Decoder packBits(data);
  LoadProgress progress(image.get(), request, flags, false);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::span<uint8_t> row(GetRowAddress(image.get(), y), kRowBytes);
    // Rows the data does not reach stay white.
    const bool complete = packBits.Fill(row);
    packBits.DropPending();
    Invert(row);
    if (!complete) {
      // Inverting turns zero bytes into 0xFF. Row y is already inverted and a second pass would
      // undo it, so if data ends in row 100, this covers rows 101 to 719.
      for (int32_t rest = y + 1; rest < kHeight; ++rest) Invert({GetRowAddress(image.get(), rest), kRowBytes});
      request->error = kErrorInvalidData;
      break;
    }
    if (!progress.FinishedBefore(y + 1)) {
      request->error = kErrorAborted;
      break;
    }
  }
  return image.release();
}

int32_t CheckWritable(const Image* image) {
  if (GetBitCount(image) != 1) return kErrorColorNotSupported;
  if (GetImageWidth(image) != kWidth || GetImageHeight(image) != kHeight) return kErrorSizeNotSupported;
  if (!HasBlackWhitePalette(image)) return kErrorGrayscaleOnly;
  return kErrorNone;
}

int32_t VT_CALL WriteMacPaint(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (int32_t error = CheckWritable(image)) return SaveFailure(request, error);
  // Answered before the pixel check, so an image without bits can still be queried.
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;
  StreamWriter out(request->output);
  // Four leading zero bytes read back as version 0, which the probe accepts.
  out.Zeros(kHeaderSize);
  uint8_t inverted[kRowBytes];
  SaveProgress progress(image, request, flags, kHeight - 1);
  for (int32_t y = 0; y < kHeight; ++y) {
    // Inverts a copy, leaving the caller's image unchanged.
    std::memcpy(inverted, GetRowAddress(image, y), kRowBytes);
    Invert(inverted);
    EncodeByteRun1(inverted, out);
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  return 1;
}

}  // namespace

const FormatDescriptor kMacPaintFormat = {ProbeMacPaint, ReadMacPaint, WriteMacPaint, "Apple Macintosh MacPaint",
                                          "MAC;MACP", nullptr, nullptr};

}  // namespace vistrel
