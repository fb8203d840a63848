/*
 * Reads and writes IFF pictures, either with their pixels split into bit planes (ILBM) or with one
 * byte per pixel (PBM). ReadIff lets ReadHeader gather size, palette and the BODY chunk, checks
 * the claimed size against it, and has ReadBody rebuild the pixels row by row. WriteIff writes the
 * chunks in the order the reader needs, BODY last, and patches the lengths it could not know
 * beforehand. PlaneBit and PlaneRowBytes serve both directions, so a change to either affects
 * reading and writing together.
 */
#include "formats/iff.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kFirstChunk = 12;
// Must equal the number of bytes WriteIff puts out between the BMHD length and the next chunk.
constexpr uint32_t kBmhdSize = 20;

// The length test covers a read at the end of the data, which gives fewer than four bytes to
// compare.
bool IdIs(std::span<const uint8_t> bytes, const char* id) {
  return bytes.size() == 4 && std::memcmp(bytes.data(), id, 4) == 0;
}

// Where plane k of a pixel goes, as a bit position in the pixel value (whose
// byte 0 is blue): with fewer than 8 planes bit k of the palette index;
// otherwise bit k mod 8 of byte (bytes per pixel - 1 - k div 8), so that 24
// planes are red, green, blue. Of 32 planes the fourth eight are the
// fourth byte.
uint32_t PlaneBit(uint32_t plane, uint32_t planes) {
  if (planes < 8) return plane;
  const uint32_t group = plane / 8;
  const uint32_t bytesPerPixel = (planes + 7) / 8;
  // Of 24 planes, plane 0 goes to byte 2 and so to bit 16, the lowest of red; plane 23 goes to bit
  // 7, the highest of blue. Plane 24 of 32 goes to bit 24.
  const uint32_t byte = group < 3 ? std::min(bytesPerPixel, 3u) - 1 - group : group;
  return 8 * byte + plane % 8;
}

// Rows are padded to an even length: 20 pixels need 3 bytes per plane and take 4, while 21 chunky
// pixels take 22.
size_t PlaneRowBytes(uint32_t width, bool chunky) {
  const size_t bytes = chunky ? width : (size_t{width} + 7) / 8;
  return (bytes + 1) & ~size_t{1};
}

// ---- Reading --------------------------------------------------------------------

struct Header {
  bool chunky;
  uint32_t width;
  uint32_t height;
  uint32_t planes;
  bool hasMaskPlane;  // masking 1: each row ends with a mask plane, skipped
  bool compressed;
  PaletteEntry palette[256];
  std::span<const uint8_t> body;
};

int32_t VT_CALL ProbeIff(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const bool form = IdIs(data.Take(4), "FORM");
  data.Skip(4);
  std::span<const uint8_t> type = data.Take(4);
  return form && (IdIs(type, "ILBM") || IdIs(type, "PBM "));
}

// Walks the chunks up to BODY; false when there is no BODY.
bool ReadHeader(ByteCursor& data, Header& header) {
  data.Seek(8);
  header.chunky = IdIs(data.Take(4), "PBM ");
  data.Seek(kFirstChunk);
  while (data.ok() && data.remaining() > 0) {
    std::span<const uint8_t> id = data.Take(4);
    const uint32_t size = data.U32BE();
    if (!data.ok()) return false;
    if (IdIs(id, "BODY")) {
      // A BODY that claims more than is left is cut to the data present, so a truncated file still
      // gives the rows it has. Chunks behind BODY are not looked at.
      header.body = data.Take(std::min<uint64_t>(size, data.remaining()));
      return true;
    }
    ByteCursor chunk = data.Sub(std::min<uint64_t>(size, data.remaining()));
    if (IdIs(id, "BMHD")) {
      header.width = chunk.U16BE();
      header.height = chunk.U16BE();
      chunk.Skip(4);
      header.planes = chunk.U8();
      header.hasMaskPlane = chunk.U8() == 1;
      header.compressed = chunk.U8() != 0;
    } else if (IdIs(id, "CMAP")) {
      // Entries beyond 256 are ignored, and those the chunk does not supply stay black.
      const size_t count = std::min<size_t>(size / 3, 256);
      for (size_t i = 0; i < count && chunk.Has(3); ++i) {
        const uint8_t red = chunk.U8();
        const uint8_t green = chunk.U8();
        header.palette[i] = {red, green, chunk.U8(), 0};
      }
    }
    // A chunk of odd length is followed by a pad byte that its size does not count; the last one
    // may lack it.
    if (!data.Skip((size & 1) && data.remaining() > 0 ? 1 : 0)) return false;
    // Other than BODY, a chunk running past the end makes the file invalid.
    if (size > chunk.size()) return false;
  }
  return false;
}

// Plane counts from 2 to 23 are rounded up to a multiple of 4, so 5 planes become an 8-bit image
// and 3 a 4-bit one. The result need not be a supported bit code, which is why ReadIff tests it.
int32_t BitCodeOf(const Header& header) {
  if (header.planes < 2 || header.planes >= 24) return static_cast<int32_t>(header.planes);
  return static_cast<int32_t>((header.planes + 3) / 4 * 4);
}

// Decodes the rows of the BODY into `image`; returns the error.
int32_t ReadBody(const Header& header, Image* image, LoadRequest* request, uint32_t flags) {
  ByteCursor body(header.body);
  ByteRun1Decoder byteRun1(body);
  const uint32_t width = header.width;
  const int32_t height = GetImageHeight(image);
  const uint32_t planes = header.chunky ? 1 : header.planes;
  // A mask plane is read like the others to keep the position in the data right, but its bits are
  // not used. Chunky rows are taken to have none.
  const uint32_t storedPlanes = planes + (header.hasMaskPlane && !header.chunky ? 1 : 0);
  const size_t planeBytes = PlaneRowBytes(width, header.chunky);
  HeapBuffer<uint8_t> planeRow;
  HeapBuffer<uint32_t> values;
  if (!planeRow.Allocate(planeBytes) || !values.Allocate(width)) return kErrorOutOfMemory;

  LoadProgress progress(image, request, flags, false);
  for (int32_t y = 0; y < height; ++y) {
    // The planes are combined with OR, so each row has to start from zeros.
    std::memset(values.data(), 0, values.size() * sizeof(uint32_t));
    bool complete = true;
    for (uint32_t k = 0; k < storedPlanes && complete; ++k) {
      // Cleared first so that the part of a row missing from truncated data reads as zero bits.
      std::memset(planeRow.data(), 0, planeBytes);
      if (header.compressed) {
        complete = byteRun1.Fill(planeRow.span());
        // Each plane row is packed on its own; whatever a packet holds beyond the row's end is
        // dropped instead of leaking into the next one.
        byteRun1.DropPending();
      } else {
        const size_t present = std::min(planeBytes, body.remaining());
        body.Copy(planeRow.data(), present);
        complete = present == planeBytes;
      }
      if (header.chunky) {
        for (uint32_t x = 0; x < width; ++x) values[x] = planeRow[x];
        continue;
      }
      if (k == planes) continue;
      const uint32_t bit = PlaneBit(k, planes);
      // The leftmost pixel is the highest bit of a byte: pixel 10 is bit 5 of byte 1.
      for (uint32_t x = 0; x < width; ++x) values[x] |= uint32_t{(planeRow[x / 8] >> (7 - x % 8)) & 1u} << bit;
    }
    // The row is stored before completeness is tested, so the last, partial row is kept as well.
    for (uint32_t x = 0; x < width; ++x) SetPixelValue(image, static_cast<int32_t>(x), y, values[x]);
    if (!complete) return kErrorInvalidData;
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

Image* VT_CALL ReadIff(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  Header header{};
  if (!ReadHeader(data, header)) return LoadFailure(request, kErrorInvalidData);
  // Without compression, planar data grows most when 2 planes become 4-bit pixels, which is the
  // factor 2 below. The budget is taken before the image is allocated; plane counts with no
  // matching bit code go straight to CreateReaderImage.
  const int32_t bitCode = BitCodeOf(header);
  // ByteRun1 turns two bytes into at most 128.
  if (!(flags & kLoadHeaderOnly) && IsBitCode(bitCode) &&
      !PixelBudget(header.body.size(), header.compressed ? 64 : 2)
           .Take(header.width, header.height, static_cast<uint32_t>(bitCode)))
    return LoadFailure(request, kErrorInvalidData);
  ImagePtr image(CreateReaderImage(request, flags, static_cast<int32_t>(header.width),
                                   static_cast<int32_t>(header.height), bitCode));
  if (!image) return nullptr;
  if (flags & kLoadHeaderOnly) return image.release();
  if (header.compressed) SetCompression(image.get(), kCompressionRle);
  if (GetBitCount(image.get()) <= 8 && !SetPalette(image.get(), header.palette))
    return LoadFailure(request, kErrorOutOfMemory);
  // The image is returned whatever ReadBody reports, so callers have to look at request->error to
  // learn whether it is whole.
  request->error = ReadBody(header, image.get(), request, flags);
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

constexpr int32_t kTypeLbm = 1;

struct WriteOptions {
  bool chunky;
  bool rle;
  uint32_t transparentColor;
};

WriteOptions ChooseOptions(const SaveRequest* request, uint32_t flags) {
  // Without the options flag the slots are not read; planar and compressed matches the defaults in
  // kOptions.
  if (!(flags & kSaveOptions)) return {false, true, 0};
  return {request->options[0] == kTypeLbm, request->options[1] != 0, static_cast<uint32_t>(request->options[2])};
}

// IFF has no 5:6:5 layout: such pixels go out as 5:5:5 ones, green losing
// its lowest bit, so that they read back as the same colours.
uint32_t PlaneSource(const Image* image, int32_t x, int32_t y) {
  const uint32_t value = GetPixelValue(image, x, y);
  // Shifting by one moves red and green into their 5:5:5 places and the mask 0x7FE0 cuts the green
  // bit that falls into blue: 0xFFFF becomes 0x7FE0 | 0x1F = 0x7FFF.
  return GetBitCode(image) == 565 ? ((value >> 1) & 0x7FE0) | (value & 0x1F) : value;
}

// Writes one image row as a sequence of plane rows, or as a single row of bytes when chunky.
// `planeRow` must have the length PlaneRowBytes gives for this width and layout, since all of it
// is written.
void WritePlaneRows(const Image* image, int32_t y, const WriteOptions& options, HeapBuffer<uint8_t>& planeRow,
                    StreamWriter& out) {
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t planes = options.chunky ? 1 : static_cast<uint32_t>(GetBitCount(image));
  for (uint32_t k = 0; k < planes; ++k) {
    // Clears the bits of the previous plane, which the OR below would keep, and the padding at the
    // end of the row.
    std::memset(planeRow.data(), 0, planeRow.size());
    if (options.chunky) {
      // A plain copy works because WriteIff accepts just 8-bit images for this layout.
      std::memcpy(planeRow.data(), GetRowAddress(image, y), width);
    } else {
      const uint32_t bit = PlaneBit(k, planes);
      for (uint32_t x = 0; x < width; ++x)
        if ((PlaneSource(image, static_cast<int32_t>(x), y) >> bit) & 1)
          planeRow[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    // Compressing each plane row separately is what lets the reader restart its decoder at every
    // row.
    if (options.rle) EncodeByteRun1(planeRow.span(), out);
    else out.Bytes(planeRow.data(), planeRow.size());
  }
}

int32_t VT_CALL WriteIff(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  const WriteOptions options = ChooseOptions(request, flags);
  const int32_t bitCount = GetBitCount(image);
  if (options.chunky && bitCount != 8) return SaveFailure(request, kErrorColorNotSupported);
  // BMHD has 16 bits for each dimension.
  if (GetImageWidth(image) > 0xFFFF || GetImageHeight(image) > 0xFFFF)
    return SaveFailure(request, kErrorSizeNotSupported);
  // A query needs only the format and the dimensions, so it is answered before the pixels are
  // required.
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;

  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  StreamWriter out(request->output);
  // The stream may already hold data, so both patch positions are kept as offsets taken from the
  // stream.
  const uint32_t start = out.Offset();
  out.Bytes("FORM", 4);
  out.U32BE(0);
  out.Bytes(options.chunky ? "PBM " : "ILBM", 4);
  out.Bytes("BMHD", 4);
  out.U32BE(kBmhdSize);
  out.U16BE(static_cast<uint32_t>(width));
  out.U16BE(static_cast<uint32_t>(height));
  out.U32BE(0);
  out.Byte(static_cast<uint32_t>(bitCount));
  out.Byte(0);
  out.Byte(options.rle ? 1 : 0);
  out.Byte(0);
  out.U16BE(options.transparentColor);
  out.Byte(1);
  out.Byte(1);
  out.U16BE(static_cast<uint32_t>(width));
  out.U16BE(static_cast<uint32_t>(height));
  if (bitCount <= 8) {
    const uint32_t colors = 1u << bitCount;
    // The length is 3 times a power of two from 2 up, hence even: 6 bytes for 1 bit, 768 for 8
    // bits. No pad byte is needed here.
    out.Bytes("CMAP", 4);
    out.U32BE(3 * colors);
    for (uint32_t i = 0; i < colors; ++i) {
      const RgbQuad& entry = image->info->colors[i];
      out.Byte(entry.red);
      out.Byte(entry.green);
      out.Byte(entry.blue);
    }
  }
  const uint32_t bodyStart = out.Offset();
  out.Bytes("BODY", 4);
  out.U32BE(0);

  HeapBuffer<uint8_t> planeRow;
  if (!planeRow.Allocate(PlaneRowBytes(static_cast<uint32_t>(width), options.chunky)))
    return SaveFailure(request, kErrorOutOfMemory);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    WritePlaneRows(image, y, options, planeRow, out);
    // The stream is checked once per row, which also covers the chunk headers written before the
    // loop.
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  // Takes off the 8 bytes of chunk name and length, which a chunk's size does not include.
  const uint32_t bodySize = out.Offset() - bodyStart - 8;
  // Compressed rows can add up to an odd length. The pad byte counts for FORM but not for BODY:
  // with 101 bytes of rows BODY says 101, while FORM covers 102.
  if (bodySize & 1) out.Byte(0);
  if (!out.ok()) return SaveFailure(request, kErrorWrite);
  // Patched at the very end, when the pad byte is in place and the stream is known to have
  // accepted everything.
  PatchU32BE(request->output, start + 4, out.Offset() - start - 8);
  PatchU32BE(request->output, bodyStart + 4, bodySize);
  return 1;
}

// The position in this list is the value of option slot 0, so "LBM" has to stay at kTypeLbm, which
// is 1.
constexpr const char* kTypeNames[] = {"ILBM", "LBM"};
constexpr OptionChoices kTypeChoices{2, kTypeNames};
constexpr FormatOption kOptions[] = {
    {kOptionChoice, "Type", 0, &kTypeChoices},
    {kOptionOnOff, "RLE", 1, nullptr},
};
constexpr FormatOptionList kOptionList{2, kOptions};

}  // namespace

const FormatDescriptor kIffFormat = {ProbeIff, ReadIff, WriteIff, "IFF Interleaved Bitmap", "LBM;IFF", nullptr,
                                     &kOptionList};

}  // namespace vistrel
