#include "formats/bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"

namespace vistrel {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskBytes = 12;
constexpr uint32_t kMaxCoreDimension = 0xFFFF;

// ---- Reading --------------------------------------------------------------------

struct Header {
  uint32_t infoStart;
  uint32_t size;
  int32_t width;
  int32_t height;  // rows, whatever their order
  bool topDown;
  uint32_t bitCount;
  uint32_t compression;
  int32_t pixelsPerMeterX;
  int32_t pixelsPerMeterY;
  uint32_t masks[4];  // red, green, blue, alpha
  uint64_t pixelOffset;
};

// Headers of 56 bytes and more hold an alpha mask after the colour masks.
constexpr uint32_t kAlphaMaskHeaderSize = 56;
constexpr uint32_t kV4HeaderSize = 108;

bool HasMasks(const Header& header) {
  return header.compression == kBiBitfields && (header.bitCount == 16 || header.bitCount == 32);
}

// How the pixels of a 16- or 32-bit file become the image's.
enum class PixelLayout {
  kAsStored,  // copied as they are (8 bits or fewer, plain 16 and 24 bits, 5:5:5)
  k565,       // 16 bits with 5:6:5 masks (or none)
  kByMasks,   // each field taken out by its mask and made 8 bits
};

PixelLayout LayoutOf(const Header& header) {
  const uint32_t* m = header.masks;
  if (header.bitCount == 32 && (HasMasks(header) || m[3])) return PixelLayout::kByMasks;
  if (!HasMasks(header) || header.bitCount != 16) return PixelLayout::kAsStored;
  if (m[3] == 0 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return PixelLayout::kAsStored;
  if (m[3] == 0 && ((m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) || (m[0] | m[1] | m[2]) == 0))
    return PixelLayout::k565;
  return PixelLayout::kByMasks;
}

uint32_t PaletteEntries(const Header& header) { return header.bitCount <= 8 ? 1u << header.bitCount : 0; }
uint32_t PaletteEntrySize(const Header& header) { return header.size == kCoreHeaderSize ? 3 : 4; }

// Reads everything up to the colour table. A header that is cut off or
// describes no layout is invalid data; whether an image of that shape can
// exist is for CreateImage to say.
int32_t ParseHeader(ByteCursor& data, bool packed, Header& header) {
  header = {};
  header.infoStart = packed ? 0 : kFileHeaderSize;
  if (!packed) {
    data.Seek(10);
    header.pixelOffset = data.U32LE();
  }
  data.Seek(header.infoStart);
  header.size = data.U32LE();
  if (!data.ok() || header.size < kCoreHeaderSize || (header.size > kCoreHeaderSize && header.size < kInfoHeaderSize))
    return kErrorInvalidData;
  if (!data.Has(header.size - 4)) return kErrorInvalidData;

  int32_t storedHeight = 0;
  if (header.size == kCoreHeaderSize) {
    header.width = data.U16LE();
    storedHeight = data.U16LE();
    data.U16LE();
    header.bitCount = data.U16LE();
  } else {
    header.width = data.S32LE();
    storedHeight = data.S32LE();
    data.U16LE();
    header.bitCount = data.U16LE();
    header.compression = data.U32LE();
    data.U32LE();
    header.pixelsPerMeterX = data.S32LE();
    header.pixelsPerMeterY = data.S32LE();
  }
  if (storedHeight == INT32_MIN) return kErrorInvalidData;
  header.topDown = storedHeight < 0;
  header.height = header.topDown ? -storedHeight : storedHeight;

  if (HasMasks(header)) {
    data.Seek(header.infoStart + kInfoHeaderSize);
    for (uint32_t i = 0; i < 3; ++i) header.masks[i] = data.U32LE();
  }
  // The alpha mask counts with bit fields, and in a V4 or V5 header of a
  // plain 32-bit file (whose colours then sit where BI_RGB puts them).
  const bool plainV4 = header.compression == kBiRgb && header.bitCount == 32 && header.size >= kV4HeaderSize;
  if ((HasMasks(header) || plainV4) && header.size >= kAlphaMaskHeaderSize) {
    data.Seek(header.infoStart + kInfoHeaderSize + kMaskBytes);
    header.masks[3] = data.U32LE();
    if (plainV4 && header.masks[3]) {
      header.masks[0] = 0x00FF0000;
      header.masks[1] = 0x0000FF00;
      header.masks[2] = 0x000000FF;
    }
  }
  if (!data.ok()) return kErrorInvalidData;

  if (packed) {
    // Without a file header the pixels follow the header, the colour table
    // and, after a 40-byte header, the masks.
    header.pixelOffset = uint64_t{header.size} + uint64_t{PaletteEntries(header)} * PaletteEntrySize(header);
    if (HasMasks(header) && header.size == kInfoHeaderSize) header.pixelOffset += kMaskBytes;
  }
  return kErrorNone;
}

bool IsUncompressed(const Header& header) {
  return header.compression == kBiRgb || header.compression == kBiBitfields;
}

// A truncated file still shows the rows it holds, but a header claiming far
// more pixel data than the file could hold is refused before the buffer is
// taken: uncompressed rows may need at most twice the file's size plus 1 MiB,
// which keeps the allocation in proportion to the input. Run-length data may
// skip rows and end early, so a small file may describe a large blank
// picture: it may claim 32768 bytes of rows per byte, as the other formats
// whose codes skip may, so that a few bytes cannot claim gigabytes.
bool ClaimsTooMuch(const Header& header, uint32_t fileSize) {
  constexpr uint64_t kSlack = 1u << 20;
  const uint64_t expansion = IsUncompressed(header) ? 2 : 32768;
  uint64_t needed = StrideFor(static_cast<uint64_t>(header.width), header.bitCount) * static_cast<uint64_t>(header.height);
  return needed > expansion * uint64_t{fileSize} + kSlack;
}

// Tenths of an inch are rounded up only from .9, so that 3779 pixels per
// metre, which the writer stores for 96 dpi, reads back as 96, as does 3780.
uint32_t DotsPerInch(int32_t pixelsPerMeter) {
  int64_t tenths = int64_t{pixelsPerMeter} * 254 / 1000;
  if (tenths % 10 > 4) ++tenths;
  return static_cast<uint32_t>(tenths / 10);
}

// 565 is a bit code, never a header bit count. Fields taken out by their
// masks make 24-bit pixels, or 32-bit ones with an alpha mask.
int32_t BitCodeOf(const Header& header) {
  switch (LayoutOf(header)) {
    case PixelLayout::k565: return 565;
    case PixelLayout::kByMasks: return header.bitCount == 32 || header.masks[3] ? 32 : 24;
    default: return header.bitCount == 565 ? 0 : static_cast<int32_t>(header.bitCount);
  }
}

bool ReadPalette(ByteCursor& data, const Header& header, PaletteEntry* entries) {
  data.Seek(uint64_t{header.infoStart} + header.size);
  const bool core = PaletteEntrySize(header) == 3;
  for (uint32_t i = 0; i < PaletteEntries(header); ++i) {
    entries[i].blue = data.U8();
    entries[i].green = data.U8();
    entries[i].red = data.U8();
    entries[i].flags = core ? 0 : data.U8();
  }
  return data.ok();
}

// Reports each finished row, counted in file order, to the progress callback
// as a top-down row index.
class RowProgress {
 public:
  RowProgress(Image* image, LoadRequest* request, uint32_t flags, bool topDown)
      : image_(image), request_(request), enabled_((flags & kLoadProgress) && request->progress), topDown_(topDown) {}

  // Rows before `end` are final; false when the callback asks to stop.
  bool FinishedBefore(int32_t end) {
    const int32_t height = GetImageHeight(image_);
    for (; next_ < end && enabled_; ++next_) {
      ProgressInfo info{image_, request_->userData, topDown_ ? next_ : height - 1 - next_, topDown_ ? height - 1 : 0};
      if (!request_->progress(&info)) return false;
    }
    next_ = std::max(next_, end);
    return true;
  }

 private:
  Image* image_;
  LoadRequest* request_;
  bool enabled_;
  bool topDown_;
  int32_t next_ = 0;
};

uint8_t* RowInFileOrder(const Image* image, int32_t row, bool topDown) {
  return GetRowAddress(image, topDown ? row : GetImageHeight(image) - 1 - row);
}

// One bit field: where it starts and how many bits it has. Fields wider
// than 8 bits keep their top 8; narrower ones repeat their bits to fill 8,
// so that a full field is 255.
class BitField {
 public:
  explicit BitField(uint32_t mask) {
    if (!mask) return;
    for (; !(mask & 1u); mask >>= 1) ++shift_;
    for (; mask & 1u; mask >>= 1) ++width_;
  }
  bool present() const { return width_ > 0; }
  uint8_t Take(uint32_t pixel) const {
    if (width_ == 0) return 0;
    const uint32_t value = (pixel >> shift_) & ((uint64_t{1} << width_) - 1);
    if (width_ >= 8) return static_cast<uint8_t>(value >> (width_ - 8));
    uint32_t wide = 0;
    uint32_t bits = 0;
    for (; bits < 8; bits += width_) wide = wide << width_ | value;
    return static_cast<uint8_t>(wide >> (bits - 8));
  }

 private:
  uint32_t shift_ = 0;
  uint32_t width_ = 0;
};

// Rewrites a row of 16- or 32-bit file pixels (read into the front of the
// row, which the decoded 24- or 32-bit pixels then fill from the back so
// that nothing is overwritten before it is read).
void DecodeMaskedRow(uint8_t* row, int32_t width, const Header& header, uint32_t targetBytes) {
  const BitField red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]), alpha(header.masks[3]);
  const uint32_t sourceBytes = header.bitCount / 8;
  for (int32_t x = width; x-- > 0;) {
    const uint8_t* source = row + size_t{sourceBytes} * static_cast<size_t>(x);
    const uint32_t p = sourceBytes == 4 ? LoadU32LE(source) : uint32_t{source[0]} | uint32_t{source[1]} << 8;
    uint8_t* target = row + size_t{targetBytes} * static_cast<size_t>(x);
    const uint8_t decoded[4] = {blue.Take(p), green.Take(p), red.Take(p), alpha.Take(p)};
    std::memcpy(target, decoded, targetBytes);
  }
}

int32_t ReadUncompressedRows(ByteCursor& data, const Header& header, Image* image, RowProgress& progress) {
  const bool byMasks = LayoutOf(header) == PixelLayout::kByMasks;
  // The file's rows, which may be narrower than the image's.
  const uint64_t fileRowBytes = (static_cast<uint64_t>(header.width) * header.bitCount + 7) / 8;
  const uint64_t fileStride = StrideFor(static_cast<uint64_t>(header.width), header.bitCount);
  if (!data.Seek(header.pixelOffset)) return kErrorInvalidData;
  for (int32_t row = 0; row < header.height; ++row) {
    uint8_t* target = RowInFileOrder(image, row, header.topDown);
    const size_t present = static_cast<size_t>(std::min<uint64_t>(fileRowBytes, data.remaining()));
    data.Copy(target, present);
    if (byMasks) DecodeMaskedRow(target, header.width, header, static_cast<uint32_t>(GetBitCount(image) / 8));
    if (present < fileRowBytes) return kErrorInvalidData;
    data.Skip(static_cast<size_t>(std::min<uint64_t>(fileStride - fileRowBytes, data.remaining())));
    if (!progress.FinishedBefore(row + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

// Where run-length data lands: bytes for RLE8, nibbles for RLE4. Units past
// the row's width are dropped.
class RunLengthTarget {
 public:
  RunLengthTarget(const Image* image, bool nibbles)
      : nibbles_(nibbles),
        limit_(nibbles ? (uint64_t{static_cast<uint32_t>(GetImageWidth(image))} * GetBitCount(image) + 3) / 4
                       : GetRowBytes(image)) {}

  void MoveTo(uint8_t* row) { row_ = row; }
  void NewLine(uint8_t* row) {
    row_ = row;
    x_ = 0;
  }
  void Skip(uint32_t units) { x_ += units; }
  void Put(uint8_t value) {
    if (x_ < limit_) {
      if (!nibbles_) {
        row_[x_] = value;
      } else {
        uint8_t& byte = row_[x_ / 2];
        byte = (x_ & 1) ? static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F))
                        : static_cast<uint8_t>((byte & 0x0F) | (value << 4));
      }
    }
    ++x_;
  }
  // Unit i of a run or absolute stretch whose bytes are `bytes`.
  void PutFrom(const uint8_t* bytes, uint32_t i) {
    Put(!nibbles_ ? bytes[i] : (i & 1) ? bytes[i / 2] & 0x0F : bytes[i / 2] >> 4);
  }
  // RLE4 runs alternate the value's high and low nibbles.
  void Run(uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) PutFrom(&value, nibbles_ ? i & 1 : 0);
  }
  bool nibbles() const { return nibbles_; }

 private:
  bool nibbles_;
  uint64_t limit_;
  uint8_t* row_ = nullptr;
  uint64_t x_ = 0;  // grows by at most 255 per input byte, so it cannot wrap
};

int32_t ReadRunLengthRows(ByteCursor& data, const Header& header, Image* image, RowProgress& progress) {
  // Deltas move down the file; in a top-down file that would be up the image.
  if (header.topDown) return kErrorInvalidData;
  if (!data.Seek(header.pixelOffset)) return kErrorInvalidData;
  RunLengthTarget out(image, header.compression == kBiRle4);
  int32_t row = 0;
  out.NewLine(RowInFileOrder(image, row, false));
  while (row < header.height) {
    const uint8_t count = data.U8();
    const uint8_t code = data.U8();
    if (!data.ok()) return kErrorInvalidData;
    if (count > 0) {
      out.Run(count, code);
    } else if (code == 1) {
      return progress.FinishedBefore(header.height) ? kErrorNone : kErrorAborted;
    } else if (code == 0 || code == 2) {
      uint32_t rowsDown = 1;
      if (code == 2) {
        out.Skip(data.U8());
        rowsDown = data.U8();
        if (!data.ok()) return kErrorInvalidData;
      }
      if (rowsDown > static_cast<uint32_t>(header.height - row)) return kErrorInvalidData;
      row += static_cast<int32_t>(rowsDown);
      if (!progress.FinishedBefore(row)) return kErrorAborted;
      if (row == header.height) break;
      uint8_t* next = RowInFileOrder(image, row, false);
      if (code == 0) out.NewLine(next);
      else out.MoveTo(next);
    } else {
      // An absolute stretch, padded to a whole number of 16-bit words.
      const size_t bytes = out.nibbles() ? (code + 1u) / 2 : code;
      std::span<const uint8_t> stretch = data.Take((bytes + 1) & ~size_t{1});
      if (!data.ok()) return kErrorInvalidData;
      for (uint32_t i = 0; i < code; ++i) out.PutFrom(stretch.data(), i);
    }
  }
  return kErrorNone;
}

Image* Fail(LoadRequest* request, int32_t error) {
  request->error = error;
  return nullptr;
}

int32_t VT_CALL ProbeBmp(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const bool signature = data.U8() == 'B' && data.U8() == 'M';
  data.Seek(6);
  const bool reservedZero = data.U16LE() == 0 && data.U16LE() == 0;
  return data.ok() && signature && reservedZero;
}

Image* VT_CALL ReadBmp(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const bool packed = (flags & kLoadParams) && request->param != 0;
  Header header;
  if (int32_t error = ParseHeader(data, packed, header)) return Fail(request, error);
  if (!header.topDown) request->infoFlags |= kInfoBottomUp;

  const bool headerOnly = flags & kLoadHeaderOnly;
  const int32_t code = BitCodeOf(header);
  if (!headerOnly && IsBitCode(code) && header.width > 0 &&
      ClaimsTooMuch(header, request->size))
    return Fail(request, kErrorInvalidData);
  // Rows that are never decoded (unknown compression, truncated data, gaps in
  // run-length data) must read as 0.
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(header.width, header.height, code, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return Fail(request, error);

  if (header.size >= kInfoHeaderSize && header.pixelsPerMeterX > 0 && header.pixelsPerMeterY > 0) {
    Point dpi{static_cast<int32_t>(DotsPerInch(header.pixelsPerMeterX)),
              static_cast<int32_t>(DotsPerInch(header.pixelsPerMeterY))};
    SetResolution(image.get(), &dpi);
  }
  if (header.compression == kBiRle8 || header.compression == kBiRle4) SetCompression(image.get(), kCompressionRle);
  if (header.masks[3] && LayoutOf(header) == PixelLayout::kByMasks) SetTransparency(image.get(), kTransparencyAlpha);
  if (headerOnly) return image.release();

  if (PaletteEntries(header)) {
    PaletteEntry entries[256] = {};
    if (!ReadPalette(data, header, entries)) return Fail(request, kErrorInvalidData);
    if (!SetPalette(image.get(), entries)) return Fail(request, kErrorOutOfMemory);
  }

  RowProgress progress(image.get(), request, flags, header.topDown);
  switch (header.compression) {
    case kBiRgb:
    case kBiBitfields:
      request->error = ReadUncompressedRows(data, header, image.get(), progress);
      break;
    case kBiRle8:
    case kBiRle4:
      request->error = ReadRunLengthRows(data, header, image.get(), progress);
      break;
    default:
      request->error = progress.FinishedBefore(header.height) ? kErrorNone : kErrorAborted;
      break;
  }
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

// Encodes one row of bytes into `out` (room for 2 × row.size() bytes) and
// returns the length. 4-bit rows count pixels, two per byte, so their runs
// stop at 127 bytes.
size_t EncodeRunLengthRow(std::span<const uint8_t> row, bool nibbles, uint8_t* out) {
  const uint32_t unit = nibbles ? 2 : 1;
  const size_t maxRun = nibbles ? 127 : 255;
  size_t written = 0;
  auto run = [&](size_t count, uint8_t value) {
    out[written++] = static_cast<uint8_t>(count * unit);
    out[written++] = value;
  };
  // Stretches of one or two bytes cannot be absolute runs: 0,1 and 0,2 are
  // the end and delta codes.
  auto literals = [&](const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const size_t chunk = std::min(count, maxRun);
      if (chunk < 3) {
        for (size_t i = 0; i < chunk; ++i) run(1, bytes[i]);
      } else {
        out[written++] = 0;
        out[written++] = static_cast<uint8_t>(chunk * unit);
        std::memcpy(out + written, bytes, chunk);
        written += chunk;
        if (chunk & 1) out[written++] = 0;
      }
      bytes += chunk;
      count -= chunk;
    }
  };

  bool havePrevious = false;
  uint8_t previous = 0;
  size_t runLength = 1;
  size_t pending = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    const uint8_t b = row[i];
    if (!havePrevious || b != previous) {
      if (runLength > 1) run(runLength, previous);
      runLength = 1;
      ++pending;
      previous = b;
      havePrevious = true;
      continue;
    }
    if (pending > 1) literals(&row[i - pending], pending - 1);
    pending = 0;
    if (++runLength == maxRun) {
      run(maxRun, b);
      runLength = 1;
      havePrevious = false;
    }
  }
  if (runLength > 1) run(runLength, previous);
  literals(row.data() + row.size() - pending, pending);
  return written;
}

struct SaveOptions {
  bool os2;
  bool rle;
  bool packed;
};

SaveOptions ChooseOptions(const Image* image, const SaveRequest* request, uint32_t flags) {
  const bool given = flags & kSaveOptions;
  const int32_t bitCount = GetBitCount(image);
  // The 12-byte header has no compression field and 16-bit sizes: it is used
  // only for images it describes exactly, never at the cost of pixels.
  const bool os2 = given && request->options[0] != 0 && GetBitCode(image) != 565 &&
                   GetImageWidth(image) <= static_cast<int32_t>(kMaxCoreDimension) &&
                   GetImageHeight(image) <= static_cast<int32_t>(kMaxCoreDimension);
  const bool rle = given && request->options[1] != 0 && !os2 && (bitCount == 4 || bitCount == 8);
  return {os2, rle, given && request->options[2] != 0};
}

int32_t PixelsPerMeter(const Image* image, bool vertical) {
  if (!image->hasResolution) return 0;
  const uint64_t dpi = vertical ? image->resolutionY : image->resolutionX;
  return static_cast<int32_t>(std::min<uint64_t>(dpi * 10000 / 254, INT32_MAX));
}

int32_t WriteFailure(SaveRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

int32_t VT_CALL WriteBmp(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (flags & kSaveQueryOnly) return 1;
  if (!image || !image->bits) return WriteFailure(request, kErrorInvalidData);

  const SaveOptions options = ChooseOptions(image, request, flags);
  const int32_t bitCount = GetBitCount(image);
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  const uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0;
  const bool masks565 = GetBitCode(image) == 565;
  const uint32_t tableBytes = options.os2 ? 3 * colors : masks565 ? kMaskBytes : 4 * colors;
  const uint32_t infoSize = options.os2 ? kCoreHeaderSize : kInfoHeaderSize;
  const uint32_t pixelOffset = kFileHeaderSize + infoSize + tableBytes;
  const size_t stride = GetStride(image);
  const size_t rowBytes = GetRowBytes(image);
  const uint32_t imageSize = GetImageSize(image);

  if (!request->output) {
    request->output = CreateStream(kFileHeaderSize + kInfoHeaderSize + tableBytes + imageSize, 32768);
    if (!request->output) return WriteFailure(request, kErrorOutOfMemory);
  }
  StreamWriter out(request->output);
  const uint32_t start = out.Offset();
  const uint32_t infoStart = options.packed ? start : start + kFileHeaderSize;

  if (!options.packed) {
    out.Bytes("BM", 2);
    out.U32LE(pixelOffset + imageSize);
    out.U32LE(0);
    out.U32LE(pixelOffset);
  }
  if (options.os2) {
    out.U32LE(kCoreHeaderSize);
    out.U16LE(static_cast<uint32_t>(width));
    out.U16LE(static_cast<uint32_t>(height));
    out.U16LE(1);
    out.U16LE(static_cast<uint32_t>(bitCount));
  } else {
    const uint32_t compression = masks565 ? kBiBitfields : !options.rle ? kBiRgb : bitCount == 8 ? kBiRle8 : kBiRle4;
    out.U32LE(kInfoHeaderSize);
    out.U32LE(static_cast<uint32_t>(width));
    out.U32LE(static_cast<uint32_t>(height));
    out.U16LE(1);
    out.U16LE(static_cast<uint32_t>(bitCount));
    out.U32LE(compression);
    out.U32LE(0);
    out.U32LE(static_cast<uint32_t>(PixelsPerMeter(image, false)));
    out.U32LE(static_cast<uint32_t>(PixelsPerMeter(image, true)));
    out.U32LE(0);
    out.U32LE(0);
  }
  for (uint32_t i = 0; i < colors; ++i) {
    const RgbQuad& entry = image->info->colors[i];
    out.Byte(entry.blue);
    out.Byte(entry.green);
    out.Byte(entry.red);
    if (!options.os2) out.Byte(entry.reserved);
  }
  if (masks565) {
    out.U32LE(0xF800);
    out.U32LE(0x07E0);
    out.U32LE(0x001F);
  }

  // At worst every byte becomes a run of one; then the two-byte end code.
  const uint64_t worstRow = 2 * uint64_t{rowBytes} + 2;
  HeapBuffer<uint8_t> encoded;
  if (options.rle && (worstRow > SIZE_MAX || !encoded.Allocate(static_cast<size_t>(worstRow))))
    return WriteFailure(request, kErrorOutOfMemory);
  const uint32_t pixelStart = out.Offset();
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* source = image->bits + row * stride;
    if (options.rle) {
      size_t length = EncodeRunLengthRow({source, rowBytes}, bitCount == 4, encoded.data());
      encoded[length++] = 0;
      encoded[length++] = row == height - 1 ? 1 : 0;
      out.Bytes(encoded.data(), length);
    } else {
      out.Bytes(source, rowBytes);
      out.Zeros(stride - rowBytes);
    }
    if (!out.ok()) return WriteFailure(request, kErrorWrite);
    if ((flags & kSaveProgress) && request->progress) {
      ProgressInfo info{image, request->userData, row, height - 1};
      if (!request->progress(&info)) return WriteFailure(request, kErrorAborted);
    }
  }
  if (options.rle) {
    out.PatchU32LE(infoStart + 20, out.Offset() - pixelStart);
    if (!options.packed) out.PatchU32LE(start + 2, out.Offset() - start);
  }
  return out.ok() ? 1 : WriteFailure(request, kErrorWrite);
}

constexpr const char* kFormatChoiceNames[] = {"Windows", "OS2 v1.x", "OS2 v2.x"};
constexpr OptionChoices kFormatChoices{3, kFormatChoiceNames};
constexpr FormatOption kOptions[] = {
    {kOptionChoice, "Format", 0, &kFormatChoices},
    {kOptionOnOff, "RLE", 0, nullptr},
};
constexpr FormatOptionList kOptionList{2, kOptions};

}  // namespace

const FormatDescriptor kBmpFormat = {ProbeBmp, ReadBmp, WriteBmp, "Windows or OS/2 Bitmap", "BMP;DIB;RLE", nullptr,
                                     &kOptionList};

}  // namespace vistrel
