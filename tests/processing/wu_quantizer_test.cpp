/*
 * Checks colour quantizing through Quantize: the tests build small sources, reduce them with
 * QuantizeTo, and compare the returned palette and the pixel indices with values known beforehand
 * or summed again from the source. The registry behind Quantizers is the only state the tests
 * share; it is filled on first use. Images belong to an ImagePtr and go away with the test that
 * made them. QuantizeTo reports a failure without stopping the test, so tests that read the result
 * assert first that there is an image.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "core/errors.h"
#include "processing/depth.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// The static is filled by the lambda on the first call, so later calls get the same registry
// without registering again. The pointer stays valid until the program ends.
QuantizerRegistry* Quantizers() {
  static QuantizerRegistry registry = [] {
    QuantizerRegistry made{};
    RegisterBuiltinQuantizers(&made);
    return made;
  }();
  return &registry;
}

// A 24-bit image with one pixel per colour, in rows of `width`.
ImagePtr ColorImage(const std::vector<Color>& colors, int32_t width) {
  const auto count = static_cast<int32_t>(colors.size());
  // Rounds the row count up: 40 colours at width 8 give 47 / 8 = 5 rows. The zero fill gives
  // pixels after the last colour a defined value when the last row is not full.
  ImagePtr image(CreateImage(width, (count + width - 1) / width, 24, nullptr, kCreateZeroFill));
  for (int32_t i = 0; i < count; ++i) SetPixelValue(image.get(), i % width, i / width, colors[static_cast<size_t>(i)]);
  return image;
}

// Keeps the caller's palette apart from the image, because a palette-only request fills the first
// and leaves the second null.
struct Quantized {
  ImagePtr image;
  std::array<PaletteEntry, 256> palette;
};

// Quantize writes the palette through a pointer into `out`, which is zeroed first, and `out.image`
// takes ownership of the result. The checks are EXPECTs, so after a failure the caller still gets
// a Quantized, possibly without an image.
Quantized QuantizeTo(const Image* source, int32_t colors, uint32_t flags = 0) {
  Quantized out{};
  QuantizeRequest request{};
  request.colors = colors;
  request.palette = out.palette.data();
  EXPECT_EQ(Quantize(Quantizers(), source, &request, flags), 1);
  EXPECT_EQ(request.error, kErrorNone);
  out.image.reset(request.result);
  return out;
}

// Packs an entry the way a 24-bit pixel value is laid out, red in the high byte, and leaves the
// flags out: {200, 10, 10} becomes 0xC80A0A.
Color ColorOf(const PaletteEntry& entry) {
  return static_cast<Color>(entry.red) << 16 | static_cast<Color>(entry.green) << 8 | entry.blue;
}

// Palettes and pixel indices worked out by hand from the cut rules.
TEST(WuQuantizer, MakesTheExpectedPalettes) {
  struct Case {
    const char* what;
    std::vector<Color> pixels;
    int32_t colors;
    std::vector<Color> palette;  // the rest must be black
    std::vector<uint32_t> indices;
  };
  // Cells are 8 levels wide in each channel, so 8, 9 and 15 share one and average 32 / 3 = 10, or
  // 0x0A. In the red case, joining 0 and 120 leaves a squared error of 7200 against 9112.5 for
  // joining 120 and 255, so the cut comes after 120 and the first mean is 60, or 0x3C. Means round
  // down: 0 and 255 give 127, or 0x7F.
  const Case cases[] = {
      {"uniform grey: one box, its mean, then black", {0x808080, 0x808080, 0x808080}, 2, {0x808080, 0}, {0, 0, 0}},
      {"one cell: integer mean of 8, 9 and 15", {0x080808, 0x090909, 0x0F0F0F}, 2, {0x0A0A0A, 0}, {0, 0, 0}},
      {"only blue differs: the cut is along blue", {0x000000, 0x0000FF}, 2, {0x000000, 0x0000FF}, {0, 1}},
      {"red cut at the best position: {0, 120} | {255}",
       {0x000000, 0x780000, 0xFF0000},
       2,
       {0x3C0000, 0xFF0000},
       {0, 0, 1}},
      {"red and blue score alike: red wins",
       {0x000000, 0xFF0000, 0x0000FF, 0xFF00FF},
       2,
       {0x00007F, 0xFF007F},
       {0, 1, 0, 1}},
      {"green and blue score alike, red cannot cut: green wins",
       {0x000000, 0x00FF00, 0x0000FF, 0x00FFFF},
       2,
       {0x00007F, 0x00FF7F},
       {0, 1, 0, 1}},
      {"two colours in one cell cannot be cut apart", {0x000000, 0x070707}, 4, {0x030303, 0, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The width equals the pixel count, so the image is a single row and x is the position in
    // `pixels`.
    ImagePtr source = ColorImage(c.pixels, static_cast<int32_t>(c.pixels.size()));
    Quantized result = QuantizeTo(source.get(), c.colors);
    ASSERT_TRUE(result.image);
    for (size_t i = 0; i < c.palette.size(); ++i) EXPECT_EQ(ColorOf(result.palette[i]), c.palette[i]) << i;
    for (size_t x = 0; x < c.indices.size(); ++x)
      EXPECT_EQ(GetPixelValue(result.image.get(), static_cast<int32_t>(x), 0), c.indices[x]) << x;
    // The image must carry the same palette the caller received. The byte comparison includes the
    // flags and stops at the entries the case lists.
    PaletteEntry set[256];
    ASSERT_EQ(GetPalette(result.image.get(), set), 1);
    EXPECT_EQ(std::memcmp(set, result.palette.data(), sizeof(PaletteEntry) * c.palette.size()), 0);
  }
}

TEST(WuQuantizer, TheResultDepthFollowsTheColourCount) {
  ImagePtr source = test::PatternImage(9, 7, 24);
  // The pairs sit on both sides of each step: 2 colours still fit code 1 and 3 need code 4; 16 fit
  // code 4 and 17 need code 8.
  for (auto [colors, code] : {std::pair{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}}) {
    Quantized result = QuantizeTo(source.get(), colors);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(GetBitCode(result.image.get()), code) << colors;
  }
}

TEST(WuQuantizer, FiveColoursNeedOnlyFiveBoxes) {
  const std::vector<Color> five = {0x102030, 0xF0E0D0, 0x20A020, 0x0000FF, 0x808000};
  std::vector<Color> pixels;
  // As 7 and 5 have no common factor, i * 7 % 5 runs 0, 2, 4, 1, 3 and repeats, so each colour
  // appears eight times in the 40 pixels.
  for (int i = 0; i < 40; ++i) pixels.push_back(five[static_cast<size_t>(i * 7 % 5)]);
  ImagePtr source = ColorImage(pixels, 8);
  Quantized result = QuantizeTo(source.get(), 256);
  ASSERT_TRUE(result.image);
  // The depth follows the 256 colours asked for, not the five in use, which would fit code 4.
  EXPECT_EQ(GetBitCode(result.image.get()), 8);
  for (int i = 5; i < 256; ++i) EXPECT_EQ(ColorOf(result.palette[static_cast<size_t>(i)]), 0u) << i;
  // Each of the five colours has a cell to itself, so its box mean is the exact colour and the
  // reduction loses nothing.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(GetPixelColor(result.image.get(), x, y) & 0xFFFFFF, GetPixelValue(source.get(), x, y));
}

// A smooth gradient with noise: many cells, uneven weights.
ImagePtr PhotoLike(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  uint32_t seed = 12345;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The fixed seed and unsigned wrap-around give the same picture on each run, which the
      // determinism test relies on. The noise comes from bits 16 to 20 because the low bits of
      // such a generator repeat quickly.
      seed = seed * 1103515245 + 12345;
      const uint32_t noise = (seed >> 16) & 31;
      // The mask keeps a channel within its byte, so bright values can wrap to dark ones: at width
      // 64, x = 63 gives 251, and noise of 31 makes 282, stored as 26.
      const uint32_t r = (x * 255 / width + noise) & 255, g = (y * 255 / height + noise / 2) & 255,
                     b = ((x + y) * 127 / (width + height) + noise) & 255;
      SetPixelValue(image.get(), x, y, r << 16 | g << 8 | b);
    }
  return image;
}

TEST(WuQuantizer, EveryPixelTakesTheMeanOfItsBox) {
  ImagePtr source = PhotoLike(64, 48);
  Quantized result = QuantizeTo(source.get(), 16);
  ASSERT_TRUE(result.image);
  struct Sum {
    uint64_t count = 0, red = 0, green = 0, blue = 0;
  };
  // Sums the source colours by result index, so the means can be recomputed without knowing where
  // the boxes were cut.
  std::map<uint32_t, Sum> sums;
  std::map<uint32_t, uint32_t> indexOfCell;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t color = GetPixelValue(source.get(), x, y);
      const uint32_t index = GetPixelValue(result.image.get(), x, y);
      Sum& sum = sums[index];
      ++sum.count;
      sum.red += color >> 16;
      sum.green += (color >> 8) & 255;
      sum.blue += color & 255;
      // Clearing the low three bits of each channel names the cell. emplace leaves an existing
      // entry alone, so `at` holds the index of the first pixel seen in that cell, and later ones
      // must match it.
      const uint32_t cell = color & 0xF8F8F8;
      auto [at, added] = indexOfCell.emplace(cell, index);
      EXPECT_EQ(at->second, index) << "one cell, one box";
    }
  EXPECT_EQ(sums.size(), 16u) << "a varied picture fills every box";
  for (auto& [index, sum] : sums) {
    const PaletteEntry& entry = result.palette[index];
    // Integer division rounds down just as the palette must. The divisor is at least 1, because a
    // Sum exists only once a pixel has used its index.
    EXPECT_EQ(entry.red, sum.red / sum.count) << index;
    EXPECT_EQ(entry.green, sum.green / sum.count) << index;
    EXPECT_EQ(entry.blue, sum.blue / sum.count) << index;
    EXPECT_EQ(entry.flags, 0);
  }
}

TEST(WuQuantizer, IsDeterministicAndPaletteOnlyMakesTheSamePalette) {
  ImagePtr source = PhotoLike(50, 30);
  Quantized first = QuantizeTo(source.get(), 256);
  Quantized second = QuantizeTo(source.get(), 256);
  ASSERT_TRUE(first.image && second.image);
  EXPECT_EQ(std::memcmp(first.image->bits, second.image->bits, GetImageSize(first.image.get())), 0);
  EXPECT_EQ(std::memcmp(first.palette.data(), second.palette.data(), sizeof(first.palette)), 0);

  // Quantize must still return 1 here, which QuantizeTo checks, though there is no image to
  // return.
  Quantized paletteOnly = QuantizeTo(source.get(), 256, kQuantizePaletteOnly);
  EXPECT_FALSE(paletteOnly.image);
  EXPECT_EQ(std::memcmp(first.palette.data(), paletteOnly.palette.data(), sizeof(first.palette)), 0);
}

TEST(WuQuantizer, PalettisedSourcesKeepTheirFewColours) {
  ImagePtr source(CreateImage(4, 1, 4, nullptr, kCreateZeroFill));
  PaletteEntry palette[16] = {{200, 10, 10, 0}, {10, 200, 10, 0}, {10, 10, 200, 0}};
  SetPalette(source.get(), palette);
  for (int32_t x = 0; x < 4; ++x) SetPixelValue(source.get(), x, 0, static_cast<uint32_t>(x % 3));
  Quantized result = QuantizeTo(source.get(), 256);
  ASSERT_TRUE(result.image);
  // SamePixels compares bit codes first, so the palettised result is converted to 24 bits before
  // the comparison. Both temporary images live until the whole expression ends.
  EXPECT_TRUE(test::SamePixels(ColorImage({0xC80A0A, 0x0AC80A, 0x0A0AC8, 0xC80A0A}, 4).get(),
                               ImagePtr(ConvertDepth(Quantizers(), result.image.get(), 24, nullptr, 0)).get()));
}

}  // namespace
}  // namespace vistrel
