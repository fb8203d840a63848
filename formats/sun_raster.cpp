#include "formats/sun_raster.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kTypeStandard = 1;
constexpr uint32_t kTypeRunLength = 2;
constexpr uint32_t kTypeRgb = 3;  // red, green, blue instead of blue, green, red
constexpr uint32_t kTypeExperimental = 0xFFFF;
constexpr uint32_t kMapNone = 0;
constexpr uint32_t kMapRgb = 1;
constexpr uint8_t kEscape = 0x80;

struct Header {
  uint32_t magic, width, height, depth, length, type, mapType, mapLength;
};

Header ReadHeader(ByteCursor& data) {
  Header header{};
  for (uint32_t* field : {&header.magic, &header.width, &header.height, &header.depth, &header.length, &header.type,
                          &header.mapType, &header.mapLength})
    *field = data.U32BE();
  return header;
}

int32_t VT_CALL ProbeSunRaster(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  return data.ok() && header.magic == kMagic && (header.type <= kTypeRgb || header.type == kTypeExperimental) &&
         header.mapType < 3;
}

// ---- Reading --------------------------------------------------------------------

// The run-length code runs through all rows: a run may continue in the next.
class RunDecoder {
 public:
  explicit RunDecoder(ByteCursor& data) : data_(data) {}

  // Fills `out`; false, with what could be decoded in place, when the data
  // ends first.
  bool Fill(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
      if (runLeft_ == 0) {
        // Bytes up to the next escape stand for themselves: copy them at once.
        const std::span<const uint8_t> ahead =
            data_.data().subspan(data_.position(), std::min(data_.remaining(), out.size() - filled));
        const size_t plain = static_cast<size_t>(std::find(ahead.begin(), ahead.end(), kEscape) - ahead.begin());
        if (plain > 0) {
          data_.Copy(out.data() + filled, plain);
          filled += plain;
          continue;
        }
        data_.Skip(1);  // the escape that ended the stretch, if the data has not
        const uint8_t count = data_.U8();
        runValue_ = count == 0 ? kEscape : data_.U8();
        if (!data_.ok()) return false;
        runLeft_ = count == 0 ? 1 : count + 1u;
      }
      const size_t take = std::min<size_t>(runLeft_, out.size() - filled);
      std::memset(out.data() + filled, runValue_, take);
      filled += take;
      runLeft_ -= static_cast<uint32_t>(take);
    }
    return true;
  }

 private:
  ByteCursor& data_;
  uint32_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

// File pixels are blue, green, red, after a pad byte in 32-bit files, or
// red, green, blue in files of type 3; image pixels blue, green, red and the
// pad byte, which shows nothing (the image is opaque).
void StoreRow(const uint8_t* source, size_t bytes, uint32_t depth, bool rgbOrder, uint8_t* row) {
  if (depth < 24) {
    std::memcpy(row, source, bytes);
    return;
  }
  const size_t pixelBytes = depth / 8;
  const size_t colour = pixelBytes - 3;  // where the colour bytes start
  for (size_t i = 0; i + pixelBytes <= bytes; i += pixelBytes) {
    for (size_t c = 0; c < 3; ++c) row[i + c] = source[i + colour + (rgbOrder ? 2 - c : c)];
    if (depth == 32) row[i + 3] = source[i];
  }
}

// A colour map of type 1 is three equal planes of reds, greens and blues;
// files hold as many entries as they use.
bool ApplyColorMap(ByteCursor& data, const Header& header, Image* image) {
  if (header.depth > 8) return true;
  if (header.mapType != kMapRgb) {
    return header.depth == 1 ? SetBlackWhitePalette(image, true) : SetGreyPalette(image, 255);
  }
  const uint32_t planeSize = header.mapLength / 3;
  const uint32_t entries = std::min(planeSize, PaletteSizeOf(image));
  PaletteEntry palette[256] = {};
  for (int plane = 0; plane < 3; ++plane) {
    data.Seek(kHeaderSize + uint64_t{planeSize} * plane);
    std::span<const uint8_t> values = data.Take(entries);
    for (uint32_t i = 0; i < values.size(); ++i) palette[i].*kPaletteRgb[plane] = values[i];
  }
  return data.ok() && SetPalette(image, palette);
}

Image* VT_CALL ReadSunRaster(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  if (!data.ok() || header.magic != kMagic) return LoadFailure(request, kErrorInvalidData);
  if (header.depth != 1 && header.depth != 8 && header.depth != 24 && header.depth != 32)
    return LoadFailure(request, kErrorColorNotSupported);
  if (header.width > INT32_MAX || header.height > INT32_MAX) return LoadFailure(request, kErrorSizeNotSupported);
  const int32_t width = static_cast<int32_t>(header.width);
  const int32_t height = static_cast<int32_t>(header.height);
  const bool runLength = header.type == kTypeRunLength;

  const bool headerOnly = flags & kLoadHeaderOnly;
  // A stored row byte fills at most two bytes of the image's wider rows; a
  // run of three bytes gives at most 256 row bytes.
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(width, height, header.depth), request->size, runLength ? 512 : 4))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(width, height, static_cast<int32_t>(header.depth), &error,
                             (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (!ApplyColorMap(data, header, image.get())) return LoadFailure(request, kErrorInvalidData);
  if (headerOnly) return image.release();
  if (runLength) SetCompression(image.get(), kCompressionRle);

  // Rows are padded to 16 bits, except in files whose length says otherwise.
  const uint32_t dataBytes = GetRowBytes(image.get());
  uint32_t rowLength = (dataBytes + 1) & ~1u;
  if (!runLength && dataBytes == header.length / header.height) rowLength = dataBytes;
  HeapBuffer<uint8_t> decoded;
  if (!decoded.Allocate(rowLength, true)) return LoadFailure(request, kErrorOutOfMemory);

  data.Seek(uint64_t{kHeaderSize} + header.mapLength);
  RunDecoder decoder(data);
  LoadProgress progress(image.get(), request, flags, false);
  for (int32_t y = 0; y < height; ++y) {
    bool complete = data.ok();
    if (runLength) {
      complete = complete && decoder.Fill(decoded.span());
    } else {
      std::span<const uint8_t> stored = data.Take(std::min<uint64_t>(rowLength, data.remaining()));
      std::copy(stored.begin(), stored.end(), decoded.data());
      complete = complete && stored.size() == rowLength;
    }
    StoreRow(decoded.data(), dataBytes, header.depth, header.type == kTypeRgb, GetRowAddress(image.get(), y));
    if (!complete) {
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

// ---- Writing --------------------------------------------------------------------

// Runs of 2 to 256 equal bytes become 0x80, count - 1, value; 0x80 itself is
// escaped as 0x80, 0. Returns the coded length (at most twice the row's).
size_t EncodeRow(std::span<const uint8_t> row, uint8_t* out) {
  size_t written = 0;
  SplitIntoRuns(
      row, 2, 256, row.size(),
      [&](size_t count, uint8_t value) {
        out[written++] = kEscape;
        out[written++] = static_cast<uint8_t>(count - 1);
        out[written++] = value;
      },
      [&](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          out[written++] = bytes[i];
          if (bytes[i] == kEscape) out[written++] = 0;
        }
      });
  return written;
}

// The row as the file holds it: image bytes (32-bit pixels reordered) and
// zeros up to the even length.
void FileRow(const Image* image, int32_t y, std::span<uint8_t> out) {
  const uint8_t* row = GetRowAddress(image, y);
  const uint32_t dataBytes = GetRowBytes(image);
  if (GetBitCount(image) != 32) {
    std::memcpy(out.data(), row, dataBytes);
  } else {
    const bool alpha = GetTransparency(image) == kTransparencyAlpha;
    for (uint32_t i = 0; i < dataBytes; i += 4) {
      out[i] = alpha ? row[i + 3] : 255;
      out[i + 1] = row[i];
      out[i + 2] = row[i + 1];
      out[i + 3] = row[i + 2];
    }
  }
  std::fill(out.begin() + dataBytes, out.end(), uint8_t{0});
}

int32_t VT_CALL WriteSunRaster(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return SaveFailure(request, kErrorColorNotSupported);
  if (flags & kSaveQueryOnly) return 1;

  const bool runLength = !(flags & kSaveOptions) || request->options[0] != 0;
  const bool mapped = bitCount == 8;
  const uint32_t mapLength = mapped ? 3 * 256 : 0;
  const int32_t height = GetImageHeight(image);
  if (!OutputStream(request, uint64_t{GetImageSize(image)} + kHeaderSize + mapLength, 65536)) return 0;
  StreamWriter out(request->output);
  const uint32_t start = out.Offset();
  for (uint32_t field : {kMagic, static_cast<uint32_t>(GetImageWidth(image)), static_cast<uint32_t>(height),
                         static_cast<uint32_t>(bitCount), 0u, runLength ? kTypeRunLength : kTypeStandard,
                         mapped ? kMapRgb : kMapNone, mapLength})
    out.U32BE(field);
  for (int plane = 0; mapped && plane < 3; ++plane)
    for (const RgbQuad& entry : image->info->colors) out.Byte(entry.*kTableRgb[plane]);

  const uint32_t rowLength = (GetRowBytes(image) + 1) & ~1u;
  HeapBuffer<uint8_t> row;
  HeapBuffer<uint8_t> coded;
  if (!row.Allocate(rowLength) || (runLength && !coded.Allocate(2 * size_t{rowLength})))
    return SaveFailure(request, kErrorOutOfMemory);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    FileRow(image, y, row.span());
    if (runLength) out.Bytes(coded.data(), EncodeRow(row.span(), coded.data()));
    else out.Bytes(row.data(), rowLength);
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  PatchU32BE(request->output, start + 16, out.Offset() - start - mapLength - kHeaderSize);
  return 1;
}

constexpr FormatOption kOptions[] = {{kOptionOnOff, "RLE", 1, nullptr}};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

const FormatDescriptor kSunRasterFormat = {ProbeSunRaster, ReadSunRaster, WriteSunRaster, "Sun Raster Image", "RAS",
                                           nullptr, &kOptionList};

}  // namespace vistrel
