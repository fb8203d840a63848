/*
 * Builds small Photoshop files in memory and checks what the decoder makes of them. A test fills
 * in a Psd description, PsdBytes turns it into the bytes of a file, and DecodeBytes or
 * DecodeWithProgress decodes those; the results are compared with pixels worked out by hand from
 * the plane bytes, along with bit code and error code. Damaged files go through a parameterised
 * suite fed by BrokenCases. The tests share no state, so they can run alone or in any order.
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

constexpr const char* kPsd = "Adobe Photoshop";

// The defaults describe a 2 x 1 picture of three 8-bit planes, so a test sets just what differs.
// Nothing checks that pixels fits the other fields, which lets the broken cases promise more data
// than they hold.
struct Psd {
  uint32_t channels = 3;
  uint32_t width = 2;
  uint32_t height = 1;
  uint32_t bits = 8;
  uint32_t mode = 3;
  Bytes modeData;
  uint32_t compression = 0;
  Bytes pixels;  // planes (raw) or row counts and packets (PackBits)
};

// Numbers are big-endian and height comes before width. The length of the mode data lands at
// offset 26 (4 + 2 + 6 + 2 + 4 + 4 + 2 + 2), a position BrokenCases relies on.
Bytes PsdBytes(const Psd& psd) {
  ByteBuilder b;
  b.Text("8BPS").U16BE(1).Zeros(6).U16BE(psd.channels).U32BE(psd.height).U32BE(psd.width);
  b.U16BE(psd.bits).U16BE(psd.mode).U32BE(static_cast<uint32_t>(psd.modeData.size())).Append(psd.modeData);
  // Filler that the decoder has to step over by its length; otherwise all later sections would be
  // read from the wrong place.
  b.U32BE(4).Text("junk");  // image resources
  b.U32BE(0);               // layers and masks
  b.U16BE(psd.compression).Append(psd.pixels);
  return b.bytes;
}

TEST(PhotoshopRead, RgbPlanesBecomeRedGreenBlue) {
  Psd psd;
  // Whole planes follow one another, so pixel 0 takes the first byte of each plane: 0x10, 0x20 and
  // 0x30 give 0x102030.
  psd.pixels = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PsdBytes(psd), nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x102030, 0x112131}));
  EXPECT_EQ(GetCompression(image.get()), kCompressionNone);
}

TEST(PhotoshopRead, AlphaChannelIsLeftOut) {
  Psd psd;
  psd.channels = 4;
  psd.width = 1;
  psd.pixels = {0xA0, 0xB0, 0xC0, 0x7F};
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0);
  ASSERT_TRUE(image);
  // The fourth plane makes the image 32-bit, yet its 0x7F is dropped: the pixel's top byte is 0
  // and no transparency is reported.
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x00A0B0C0u);
}

TEST(PhotoshopRead, BitmapRowsAreWholeBytesWithZeroWhite) {
  Psd psd;
  psd.channels = 1;
  psd.bits = 1;
  psd.mode = 0;
  psd.width = 10;
  psd.height = 2;
  // Ten pixels need two bytes per row. 0xA0 is 10100000 and blackens pixels 0 and 2, 0x40 blackens
  // pixel 9; in the second row 0xC0 blackens pixels 8 and 9, which are indices 18 and 19.
  psd.pixels = {0xA0, 0x40, 0x00, 0xC0};
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 1);
  std::vector<Color> expected(20, 0xFFFFFF);
  for (int i : {0, 2, 9, 18, 19}) expected[i] = 0;
  EXPECT_EQ(PixelColors(image.get()), expected);
}

TEST(PhotoshopRead, PalettesFollowTheColourMode) {
  // The colour table holds 256 reds, then 256 greens, then 256 blues, not triples. Entry 200 is
  // therefore red 200, green 55, blue 100, or 0xC83764.
  Bytes table(768);
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(i);
    table[256 + i] = static_cast<uint8_t>(255 - i);
    table[512 + i] = static_cast<uint8_t>(i / 2);
  }
  // Mode 8 carries mode data that is no palette: it must be skipped, and the picture comes out
  // grey just as in mode 1.
  struct {
    uint32_t mode;
    Bytes modeData;
    Color color200;
  } cases[] = {{1, {}, 0xC8C8C8}, {8, {1, 2, 3, 4}, 0xC8C8C8}, {2, table, 0xC83764}};
  for (const auto& c : cases) {
    Psd psd;
    psd.channels = 1;
    psd.width = 1;
    psd.mode = c.mode;
    psd.modeData = c.modeData;
    psd.pixels = {200};
    ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0);
    ASSERT_TRUE(image) << c.mode;
    EXPECT_EQ(GetBitCode(image.get()), 8);
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), c.color200) << "mode " << c.mode;
  }
}

// Bitmap mode with byte planes: the two-colour palette fills a 256-entry one.
TEST(PhotoshopRead, BitmapModeWithEightBitPlanes) {
  Psd psd;
  psd.channels = 1;
  psd.mode = 0;
  psd.width = 3;
  psd.pixels = {0, 1, 2};
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelColors(image.get()), std::vector<Color>({0xFFFFFF, 0, 0}));
}

TEST(PhotoshopRead, CmykIsConvertedToRgb) {
  Psd psd;
  psd.channels = 4;
  psd.mode = 4;
  psd.width = 2;
  // Stored ink is inverted: 255 means none. Pixel 0: no ink; pixel 1: cyan ink, half black.
  psd.pixels = {255, 0, 255, 255, 255, 255, 255, 128};
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0);
  ASSERT_TRUE(image);
  // Each colour is scaled by the stored black. Pixel 1 has red 0 * 128 / 255 = 0, while green and
  // blue are 255 * 128 / 255 = 128, or 0x80.
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0xFFFFFF, 0x008080}));
}

TEST(PhotoshopRead, PackBitsPlanesAreOneStream) {
  Psd psd;
  psd.channels = 1;
  psd.mode = 1;
  psd.width = 3;
  psd.height = 2;
  psd.compression = 1;
  // Row counts, then: no-op, a run of three 7s, and a run of 5s that goes
  // past the plane's end.
  psd.pixels = {0, 3, 0, 2, 0x80, 0xFE, 0x07, 0xF0, 0x05};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  // 0xFE is -2 as a signed byte and repeats its value 3 times; 0xF0 is -16 and repeats 17 times,
  // of which the 3 pixels still open are used.
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({7, 7, 7, 5, 5, 5}));

  // A run crossing from one row into the next, then a literal.
  psd.pixels = {0, 3, 0, 2, 0xFD, 0x09, 0x01, 0x01, 0x02};
  image = DecodeBytes(PsdBytes(psd), kPsd, 0, &error);
  ASSERT_TRUE(image);
  // 0xFD gives four 9s, filling row 0 and one pixel of row 1. The length byte 0x01 then copies two
  // bytes, although the row counts split the data elsewhere.
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({9, 9, 9, 9, 1, 2}));

  // A run passing the end of the red plane is dropped, not carried into green.
  Psd rgb;
  rgb.compression = 1;
  rgb.width = 1;
  rgb.pixels = {0, 2, 0, 2, 0, 2, 0xFE, 0x07, 0x00, 0x22, 0x00, 0x33};
  image = DecodeBytes(PsdBytes(rgb), kPsd, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x072233u);
}

TEST(PhotoshopRead, HeaderOnlyHasNoPixels) {
  Psd psd;
  // No plane data is supplied, so this passes only if the size check against the data is left out
  // for header-only loads.
  psd.width = 40000;
  psd.height = 30000;
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, kLoadHeaderOnly, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBits(image.get()), nullptr);
  EXPECT_EQ(GetImageWidth(image.get()), 40000);
  EXPECT_EQ(GetBitCode(image.get()), 24);
}

TEST(PhotoshopRead, ProgressPerRowOfEveryPlane) {
  Psd psd;
  psd.height = 4;
  psd.width = 1;
  psd.pixels = Bytes(12, 1);
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(PsdBytes(psd), kPsd, log, &error);
  ASSERT_TRUE(image);
  // Three planes of four rows give 12 calls, not 4.
  EXPECT_EQ(log.calls, 12);

  ProgressLog stop{0, 5};
  image = DecodeWithProgress(PsdBytes(psd), kPsd, stop, &error);
  ASSERT_TRUE(image);
  // An aborted load still hands back the image along with the error.
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(stop.calls, 5);
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Whether an image comes back in spite of the error.
  bool image;
};

// Takes bytes off the end. The count must not exceed the size, or the unsigned subtraction wraps
// to a huge length.
Bytes Cut(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

std::vector<BrokenCase> BrokenCases() {
  Psd rgb;
  rgb.width = 2;
  rgb.height = 2;
  rgb.pixels = Bytes(12, 0x33);
  Psd bitPlanes = rgb;
  bitPlanes.channels = 4;
  bitPlanes.bits = 1;
  Psd noChannels = rgb;
  noChannels.channels = 0;
  Psd manyChannels = rgb;
  manyChannels.channels = 255;
  Psd huge = rgb;
  huge.width = 30000;
  huge.height = 30000;
  Psd overrun = rgb;
  overrun.channels = 1;
  overrun.mode = 1;
  overrun.compression = 1;
  // The length byte 0x01 announces two literal bytes, but just one follows.
  overrun.pixels = {0, 2, 0, 2, 0x01, 0x05};
  Bytes modePastEnd = PsdBytes(rgb);
  // Raises the top byte of the mode data length, so it claims about 2 GB.
  modePastEnd[26] = 0x7F;
  return {
      {"fourChannelsOfBits", PsdBytes(bitPlanes), kErrorColorNotSupported, false},
      {"zeroChannels", PsdBytes(noChannels), kErrorColorNotSupported, false},
      {"channels255", PsdBytes(manyChannels), kErrorColorNotSupported, false},
      {"hugeForItsData", PsdBytes(huge), kErrorInvalidData, false},
      {"headerCut", Cut(PsdBytes(rgb), PsdBytes(rgb).size() - 20), kErrorInvalidData, false},
      {"modeDataPastEnd", modePastEnd, kErrorInvalidData, false},
      {"rawPlanesCut", Cut(PsdBytes(rgb), 5), kErrorInvalidData, true},
      {"packBitsRunsOut", PsdBytes(overrun), kErrorInvalidData, true},
  };
}

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PhotoshopBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PhotoshopBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kPsd, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, PhotoshopBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(PhotoshopRead, SixteenBitChannelsGiveTheirHighBytes) {
  Psd grey;
  grey.channels = 1;
  grey.mode = 1;
  grey.bits = 16;
  grey.width = 2;
  grey.height = 1;
  // Samples are big-endian, so 0x1234 becomes 0x12: the low byte is cut off, not rounded.
  grey.pixels = {0x12, 0x34, 0xAB, 0xCD};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PsdBytes(grey), kPsd, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x12, 0xAB}));

  Psd rgb = grey;
  rgb.mode = 3;
  rgb.channels = 3;
  rgb.width = 1;
  rgb.pixels = {0x10, 0xFF, 0x20, 0xFF, 0x30, 0xFF};
  ImagePtr colour = DecodeBytes(PsdBytes(rgb), kPsd, 0, &error);
  ASSERT_TRUE(colour);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(colour.get()), 24);
  EXPECT_EQ(GetPixelColor(colour.get(), 0, 0), 0x102030u);
}

TEST(PhotoshopRead, TruncatedPlanesKeepWhatWasRead) {
  Psd psd;
  psd.channels = 1;
  psd.mode = 1;
  psd.width = 2;
  psd.height = 2;
  // One byte short of the 2 x 2 plane; the pixel without data must read as 0.
  psd.pixels = {10, 20, 30};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PsdBytes(psd), kPsd, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({10, 20, 30, 0}));
}

}  // namespace
}  // namespace vistrel::test
