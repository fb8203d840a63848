/*
 * Checks how DDS files are decoded by building small ones in memory and comparing pixels, page
 * counts and error codes. A test fills in a Dds description, DdsBytes turns it into a 128-byte
 * header followed by the raw data, and the result goes to DecodeBytes or DecodeWithProgress. Valid
 * inputs cover block-compressed, masked, floating-point and palette data as well as mip chains.
 * Damaged or unsupported inputs come from the BrokenCases table, which drives one parameterized
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kDds = "DirectDraw Surface";

// Describes one file to build. The defaults give a 4 × 4 uncompressed image with no bit count, so
// a test must set bits, fourCc or code to get something decodable. Nothing ties data to the size
// fields, which lets tests supply too little of it.
struct Dds {
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t mips = 0;
  uint32_t flags = 0x40;
  // Must be exactly four characters when set, because the header fields after it rely on its
  // length. It takes precedence over code.
  const char* fourCc = nullptr;
  uint32_t code = 0;  // a numeric four-character code
  uint32_t bits = 0;
  uint32_t masks[3] = {0, 0, 0};
  Bytes data;
};

Bytes DdsBytes(const Dds& dds) {
  ByteBuilder b;
  b.Text("DDS ").U32LE(124).U32LE(0x1007).U32LE(dds.height).U32LE(dds.width).U32LE(0).U32LE(0).U32LE(dds.mips);
  // The pixel format block starts at offset 76 with its own size, 32. That places the flags at 80,
  // the four-character code at 84, the bit count at 88 and the masks from 92.
  b.PadTo(76).U32LE(32);
  // Either kind of code turns on flag 0x4, so tests need not set it in flags themselves.
  const bool coded = dds.fourCc || dds.code;
  b.U32LE(dds.flags | (coded ? 0x4 : 0));
  if (dds.fourCc) b.Text(dds.fourCc);
  else b.U32LE(dds.code);
  // The zero after the three colour masks is the alpha mask. Pixel data then begins at offset 128.
  b.U32LE(dds.bits).U32LE(dds.masks[0]).U32LE(dds.masks[1]).U32LE(dds.masks[2]).U32LE(0).PadTo(128);
  return b.Append(dds.data).bytes;
}

Bytes Repeat(const Bytes& unit, size_t times) {
  Bytes all;
  for (size_t i = 0; i < times; ++i) all.insert(all.end(), unit.begin(), unit.end());
  return all;
}

// A DXT1 colour block: c0, c1, then four rows of 2-bit indices.
Bytes ColorBlock(uint16_t c0, uint16_t c1, uint8_t rowIndices) {
  return ByteBuilder().U16LE(c0).U16LE(c1).U8(rowIndices).U8(rowIndices).U8(rowIndices).U8(rowIndices).bytes;
}

// Pixel values (0xAARRGGBB) of the first row.
std::vector<uint32_t> FirstRow(const Image* image) {
  std::vector<uint32_t> row;
  for (int32_t x = 0; x < GetImageWidth(image); ++x) row.push_back(GetPixelValue(image, x, 0));
  return row;
}

TEST(DdsRead, Dxt1Colours) {
  struct {
    const char* name;
    uint16_t c0, c1;
    std::vector<uint32_t> expected;  // indices 0, 1, 2, 3
  } cases[] = {
      // c0 > c1: thirds.
      {"fourColours", 0xF800, 0x001F, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
      // c0 <= c1: the half and transparent black.
      {"threeColours", 0x001F, 0xF800, {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000}},
      {"equal", 0x07E0, 0x07E0, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0x00000000}},
  };
  for (const auto& c : cases) {
    Dds dds;
    dds.fourCc = "DXT1";
    // The lowest two bits belong to the leftmost pixel, so this byte selects indices 0, 1, 2, 3
    // from left to right.
    dds.data = ColorBlock(c.c0, c.c1, 0b11100100);
    // Starting from -1 means the check for kErrorNone passes only if the decoder really stored a
    // result.
    int32_t error = -1;
    ImagePtr image = DecodeBytes(DdsBytes(dds), nullptr, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetBitCode(image.get()), 32);
    EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
    EXPECT_EQ(FirstRow(image.get()), c.expected) << c.name;
  }
}

TEST(DdsRead, Dxt3AndDxt5Alpha) {
  Dds dxt3;
  dxt3.fourCc = "DXT3";
  dxt3.width = 4;
  dxt3.height = 1;
  // The alpha nibbles are read from the lowest up: 0xF50A gives A, 0, 5, F, hence 0xAA, 0x00,
  // 0x55, 0xFF. The six zero bytes are the alpha of the other three rows.
  dxt3.data = ByteBuilder().U16LE(0xF50A).Zeros(6).Append(ColorBlock(0x001F, 0xF800, 0)).bytes;
  ImagePtr image = DecodeBytes(DdsBytes(dxt3), kDds, 0);
  ASSERT_TRUE(image);
  // Always four colours, even with c0 <= c1; alpha nibbles times 17.
  EXPECT_EQ(FirstRow(image.get()), std::vector<uint32_t>({0xAA0000FF, 0x000000FF, 0x550000FF, 0xFF0000FF}));

  struct {
    uint8_t a0, a1;
    std::vector<uint32_t> alphas;  // of indices 0 to 7
  } cases[] = {{200, 60, {200, 60, 180, 160, 140, 120, 100, 80}}, {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}}};
  for (const auto& c : cases) {
    Dds dxt5;
    dxt5.fourCc = "DXT5";
    dxt5.height = 2;
    // Indices 0..3 in row 0 and 4..7 in row 1 (12 bits a row).
    const uint32_t indices = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;
    dxt5.data = ByteBuilder().U8(c.a0).U8(c.a1).U8(indices).U8(indices >> 8).U8(indices >> 16).Zeros(3)
                    .Append(ColorBlock(0, 0, 0)).bytes;
    image = DecodeBytes(DdsBytes(dxt5), kDds, 0);
    ASSERT_TRUE(image);
    std::vector<uint32_t> alphas;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) alphas.push_back(GetPixelValue(image.get(), x, y) >> 24);
    EXPECT_EQ(alphas, c.alphas) << int(c.a0);
  }
}

TEST(DdsRead, BlocksAreCutAtTheEdges) {
  Dds dds;
  dds.fourCc = "DXT1";
  dds.width = 5;
  dds.height = 6;
  // A 5 × 6 image needs 2 × 2 blocks, stored left to right and then down. The pixels checked below
  // lie on both sides of the block borders at x = 4 and y = 4.
  dds.data = Join({ColorBlock(0xF800, 0, 0), ColorBlock(0x001F, 0, 0), ColorBlock(0x07E0, 0, 0),
                   ColorBlock(0xFFFF, 0, 0)});
  ImagePtr image = DecodeBytes(DdsBytes(dds), kDds, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelValue(image.get(), 3, 3), 0xFFFF0000u);
  EXPECT_EQ(GetPixelValue(image.get(), 4, 3), 0xFF0000FFu);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 4), 0xFF00FF00u);
  EXPECT_EQ(GetPixelValue(image.get(), 4, 5), 0xFFFFFFFFu);
}

TEST(DdsRead, UncompressedLayouts) {
  struct {
    const char* name;
    uint32_t bits;
    uint32_t flags;
    uint32_t masks[3];
    uint32_t code;
    Bytes pixel;
    // Tells the 16-bit layouts apart: 16 stands for 5-5-5 and 565 for 5-6-5.
    int32_t bitCode;
    uint32_t value;
  } cases[] = {
      {"4444", 16, 0x41, {0x0F00, 0x00F0, 0x000F}, 0, {0x0F, 0xF0}, 32, 0xFF0000FF},
      {"luminanceAlpha", 16, 0x20001, {0x00FF, 0, 0}, 0, {0x40, 0x80}, 32, 0x80404040},
      {"555", 16, 0x40, {0x7C00, 0x03E0, 0x001F}, 0, {0x1F, 0x7C}, 16, 0x7C1F},
      {"565", 16, 0x40, {0xF800, 0x07E0, 0x001F}, 0, {0x1F, 0xF8}, 565, 0xF81F},
      {"24", 24, 0x40, {0xFF0000, 0xFF00, 0xFF}, 0, {1, 2, 3}, 24, 0x030201},
      {"32", 32, 0x41, {0xFF0000, 0xFF00, 0xFF}, 0, {1, 2, 3, 4}, 32, 0x04030201},
      // Half floats 0.5, 0.25, 2.0 (beyond full), 1.0.
      {"rgba16", 0, 0, {0, 0, 0}, 113, {0x00, 0x38, 0x00, 0x34, 0x00, 0x40, 0x00, 0x3C}, 32, 0xFF8040FF},
      // Floats 0.5, -1.0, 0.25, 1.0.
      {"rgba32", 0, 0, {0, 0, 0}, 116, {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0x3E, 0, 0, 0x80, 0x3F}, 32,
       0xFF800040},
  };
  for (const auto& c : cases) {
    Dds dds;
    dds.width = 1;
    dds.height = 2;
    dds.bits = c.bits;
    dds.flags = c.flags;
    dds.code = c.code;
    std::copy(std::begin(c.masks), std::end(c.masks), dds.masks);
    // Rows are padded to whole 32-bit words.
    Bytes row = c.pixel;
    // A 3-byte pixel grows to (3 + 3) / 4 * 4 = 4 bytes. The 0xEE filler would show up in the
    // second row, the one checked below, if the padding were not skipped.
    row.resize((row.size() + 3) / 4 * 4, 0xEE);
    dds.data = Repeat(row, 2);
    int32_t error = -1;
    ImagePtr image = DecodeBytes(DdsBytes(dds), kDds, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    EXPECT_EQ(GetBitCode(image.get()), c.bitCode) << c.name;
    EXPECT_EQ(GetPixelValue(image.get(), 0, 1), c.value) << c.name;
  }
}

TEST(DdsRead, PalettesForEightBits) {
  Dds dds;
  dds.width = 2;
  dds.height = 1;
  dds.bits = 8;
  // 256 entries of four bytes, with red first: entry 7 yields 0x102030.
  Bytes palette(1024);
  palette[4 * 7] = 0x10;
  palette[4 * 7 + 1] = 0x20;
  palette[4 * 7 + 2] = 0x30;
  dds.data = Join({palette, {7, 200, 0, 0}});
  ImagePtr image = DecodeBytes(DdsBytes(dds), kDds, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x102030u);

  // Alpha-only and luminance samples are grey levels, with no palette before them.
  for (uint32_t flags : {0x2u, 0x20000u}) {
    dds.flags = flags;
    dds.data = {7, 200, 0, 0};
    int32_t error = -1;
    image = DecodeBytes(DdsBytes(dds), kDds, 0, &error);
    ASSERT_TRUE(image) << flags;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0xC8C8C8u) << flags;
  }
}

TEST(DdsRead, OnePagePerMipLevel) {
  Dds dds;
  dds.fourCc = "DXT1";
  dds.width = 16;
  dds.height = 8;
  dds.mips = 5;
  // Blocks per level for 16 × 8, 8 × 4, 4 × 2, 2 × 1 and 1 × 1; a level smaller than a block still
  // takes a whole one.
  dds.data = Repeat(ColorBlock(0xFFFF, 0, 0), 8 + 2 + 1 + 1 + 1);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(DdsBytes(dds), kDds, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  ASSERT_EQ(CountPages(image.get()), 5);
  const int32_t sizes[5][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (int32_t i = 0; i < 5; ++i) {
    Image* page = NthPage(image.get(), i);
    EXPECT_EQ(GetImageWidth(page), sizes[i][0]);
    EXPECT_EQ(GetImageHeight(page), sizes[i][1]);
    EXPECT_EQ(GetSizeVariant(page), 1);
    EXPECT_EQ(GetPixelValue(page, 0, 0), 0xFFFFFFFFu);
  }
  image = DecodeBytes(DdsBytes(dds), kDds, kLoadFirstPage);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);
  image = DecodeBytes(DdsBytes(dds), kDds, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);
  EXPECT_EQ(GetBits(image.get()), nullptr);

  // A level past the data ends the chain; the chain never outgrows 1 × 1.
  dds.mips = 0xFFFFFFFF;
  image = DecodeBytes(DdsBytes(dds), kDds, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  // The data holds five levels, and the sixth, incomplete one still counts as a page.
  EXPECT_EQ(CountPages(image.get()), 6);
  // Forty blocks fill exactly 32 levels: 8 + 2 + 30 × 1. Another attempt would add an incomplete
  // page as above, so expecting 32 pins the upper limit of the chain.
  dds.data = Repeat(ColorBlock(0xFFFF, 0, 0), 40);
  image = DecodeBytes(DdsBytes(dds), kDds, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 32);
}

TEST(DdsRead, ProgressPerRow) {
  Dds dds;
  dds.bits = 32;
  dds.height = 6;
  dds.width = 1;
  dds.data = Bytes(24);
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(DdsBytes(dds), kDds, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(log.calls, 6);
  dds.fourCc = "DXT5";
  // Six pixel rows need two rows of 16-byte blocks. An aborted decode still returns an image.
  dds.data = Bytes(32);
  ProgressLog blocks{0, 5};
  image = DecodeWithProgress(DdsBytes(dds), kDds, blocks, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
}

struct BrokenCase {
  const char* name;
  Dds dds;
  int32_t error;
  // Whether an image is expected despite the error.
  bool image;
};

std::vector<BrokenCase> BrokenCases() {
  Dds otherMasks;
  otherMasks.bits = 16;
  otherMasks.masks[0] = 0x1234;
  Dds noBits;
  Dds negativeBits;
  negativeBits.bits = 0x80000000;
  Dds otherCode;
  otherCode.fourCc = "ATI2";
  // A usable bit count must not rescue an unknown four-character code.
  otherCode.bits = 32;
  Dds bits12;
  bits12.bits = 12;
  Dds huge;
  huge.fourCc = "DXT1";
  // 65536 × 65536 blocks would need 2^35 bytes, and the block count alone overflows 32 bits. With
  // no data behind the header, no image may come back.
  huge.width = 0x40000;
  huge.height = 0x40000;
  Dds cut;
  cut.bits = 24;
  // Rows take 12 bytes, so 20 bytes end inside the second of four. The partial image is kept and
  // the error reported.
  cut.data = Bytes(20);
  Dds zeroWidth;
  zeroWidth.bits = 32;
  zeroWidth.width = 0;
  return {
      {"otherMasks", otherMasks, kErrorUnsupportedType, false},
      {"noBitCount", noBits, kErrorUnsupportedType, false},
      {"negativeBitCount", negativeBits, kErrorUnsupportedType, false},
      {"otherFourCc", otherCode, kErrorUnsupportedType, false},
      {"bitCount12", bits12, kErrorUnsupportedType, false},
      {"hugeForItsData", huge, kErrorInvalidData, false},
      {"rowsCut", cut, kErrorInvalidData, true},
      {"zeroWidth", zeroWidth, kErrorSizeNotSupported, false},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenCase.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class DdsBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(DdsBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(DdsBytes(c.dds), kDds, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// Case names become test name suffixes, so they must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, DdsBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::test
