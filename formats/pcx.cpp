/*
 * Reads and writes PCX images and DCX files, which are a table of offsets followed by whole PCX
 * images. ReadPcx parses the header, chooses an image depth, loads the palette and lets ReadRows
 * pull bytes through a Decoder. WritePcx goes the other way, gathering one colour plane at a time
 * and encoding it. ReadDcx cuts the file into pages and hands each to the PCX reader it finds in
 * the registry, while WriteDcx calls WritePcx directly, first as a query and then to append the
 * page to its own stream.
 */
#include "formats/pcx.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

// Also the key by which ReadDcx looks up the PCX reader, so the descriptor and the lookup must
// share it.
constexpr const char* kPcxName = "Zsoft Paintbrush";
constexpr uint8_t kManufacturer = 10;
constexpr uint32_t kHeaderSize = 128;
// Follows 4 single bytes, 4 window words and 2 resolution words: 4 + 8 + 4 = 16.
constexpr uint32_t kHeaderPaletteOffset = 16;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint8_t kPaletteMarker = 12;
// Both top bits set mark a count, which leaves six bits for it and makes 63 the longest run.
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint32_t kMaxRun = 63;
// A run of 63 bytes takes two bytes of file, and a truncated file may cover
// half of what it claims.
constexpr uint64_t kRunExpansion = 64;

// ---- PCX reading ----------------------------------------------------------------

struct Header {
  uint8_t version;
  uint8_t encoding;
  uint8_t bitsPerPlane;
  int32_t width;
  int32_t height;
  uint16_t dpiX;
  uint16_t dpiY;
  uint8_t planes;
  // Bytes of one plane in one row, padding included; a whole row takes `planes` times as many.
  uint16_t bytesPerLine;
};

// The cursor comes by value, so the caller's position does not move.
bool ParseHeader(ByteCursor data, Header& header) {
  if (!data.Has(kHeaderSize)) return false;
  data.Skip(1);
  header.version = data.U8();
  header.encoding = data.U8();
  header.bitsPerPlane = data.U8();
  // The corners are inclusive: 0 and 639 give a width of 640. Reversed corners give zero or a
  // negative size, down to -65534, so users of these fields must expect that.
  const int32_t xmin = data.U16LE();
  const int32_t ymin = data.U16LE();
  header.width = data.U16LE() - xmin + 1;
  header.height = data.U16LE() - ymin + 1;
  header.dpiX = data.U16LE();
  header.dpiY = data.U16LE();
  // The 16 palette entries fill bytes 16 to 63, and byte 64 is passed over.
  data.Seek(65);
  header.planes = data.U8();
  header.bytesPerLine = data.U16LE();
  return data.ok();
}

uint32_t BitCountOf(const Header& header) { return uint32_t{header.bitsPerPlane} * header.planes; }

// The image depth that holds the file's pixels: 2 and 3 bits go into
// nibbles. 0 for layouts no depth holds (palettes of 5 to 7 bits have no
// place in the file, two planes of 8 bits are not 5:5:5, and a plane's bit
// groups must not straddle bytes).
int32_t BitCodeOf(const Header& header) {
  // Leaves 1, 2, 4 and 8 bits per plane; zero is refused here too, as it has no bit set.
  if (!std::has_single_bit(header.bitsPerPlane) || header.bitsPerPlane > 8) return 0;
  // Only the total counts here: 8 may be one plane of 8 bits or eight planes of 1 bit. ReadRows
  // tells such layouts apart through IsChunky.
  switch (BitCountOf(header)) {
    case 1: return 1;
    case 2:
    case 3:
    case 4: return 4;
    case 8: return 8;
    case 24: return 24;
    case 32: return 32;
    default: return 0;
  }
}

// Version 3 files carry no palette: a 2-bit one is a CGA picture, shown
// with the CGA's cyan, magenta and white.
constexpr PaletteEntry kCgaPalette[4] = {{0, 0, 0, 0}, {0, 170, 170, 0}, {170, 0, 170, 0}, {170, 170, 170, 0}};
constexpr uint8_t kVersionWithoutPalette = 3;

// Chunky rows keep each pixel's bytes together; several planes of fewer
// than 8 bits hold one bit group of every pixel each.
bool IsChunky(const Header& header) { return header.bitsPerPlane == 8 || header.planes == 1; }

// Planes come red, green, blue and alpha; pixels hold blue, green, red, alpha.
size_t PlaneOffset(uint32_t plane, uint32_t planes) {
  // With three planes, 0, 1 and 2 go to bytes 2, 1 and 0. With four, plane 3 stays at byte 3.
  const uint32_t colorPlanes = planes == 4 ? 3 : planes;
  return plane < colorPlanes ? colorPlanes - 1 - plane : plane;
}

// The pixel data, raw or run-length encoded. A run may go on from one plane
// or row into the next.
class Decoder {
 public:
  // Keeps a reference to the cursor, which must outlive the decoder. The rest of a run is kept
  // between calls of Fill, so one decoder has to serve the whole image.
  Decoder(ByteCursor& data, bool runLength) : data_(data), runLength_(runLength) {}

  // Fills `count` bytes at every `step`-th byte of `out`; false when the
  // data ran out first.
  bool Fill(uint8_t* out, size_t count, size_t step) {
    for (size_t i = 0; i < count; ++i) {
      // With step 3 and `out` at byte 2 of a row, the bytes land at 2, 5, 8 and so on.
      if (!Next(out[i * step])) return false;
    }
    return true;
  }

 private:
  bool Next(uint8_t& value) {
    // A loop rather than a single test, because a run with count zero uses up its two bytes and
    // yields nothing; the next code then has to be read.
    while (pending_ == 0) {
      if (!data_.Has(1)) return false;
      const uint8_t code = data_.U8();
      // In raw data each byte is a value. In encoded data only bytes below 0xC0 stand for
      // themselves.
      if (!runLength_ || code < kRunFlag) {
        value = code;
        return true;
      }
      if (!data_.Has(1)) return false;
      // The low six bits are the count: 0xC5 repeats the next byte five times.
      pending_ = code & kMaxRun;
      value_ = data_.U8();
    }
    --pending_;
    value = value_;
    return true;
  }

  ByteCursor& data_;
  bool runLength_;
  uint32_t pending_ = 0;
  uint8_t value_ = 0;
};

// False means the palette could not be read or set; ReadPcx then returns the image with an error
// and reads no pixels.
bool ReadPalette(ByteCursor data, const Header& header, Image* image) {
  PaletteEntry entries[256] = {};
  const uint32_t bitCount = BitCountOf(header);
  if (bitCount == 2 && header.version == kVersionWithoutPalette) {
    std::copy(std::begin(kCgaPalette), std::end(kCgaPalette), entries);
    return SetPalette(image, entries);
  }
  if (bitCount == 8) {
    // Tested before the subtraction below, which would wrap around for shorter data. The 256
    // entries are found by counting back from the end, so a DCX page has to be cut exactly where
    // its image ends.
    if (data.size() < kPaletteBytes) return false;
    data.Seek(data.size() - kPaletteBytes);
  } else {
    data.Seek(kHeaderPaletteOffset);
  }
  // The header always holds 16 entries; the pixels use what they can reach.
  const uint32_t count = bitCount == 8 ? 256 : 16;
  for (uint32_t i = 0; i < count; ++i) {
    entries[i].red = data.U8();
    entries[i].green = data.U8();
    entries[i].blue = data.U8();
  }
  return data.ok() && SetPalette(image, entries);
}

// Bit group `plane` of pixel x, from a plane of `bits`-bit pixels.
uint32_t PlaneValue(const uint8_t* plane, uint32_t x, uint32_t bits) {
  // Pixels run from the high bits down. For 2-bit pixels, x = 5 starts at bit 10: byte 1, shifted
  // right by 8 - 2 - 2 = 4 and masked with 3.
  const uint32_t bit = x * bits;
  return (plane[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

int32_t ReadRows(ByteCursor& data, const Header& header, Image* image, LoadProgress& progress) {
  const size_t bytesPerLine = header.bytesPerLine;
  const size_t planes = header.planes;
  const size_t stride = GetStride(image);
  // A header may claim fewer bytes per line than a row of the image needs.
  HeapBuffer<uint8_t> line;
  // The copy below takes `stride` bytes from this line, so it must hold that many even when the
  // header claims shorter rows.
  if (!line.Allocate(std::max(bytesPerLine * planes, stride), true)) return kErrorOutOfMemory;
  data.Seek(kHeaderSize);
  // Created once, outside the row loop, because a run may continue into the next row.
  Decoder decoder(data, header.encoding == 1);
  const uint32_t width = static_cast<uint32_t>(header.width);
  const bool chunky = IsChunky(header);
  // Rows whose pixels are already laid out as the image's are copied.
  const bool copyRows = chunky && BitCountOf(header) == static_cast<uint32_t>(GetBitCount(image));
  for (int32_t y = 0; y < header.height; ++y) {
    bool complete = true;
    for (uint32_t plane = 0; plane < planes && complete; ++plane)
      complete = chunky ? decoder.Fill(line.data() + PlaneOffset(plane, header.planes), bytesPerLine, planes)
                        : decoder.Fill(line.data() + plane * bytesPerLine, bytesPerLine, 1);
    // Rows finished before the data ran out stay in the image, which ReadPcx returns along with
    // this error.
    if (!complete) return kErrorInvalidData;
    if (copyRows) {
      std::memcpy(GetRowAddress(image, y), line.data(), stride);
    } else {
      // Serves bit groups below 8 bits that need regrouping. Plane 0 gives the lowest bits: four
      // 1-bit planes holding 1, 0, 1, 0 at x make 1 + 4 = 5. A single plane of 2-bit pixels also
      // comes here, as its values widen to nibbles.
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t value = 0;
        for (uint32_t plane = 0; plane < planes; ++plane)
          value |= PlaneValue(line.data() + plane * bytesPerLine, x, header.bitsPerPlane)
                   << (plane * header.bitsPerPlane);
        SetPixelValue(image, static_cast<int32_t>(x), y, value);
      }
    }
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

int32_t VT_CALL ProbePcx(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  // One magic byte proves little, so the version, encoding and bits per plane must be plausible as
  // well. Files shorter than these four bytes fail through ok().
  const uint8_t manufacturer = data.U8();
  const uint8_t version = data.U8();
  const uint8_t encoding = data.U8();
  const uint8_t bits = data.U8();
  return data.ok() && manufacturer == kManufacturer && encoding < 2 && version <= 5 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

Image* VT_CALL ReadPcx(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  const ByteCursor file(request->data, request->size);
  Header header{};
  if (!ParseHeader(file, header)) return LoadFailure(request, kErrorInvalidData);
  const uint32_t bitCount = BitCountOf(header);
  const bool headerOnly = flags & kLoadHeaderOnly;
  const uint64_t expansion = header.encoding == 1 ? kRunExpansion : 2;
  // Takes the larger of the image's buffer and the bytes the file says its rows hold, since
  // bytesPerLine is independent of the width. A negative height is raised to 0 first, or the cast
  // would make it enormous.
  const uint64_t claimed =
      std::max(PixelBufferBytes(header.width, header.height, bitCount),
               uint64_t{header.bytesPerLine} * header.planes * static_cast<uint64_t>(std::max(header.height, 0)));
  // Comes before CreateImage, so that a tiny file with a huge header is refused without allocating
  // its pixels. Loads of the header alone skip it.
  if (!headerOnly && ClaimsTooMuch(claimed, request->size, expansion)) return LoadFailure(request, kErrorInvalidData);
  const int32_t bitCode = BitCodeOf(header);
  if (bitCode == 0) return LoadFailure(request, kErrorColorNotSupported);
  int32_t error = kErrorNone;
  ImagePtr image(
      CreateImage(header.width, header.height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  // Both values must be present; a zero in either leaves the image without a resolution.
  if (header.dpiX && header.dpiY) {
    const Point dpi{header.dpiX, header.dpiY};
    SetResolution(image.get(), &dpi);
  }
  if (header.planes == 4 && header.bitsPerPlane == 8) SetTransparency(image.get(), kTransparencyAlpha);
  if (headerOnly) return image.release();
  if (header.encoding == 1) SetCompression(image.get(), kCompressionRle);

  // From here on failures still return the image, so callers have to look at request->error and
  // not just at the pointer.
  if (bitCount <= 8 && !ReadPalette(file, header, image.get())) {
    request->error = kErrorInvalidData;
    return image.release();
  }
  ByteCursor data = file;
  LoadProgress progress(image.get(), request, flags, false);
  request->error = ReadRows(data, header, image.get(), progress);
  return image.release();
}

// ---- PCX writing ----------------------------------------------------------------

void EncodeRunLength(std::span<const uint8_t> bytes, StreamWriter& out) {
  // The cap on literal stretches is one more than the input, so it is never reached: PCX literals
  // carry no count that could overflow.
  SplitIntoRuns(
      bytes, 2, kMaxRun, bytes.size() + 1,
      [&](size_t count, uint8_t value) {
        // Five bytes of 0x20 become 0xC5 0x20.
        out.Byte(kRunFlag + count);
        out.Byte(value);
      },
      [&](const uint8_t* literals, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          // A literal that looks like a count goes out as a run of one.
          if (literals[i] >= kRunFlag) out.Byte(kRunFlag + 1);
          out.Byte(literals[i]);
        }
      });
}

bool IsWritable(const Image* image) {
  const int32_t code = GetBitCode(image);
  return code == 1 || code == 4 || code == 8 || code == 24;
}

uint32_t DotsPerInch(const Image* image, bool vertical) {
  if (!image->hasResolution) return 72;
  // Capped because the header's fields are 16 bits wide.
  return std::min<uint32_t>(vertical ? image->resolutionY : image->resolutionX, 0xFFFF);
}

int32_t VT_CALL WritePcx(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !IsWritable(image)) return SaveFailure(request, kErrorColorNotSupported);
  const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(image));
  const uint32_t planes = std::max<uint32_t>(bitCount / 8, 1);
  const size_t rowBytes = GetRowBytes(image);
  // Rounds a plane's row up to an even count: a 15-byte row in 3 planes gives 5 bytes each, stored
  // as 6.
  const size_t bytesPerLine = (rowBytes / planes + 1) & ~size_t{1};
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
  // The header stores the size minus one, so 65536 still fits. bytesPerLine is stored as it is and
  // must stay below that: 65536 pixels pass at 1 bit but not at 8.
  if (width > 0x10000 || height > 0x10000 || bytesPerLine > 0xFFFF) return SaveFailure(request, kErrorSizeNotSupported);
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  // Returns after the checks and before any output is opened. WriteDcx depends on this to ask
  // whether a page can be written.
  if (flags & kSaveQueryOnly) return 1;

  // Without options the data is run-length encoded.
  const bool rle = (flags & kSaveOptions) ? request->options[0] != 0 : true;
  MemoryStream* stream = OutputStream(request, kHeaderSize + uint64_t{GetImageSize(image)} + 1 + kPaletteBytes, 32768);
  if (!stream) return 0;
  HeapBuffer<uint8_t> line;
  if (!line.Allocate(bytesPerLine)) return SaveFailure(request, kErrorOutOfMemory);

  StreamWriter out(stream);
  out.Byte(kManufacturer);
  out.Byte(5);
  out.Byte(rle ? 1 : 0);
  out.Byte(std::min<uint32_t>(bitCount, 8));
  out.U16LE(0);
  out.U16LE(0);
  out.U16LE(width - 1);
  out.U16LE(height - 1);
  out.U16LE(DotsPerInch(image, false));
  out.U16LE(DotsPerInch(image, true));
  // Only depths below 8 bits keep their colours in the header. The loop still writes 16 entries,
  // zeros where there is no colour, so that the following fields keep their offsets.
  const uint32_t headerColors = bitCount < 8 ? 1u << bitCount : 0;
  for (uint32_t i = 0; i < 16; ++i) {
    const RgbQuad entry = i < headerColors ? image->info->colors[i] : RgbQuad{};
    out.Byte(entry.red);
    out.Byte(entry.green);
    out.Byte(entry.blue);
  }
  out.Byte(0);
  out.Byte(planes);
  out.U16LE(static_cast<uint32_t>(bytesPerLine));
  out.U16LE(1);
  // 70 bytes are out by now: 4 + 8 + 4 + 48 for the palette, then 1 + 1 + 2 + 2. The 58 zeros
  // complete the 128.
  out.Zeros(kHeaderSize - 70);

  SaveProgress progress(image, request, flags, static_cast<int32_t>(height) - 1);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = GetRowAddress(image, static_cast<int32_t>(y));
    // Counts down so that red, at byte 2 of a pixel, goes out first, matching PlaneOffset in the
    // reader.
    for (uint32_t plane = planes; plane-- > 0;) {
      // Leaves zero in the padding byte when the plane's row has an odd length.
      std::memset(line.data(), 0, bytesPerLine);
      GatherChannel(row, rowBytes / planes, planes, plane, line.data());
      // Each plane's line is encoded by itself, so written runs do not cross planes or rows,
      // though the reader accepts ones that do.
      if (rle)
        EncodeRunLength(line.span(), out);
      else
        out.Bytes(line.data(), bytesPerLine);
    }
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(static_cast<int32_t>(y))) return SaveFailure(request, kErrorAborted);
  }
  if (bitCount == 8) {
    // The marker and palette must be the last thing written, because the reader counts 768 bytes
    // back from the end.
    out.Byte(kPaletteMarker);
    for (const RgbQuad& entry : image->info->colors) {
      out.Byte(entry.red);
      out.Byte(entry.green);
      out.Byte(entry.blue);
    }
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

// ---- DCX --------------------------------------------------------------------------

constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr uint32_t kMaxPages = 1024;

int32_t VT_CALL ProbeDcx(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const uint32_t magic = data.U32LE();
  const uint32_t firstOffset = data.U32LE();
  // A first offset of zero would be the end of the table, meaning a file without pages.
  return data.ok() && magic == kDcxMagic && firstOffset != 0;
}

Image* VT_CALL ReadDcx(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  // Pages are decoded by whichever reader is registered under this name; without one the file
  // cannot be loaded.
  const FormatEntry* pcx = FindFormatByName(registry, kPcxName);
  if (!pcx || !pcx->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);

  ByteCursor table(request->data, request->size);
  table.Skip(4);
  uint32_t offsets[kMaxPages];
  uint32_t count = 0;
  // The table ends at a zero, at the end of the data or after 1024 entries, whichever comes first.
  while (count < kMaxPages) {
    const uint32_t offset = table.U32LE();
    if (!table.ok() || offset == 0) break;
    offsets[count++] = offset;
  }
  const intptr_t first = (flags & kLoadParams) ? request->param : 0;
  // Also catches an empty table: with count 0 and first 0 the difference is 0. Compared as signed
  // values, so a start past the last page is refused instead of wrapping.
  if (first < 0 || static_cast<intptr_t>(count) - first < 1) return LoadFailure(request, kErrorInvalidData);

  ImagePtr pages;
  Image* last = nullptr;
  int32_t error = kErrorNone;
  // Table entries may all name the same page: what each page may claim
  // alone, all pages together may claim once.
  PixelBudget budget(request->size, kRunExpansion);
  for (uint32_t k = static_cast<uint32_t>(first); k < count; ++k) {
    // Pages end where the next begins; a table out of order ends them at the
    // end of the file.
    const uint32_t start = offsets[k];
    const uint32_t next = k + 1 < count ? offsets[k + 1] : request->size;
    // With offsets 4100 and 3000 in a file of 9000 bytes, the first page ends at 9000, since 3000
    // does not lie behind its start.
    const uint32_t end = next > start && next <= request->size ? next : request->size;
    LoadRequest page = *request;
    // An offset past the file gives an empty page, with the pointer held at the end of the data.
    page.data = request->data + std::min(start, request->size);
    page.size = start < request->size ? end - start : 0;
    page.error = kErrorNone;
    // The parameter is the number of the first page here and means nothing to a single page, so
    // its flag is removed together with the first-page flag.
    ImagePtr image(pcx->descriptor.read(registry, &page, flags & ~(kLoadParams | kLoadFirstPage)));
    // Remembered but not fatal: later pages are still tried, and the last error is reported with
    // whatever was loaded.
    if (page.error != kErrorNone) error = page.error;
    if (image && image->bits &&
        !budget.Take(static_cast<uint32_t>(GetImageWidth(image.get())),
                     static_cast<uint32_t>(GetImageHeight(image.get())), static_cast<uint32_t>(GetBitCount(image.get())))) {
      error = kErrorInvalidData;
      // Leaving here destroys the page just read, as it has not joined the chain yet.
      break;
    }
    if (image) {
      InsertPageAfter(image.get(), last);
      last = image.get();
      // `pages` owns the first page and through it the chain. Later pages are linked already, so
      // their own pointers must let go or they would be freed while still in use.
      if (pages)
        image.release();
      else
        pages = std::move(image);
    }
    if ((flags & kLoadFirstPage) || ((flags & kLoadHeaderOnly) && pages) || page.error == kErrorAborted) break;
  }
  if (!pages) return LoadFailure(request, error ? error : kErrorInvalidData);
  request->error = error;
  return pages.release();
}

int32_t VT_CALL WriteDcx(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !IsWritable(image)) return SaveFailure(request, kErrorColorNotSupported);
  request->capabilities = kCapabilityMultiPage;

  int32_t refusal = kErrorNone;
  // Asks WritePcx with a request of its own, so the caller's is untouched, and keeps the first
  // refusal's reason. Counting and writing both use it, so the table's size matches the pages
  // written.
  auto accepted = [&](Image* page) {
    SaveRequest query{};
    const bool taken = WritePcx(registry, page, &query, kSaveQueryOnly) != 0;
    if (!taken && refusal == kErrorNone) refusal = query.error;
    return taken;
  };
  uint32_t pages = 0;
  for (Image* page = image; page; page = page->nextPage) pages += accepted(page);
  // A file without pages could not be read back.
  if (pages == 0) return SaveFailure(request, refusal);
  // The table has room for 1024 words, one of them the end.
  if (pages >= kMaxPages) return SaveFailure(request, kErrorSizeNotSupported);
  if (flags & kSaveQueryOnly) return 1;

  MemoryStream* stream =
      OutputStream(request, 4 + 4 * uint64_t{pages + 1} + uint64_t{pages} * GetImageSize(image), 32768);
  if (!stream) return 0;
  StreamWriter out(stream);
  // The stream may already hold data; offsets in the table count from here, not from the stream's
  // start.
  const uint32_t start = out.Offset();
  out.U32LE(kDcxMagic);
  // Reserves the table as zeros, 16 bytes for three pages. Entries are patched in as pages are
  // written, and the untouched last word ends the table.
  out.Zeros(4 * size_t{pages + 1});
  if (!out.ok()) return SaveFailure(request, kErrorWrite);

  const intptr_t rle = (flags & kSaveOptions) ? request->options[0] : 1;
  uint32_t index = 0;
  for (Image* page = image; page; page = page->nextPage) {
    if (!accepted(page)) continue;
    const uint32_t pageStart = out.Offset();
    SaveRequest pageRequest{};
    pageRequest.options[0] = rle;
    // With the stream preset, WritePcx appends to this file.
    pageRequest.output = stream;
    pageRequest.progress = request->progress;
    pageRequest.userData = request->userData;
    // The options flag is always set, as otherwise WritePcx would ignore options[0] and encode
    // even when RLE is off.
    if (!WritePcx(registry, page, &pageRequest, kSaveOptions | (flags & kSaveProgress)))
      return SaveFailure(request, pageRequest.error);
    // The magic takes the first 4 bytes, so the third page, index 2, is entered at start + 12.
    out.PatchU32LE(start + 4 + 4 * index++, pageStart - start);
    if (flags & kSaveFirstPage) break;
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

constexpr FormatOption kOptions[] = {{kOptionOnOff, "RLE", 1, nullptr}};
// Shared by both formats, because WriteDcx passes options[0] on to WritePcx.
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

const FormatDescriptor kPcxFormat = {ProbePcx, ReadPcx, WritePcx, kPcxName, "PCX", nullptr, &kOptionList};
const FormatDescriptor kDcxFormat = {ProbeDcx, ReadDcx, WriteDcx,    "Zsoft Multi-Page Paintbrush",
                                     "DCX",    nullptr, &kOptionList};

}  // namespace vistrel
