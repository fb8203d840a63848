/*
 * Feeds small handwritten bitmap, graymap and pixmap files to the decoder and compares the colours
 * it shows, then encodes images and compares the exact bytes or reads them back. Tables of cases
 * drive most of the work: each entry holds a file or a setting with its expected result, and a
 * parameterised test runs over them. The writing half first gives its images a grey or
 * black-and-white palette, because the bitmap and graymap writers refuse others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/netpbm.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kPbm = "Portable Bitmap";
constexpr const char* kPgm = "Portable Graymap";
constexpr const char* kPpm = "Portable Pixelmap";

// A literal passed here ends at its first zero byte, so samples that contain 0 have to be added
// through Join as a byte list.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Pixel colours, top row first.
std::vector<Color> Colors(const Image* image) {
  // Reads through GetPixelColor, so palette images are compared by the colour they show and not by
  // the stored index.
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// Multiplying copies the level into all three colour bytes: 85 gives 0x555555. Levels above 255
// would carry into the next byte.
Color Grey(uint32_t level) { return level * 0x010101u; }

// ---- Reading -------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  Bytes file;
  // Depth the decoded image must have, which for graymaps follows from the maximum in the file's
  // header.
  int32_t bitCode;
  std::vector<Color> colors;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Graymap depth follows the maximum: 1 gives 1 bit, 3 and 15 give 4 bits, 100 and above give 8,
// and samples wider than a byte are reduced to fit. Shown levels are sample * 255 / maximum,
// rounded to nearest: 50 of 100 is 127.5 and becomes 128, and so does 0x8000 of 65535. A sample
// above the maximum, such as 9 of 3, shows as white.
std::vector<ReadCase> ReadCases() {
  // In the bitmap formats a 1 is black. The raw case has rows of 10 pixels in 2 bytes: 0x80 0x40
  // is a black pixel, eight white ones and a black one, and the last six bits are padding. Plain
  // bitmap digits may touch, so "010" is three pixels, while plain graymap and pixmap samples need
  // whitespace or a comment between them.
  return {
      {"rawGraymapWithSingleSpaces", Join(Text("P5 4 1 255 "), {0, 7, 128, 255}), 8,
       {Grey(0), Grey(7), Grey(128), Grey(255)}},
      {"plainBitmapDigitsWithoutSeparators", Text("P1\n3 2\n010\n1 1\n0"), 1,
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF}},
      {"rawBitmapRowsPadToBytes", Join(Text("P4\n10 2\n"), {0x80, 0x40, 0xFF, 0xC0}), 1,
       {0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0,  //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"plainPixmapIrregularWhitespace", Text("P3\t2\r\n1\n\n255   1 2 3\t\t4\n5 6\n"), 24, {0x010203, 0x040506}},
      {"rawPixmap", Join(Text("P6\n2 1\n255\n"), {10, 20, 30, 40, 50, 60}), 24, {0x0A141E, 0x28323C}},
      {"commentsInOddPlaces", Join(Text("P5\n#after magic\n2#in width\n 1 #before max\n255#ends header\n"), {9, 200}), 8,
       {Grey(9), Grey(200)}},
      {"commentsBetweenPlainSamples", Text("P2 3 1 255\n1 # one\n2#two\n 3"), 8, {Grey(1), Grey(2), Grey(3)}},
      {"graymapMax1IsOneBit", Join(Text("P5 2 1 1\n"), {0, 1}), 1, {0, 0xFFFFFF}},
      {"graymapMax3ShowsScaledLevels", Text("P2 4 1 3 0 1 2 3"), 4, {Grey(0), Grey(85), Grey(170), Grey(255)}},
      {"graymapMax15IsFourBit", Join(Text("P5 3 1 15\n"), {0, 5, 15}), 4, {Grey(0), Grey(85), Grey(255)}},
      {"graymapMax100ShowsScaledLevels", Join(Text("P5 3 1 100\n"), {0, 50, 100}), 8, {Grey(0), Grey(128), Grey(255)}},
      {"graymapSamplesAboveMaxAreWhite", Text("P2 2 1 3 3 9"), 4, {Grey(255), Grey(255)}},
      {"graymap16Bit", Join(Text("P5 3 1 65535\n"), {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF}), 8,
       {Grey(0), Grey(128), Grey(255)}},
      {"graymapMax1000Ascii", Text("P2 2 1 1000 500 1000"), 8, {Grey(128), Grey(255)}},
      {"pixmapMax100", Join(Text("P6 1 1 100\n"), {100, 50, 0}), 24, {0xFF8000}},
      {"pixmap16Bit", Join(Text("P6 1 1 65535\n"), {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}), 24, {0xFF8000}},
      {"pixmapMax1", Text("P3 2 1 1  1 0 1  0 1 0"), 24, {0xFF00FF, 0x00FF00}},
  };
}

class NetpbmRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NetpbmRead, DecodesPixels) {
  const ReadCase& c = GetParam();
  int32_t error = -1;
  // No format name is given, so each case also has to be recognised by its first bytes.
  ImagePtr image = DecodeBytes(c.file, nullptr, 0, &error);
  ASSERT_TRUE(image) << "error " << error;
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), c.bitCode);
  EXPECT_EQ(Colors(image.get()), c.colors);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Files, NetpbmRead, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(NetpbmRead, GraymapsKeepTheirValuesBelow256Levels) {
  ImagePtr image = DecodeBytes(Join(Text("P5 3 1 100\n"), {0, 50, 100}), kPgm, 0);
  ASSERT_TRUE(image);
  // The stored value stays 50, although the same file shows level 128 in the table above: the
  // scaling lives in the palette and the samples are left alone.
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 50u);
  EXPECT_EQ(GetPixelValue(image.get(), 2, 0), 100u);
}

TEST(NetpbmRead, ProbesByMagicAndSeparator) {
  const struct {
    const char* start;
    const char* format;
  } cases[] = {{"P1 ", kPbm}, {"P4\n", kPbm}, {"P2\t", kPgm}, {"P5\r", kPgm}, {"P3\n", kPpm}, {"P6 ", kPpm},
               {"P6x", nullptr}, {"P7 ", nullptr}, {"p6 ", nullptr}};
  for (const auto& c : cases) {
    // What follows the start is the same for all cases, so the result depends on the magic and the
    // one character after it. "P6x" fails because whitespace must end the magic.
    Bytes file = Text(std::string(c.start) + "1 1 255\n\1\2\3");
    LoadRequest request{};
    request.data = file.data();
    request.size = static_cast<uint32_t>(file.size());
    const FormatEntry* found = IdentifyFormat(BuiltinRegistry(), &request, 0);
    // A missing format becomes "none" on both sides, since a string cannot be built from a null
    // pointer.
    EXPECT_EQ(found ? std::string(found->descriptor.name) : "none", c.format ? c.format : "none") << c.start;
  }
}

struct FailureCase {
  const char* name;
  Bytes file;
  int32_t error;
  bool image;  // whether the rows so far come back
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NetpbmFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NetpbmFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  // The pixmap name is passed for graymap files too. That does not stop the load: the P2 case
  // still returns an image.
  ImagePtr image = DecodeBytes(c.file, kPpm, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// Header errors give no image, errors among the samples give the part read so far. The 2 by 2
// pixmap needs 12 bytes and has 7, one full row and one byte. At 30000 by 30000 the samples would
// take 2.7 billion bytes, so with 3 present the file is refused without an image. The eleven-digit
// width must be reported like a zero width and not wrap into a small valid number.
INSTANTIATE_TEST_SUITE_P(
    Hostile, NetpbmFailure,
    ::testing::Values(FailureCase{"maxZero", Text("P6 1 1 0\n\1\2\3"), kErrorInvalidData, false},
                      FailureCase{"maxAbove65535", Text("P5 1 1 65536\n\1\2"), kErrorInvalidData, false},
                      FailureCase{"noNumbers", Text("P6 x"), kErrorInvalidData, false},
                      FailureCase{"zeroWidth", Text("P5 0 1 255\n"), kErrorSizeNotSupported, false},
                      FailureCase{"widthBeyond32Bits", Text("P5 99999999999 1 255\n"), kErrorSizeNotSupported, false},
                      FailureCase{"absurdSizeForTheData", Text("P6 30000 30000 255\n\1\2\3"), kErrorInvalidData, false},
                      FailureCase{"truncatedRaw", Join(Text("P6 2 2 255\n"), {1, 2, 3, 4, 5, 6, 7}),
                                  kErrorInvalidData, true},
                      FailureCase{"plainSampleNotANumber", Text("P2 2 1 255 7 x"), kErrorInvalidData, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(NetpbmRead, TruncatedFileKeepsTheRowsItHolds) {
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Join(Text("P5 2 3 255\n"), {10, 20, 30}), kPgm, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  // Three of six bytes are there: the first row and half of the second. The half row is kept as
  // well, and pixels without data stay black.
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{Grey(10), Grey(20), Grey(30), 0, 0, 0}));
}

TEST(NetpbmRead, HeaderOnlyHasNoPixels) {
  int32_t error = -1;
  // The file ends right after its header, and that is no error as long as only the header is asked
  // for.
  ImagePtr image = DecodeBytes(Text("P6 5 4 255\n"), kPpm, kLoadHeaderOnly, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetImageWidth(image.get()), 5);
  EXPECT_EQ(GetImageHeight(image.get()), 4);
  EXPECT_EQ(GetBits(image.get()), nullptr);
}

// Answers 1 for row 0 and 0 from row 1 on; a zero answer stops the load.
int32_t VT_CALL StopAtSecondRow(ProgressInfo* info) { return info->row < 1; }

TEST(NetpbmRead, ProgressCanStopTheLoad) {
  LoadRequest request{};
  Bytes file = Join(Text("P5 1 3 255\n"), {1, 2, 3});
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.progress = StopAtSecondRow;
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadProgress));
  // Stopping is not a failure to load: the image comes back with the abort code beside it.
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorAborted);
}

// ---- Writing -------------------------------------------------------------------------

ImagePtr GreyImage(int32_t width, int32_t height) {
  // The pattern supplies the pixel values; the ramp then makes index i show grey level i, which
  // the graymap writer insists on.
  ImagePtr image = PatternImage(width, height, 8);
  PaletteEntry ramp[256];
  for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SetPalette(image.get(), ramp);
  return image;
}

ImagePtr BlackWhiteImage(int32_t width, int32_t height) {
  ImagePtr image = PatternImage(width, height, 1);
  // Index 0 is black and index 1 white, the opposite of the bitmap file's digits, so the writer
  // has to invert.
  const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(image.get(), blackWhite);
  return image;
}

struct WriteCase {
  const char* format;
  int32_t bitCode;
  bool ascii;
};

class NetpbmRoundTrip : public ::testing::TestWithParam<WriteCase> {};

TEST_P(NetpbmRoundTrip, ReadsBackWhatItWrote) {
  const WriteCase c = GetParam();
  // A width of 19 leaves a 1-bit row with 5 unused bits in its third byte, so errors in row
  // padding show up in the comparison.
  ImagePtr source = c.bitCode == 1 ? BlackWhiteImage(19, 5) : c.bitCode == 8 ? GreyImage(19, 5) : PatternImage(19, 5, 24);
  // The first option chooses between plain text and raw samples.
  const std::vector<intptr_t> options = {c.ascii};
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), c.format, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  ASSERT_GE(file.size(), 2u);
  const char kind = c.bitCode == 1 ? '1' : c.bitCode == 8 ? '2' : '3';
  // Raw kinds lie three digits above their plain ones: a graymap is '2' as text and '5' raw.
  EXPECT_EQ(file[1], c.ascii ? kind : kind + 3);
  ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetpbmRoundTrip,
                         ::testing::Values(WriteCase{kPbm, 1, false}, WriteCase{kPbm, 1, true},
                                           WriteCase{kPgm, 8, false}, WriteCase{kPgm, 8, true},
                                           WriteCase{kPpm, 24, false}, WriteCase{kPpm, 24, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           // Dropping the nine characters of "Portable " leaves one word without a
                           // space, as a test name requires, for example GraymapAscii.
                           return std::string(info.param.format).substr(9) + (info.param.ascii ? "Ascii" : "Raw");
                         });

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(NetpbmWrite, RawPixmapIsHeaderThenRedGreenBlue) {
  ImagePtr image(CreateImage(2, 1, 24, nullptr, kCreateZeroFill));
  SetPixelColor(image.get(), 0, 0, 0x102030);
  SetPixelColor(image.get(), 1, 0, 0xA0B0C0);
  EXPECT_EQ(AsText(EncodeImage(image.get(), kPpm)), std::string("P6\n2 1\n255\n\x10\x20\x30\xA0\xB0\xC0"));
}

TEST(NetpbmWrite, RawBitmapIsInvertedRows) {
  ImagePtr image = BlackWhiteImage(3, 1);
  for (int32_t x = 0; x < 3; ++x) SetPixelValue(image.get(), x, 0, x == 1);
  // Pixels 0, 1, 0 fill the top three bits. Clearing the five bits behind them fixes the byte at
  // 0x40, whose inverse is 0xBF; the writer inverts the unused bits along with the pixels.
  GetRowAddress(image.get(), 0)[0] &= 0xE0;
  EXPECT_EQ(AsText(EncodeImage(image.get(), kPbm)), std::string("P4\n3 1\n\xBF"));
}

TEST(NetpbmWrite, AsciiBreaksLinesAfterEvery16SamplesAcrossRows) {
  ImagePtr image(CreateImage(4, 3, 24, nullptr, kCreateZeroFill));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) SetPixelColor(image.get(), x, y, static_cast<Color>(y * 4 + x) * 0x010101u);
  const std::vector<intptr_t> options = {1};
  const std::string text = AsText(EncodeImage(image.get(), kPpm, &options));
  // The line break counts samples, not pixels or rows. Twelve pixels give 36 samples, so lines
  // hold 16, 16 and 4, and the first ends after the red of pixel 5. A break takes the place of the
  // blank after a sample, and the unfinished last line keeps its blank.
  EXPECT_EQ(text,
            "P3\n4 3\n255\n"
            "0 0 0 1 1 1 2 2 2 3 3 3 4 4 4 5\n"
            "5 5 6 6 6 7 7 7 8 8 8 9 9 9 10 10\n"
            "10 11 11 11 ");
}

TEST(NetpbmWrite, PlainBitmapWritesOneForBlack) {
  ImagePtr image = BlackWhiteImage(2, 1);
  SetPixelValue(image.get(), 0, 0, 0);
  SetPixelValue(image.get(), 1, 0, 1);
  const std::vector<intptr_t> options = {1};
  // Index 0 is black and is written as 1. Each digit is followed by a blank, although the reader
  // would not need it.
  EXPECT_EQ(AsText(EncodeImage(image.get(), kPbm, &options)), "P1\n2 1\n1 0 ");
}

struct CommentCase {
  const char* name;
  const char* comment;
  std::string header;  // everything before the size line
};

class NetpbmComment : public ::testing::TestWithParam<CommentCase> {};

TEST_P(NetpbmComment, GoesAfterTheMagicLine) {
  const CommentCase& c = GetParam();
  ImagePtr image = GreyImage(3, 2);
  const std::vector<intptr_t> options = {0, NetpbmCommentOption(c.comment)};
  Bytes file = EncodeImage(image.get(), kPgm, &options);
  const std::string text = AsText(file);
  // Size and maximum must follow straight after the comment lines. Decoding the same file
  // afterwards proves that the reader skips those lines.
  const std::string expected = c.header + "3 2\n255\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  int32_t error = -1;
  ImagePtr back = DecodeBytes(file, kPgm, 0, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

// Each line of the text gets its own "# ". A carriage return with line feed counts as one break,
// and a break at the end adds no empty comment line. Unmarked, the "255 255" line would be read as
// the image size.
INSTANTIATE_TEST_SUITE_P(
    Texts, NetpbmComment,
    ::testing::Values(CommentCase{"none", nullptr, "P5\n"}, CommentCase{"oneLine", "made here", "P5\n# made here\n"},
                      // A line break in the text must not end the comment and spill text into the header.
                      CommentCase{"lineBreaks", "first\n255 255\r\nthird", "P5\n# first\n# 255 255\n# third\n"},
                      CommentCase{"trailingBreak", "last\n", "P5\n# last\n"}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return info.param.name; });

TEST(NetpbmWrite, CommentNeedsTheOptionsFlag) {
  ImagePtr image = GreyImage(1, 1);
  SaveRequest request{};
  request.formatName = kPgm;
  request.options[1] = NetpbmCommentOption("ignored");
  ASSERT_TRUE(Encode(BuiltinRegistry(), image.get(), &request, 0));
  StreamPtr output(request.output);
  EXPECT_EQ(std::string(output->base, output->base + 3), "P5\n");
}

struct RefusalCase {
  const char* format;
  int32_t bitCode;
  // Whether the palette is the grey or black-and-white one the writers accept; it has no effect
  // for depths above 8, which have no palette.
  bool standardPalette;
  int32_t error;
};

TEST(NetpbmWrite, RefusesOtherDepthsAndPalettes) {
  // A wrong depth and a wrong palette have separate codes. The palette code appears where the
  // depth fits, such as a 1-bit bitmap with the pattern's own colours.
  const RefusalCase cases[] = {
      {kPbm, 8, true, kErrorColorNotSupported}, {kPbm, 1, false, kErrorGrayscaleOnly},
      {kPgm, 24, true, kErrorColorNotSupported}, {kPgm, 8, false, kErrorGrayscaleOnly},
      {kPpm, 8, true, kErrorColorNotSupported}, {kPpm, 32, true, kErrorColorNotSupported},
  };
  for (const RefusalCase& c : cases) {
    ImagePtr image = !c.standardPalette || c.bitCode > 8 ? PatternImage(4, 4, c.bitCode)
                     : c.bitCode == 1                     ? BlackWhiteImage(4, 4)
                                                          : GreyImage(4, 4);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(image.get(), c.format, nullptr, &error).empty());
    EXPECT_EQ(error, c.error) << c.format << " " << c.bitCode;
    SaveRequest query{};
    query.formatName = c.format;
    // Asking without writing must give the same refusal as the real save.
    EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &query, kSaveQueryOnly), 0);
  }
  ImagePtr writable = GreyImage(2, 2);
  SaveRequest query{};
  query.formatName = kPgm;
  EXPECT_EQ(Encode(BuiltinRegistry(), writable.get(), &query, kSaveQueryOnly), 1);
  // A query that succeeds answers 1 but leaves no output behind.
  EXPECT_EQ(query.output, nullptr);
}

}  // namespace
}  // namespace vistrel::test
