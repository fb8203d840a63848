/*
 * Reads and writes uncompressed 8-bit pictures laid out as a 32-byte header, 768 palette bytes and
 * then rows of one byte per pixel. The descriptor at the end hands the three routines to the
 * format registry. Probing and reading share one header parser, while the writer emits the same
 * layout field by field, so a change to the layout has to be made on both sides.
 */
#include "formats/autodesk_pic.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint16_t kMagic = 0x9119;
constexpr uint32_t kHeaderSize = 32;
// 256 colours of three bytes each follow the header, which puts the first pixel at offset 800.
constexpr uint32_t kPixelsOffset = kHeaderSize + 768;
constexpr uint32_t kMaxDimension = 0xFFFF;

struct Header {
  uint16_t magic;
  uint16_t width;
  uint16_t height;
  uint8_t bitsPerPixel;
  uint8_t compression;
};

// Consumes only the first 12 bytes of the header, so callers must seek before reading what
// follows. Check the cursor's ok() before relying on the fields.
Header ReadHeader(ByteCursor& data) {
  Header header{};
  header.magic = data.U16LE();
  header.width = data.U16LE();
  header.height = data.U16LE();
  data.Skip(4);
  header.bitsPerPixel = data.U8();
  header.compression = data.U8();
  return header;
}

int32_t VT_CALL ProbePic(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  return data.ok() && header.magic == kMagic && header.bitsPerPixel == 8 && header.compression == 0;
}

Image* VT_CALL ReadPic(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);
  // Rows are a byte per pixel: no other depth fits them. They are stored as
  // they stand, so a picture may claim twice the file (a truncated one shows
  // the rows it has).
  const int32_t bitCode = header.bitsPerPixel == 8 ? 8 : 0;
  if (!(flags & kLoadHeaderOnly) && !PixelBudget(request->size, 2).Take(header.width, header.height, 8))
    return LoadFailure(request, kErrorInvalidData);
  ImagePtr image(CreateReaderImage(request, flags, header.width, header.height, bitCode));
  if (!image) return nullptr;
  if (flags & kLoadHeaderOnly) return image.release();

  // ReadHeader stopped at byte 12; the palette begins at 32.
  data.Seek(kHeaderSize);
  PaletteEntry palette[256] = {};
  // Scales 0..63 to 0..255: 32 becomes 8160 / 63 = 129 and 63 becomes 255. Bytes above 63 would
  // overflow the entry (64 gives 259), hence the cap.
  for (PaletteEntry& entry : palette)
    for (uint8_t PaletteEntry::*component : kPaletteRgb)
      entry.*component = static_cast<uint8_t>(std::min(data.U8() * 255 / 63, 255));
  if (!SetPalette(image.get(), palette)) return LoadFailure(request, kErrorOutOfMemory);

  data.Seek(kPixelsOffset);
  LoadProgress progress(image.get(), request, flags, false);
  for (int32_t y = 0; y < header.height; ++y) {
    // With 100 bytes left for a 320-pixel row, those 100 are copied, the error is set and the loop
    // ends. The partial image is still returned, as it is after an abort.
    const size_t present = std::min<size_t>(header.width, data.remaining());
    data.Copy(GetRowAddress(image.get(), y), present);
    if (present < header.width) {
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

int32_t VT_CALL WritePic(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (GetBitCount(image) != 8) return SaveFailure(request, kErrorColorNotSupported);
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  // The header has 16 bits for each dimension.
  if (static_cast<uint32_t>(width) > kMaxDimension || static_cast<uint32_t>(height) > kMaxDimension)
    return SaveFailure(request, kErrorSizeNotSupported);
  // Answered after the depth and size checks but before the pixels are needed.
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;

  StreamWriter out(request->output);
  out.U16LE(kMagic);
  out.U16LE(static_cast<uint32_t>(width));
  out.U16LE(static_cast<uint32_t>(height));
  out.U16LE(0);
  out.U16LE(0);
  out.Byte(8);
  // Fills the header up to 32 bytes; the first of these zeros is the compression byte that
  // ProbePic requires to be 0.
  out.Zeros(21);
  // Scales 0..255 down to 0..63, rounding down: 128 becomes 8064 / 255 = 31.
  for (const RgbQuad& entry : image->info->colors)
    for (uint8_t RgbQuad::*component : kTableRgb) out.Byte(entry.*component * 63u / 255u);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    out.Bytes(GetRowAddress(image, y), static_cast<size_t>(width));
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  return 1;
}

}  // namespace

const FormatDescriptor kAutodeskPicFormat = {ProbePic, ReadPic, WritePic, "Autodesk Animator PIC", "PIC;CEL", nullptr,
                                             nullptr};

}  // namespace vistrel
