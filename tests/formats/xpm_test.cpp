/*
 * Checks the XPM reader and writer on text assembled in the tests. Pixmap wraps a values line,
 * colour lines and pixel rows into C source, DecodeBytes turns that into an image, and the
 * assertions look at format, palette indices and colours. The write tests compare the encoder's
 * text directly or feed it back to the reader. Damaged texts run through one parameterized test
 * that pairs each with its error code and with whether an image survives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/xpm.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kXpm = "X11 Pixmap";

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `values` reads width, height, number of colours and characters per pixel. The strings that
// follow are the colour lines and then the rows. Nothing is counted or escaped, so a test can make
// the header disagree with the content.
std::string Pixmap(const std::string& values, const std::vector<std::string>& strings) {
  std::string text = "/* XPM */\nstatic char *icon[] = {\n\"" + values + "\"";
  for (const std::string& s : strings) text += ",\n\"" + s + "\"";
  return text + "\n};\n";
}

// Walks row by row, left to right, so expected lists follow the order of the characters in the
// text.
std::vector<Color> Colors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

TEST(XpmRead, NoneTakesAnIndexThatIsTheColourKey) {
  int32_t error = -1;
  // The visible colours take the first indices, a as 0 and c as 1, and None gets the next one, 2,
  // though it is listed between them. Three entries are too many for one bit, hence the 4-bit
  // image.
  ImagePtr image = DecodeBytes(Text(Pixmap("3 1 3 1", {"a c #FF0000", "b c None", "c c Blue", "abc"})), kXpm, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 4);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyColorKey);
  EXPECT_EQ(GetTransparentColor(image.get()), 2u);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 2u);
  EXPECT_EQ(GetPixelValue(image.get(), 2, 0), 1u);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0xFF0000u);
  EXPECT_EQ(GetPixelColor(image.get(), 2, 0), 0x0000FFu);
}

TEST(XpmRead, NoneBesideMoreColoursThanAPaletteIsAlpha) {
  std::vector<std::string> strings;
  std::string row;
  for (int i = 0; i < 300; ++i) {
    // Two letters encode i as 26 * first + second, from Aa for 0 up to Ln for 299. The code --
    // used for none cannot collide with them.
    char code[3] = {static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26), 0};
    char colour[32];
    std::snprintf(colour, sizeof colour, "%s c #%06X", code, i * 4);
    strings.push_back(colour);
    if (i < 2) row += code;
  }
  strings.push_back("-- c none");
  strings.push_back(row + "--");
  ImagePtr image = DecodeBytes(Text(Pixmap("3 1 301 2", strings)), kXpm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
  // With 300 colours and none there is no room in a palette of 256, so transparency moves into an
  // alpha byte. Colour 1 is 1 * 4, giving 0xFF000004. For the none pixel just the alpha is
  // checked.
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0xFF000000u);
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 0xFF000004u);
  EXPECT_EQ(GetPixelValue(image.get(), 2, 0) >> 24, 0u);
}

TEST(XpmRead, ArrayNamesMayHoldAnyCharacters) {
  // The slash, dot and hyphen are not valid in a C identifier, so the reader must not insist on
  // one before the brackets.
  const std::string text = "/* XPM */\nstatic char *src/pal16.x-y[] = {\n\"2 1 2 1\",\n\"a c #FF0000\",\n"
                           "\"b c #0000FF\",\n\"ab\"\n};\n";
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Text(text), kXpm, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0x0000FFu);
}

TEST(XpmRead, PaletteFollowsTheSortedCodes) {
  // The file lists zz, two spaces and a., but indices follow the sorted codes: the spaces are 0,
  // a. is 1 and zz is 2. The row a., zz, spaces, a. therefore reads as 1, 2, 0, 1.
  ImagePtr image = DecodeBytes(Text(Pixmap("4 1 3 2", {"zz c #010203", "  c #040506", "a. c #070809", "a.zz  a."})),
                               kXpm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 4);
  const std::vector<uint32_t> indices = {GetPixelValue(image.get(), 0, 0), GetPixelValue(image.get(), 1, 0),
                                         GetPixelValue(image.get(), 2, 0), GetPixelValue(image.get(), 3, 0)};
  EXPECT_EQ(indices, (std::vector<uint32_t>{1, 2, 0, 1}));
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x070809, 0x010203, 0x040506, 0x070809}));
}

TEST(XpmRead, ColourForms) {
  // Names match in any case. Twelve hex digits keep the upper byte of each channel, so FFFF 8080
  // 7F7F becomes FF807F. The last two forms, an unlisted name and five digits, read as black and
  // are not treated as errors.
  const std::vector<std::string> colours = {"black", "WHITE", "Red", "green", "blue", "Yellow", "cyan", "gray",
                                            "#12ab3C", "#FFFF80807F7F", "salmon", "#12345"};
  const std::vector<Color> expected = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                       0x00FFFF, 0x808080, 0x12AB3C, 0xFF807F, 0, 0};
  std::vector<std::string> strings;
  std::string row;
  for (size_t i = 0; i < colours.size(); ++i) {
    const char code = static_cast<char>('A' + i);
    strings.push_back(std::string(1, code) + " c " + colours[i]);
    row += code;
  }
  strings.push_back(row);
  ImagePtr image = DecodeBytes(
      Text(Pixmap(std::to_string(colours.size()) + " 1 " + std::to_string(colours.size()) + " 1", strings)), kXpm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Colors(image.get()), expected);
}

TEST(XpmRead, MoreThan256ColoursReadAs24Bit) {
  std::vector<std::string> strings;
  std::string row;
  for (int i = 0; i < 300; ++i) {
    char code[3] = {static_cast<char>('A' + i / 20), static_cast<char>('a' + i % 20), 0};
    char colour[16];
    // The factor spreads the colours over the 24-bit range without overflow: 299 * 0xD0E1 is
    // 15988427, below 16777216, so six hex digits are enough.
    std::snprintf(colour, sizeof colour, "#%06X", i * 0xD0E1);
    strings.push_back(std::string(code) + " c " + colour);
    row += code;
  }
  strings.push_back(row);
  ImagePtr image = DecodeBytes(Text(Pixmap("300 1 300 2", strings)), kXpm, 0);
  ASSERT_TRUE(image);
  // More than 256 colours rule out a palette, and without a none entry no alpha is needed, so 24
  // bits suffice.
  EXPECT_EQ(GetBitCode(image.get()), 24);
  EXPECT_EQ(GetPixelColor(image.get(), 299, 0), 299u * 0xD0E1u);
  EXPECT_EQ(GetPixelColor(image.get(), 17, 0), 17u * 0xD0E1u);
}

// One damaged text with its expected outcome. `name` also becomes the test's name, so it may hold
// just letters, digits and underscores. `image` is true where the damage lies in the pixel rows:
// the header and colours were read by then, and the picture is returned with the error.
struct FailureCase {
  const char* name;
  std::string text;
  int32_t error;
  bool image;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class XpmFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XpmFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Text(c.text), kXpm, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XpmFailure,
    ::testing::Values(FailureCase{"fiveCharactersPerPixel", Pixmap("1 1 1 5", {"abcde c red", "abcde"}),
                                  kErrorColorNotSupported, false},
                      FailureCase{"noArray", "static int x[] = { 1 };", kErrorInvalidData, false},
                      FailureCase{"colourCountBeyondText", Pixmap("1 1 4000 1", {"a c red", "a"}), kErrorInvalidData,
                                  false},
                      FailureCase{"colourStringsRunOut", Pixmap("1 1 2 1", {"a c red"}), kErrorInvalidData, false},
                      FailureCase{"absurdSize", Pixmap("90000 90000 1 1", {"a c red", "a"}), kErrorInvalidData, false},
                      FailureCase{"shortRow", Pixmap("3 2 1 1", {"a c red", "aaa", "aa"}), kErrorInvalidData, true},
                      FailureCase{"missingRow", Pixmap("3 2 1 1", {"a c red", "aaa"}), kErrorInvalidData, true},
                      FailureCase{"unknownCode", Pixmap("2 1 1 1", {"a c red", "ab"}), kErrorInvalidData, true},
                      FailureCase{"unclosedString", "static char *x[] = {\"1 1 1 1\", \"a c red", kErrorInvalidData,
                                  false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(XpmWrite, OneBitImage) {
  ImagePtr image(CreateImage(3, 2, 1, nullptr, kCreateZeroFill));
  // Index 0 is written as a space and index 1 as a dot, with colours in lower-case hex. The set
  // pixels (1, 0) and (2, 1) put the dots in the middle of the first row and at the end of the
  // second.
  const PaletteEntry palette[2] = {{0x12, 0x34, 0x56, 0}, {0xFF, 0xEE, 0x0A, 0}};
  SetPalette(image.get(), palette);
  SetPixelValue(image.get(), 1, 0, 1);
  SetPixelValue(image.get(), 2, 1, 1);
  EXPECT_EQ(AsText(EncodeImage(image.get(), kXpm)),
            "/* XPM */\n"
            "static char *image[]={\n"
            "/* width height ncolors chars_per_pixel */\n"
            "\"3 2 2 1\",\n"
            "/* colors */\n"
            "\"  c #123456\",\n"
            "\". c #ffee0a\",\n"
            "/* pixels */\n"
            "\" . \",\n"
            "\"  .\",\n"
            "};\n");
}

TEST(XpmWrite, EightBitImagesUseTwoCharactersInBase92) {
  ImagePtr image = PatternImage(4, 1, 8);
  // Codes are two base-92 digits, high digit first, beginning with space, dot and X. 0 is two
  // spaces, 1 is space and dot, 92 is dot and space, and 255 = 2 * 92 + 71 is X followed by U.
  for (int32_t x = 0; x < 4; ++x) SetPixelValue(image.get(), x, 0, std::vector<uint32_t>{0, 1, 92, 255}[x]);
  const std::string text = AsText(EncodeImage(image.get(), kXpm));
  EXPECT_NE(text.find("\"4 1 256 2\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"   .. XU\",\n"), std::string::npos) << text.substr(text.size() - 40);
}

class XpmRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(XpmRoundTrip, ReadsBackWhatItWrote) {
  // The reader orders the palette by code, so only the colours must match.
  ImagePtr source = PatternImage(23, 17, GetParam());
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kXpm, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  ImagePtr back = DecodeBytes(file, kXpm, 0, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
}

// These are the palette depths; the next test covers a 24-bit image, which the writer refuses.
INSTANTIATE_TEST_SUITE_P(Depths, XpmRoundTrip, ::testing::Values(1, 4, 8));

TEST(XpmWrite, RefusesDeepImages) {
  ImagePtr image = PatternImage(2, 2, 24);
  int32_t error = -1;
  // A refusal gives empty output together with the error code, not a partial text.
  EXPECT_TRUE(EncodeImage(image.get(), kXpm, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);
}

}  // namespace
}  // namespace vistrel::test
