/*
 * Checks that ImageFromPackedDIB rebuilds an image from one block of memory holding header, masks
 * or colour table, and pixels. Blocks are made from a pattern image, either whole by PackedBlock
 * or by hand where the layout must differ from what the image itself holds. The central question
 * is where the pixels start, since masks and a short or extra colour table move them. Blocks that
 * are malformed or too short must give no image.
 */
#include <cstring>
#include <vector>

#include "core/packed_dib.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using test::Bytes;

// The block the clipboard holds for an image: information block, then pixels.
Bytes PackedBlock(const Image* image) {
  // The information size includes the colour table or the 565 masks, so the pixels follow directly
  // after it with no gap.
  Bytes block(GetInfoSize(image) + GetImageSize(image));
  std::memcpy(block.data(), image->info, GetInfoSize(image));
  std::memcpy(block.data() + GetInfoSize(image), image->bits, GetImageSize(image));
  return block;
}

// The length goes along so that the reader can refuse a block that is too short. A refusal comes
// back as an empty ImagePtr.
ImagePtr FromBlock(const Bytes& block) { return ImagePtr(ImageFromPackedDIB(block.data(), block.size())); }

// The reference points into the block's own storage, so it edits the block in place and is no
// longer valid once a resize moves that storage.
BitmapInfoHeader& HeaderOf(Bytes& block) { return *reinterpret_cast<BitmapInfoHeader*>(block.data()); }

void PutU32(Bytes& block, size_t offset, uint32_t value) { std::memcpy(block.data() + offset, &value, 4); }

class PackedDibDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(PackedDibDepth, RoundTripKeepsPixelsAndPalette) {
  // The width of 13 leaves padding in many rows, for example 39 bytes padded to 40 at 24 bits, so
  // a wrong stride would shift the rows.
  ImagePtr original = test::PatternImage(13, 5, GetParam());
  ImagePtr copy = FromBlock(PackedBlock(original.get()));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(test::SamePixels(original.get(), copy.get()));
  // Deeper images have no colour table in the block, so there is no palette to compare. The
  // reserved byte of an entry is left out of the comparison.
  if (GetBitCount(original.get()) <= 8) {
    PaletteEntry expected[256], actual[256];
    GetPalette(original.get(), expected);
    GetPalette(copy.get(), actual);
    for (uint32_t i = 0; i < PaletteSizeOf(original.get()); ++i) {
      EXPECT_EQ(expected[i].red, actual[i].red) << i;
      EXPECT_EQ(expected[i].green, actual[i].green) << i;
      EXPECT_EQ(expected[i].blue, actual[i].blue) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBitCode, PackedDibDepth, ::testing::ValuesIn(kBitCodes));

TEST(PackedDib, HeaderFieldsComeAlong) {
  ImagePtr original = test::PatternImage(4, 3, 24);
  Bytes block = PackedBlock(original.get());
  // The two values differ, so swapped axes would be noticed.
  HeaderOf(block).xPelsPerMeter = 3780;
  HeaderOf(block).yPelsPerMeter = 2835;
  ImagePtr copy = FromBlock(block);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->info->header.xPelsPerMeter, 3780);
  EXPECT_EQ(copy->info->header.yPelsPerMeter, 2835);
}

// 16-bit bit-field DIBs: the masks say which layout the pixels have.
struct BitFieldCase {
  const char* name;
  uint32_t red, green, blue;
  int32_t bitCode;
};

class PackedDibBitFields : public ::testing::TestWithParam<BitFieldCase> {};

TEST_P(PackedDibBitFields, MasksChooseTheLayout) {
  const BitFieldCase& c = GetParam();
  ImagePtr original = test::PatternImage(6, 2, c.bitCode);
  // 40 bytes of header and 12 of masks put the pixels at offset 52. The block is built by hand
  // because an image of code 16 doesn't hold masks itself, yet a DIB may state that layout through
  // bit fields.
  Bytes block(40 + 12 + GetImageSize(original.get()));
  std::memcpy(block.data(), &original->info->header, 40);
  HeaderOf(block).compression = kBiBitfields;
  PutU32(block, 40, c.red);
  PutU32(block, 44, c.green);
  PutU32(block, 48, c.blue);
  std::memcpy(block.data() + 52, original->bits, GetImageSize(original.get()));
  ImagePtr copy = FromBlock(block);
  ASSERT_TRUE(copy);
  // The bit count is 16 in both cases, so the masks alone decide between code 565 and code 16.
  EXPECT_EQ(GetBitCode(copy.get()), c.bitCode);
  EXPECT_TRUE(test::SamePixels(original.get(), copy.get()));
}

INSTANTIATE_TEST_SUITE_P(Masks, PackedDibBitFields,
                         ::testing::Values(BitFieldCase{"Mask565", 0xF800, 0x07E0, 0x001F, 565},
                                           BitFieldCase{"Mask555", 0x7C00, 0x03E0, 0x001F, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackedDib, ThirtyTwoBitBitFieldsBecomePlainRgb) {
  ImagePtr original = test::PatternImage(3, 2, 32);
  // The masks describe the usual channel order, so the pixels can be taken as they are. The 12
  // mask bytes must still be skipped, or the pixels would be read three too early.
  Bytes block(40 + 12 + GetImageSize(original.get()));
  std::memcpy(block.data(), &original->info->header, 40);
  HeaderOf(block).compression = kBiBitfields;
  PutU32(block, 40, 0xFF0000);
  PutU32(block, 44, 0x00FF00);
  PutU32(block, 48, 0x0000FF);
  std::memcpy(block.data() + 52, original->bits, GetImageSize(original.get()));
  ImagePtr copy = FromBlock(block);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->info->header.compression, kBiRgb);
  EXPECT_TRUE(test::SamePixels(original.get(), copy.get()));
}

// A short colour table (colours used) moves the pixels up; only the listed
// colours come from the block.
TEST(PackedDib, ColoursUsedSetsWherePixelsStart) {
  ImagePtr original = test::PatternImage(5, 3, 8);
  // Indices stay within 0 to 2 because the block will list three colours and nothing beyond them.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) SetPixelValue(original.get(), x, y, (x + y) % 3);
  Bytes block(40 + 3 * 4 + GetImageSize(original.get()));
  std::memcpy(block.data(), original->info, 40 + 3 * 4);
  // With three colours the pixels begin at 40 + 3 * 4 = 52. A reader assuming the full 256 would
  // look at 1064.
  HeaderOf(block).clrUsed = 3;
  std::memcpy(block.data() + 52, original->bits, GetImageSize(original.get()));
  ImagePtr copy = FromBlock(block);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(test::SamePixels(original.get(), copy.get()));
}

// Deep DIBs may carry a colour table for palette devices before their pixels.
TEST(PackedDib, DeepDibSkipsItsColourTable) {
  ImagePtr original = test::PatternImage(4, 2, 24);
  // The 64 table bytes are filled with 0xEE so that reading them as pixels would show up as a
  // mismatch. The real pixels start at 40 + 64 = 104.
  Bytes block(40 + 16 * 4 + GetImageSize(original.get()), 0xEE);
  std::memcpy(block.data(), original->info, 40);
  HeaderOf(block).clrUsed = 16;
  std::memcpy(block.data() + 40 + 64, original->bits, GetImageSize(original.get()));
  ImagePtr copy = FromBlock(block);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(test::SamePixels(original.get(), copy.get()));
}

struct BadBlock {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing.
  void (*spoil)(Bytes& block);
};

class PackedDibRefused : public ::testing::TestWithParam<BadBlock> {};

TEST_P(PackedDibRefused, AnswersNone) {
  // The intact block has 1064 bytes of information and 3 rows of 8 bytes, 1088 in all. It starts
  // out well formed, so a refusal is due to the one thing the case spoils.
  ImagePtr original = test::PatternImage(7, 3, 8);
  Bytes block = PackedBlock(original.get());
  GetParam().spoil(block);
  EXPECT_FALSE(FromBlock(block));
}

// The size cases sit right at their limits: 39 bytes is one short of a header, 40 + 255 * 4 is one
// colour short of the full table, and 257 is one more colour than 8 bits can index.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PackedDibRefused,
    ::testing::Values(BadBlock{"ShorterThanHeader", [](Bytes& b) { b.resize(39); }},
                      BadBlock{"TruncatedColourTable", [](Bytes& b) { b.resize(40 + 255 * 4); }},
                      BadBlock{"TruncatedPixels", [](Bytes& b) { b.pop_back(); }},
                      BadBlock{"TopDown", [](Bytes& b) { HeaderOf(b).height = -HeaderOf(b).height; }},
                      BadBlock{"ZeroWidth", [](Bytes& b) { HeaderOf(b).width = 0; }},
                      BadBlock{"RunLength", [](Bytes& b) { HeaderOf(b).compression = kBiRle8; }},
                      BadBlock{"UnknownBitCount", [](Bytes& b) { HeaderOf(b).bitCount = 7; }},
                      BadBlock{"LongerHeader", [](Bytes& b) { HeaderOf(b).size = 108; }},
                      BadBlock{"TooManyColoursUsed", [](Bytes& b) { HeaderOf(b).clrUsed = 257; }},
                      BadBlock{"HugeClaimedSize",
                               [](Bytes& b) {
                                 // The claimed pixel size is close to 2^62 bytes. The comparison
                                 // with the block's length has to be made without overflow, or a
                                 // wrapped size might seem to fit.
                                 HeaderOf(b).width = 0x7FFFFFFF;
                                 HeaderOf(b).height = 0x7FFFFFFF;
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vistrel
