/*
 * Checks the Utah RLE reader and writer against files spelled out byte by byte. LittleEndian and
 * Header build the fixed part of a file, each test appends background, colour map, comment and
 * operations, and the decoded pixels or the error code are compared with values worked out by
 * hand. The writing tests go the other way and compare the encoder's bytes, then decode its output
 * again. Rows are stored from the bottom up, while the helper functions list pixels from the top,
 * so expected lists start with the row that comes last in the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/utah_rle.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kUtah = "Utah RLE";

class LittleEndian {
 public:
  // Keeps the low eight bits of its argument, which lets U16 pass the whole value first and the
  // shifted one second: 0xCC52 becomes 0x52, 0xCC. Returning the object allows calls to be
  // chained.
  LittleEndian& U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  LittleEndian& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  LittleEndian& Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  Bytes bytes;
};

struct UtahHeader {
  uint32_t width = 2, height = 1, flags = 0x02, channels = 1, mapChannels = 0, mapLog2 = 0;
};

// Gives 15 bytes and stops before the background. The caller must add that next: one filler byte
// when flag 0x02 is set, which brings the total to an even 16, or one byte per channel otherwise.
LittleEndian Header(const UtahHeader& h) {
  LittleEndian b;
  b.U16(0xCC52).U16(0).U16(0).U16(h.width).U16(h.height).U8(h.flags).U8(h.channels).U8(8).U8(h.mapChannels)
      .U8(h.mapLog2);
  return b;
}

std::vector<Color> Colors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// Returns raw pixel values, so 8-bit images give palette indexes here, where Colors gives the
// colours behind them.
std::vector<uint32_t> Values(const Image* image) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) values.push_back(GetPixelValue(image, x, y));
  return values;
}

// ---- Reading -------------------------------------------------------------------------

TEST(UtahRleRead, OperationsFillChannelsBottomRowFirst) {
  UtahHeader h;
  h.width = 3;
  h.height = 2;
  h.channels = 3;
  // Bottom row: red by byte data, green by a run, blue partly skipped.
  // Then up one line: one red sample and the blue of the top row.
  Bytes ops = {2, 0, 5, 2, 1, 2, 3, 0, 2, 1, 6, 2, 0x77, 0, 2, 2, 3, 1, 5, 1, 8, 9,
               1, 1, 2, 0, 6, 0, 0x40, 0, 2, 2, 6, 2, 0x50, 0, 7, 0};
  // Calls Decode directly, not through the helper, because the test also looks at the infoFlags
  // left in the request.
  LoadRequest request{};
  Bytes file = Header(h).U8(0).Append(ops).bytes;
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  ImagePtr image(Decode(BuiltinRegistry(), &request, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_TRUE(request.infoFlags & kInfoBottomUp);
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  // In the bottom row red is 1, 2, 3, green is 0x77 throughout, and blue starts one pixel in with
  // 8, 9. Operands are counts less one, so {5, 2} takes three bytes plus one for padding.
  // Selecting a channel starts again at the left edge.
  EXPECT_EQ(Colors(image.get()),
            (std::vector<Color>{0x400050, 0x000050, 0x000050, 0x017700, 0x027708, 0x037709}));
}

TEST(UtahRleRead, LongFormsAndUnknownOpcodes) {
  UtahHeader h;
  h.width = 300;
  // Opcode 0 and 4 are skipped a byte at a time; a long run of 300 and a
  // long skip past the row, then a short run that lands outside and is dropped.
  Bytes ops = {0, 4, 0x46, 0xFF, 0x2B, 0x01, 0x11, 0x00, 0x43, 0, 0x00, 0x01, 6, 3, 0x22, 0, 7, 0};
  // Bit 0x40 marks the long form, with a filler byte and a 16-bit operand. 0x012B is 299, so the
  // run covers 300 pixels, the whole row; later pixels outside it are dropped without an error.
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Header(h).U8(0).Append(ops).bytes, kUtah, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(Values(image.get()), std::vector<uint32_t>(300, 0x11));
}

TEST(UtahRleRead, ColourMapMakesThePalette) {
  UtahHeader h;
  h.mapChannels = 3;
  h.mapLog2 = 1;
  LittleEndian file = Header(h).U8(0);
  // The map is stored channel by channel, two entries each for a length exponent of 1, and the
  // high byte of each value counts. Entry 1 is therefore 0xFF, 0x00, 0x80, taken from the second
  // value of each pair.
  for (uint32_t value : {0x1000u, 0xFF00u, 0x2000u, 0x0000u, 0x30FFu, 0x8000u}) file.U16(value);
  file.Append({6, 1, 1, 0, 7, 0});
  ImagePtr image = DecodeBytes(file.bytes, kUtah, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0xFF0080, 0xFF0080}));
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0xFF0080u);
  EXPECT_EQ(GetInfo(image.get())->colors[0].red, 0x10);
  EXPECT_EQ(GetInfo(image.get())->colors[7].red, 7);  // past the map: the grey ramp
}

TEST(UtahRleRead, SingleColourMapStandsForAllThree) {
  UtahHeader h;
  h.mapChannels = 1;
  h.mapLog2 = 1;
  Bytes file = Header(h).U8(0).U16(0x1100).U16(0x9900).Append({6, 1, 1, 0, 7, 0}).bytes;
  ImagePtr image = DecodeBytes(file, kUtah, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x999999u);
}

TEST(UtahRleRead, ClearFirstFillsTheBackgroundAndCommentIsSkipped) {
  UtahHeader h;
  h.channels = 3;
  h.flags = 0x01 | 0x08;
  // Three background bytes follow the header, then the comment length and "abc", padded to an even
  // size. One green sample changes the first pixel to 0x109930; the second keeps the background.
  Bytes file = Header(h).Append({0x10, 0x20, 0x30}).U16(3).Append({'a', 'b', 'c', 0}).Append({2, 1, 6, 0, 0x99, 0, 7, 0}).bytes;
  ImagePtr image = DecodeBytes(file, kUtah, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x109930, 0x102030}));
}

TEST(UtahRleRead, AlphaSamplesAreDropped) {
  UtahHeader h;
  h.flags = 0x02 | 0x04;
  // Channel 255 carries alpha. Its run of two must leave no trace, so the second pixel stays 0 and
  // is not 0x44.
  Bytes file = Header(h).U8(0).Append({2, 255, 6, 1, 0x44, 0, 2, 0, 6, 0, 0x55, 0, 7, 0}).bytes;
  ImagePtr image = DecodeBytes(file, kUtah, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Values(image.get()), (std::vector<uint32_t>{0x55, 0}));
}

struct FailureCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Tells whether a picture is expected together with the error. Damage within the operations
  // keeps what was decoded; a bad header or colour map gives none.
  bool image;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UtahRleFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UtahRleFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kUtah, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

UtahHeader Shape(uint32_t channels, uint32_t mapChannels, uint32_t mapLog2) {
  UtahHeader h;
  h.channels = channels;
  h.mapChannels = mapChannels;
  h.mapLog2 = mapLog2;
  return h;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, UtahRleFailure,
    ::testing::Values(
        FailureCase{"noEndOfImage", Header(UtahHeader{}).U8(0).Append({6, 1, 1, 0}).bytes, kErrorInvalidData, true},
        FailureCase{"byteDataPastTheEnd", Header(UtahHeader{}).U8(0).Append({5, 9, 1, 2}).bytes, kErrorInvalidData, true},
        FailureCase{"mapPastTheEnd", Header(Shape(1, 3, 8)).U8(0).Append({1, 2, 3}).bytes, kErrorInvalidData, false},
        FailureCase{"hugeMapLength", Header(Shape(1, 1, 200)).U8(0).bytes, kErrorInvalidData, false},
        FailureCase{"fourChannels", Header(Shape(4, 0, 0)).U8(0).bytes, kErrorColorNotSupported, false},
        FailureCase{"twoChannels", Header(Shape(2, 0, 0)).U8(0).bytes, kErrorColorNotSupported, false},
        FailureCase{"tinyFileHugePicture", [] {
          UtahHeader h;
          // About 4.3 billion pixels are claimed by a file of 22 bytes, and the reader has to
          // refuse this without returning a picture.
          h.width = h.height = 65535;
          return Header(h).U8(0).Append({0x41, 0, 0xFF, 0xFF, 7, 0}).bytes;
        }(), kErrorInvalidData, false},
        FailureCase{"headerCutShort", Bytes{0x52, 0xCC, 0, 0}, kErrorInvalidData, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- Writing -------------------------------------------------------------------------

TEST(UtahRleWrite, EightBitFileHasHeaderThenColourMap) {
  ImagePtr image = PatternImage(5, 2, 8);
  Bytes file = EncodeImage(image.get(), kUtah);
  ASSERT_GT(file.size(), 16u + 1536);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16),
            (Bytes{0x52, 0xCC, 0, 0, 0, 0, 5, 0, 2, 0, 0x02, 1, 8, 3, 8, 0}));
  const RgbQuad& entry = GetInfo(image.get())->colors[9];
  // The map lies in three planes of 512 bytes after the 16-byte header. Each 8-bit value is
  // written twice to make 16 bits, so 0x12 becomes 0x1212.
  EXPECT_EQ(file[16 + 2 * 9], entry.red);
  EXPECT_EQ(file[16 + 2 * 9 + 1], entry.red);
  EXPECT_EQ(file[16 + 512 + 2 * 9 + 1], entry.green);
  EXPECT_EQ(file[16 + 1024 + 2 * 9 + 1], entry.blue);
  EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{7, 0}));
}

TEST(UtahRleWrite, ScanlinesOfRunsAndPaddedByteData) {
  ImagePtr image(CreateImage(7, 2, 24, nullptr, kCreateZeroFill));
  const Color bottom[] = {0x010000, 0x020000, 0x030000, 0x090000, 0x090000, 0x090000, 0x090000};
  for (int32_t x = 0; x < 7; ++x) {
    SetPixelColor(image.get(), x, 1, bottom[x]);
    SetPixelColor(image.get(), x, 0, 0x000000);
  }
  Bytes file = EncodeImage(image.get(), kUtah);
  // Zero channels are still written, as runs of seven. Byte data with an odd count gets a padding
  // byte so that the next operation starts at an even position.
  const Bytes expected = {2, 0, 5, 2, 1, 2, 3, 0, 6, 3, 9, 0,  // red: byte data of 3 (padded), run of 4
                          2, 1, 6, 6, 0, 0,                    // green
                          2, 2, 6, 6, 0, 0,                    // blue
                          1, 1,                                // up one line
                          2, 0, 6, 6, 0, 0, 2, 1, 6, 6, 0, 0, 2, 2, 6, 6, 0, 0, 7, 0};
  ASSERT_EQ(file.size(), 16u + expected.size());
  EXPECT_EQ(Bytes(file.begin() + 16, file.end()), expected);
}

TEST(UtahRleWrite, LongStretchesUseTheLongForm) {
  ImagePtr image = PatternImage(65535, 1, 8);
  for (int32_t x = 0; x < 65535; ++x) SetPixelValue(image.get(), x, 0, x < 300 ? 1 + x % 2 : 4);
  Bytes file = EncodeImage(image.get(), kUtah);
  // The first 300 pixels alternate and become byte data; the other 65235 become one run. Its
  // operand 65234 is 0xFED2, stored as D2, D2, FE.
  ASSERT_EQ(file.size(), 16u + 1536 + 2 + 4 + 300 + 6 + 2);
  // Operands are count - 1, their low byte repeated in the filler position.
  EXPECT_EQ(Bytes(file.begin() + 16 + 1536, file.begin() + 16 + 1536 + 8), (Bytes{2, 0, 0x45, 0x2B, 0x2B, 0x01, 1, 2}));
  EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{0x46, 0xD2, 0xD2, 0xFE, 4, 0, 7, 0}));
}

class UtahRleRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(UtahRleRoundTrip, ReadsBackWhatItWrote) {
  // Odd widths need padding, and 301 is more than a one-byte operand can express, so the long form
  // is used as well.
  for (int32_t width : {1, 2, 301}) {
    ImagePtr source = PatternImage(width, 5, GetParam());
    // Groups of four equal values give this row runs, next to the pattern in the other rows.
    for (int32_t x = 0; x < width; ++x) SetPixelValue(source.get(), x, 3, x / 4);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kUtah, nullptr, &error);
    ASSERT_EQ(error, kErrorNone);
    // No format name is passed, so the file has to be recognised by its content.
    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get())) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, UtahRleRoundTrip, ::testing::Values(8, 24));

TEST(UtahRleWrite, RefusesOtherDepthsAndSizes) {
  const struct {
    ImagePtr image;
    int32_t error;
  } cases[] = {{PatternImage(2, 2, 4), kErrorColorNotSupported},
               {PatternImage(2, 2, 32), kErrorColorNotSupported},
               {PatternImage(1, 65536, 8), kErrorSizeNotSupported}};
  for (const auto& c : cases) {
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(c.image.get(), kUtah, nullptr, &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vistrel::test
