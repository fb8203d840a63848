/*
 * Tests reading and writing of XBM, a bitmap stored as C source text. Text and AsText convert
 * between strings and the byte vectors that DecodeBytes and EncodeImage work with, so inputs and
 * expected files can be written as literals. Most write tests start from BlackWhiteImage, since a
 * palette of other colours is refused. Broken texts run through one parameterized test, and
 * another writes and rereads images in both array types at several widths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/xbm.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kXbm = "X10/X11 Bitmap";
constexpr Color kBlack = 0;
constexpr Color kWhite = 0xFFFFFF;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One row is enough for these tests, since the bitmaps are a few pixels wide and the bit order
// within a row is what matters.
std::vector<Color> Row(const Image* image, int32_t y) {
  std::vector<Color> colors;
  for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// PatternImage supplies the pixels, and its palette is then replaced so that index 0 is black and
// index 1 is white. In the file a set bit means black, so index 1 is written as a 0 bit.
ImagePtr BlackWhiteImage(int32_t width, int32_t height) {
  ImagePtr image = PatternImage(width, height, 1);
  const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(image.get(), blackWhite);
  return image;
}

TEST(XbmRead, LowestBitIsLeftmostAndOneIsBlack) {
  // Nine pixels need two bytes. The lowest bit of the first is x = 0 and the lowest bit of the
  // second is x = 8, so exactly the two ends are black.
  ImagePtr image = DecodeBytes(Text("#define t_width 9\n#define t_height 1\n"
                                    "static char t_bits[] = { 0x01, 0x01 };\n"),
                               kXbm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 1);
  EXPECT_EQ(Row(image.get(), 0), (std::vector<Color>{kBlack, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite,
                                                     kBlack}));
}

TEST(XbmRead, ShortValuesGiveTwoBytesLowFirstAndPadRows) {
  // X10: a row of 8 pixels takes one 16-bit value whose high byte is padding.
  ImagePtr image = DecodeBytes(Text("#define x_width 8\n#define x_height 2\n"
                                    "static short x_bits[] = {\n 0xff80, 0x0003};\n"),
                               kXbm, 0);
  ASSERT_TRUE(image);
  // The low byte of 0xff80 is 0x80, whose one set bit is bit 7, so x = 7 is black. If the high
  // byte 0xff were not dropped, it would be taken for the second row, which has to come from
  // 0x0003.
  EXPECT_EQ(Row(image.get(), 0),
            (std::vector<Color>{kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kBlack}));
  EXPECT_EQ(Row(image.get(), 1),
            (std::vector<Color>{kBlack, kBlack, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}));
}

TEST(XbmRead, DecimalValuesCommentsAndCaseOfNames) {
  // The value 5 is binary 101, which gives black, white, black. Comments stand before the defines,
  // after a number and inside the braces, and the text ends without a newline.
  ImagePtr image = DecodeBytes(Text("/* a bitmap */\n#define ICON_WIDTH 3 /* px */\n#define ICON_HEIGHT 1\n"
                                    "static unsigned char ICON_BITS[] = { /* row */ 5 };"),
                               kXbm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Row(image.get(), 0), (std::vector<Color>{kBlack, kWhite, kBlack}));
}

// One broken text with the expected outcome. The field image tells whether a picture is still
// returned beside the error.
struct FailureCase {
  const char* name;
  std::string text;
  int32_t error;
  bool image;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// messages instead of a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class XbmFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XbmFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Text(c.text), kXbm, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// A fault found before the values are read gives no image, while values that run out give the
// error and the image. The absurd size asks for 7500 bytes in each of 60000 rows, 450 million in
// all, from a text with one value. The case names become part of the test names, so they must be
// unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, XbmFailure,
    ::testing::Values(
        FailureCase{"noBitsArray", "#define a_width 8\n#define a_height 1\nstatic char a_pixels[] = { 0x00 };",
                    kErrorInvalidData, false},
        FailureCase{"sizeAfterArray", "static char a_bits[] = { 0x00 };\n#define a_width 8\n#define a_height 1\n",
                    kErrorInvalidData, false},
        FailureCase{"zeroWidth", "#define a_width 0\n#define a_height 1\nstatic char a_bits[] = { 0 };",
                    kErrorSizeNotSupported, false},
        FailureCase{"absurdSize", "#define a_width 60000\n#define a_height 60000\nstatic char a_bits[] = { 0 };",
                    kErrorInvalidData, false},
        FailureCase{"valuesRunOut", "#define a_width 8\n#define a_height 3\nstatic char a_bits[] = { 0x01, 0x02 };",
                    kErrorInvalidData, true},
        FailureCase{"cutOffText", "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01,", kErrorInvalidData,
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The same request is put twice and just the flag differs. Without the extension pass no format at
// all may claim the text, hence the comparison with nullptr.
TEST(XbmRead, ProbeAnswersOnlyInTheExtensionPass) {
  Bytes file = Text("#define a_width 1\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n");
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.fileName = "picture.xbm";
  const FormatEntry* byExtension = IdentifyFormat(BuiltinRegistry(), &request, kLoadExtensionFirst);
  ASSERT_TRUE(byExtension);
  EXPECT_STREQ(byExtension->descriptor.name, kXbm);
  EXPECT_EQ(IdentifyFormat(BuiltinRegistry(), &request, 0), nullptr);
}

TEST(XbmWrite, AllWhiteX10GivesOneDataLine) {
  ImagePtr image = BlackWhiteImage(16, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 16; ++x) SetPixelValue(image.get(), x, y, 1);
  // Option 0 selects the X10 form with short values, option 1 the X11 form with char values.
  const std::vector<intptr_t> options = {0};
  // Index 1 is white and white bits are 0. Sixteen pixels fill one 16-bit value, so the two rows
  // give two values, and both fit on one line.
  EXPECT_EQ(AsText(EncodeImage(image.get(), kXbm, &options)),
            "#define image_width 16\n#define image_height 2\nstatic short image_bits[] = {\n\t0x0000,0x0000,\n};\n");
}

TEST(XbmWrite, X11LinesEndOncePast70Characters) {
  ImagePtr image = BlackWhiteImage(8, 15);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 8; ++x) SetPixelValue(image.get(), x, y, x != 0);
  const std::vector<intptr_t> options = {1};
  std::string line;
  // Each value takes five characters with its comma, so 14 of them make 70, or 71 with the leading
  // tab. The line is broken there, and the fifteenth value stands alone on the next one.
  for (int i = 0; i < 14; ++i) line += "0x01,";
  EXPECT_EQ(AsText(EncodeImage(image.get(), kXbm, &options)),
            "#define image_width 8\n#define image_height 15\nstatic char image_bits[] = {\n\t" + line + "\n\t0x01,\n};\n");
}

// With no options passed the array must be declared short, as with option 0.
TEST(XbmWrite, DefaultTypeIsX10) {
  ImagePtr image = BlackWhiteImage(8, 1);
  EXPECT_NE(AsText(EncodeImage(image.get(), kXbm)).find("static short image_bits[] = {"), std::string::npos);
}

// The parameter is a pair: the type option first, then the width in pixels.
class XbmRoundTrip : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(XbmRoundTrip, ReadsBackWhatItWrote) {
  // Width 17, for example, takes two 16-bit values per row in type 0 and three bytes in type 1.
  // Reader and writer must agree on that padding, and three rows make a wrong row length show up
  // as shifted pixels.
  const auto [type, width] = GetParam();
  ImagePtr source = BlackWhiteImage(width, 3);
  const std::vector<intptr_t> options = {type};
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kXbm, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  ImagePtr back = DecodeBytes(file, kXbm, 0, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
}

// Widths whose rows fill a whole number of values and ones that do not.
INSTANTIATE_TEST_SUITE_P(TypesAndWidths, XbmRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 8, 13, 16, 17, 40)));

TEST(XbmWrite, RefusesOtherDepthsAndPalettes) {
  int32_t error = -1;
  ImagePtr deep = PatternImage(4, 4, 4);
  EXPECT_TRUE(EncodeImage(deep.get(), kXbm, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);
  // The depth is right here, but the palette of the pattern is not black and white, so a different
  // error is expected than for the 4-bit image.
  ImagePtr coloured = PatternImage(4, 4, 1);
  EXPECT_TRUE(EncodeImage(coloured.get(), kXbm, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorGrayscaleOnly);
  ImagePtr writable = BlackWhiteImage(4, 4);
  // With kSaveQueryOnly the call answers whether the image could be saved, and output must stay
  // null because nothing is encoded.
  SaveRequest query{};
  query.formatName = kXbm;
  EXPECT_EQ(Encode(BuiltinRegistry(), writable.get(), &query, kSaveQueryOnly), 1);
  EXPECT_EQ(query.output, nullptr);
}

}  // namespace
}  // namespace vistrel::test
