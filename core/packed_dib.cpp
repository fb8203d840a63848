#include "core/packed_dib.h"

#include <cstring>

#include "core/cursor.h"
#include "core/memory.h"

namespace vistrel {

namespace {

constexpr uint32_t kMask555Red = 0x7C00;
constexpr uint32_t kMask555Green = 0x03E0;
constexpr uint32_t kMask555Blue = 0x001F;

bool IsDibBitCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// Bit fields are an image layout only at 16 and 32 bits; run-length and
// embedded JPEG or PNG data are no pixel buffer at all.
bool IsUncompressedLayout(const BitmapInfoHeader& header) {
  if (header.compression == kBiRgb) return true;
  return header.compression == kBiBitfields && (header.bitCount == 16 || header.bitCount == 32);
}

}  // namespace

Image* ImageFromPackedDIB(const uint8_t* data, size_t size) {
  ByteCursor cursor(data, size);
  BitmapInfoHeader header{};
  if (!cursor.Copy(&header, sizeof header)) return nullptr;
  // Later header versions put more fields before the colour table.
  if (header.size != sizeof header || !IsDibBitCount(header.bitCount) || !IsUncompressedLayout(header))
    return nullptr;
  if (header.width <= 0 || header.height <= 0) return nullptr;

  const bool indexed = header.bitCount <= 8;
  const uint32_t paletteSize = indexed ? 1u << header.bitCount : 0;
  // A shorter colour table is allowed; deep DIBs may carry one as a hint for
  // palette devices, which only moves their pixels further on.
  const uint32_t tableEntries = indexed && header.clrUsed == 0 ? paletteSize : header.clrUsed;
  if (indexed ? tableEntries > paletteSize : tableEntries > 256) return nullptr;
  const bool hasMasks = header.compression == kBiBitfields;
  uint32_t masks[3] = {};
  if (hasMasks)
    for (uint32_t& mask : masks) mask = cursor.U32LE();
  PaletteEntry palette[256] = {};
  for (uint32_t i = 0; i < tableEntries; ++i) {
    palette[i].blue = cursor.U8();
    palette[i].green = cursor.U8();
    palette[i].red = cursor.U8();
    palette[i].flags = cursor.U8();
  }
  // The size is checked before the image is made, so a hostile header
  // cannot make us take memory the block could never fill.
  const uint64_t pixelBytes = StrideFor(static_cast<uint64_t>(header.width), header.bitCount) *
                              static_cast<uint64_t>(header.height);
  if (!cursor.ok() || !cursor.Has(pixelBytes)) return nullptr;

  ImagePtr image(CreateImage(header.width, header.height, header.bitCount, nullptr, 0));
  if (!image) return nullptr;
  BitmapInfoHeader& own = image->info->header;
  own = header;
  if (indexed && !SetPalette(image.get(), palette)) return nullptr;
  if (!indexed) own.clrUsed = 0;
  if (header.bitCount == 16 && hasMasks) {
    const bool is555 = masks[0] == kMask555Red && masks[1] == kMask555Green && masks[2] == kMask555Blue;
    SetBitCode16(image.get(), is555 ? 16 : 565);
  }
  if (header.bitCount == 32) own.compression = kBiRgb;
  cursor.Copy(image->bits, static_cast<size_t>(pixelBytes));
  return image.release();
}

}  // namespace vistrel
