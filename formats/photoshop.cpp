#include "formats/photoshop.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kHeaderSize = 26;

enum ColorMode : uint16_t {
  kModeBitmap = 0,
  kModeGrey = 1,
  kModeIndexed = 2,
  kModeRgb = 3,
  kModeCmyk = 4,
  kModeDuotone = 8,
};

struct Header {
  uint32_t channels;
  uint32_t height;
  uint32_t width;
  uint32_t bitsPerChannel;
  uint32_t mode;
};

int32_t VT_CALL ProbePhotoshop(FormatRegistry*, LoadRequest* request, uint32_t) {
  return request->size >= 4 && std::memcmp(request->data, "8BPS", 4) == 0;
}

// A bitmap-mode file may hold 8-bit planes: its palette has the full size
// of the image's, white first and black after.
bool SetModePalette(Image* image, const Header& header, std::span<const uint8_t> modeData) {
  PaletteEntry entries[256] = {};
  switch (header.mode) {
    case kModeBitmap:
      entries[0] = {255, 255, 255, 0};
      return SetPalette(image, entries);
    case kModeGrey:
    case kModeDuotone:
      return SetGreyPalette(image, (1u << GetBitCount(image)) - 1);
    case kModeIndexed: {
      const size_t plane = modeData.size() / 3;
      for (size_t i = 0; i < std::min<size_t>(plane, 256); ++i)
        entries[i] = {modeData[i], modeData[plane + i], modeData[2 * plane + i], 0};
      return SetPalette(image, entries);
    }
    default:
      return true;
  }
}

// Photoshop keeps CMYK as inverted ink (255 = none), so each colour is its
// stored value darkened by the stored black.
void CmykRowToRgb(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* pixel = row + 4 * static_cast<size_t>(x);
    const uint32_t black = pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((pixel[c] * black + 127) / 255);
    pixel[3] = 0;
  }
}

// Decodes the planes of the merged picture into `image`; returns the error.
int32_t ReadPlanes(ByteCursor& data, const Header& header, bool packed, Image* image, LoadRequest* request,
                   uint32_t flags) {
  if (packed) {
    SetCompression(image, kCompressionRle);
    data.Skip(std::min<uint64_t>(uint64_t{header.channels} * header.height * 2, data.remaining()));
  }
  const bool cmyk = header.mode == kModeCmyk && header.channels == 4;
  const uint32_t used = cmyk ? 4 : header.channels < 4 ? header.channels : 3;
  const int32_t height = GetImageHeight(image);
  const size_t rowBytes = (size_t{header.width} * header.bitsPerChannel + 7) / 8;
  // 16-bit samples give their high (first) byte.
  const size_t sampleBytes = header.bitsPerChannel == 16 ? 2 : 1;
  HeapBuffer<uint8_t> plane;
  if (!plane.Allocate(rowBytes)) return kErrorOutOfMemory;
  ByteRun1Decoder packBits(data);

  int32_t error = kErrorNone;
  for (uint32_t k = 0; k < used && error == kErrorNone; ++k) {
    // Colour planes fill the pixel from its red byte down; black takes the fourth.
    const size_t offset = k == 3 ? 3 : std::min(used, 3u) - 1 - k;
    LoadProgress progress(image, request, flags, false);
    for (int32_t y = 0; y < height; ++y) {
      std::memset(plane.data(), 0, rowBytes);
      const bool complete = packed ? packBits.Fill(plane.span()) : data.Copy(plane.data(), rowBytes);
      if (!complete && !packed) data.Copy(plane.data(), data.remaining());
      uint8_t* row = GetRowAddress(image, y);
      for (size_t j = 0; j < rowBytes / sampleBytes; ++j) row[j * header.channels + offset] = plane[j * sampleBytes];
      if (!complete) {
        error = kErrorInvalidData;
        break;
      }
      if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
    }
    // Each plane is one stream: what a packet holds past its end is not the next plane's.
    if (packed) packBits.DropPending();
  }
  if (cmyk)
    for (int32_t y = 0; y < height; ++y) CmykRowToRgb(GetRowAddress(image, y), GetImageWidth(image));
  return error;
}

Image* VT_CALL ReadPhotoshop(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  data.Seek(12);
  Header header{};
  header.channels = data.U16BE();
  header.height = data.U32BE();
  header.width = data.U32BE();
  header.bitsPerChannel = data.U16BE();
  header.mode = data.U16BE();
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);

  // Whole bytes per channel (16-bit channels read as 8-bit), or one channel
  // of single bits, fit the plane layout; anything else is a layout this
  // reader does not know.
  const bool layoutFits = header.bitsPerChannel == 8 || header.bitsPerChannel == 16 ||
                          (header.bitsPerChannel == 1 && header.channels == 1);
  const uint32_t bitCount = std::min(header.bitsPerChannel, 8u) * header.channels;
  const int32_t width = static_cast<int32_t>(header.width);
  const int32_t height = static_cast<int32_t>(header.height);
  if (!layoutFits || !IsBitCode(static_cast<int32_t>(bitCount)) || bitCount == 565)
    return LoadFailure(request, kErrorColorNotSupported);
  if (flags & kLoadHeaderOnly) return CreateReaderImage(request, flags, width, height, static_cast<int32_t>(bitCount));

  data.Seek(kHeaderSize);
  std::span<const uint8_t> modeData = data.Take(data.U32BE());
  data.Skip(data.U32BE());
  data.Skip(data.U32BE());
  const bool packed = data.U16BE() != 0;
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);
  // Raw planes must be in the file (a truncated one still shows its rows);
  // PackBits turns two bytes into at most 128.
  if (!PixelBudget(data.remaining(), packed ? 64 : 2).Take(header.width, header.height, bitCount))
    return LoadFailure(request, kErrorInvalidData);
  ImagePtr image(CreateReaderImage(request, flags, width, height, static_cast<int32_t>(bitCount)));
  if (!image) return nullptr;
  if (bitCount <= 8 && !SetModePalette(image.get(), header, modeData)) return LoadFailure(request, kErrorOutOfMemory);
  request->error = ReadPlanes(data, header, packed, image.get(), request, flags);
  return image.release();
}

}  // namespace

const FormatDescriptor kPhotoshopFormat = {ProbePhotoshop, ReadPhotoshop, nullptr, "Adobe Photoshop", "PSD;8BPS",
                                           nullptr, nullptr};

}  // namespace vistrel
