/*
 * Decodes DirectDraw surfaces, giving one page for each mip level read. ReadDds takes the header,
 * lets ChoosePixelFormat pick a source layout and an image bit code, reads a palette if there is
 * one, then loops over the levels, largest first. Block layouts go through ReadBlocks and the
 * others through ReadRows; both advance the same cursor, so each level must consume exactly its
 * own bytes for the next to start in the right place. A failure ends the loop with the error set,
 * and the pages made so far are still returned.
 */
#include "formats/dds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kDataStart = 128;
constexpr uint32_t kFlagAlphaOnly = 0x2;
constexpr uint32_t kFlagFourCc = 0x4;
constexpr uint32_t kFlagLuminance = 0x20000;
// A chain of mip levels halves down to 1 × 1: at most 32 levels for 32-bit sizes.
constexpr uint32_t kMaxLevels = 32;

constexpr uint32_t FourCc(const char (&text)[5]) {
  // The first letter lands in the low byte, matching a little-endian read: "DXT1" gives
  // 0x31545844. The casts to uint8_t stop a negative char from spreading its sign bits.
  return uint32_t{uint8_t(text[0])} | uint32_t{uint8_t(text[1])} << 8 | uint32_t{uint8_t(text[2])} << 16 |
         uint32_t{uint8_t(text[3])} << 24;
}

enum class Layout { kCopy, kArgb4444, kLuminanceAlpha, kRgba16, kRgba32, kDxt1, kDxt3, kDxt5 };

struct Header {
  uint32_t height;
  uint32_t width;
  uint32_t mipCount;
  uint32_t flags;
  uint32_t fourCc;
  uint32_t bitCount;
  uint32_t masks[3];
};

// `layout` and `sourceBits` describe the file, `bitCode` the image made from it. The two depths
// can differ: kArgb4444 reads 16 bits per pixel and stores 32. Block layouts leave `sourceBits` at
// 0 because ReadBlocks does not use it.
struct PixelFormat {
  Layout layout;
  int32_t bitCode;
  uint32_t sourceBits;  // per pixel, for uncompressed rows
};

bool IsBlocks(Layout layout) { return layout == Layout::kDxt1 || layout == Layout::kDxt3 || layout == Layout::kDxt5; }

bool MasksAre(const Header& header, uint32_t red, uint32_t green, uint32_t blue) {
  return header.masks[0] == red && header.masks[1] == green && header.masks[2] == blue;
}

// False for layouts this reader does not decode.
bool ChoosePixelFormat(const Header& header, PixelFormat& format) {
  switch (header.fourCc) {
    case FourCc("DXT1"):
      format = {Layout::kDxt1, 32, 0};
      return true;
    case FourCc("DXT3"):
      format = {Layout::kDxt3, 32, 0};
      return true;
    case FourCc("DXT5"):
      format = {Layout::kDxt5, 32, 0};
      return true;
    case 113:
      format = {Layout::kRgba16, 32, 64};
      return true;
    case 116:
      format = {Layout::kRgba32, 32, 128};
      return true;
    case 0:
      break;
    default:
      // Pixels of other codes would come out as nothing but black.
      return false;
  }
  const uint32_t bits = header.bitCount;
  if (bits != 16) {
    format = {Layout::kCopy, static_cast<int32_t>(bits), bits};
    // The depth doubles as the bit code here. 565 is a code for a 16-bit layout, not a depth, so a
    // header giving it as its bit count is refused.
    return IsBitCode(format.bitCode) && bits != 565;
  }
  // At 16 bits the depth alone is ambiguous, so the colour masks decide. The alpha mask is not
  // read, so 5-5-5 files are treated alike with or without an alpha bit.
  if (MasksAre(header, 0x7C00, 0x03E0, 0x001F)) format = {Layout::kCopy, 16, 16};
  else if (MasksAre(header, 0xF800, 0x07E0, 0x001F)) format = {Layout::kCopy, 565, 16};
  else if (MasksAre(header, 0x0F00, 0x00F0, 0x000F)) format = {Layout::kArgb4444, 32, 16};
  else if (MasksAre(header, 0x00FF, 0, 0)) format = {Layout::kLuminanceAlpha, 32, 16};
  else return false;
  return true;
}

int32_t VT_CALL ProbeDds(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const bool magic = data.U32LE() == FourCc("DDS ");
  return data.ok() && magic && data.U32LE() == kHeaderSize && data.ok();
}

// ---- Blocks -----------------------------------------------------------------------

struct Rgba {
  uint8_t red, green, blue, alpha;
};

Rgba Expand565(uint16_t c) {
  // Scaling by 255 / 31 and 255 / 63 maps the largest component to exactly 255, which a plain
  // shift would not; a 5-bit 16 becomes 131, rounded down.
  return {static_cast<uint8_t>((c >> 11) * 255 / 31), static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63),
          static_cast<uint8_t>((c & 31) * 255 / 31), 255};
}

// The four colours of a colour block; DXT1 with c0 <= c1 has three and
// transparent black.
void BlockColors(const uint8_t* block, bool dxt1, Rgba colors[4]) {
  const uint16_t c0 = LoadU16LE(block);
  const uint16_t c1 = LoadU16LE(block + 2);
  colors[0] = Expand565(c0);
  colors[1] = Expand565(c1);
  auto mix = [&](int w0, int w1, int divisor) {
    return Rgba{static_cast<uint8_t>((w0 * colors[0].red + w1 * colors[1].red) / divisor),
                static_cast<uint8_t>((w0 * colors[0].green + w1 * colors[1].green) / divisor),
                static_cast<uint8_t>((w0 * colors[0].blue + w1 * colors[1].blue) / divisor), 255};
  };
  // The order of the two stored colours selects the mode, and only for DXT1; DXT3 and DXT5 use
  // four colours whatever the order. For components 255 and 0 the mixes are 170 and 85 with four
  // colours, or 127 with three.
  if (dxt1 && c0 <= c1) {
    colors[2] = mix(1, 1, 2);
    colors[3] = {0, 0, 0, 0};
  } else {
    colors[2] = mix(2, 1, 3);
    colors[3] = mix(1, 2, 3);
  }
}

void Dxt5Alphas(uint8_t a0, uint8_t a1, uint8_t alphas[8]) {
  alphas[0] = a0;
  alphas[1] = a1;
  // The order of the end points selects the mode here too. With 255 and 0 there are six steps
  // between, from 219 down to 36; with 0 and 255 there are four, 51, 102, 153 and 204, followed by
  // fixed 0 and 255. The added 3 and 2 round to nearest.
  if (a0 > a1) {
    for (int i = 0; i < 6; ++i) alphas[i + 2] = static_cast<uint8_t>(((6 - i) * a0 + (i + 1) * a1 + 3) / 7);
  } else {
    for (int i = 0; i < 4; ++i) alphas[i + 2] = static_cast<uint8_t>(((4 - i) * a0 + (i + 1) * a1 + 2) / 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
}

// Decodes one 4 × 4 block into `pixels` (16 entries, rows of 4).
void DecodeBlock(Layout layout, const uint8_t* block, Rgba pixels[16]) {
  // In DXT3 and DXT5 blocks 8 bytes of alpha come before the colours; a DXT1 block is colours
  // only.
  const uint8_t* colorBlock = layout == Layout::kDxt1 ? block : block + 8;
  Rgba colors[4];
  BlockColors(colorBlock, layout == Layout::kDxt1, colors);
  // Each row has one index byte, its leftmost pixel in the lowest two bits. Pixel 5, second in the
  // second row, uses bits 2 and 3 of byte 5.
  for (int k = 0; k < 16; ++k) pixels[k] = colors[(colorBlock[4 + k / 4] >> (2 * (k % 4))) & 3];
  if (layout == Layout::kDxt3) {
    for (int k = 0; k < 16; ++k)
      pixels[k].alpha = static_cast<uint8_t>(((LoadU16LE(block + 2 * (k / 4)) >> (4 * (k % 4))) & 15) * 17);
  } else if (layout == Layout::kDxt5) {
    uint8_t alphas[8];
    Dxt5Alphas(block[0], block[1], alphas);
    // The sixteen 3-bit indices fill 6 bytes, taken as two 24-bit groups of eight pixels. Joining
    // three bytes first matters because an index can straddle a byte boundary, as the third one
    // does with bits 6 to 8.
    for (int half = 0; half < 2; ++half) {
      const uint8_t* bits = block + 2 + 3 * half;
      const uint32_t indices = bits[0] | uint32_t{bits[1]} << 8 | uint32_t{bits[2]} << 16;
      for (int k = 0; k < 8; ++k) pixels[8 * half + k].alpha = alphas[(indices >> (3 * k)) & 7];
    }
  }
}

void StoreBgra(uint8_t* pixel, const Rgba& color) {
  pixel[0] = color.blue;
  pixel[1] = color.green;
  pixel[2] = color.red;
  pixel[3] = color.alpha;
}

// ---- Levels -----------------------------------------------------------------------

// Codes 113 and 116 hold half and single floats, 0 to 1 for black to full:
// their top bytes are no 8-bit components.
float HalfToFloat(uint16_t half) {
  const int exponent = (half >> 10) & 31;
  const int mantissa = half & 1023;
  float magnitude;
  // Exponent 0 holds zero and subnormals, which lack the implied leading bit that the last case
  // adds as 1024. For example, 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
  if (exponent == 0) magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31) magnitude = mantissa ? NAN : INFINITY;
  else magnitude = std::ldexp(static_cast<float>(mantissa | 1024), exponent - 25);
  return half & 0x8000 ? -magnitude : magnitude;
}

// Negative values and NaN are black; values above 1 full.
uint8_t UnitToByte(float value) {
  // Written as a negation because every comparison with NaN is false, so NaN ends here too. Both
  // range checks must precede the cast, which is undefined for values that do not fit.
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<uint8_t>(value * 255 + 0.5f);
}

uint8_t HalfComponent(const uint8_t* p) { return UnitToByte(HalfToFloat(LoadU16LE(p))); }
uint8_t FloatComponent(const uint8_t* p) { return UnitToByte(std::bit_cast<float>(LoadU32LE(p))); }

void ConvertRow(Layout layout, const uint8_t* source, uint8_t* row, size_t width) {
  for (size_t x = 0; x < width; ++x) {
    uint8_t* pixel = row + 4 * x;
    switch (layout) {
      case Layout::kArgb4444: {
        const uint16_t p = LoadU16LE(source + 2 * x);
        // Multiplying a 4-bit value by 17 repeats it in both halves of the byte, so 15 becomes 255
        // and 10 becomes 170.
        StoreBgra(pixel, {static_cast<uint8_t>(((p >> 8) & 15) * 17), static_cast<uint8_t>(((p >> 4) & 15) * 17),
                          static_cast<uint8_t>((p & 15) * 17), static_cast<uint8_t>((p >> 12) * 17)});
        break;
      }
      case Layout::kLuminanceAlpha: {
        const uint8_t luminance = source[2 * x];
        StoreBgra(pixel, {luminance, luminance, luminance, source[2 * x + 1]});
        break;
      }
      case Layout::kRgba16: {
        const uint8_t* p = source + 8 * x;
        StoreBgra(pixel, {HalfComponent(p), HalfComponent(p + 2), HalfComponent(p + 4), HalfComponent(p + 6)});
        break;
      }
      case Layout::kRgba32: {
        const uint8_t* p = source + 16 * x;
        StoreBgra(pixel, {FloatComponent(p), FloatComponent(p + 4), FloatComponent(p + 8), FloatComponent(p + 12)});
        break;
      }
      default:
        break;
    }
  }
}

int32_t ReadRows(ByteCursor& data, const PixelFormat& format, Image* image, LoadProgress& progress) {
  const size_t width = static_cast<size_t>(GetImageWidth(image));
  const int32_t height = GetImageHeight(image);
  // The step through the file comes from the source depth, not from the image's, since converted
  // rows are wider in memory than in the file.
  const size_t pitch = static_cast<size_t>(StrideFor(width, format.sourceBits));
  for (int32_t y = 0; y < height; ++y) {
    std::span<const uint8_t> source = data.Take(pitch);
    if (!data.ok()) return kErrorInvalidData;
    uint8_t* row = GetRowAddress(image, y);
    if (format.layout == Layout::kCopy) std::memcpy(row, source.data(), GetRowBytes(image));
    else ConvertRow(format.layout, source.data(), row, width);
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

int32_t ReadBlocks(ByteCursor& data, Layout layout, Image* image, LoadProgress& progress) {
  const size_t blockBytes = layout == Layout::kDxt1 ? 8 : 16;
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  Rgba pixels[16];
  // Blocks are stored whole even where the image ends inside one, so a full block is taken and
  // only the pixels inside are stored. A 5 × 5 level reads four blocks and uses one pixel of the
  // last; a 1 × 1 level still reads one.
  for (int32_t top = 0; top < height; top += 4) {
    for (int32_t left = 0; left < width; left += 4) {
      std::span<const uint8_t> block = data.Take(blockBytes);
      if (!data.ok()) return kErrorInvalidData;
      DecodeBlock(layout, block.data(), pixels);
      for (int32_t y = top; y < std::min(top + 4, height); ++y)
        for (int32_t x = left; x < std::min(left + 4, width); ++x)
          StoreBgra(GetRowAddress(image, y) + 4 * static_cast<size_t>(x), pixels[4 * (y - top) + (x - left)]);
    }
    if (!progress.FinishedBefore(top + 4)) return kErrorAborted;
  }
  return kErrorNone;
}

Header ReadHeader(ByteCursor& data) {
  Header header{};
  // Offsets count from the start of the file and so include the 4-byte magic.
  data.Seek(12);
  header.height = data.U32LE();
  header.width = data.U32LE();
  data.Seek(28);
  header.mipCount = data.U32LE();
  data.Seek(80);
  header.flags = data.U32LE();
  header.fourCc = data.U32LE();
  header.bitCount = data.U32LE();
  for (uint32_t& mask : header.masks) mask = data.U32LE();
  // Without its flag the code field has no meaning. Zeroing it sends ChoosePixelFormat on to the
  // depth and masks.
  if (!(header.flags & kFlagFourCc)) header.fourCc = 0;
  return header;
}

Image* VT_CALL ReadDds(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);
  PixelFormat format{};
  // Files with a four-character code may leave the bit count at 0, so it is checked only without
  // one. The signed view also refuses counts with the top bit set.
  if (static_cast<int32_t>(header.bitCount) <= 0 && header.fourCc == 0)
    return LoadFailure(request, kErrorUnsupportedType);
  if (!ChoosePixelFormat(header, format)) return LoadFailure(request, kErrorUnsupportedType);

  data.Seek(kDataStart);
  const uint32_t bitCount = static_cast<uint32_t>(BitCountOfCode(format.bitCode));
  PaletteEntry palette[256] = {};
  // Alpha-only and luminance files have no palette: their samples are grey levels.
  const bool greyLevels = header.flags & (kFlagAlphaOnly | kFlagLuminance);
  // The palette lies between header and pixels, 4 bytes an entry, so 1024 bytes at 8 bits. It must
  // be consumed before the budget below measures the remaining data.
  if (bitCount <= 8 && !greyLevels) {
    for (uint32_t i = 0; i < (1u << bitCount); ++i) {
      for (uint8_t PaletteEntry::*component : kPaletteRgb) palette[i].*component = data.U8();
      data.U8();
    }
  }
  // DXT1 turns 8 bytes into 64; other layouts at most double their data.
  PixelBudget budget(data.remaining(), format.layout == Layout::kDxt1 ? 8 : IsBlocks(format.layout) ? 4 : 2);
  // A mip count of 0 still means one image, and the upper limit bounds the loop against any count
  // in the header.
  const uint32_t levels =
      flags & kLoadFirstPage ? 1 : std::clamp<uint32_t>(header.mipCount, 1, kMaxLevels);
  uint32_t width = header.width;
  uint32_t height = header.height;
  PageChain pages;
  for (uint32_t level = 0; level < levels; ++level) {
    // All levels draw on one budget, and do so before their image is created, so dimensions far
    // beyond what the file's data could fill are refused without allocating. Header-only loads
    // read no pixels and skip this.
    if (!(flags & kLoadHeaderOnly) && !budget.Take(width, height, bitCount)) {
      request->error = kErrorInvalidData;
      break;
    }
    Image* image = CreateReaderImage(request, flags, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                     format.bitCode);
    if (!image) break;
    // Added before its pixels are read, so the chain owns the image when a later step fails, and a
    // partly read level is still returned.
    pages.Add(image);
    SetSizeVariant(image, 1);
    if (flags & kLoadHeaderOnly) break;
    if (bitCount <= 8) {
      // The argument is the highest sample value, 255 at 8 bits.
      const bool ok = greyLevels ? SetGreyPalette(image, (1u << bitCount) - 1) : SetPalette(image, palette) != 0;
      if (!ok) {
        request->error = kErrorOutOfMemory;
        break;
      }
    }
    if (bitCount == 32) SetTransparency(image, kTransparencyAlpha);
    LoadProgress progress(image, request, flags, false);
    request->error = IsBlocks(format.layout) ? ReadBlocks(data, format.layout, image, progress)
                                             : ReadRows(data, format, image, progress);
    if (request->error) break;
    // Each side halves rounding down but stays at least 1, so 5 × 3 is followed by 2 × 1 and then
    // 1 × 1.
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return pages.release();
}

}  // namespace

const FormatDescriptor kDdsFormat = {ProbeDds, ReadDds, nullptr, "DirectDraw Surface", "DDS", nullptr, nullptr};

}  // namespace vistrel
