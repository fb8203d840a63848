/*
 * Turns image rows into arrays of one 32-bit value per pixel and back, for depths of 1 to 32 bits.
 * A caller gets a buffer from AllocateRow, fills it with LoadRow, can change it to colours and
 * back in place, and writes it out with StoreRow. The span's length, not the image's width, sets
 * how many pixels are handled, so it must not exceed the row. CreateImageToFill and StoreRow
 * depend on each other: the first zeroes the bits that the second leaves alone.
 */
#include "processing/pixel_rows.h"

#include <bit>
#include <cstring>

namespace vistrel {

namespace {

// 32-bit pixels are little-endian words: on such a machine a row of them and
// an array of values are the same bytes.
constexpr bool kValuesAreRowBytes = std::endian::native == std::endian::little;

}  // namespace

void LoadRow(const Image* image, int32_t y, std::span<uint32_t> values) {
  const uint8_t* row = GetRowAddress(image, y);
  const size_t count = values.size();
  switch (GetBitCount(image)) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
      for (size_t x = 0; x < count; ++x) values[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      for (size_t x = 0; x < count; ++x) values[x] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      break;
    case 8:
      for (size_t x = 0; x < count; ++x) values[x] = row[x];
      break;
    case 16:
      for (size_t x = 0; x < count; ++x, row += 2) values[x] = row[0] | static_cast<uint32_t>(row[1]) << 8;
      break;
    case 24:
      for (size_t x = 0; x < count; ++x, row += 3)
        values[x] = row[0] | static_cast<uint32_t>(row[1]) << 8 | static_cast<uint32_t>(row[2]) << 16;
      break;
    default:
      if constexpr (kValuesAreRowBytes) {
        std::memcpy(values.data(), row, values.size_bytes());
      } else {
        for (size_t x = 0; x < count; ++x, row += 4)
          values[x] = row[0] | static_cast<uint32_t>(row[1]) << 8 | static_cast<uint32_t>(row[2]) << 16 |
                      static_cast<uint32_t>(row[3]) << 24;
      }
      break;
  }
}

namespace {

// 1- and 4-bit rows: whole bytes are built at once; a last partial byte keeps
// its unused bits.
void StorePackedRow(uint8_t* row, std::span<const uint32_t> values, uint32_t bits) {
  const uint32_t perByte = 8 / bits;
  const uint32_t mask = (1u << bits) - 1;
  size_t x = 0;
  for (; x + perByte <= values.size(); x += perByte) {
    uint32_t byte = 0;
    for (uint32_t k = 0; k < perByte; ++k) byte = byte << bits | (values[x + k] & mask);
    row[x / perByte] = static_cast<uint8_t>(byte);
  }
  // Of ten 1-bit values the loop above packs eight into byte 0, and the other two go to bits 7 and
  // 6 of byte 1. A row that ends on a byte boundary must stop here, since the next byte may lie
  // outside it.
  if (x == values.size()) return;
  uint8_t& last = row[x / perByte];
  for (uint32_t k = 0; x + k < values.size(); ++k) {
    uint32_t shift = 8 - bits * (k + 1);
    last = static_cast<uint8_t>((last & ~(mask << shift)) | (values[x + k] & mask) << shift);
  }
}

}  // namespace

void StoreRow(Image* image, int32_t y, std::span<const uint32_t> values) {
  uint8_t* row = GetRowAddress(image, y);
  switch (GetBitCount(image)) {
    case 1:
    case 4:
      StorePackedRow(row, values, static_cast<uint32_t>(GetBitCount(image)));
      break;
    case 8:
      for (uint32_t value : values) *row++ = static_cast<uint8_t>(value);
      break;
    case 16:
      for (uint32_t value : values) {
        *row++ = static_cast<uint8_t>(value);
        *row++ = static_cast<uint8_t>(value >> 8);
      }
      break;
    case 24:
      for (uint32_t value : values) {
        *row++ = static_cast<uint8_t>(value);
        *row++ = static_cast<uint8_t>(value >> 8);
        *row++ = static_cast<uint8_t>(value >> 16);
      }
      break;
    default:
      if constexpr (kValuesAreRowBytes) {
        std::memcpy(row, values.data(), values.size_bytes());
      } else {
        for (uint32_t value : values) {
          *row++ = static_cast<uint8_t>(value);
          *row++ = static_cast<uint8_t>(value >> 8);
          *row++ = static_cast<uint8_t>(value >> 16);
          *row++ = static_cast<uint8_t>(value >> 24);
        }
      }
      break;
  }
}

void ValuesToColors(const Image* image, std::span<uint32_t> values) {
  const int32_t bitCount = GetBitCount(image);
  if (bitCount <= 8) {
    // Whole colour-table words, reserved byte included.
    uint32_t table[256];
    std::memcpy(table, image->info->colors, sizeof table);
    for (uint32_t& value : values) value = table[value & 255];
    return;
  }
  // 24- and 32-bit values already are colours and pass unchanged.
  if (bitCount != 16) return;
  switch (GetBitCode(image)) {
    case 565:
      // The fields move to the top of their bytes and the low bits stay 0, so 0xFFFF becomes
      // 0xF8FCF8, not full white.
      for (uint32_t& v : values) v = ((v >> 11) & 31) << 19 | ((v >> 5) & 63) << 10 | (v & 31) << 3;
      break;
    case 16:
      for (uint32_t& v : values) v = ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
      break;
    default:
      break;
  }
}

// Drops the low bits of each channel without rounding, so a value expanded by ValuesToColors packs
// back to itself. As 565, 0xFF8040 gives the fields 31, 32 and 8, packed as 0xFC08. Other depths
// are left as they are: for palette images the caller must supply indices itself.
void ColorsToValues(const Image* image, std::span<uint32_t> values) {
  if (GetBitCount(image) != 16) return;
  const bool is565 = GetBitCode(image) == 565;
  for (uint32_t& color : values) {
    uint32_t red = (color >> 16) & 255, green = (color >> 8) & 255, blue = color & 255;
    color = is565 ? (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3) : (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
  }
}

Image* CreateImageToFill(int32_t width, int32_t height, int32_t bitCode, int32_t* errorOut) {
  Image* image = CreateImage(width, height, bitCode, errorOut, 0);
  if (!image) return nullptr;
  // From the first byte that pixels do not fill whole to the end of the row.
  const size_t filled = static_cast<uint64_t>(width) * static_cast<uint32_t>(GetBitCount(image)) / 8;
  const size_t stride = GetStride(image);
  // Ten 1-bit pixels fill one whole byte, so zeroing starts at byte 1, which also holds pixels 8
  // and 9; StoreRow later sets just those two bits.
  for (int32_t y = 0; y < height; ++y) std::memset(GetRowAddress(image, y) + filled, 0, stride - filled);
  return image;
}

bool AllocateRow(HeapBuffer<uint32_t>& row, const Image* image) {
  return row.Allocate(static_cast<size_t>(GetImageWidth(image)));
}

}  // namespace vistrel
