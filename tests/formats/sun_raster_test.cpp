/*
 * Builds small Sun raster files in memory, decodes them and compares pixels, colours and error
 * codes, then encodes images and compares the output byte for byte. Reading tests fill in a
 * SunFile, whose Build() gives the bytes for DecodeBytes or IdentifyFormat. Writing tests start
 * from PatternImage or CreateImage, call EncodeImage and pick the header apart with Field. The
 * round trip joins both directions, so an error made the same way in reader and writer shows up
 * only in the tests with literal bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/sun_raster.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kSun = "Sun Raster Image";

// The defaults describe a 1 × 1 image of 8 bits without a colour map, so a test sets just the
// fields it is about. Nothing checks that the fields agree with each other, which lets the failure
// cases describe impossible files.
struct SunFile {
  uint32_t width = 1, height = 1, depth = 8, length = 0, type = 1, mapType = 0;
  Bytes map;
  Bytes pixels;
  uint32_t magic = 0x59A66A95;
  // Added to the map length in the header but not to the bytes written, so a header can promise
  // more map than follows.
  uint32_t mapLengthBeyondMap = 0;

  Bytes Build() const {
    Bytes bytes;
    // The header is eight 32-bit words, most significant byte first. The map length follows from
    // map.size(), while length is written as given and stays 0 unless a test sets it.
    for (uint32_t field : {magic, width, height, depth, length, type, mapType, static_cast<uint32_t>(map.size()) + mapLengthBeyondMap})
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(field >> shift));
    bytes.insert(bytes.end(), map.begin(), map.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
  }
};

// Returns the big-endian header word at index, counted in words: 4 is the data length, 5 the type,
// 6 the map type and 7 the map length. The file must hold at least 4 * index + 4 bytes, as there
// is no bounds check.
uint32_t Field(const Bytes& file, size_t index) {
  const uint8_t* p = file.data() + 4 * index;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::vector<uint32_t> Values(const Image* image) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) values.push_back(GetPixelValue(image, x, y));
  return values;
}

// ---- Reading -------------------------------------------------------------------------

TEST(SunRasterRead, LengthOfUnpaddedRowsSelectsThem) {
  SunFile file;
  file.width = 3;
  file.height = 2;
  file.type = 0;
  // 6 is 3 × 2, the size without padding; rows padded to an even length would need 8. With length
  // 0 below, the same bytes are read as padded rows, so 4 and 8 are skipped as pad bytes.
  file.length = 6;
  file.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  ImagePtr unpadded = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(unpadded);
  EXPECT_EQ(Values(unpadded.get()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  file.length = 0;
  ImagePtr padded = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(padded);
  EXPECT_EQ(Values(padded.get()), (std::vector<uint32_t>{1, 2, 3, 5, 6, 7}));
}

TEST(SunRasterRead, RunLengthCodeEscapesAndRunsAcrossRows) {
  SunFile file;
  file.width = 6;
  file.height = 2;
  file.type = 2;
  // 0x80 0 is a literal 0x80; 0x80 2 0x41 three 0x41; the run of five 7s
  // fills the first row's end and the second row's start.
  file.pixels = {0x80, 0x00, 0x80, 0x02, 0x41, 0x80, 0x04, 0x07, 0x09, 0x80, 0x00, 0x00};
  ImagePtr image = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(image);
  // The count byte is one less than the run, so the data yields 1 + 3 + 5 + 1 + 1 + 1 = 12 pixels,
  // exactly 6 × 2.
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  EXPECT_EQ(Values(image.get()), (std::vector<uint32_t>{0x80, 0x41, 0x41, 0x41, 7, 7, 7, 7, 7, 9, 0x80, 0}));
}

TEST(SunRasterRead, ShortColourMapHoldsThePlanesItUses) {
  SunFile file;
  file.width = 3;
  file.mapType = 1;
  file.map = {10, 20, 30, 11, 21, 31, 12, 22, 32};  // reds, greens, blues of three entries
  // The fourth byte pads the row of three to an even length. Pixel 0 takes the first byte of each
  // plane, (10, 11, 12), which is 0x0A0B0C.
  file.pixels = {0, 1, 2, 0};
  ImagePtr image = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x0A0B0Cu);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0x141516u);
  EXPECT_EQ(GetPixelColor(image.get(), 2, 0), 0x1E1F20u);
}

TEST(SunRasterRead, DepthsWithoutMapShowWhiteBlackAndGrey) {
  SunFile bits;
  bits.width = 2;
  bits.depth = 1;
  // 0x40 is 01 in its two leftmost bits: a clear bit shows white and a set bit black. The second
  // byte is row padding.
  bits.pixels = {0x40, 0};
  ImagePtr bitmap = DecodeBytes(bits.Build(), kSun, 0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(GetPixelColor(bitmap.get(), 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(bitmap.get(), 1, 0), 0u);
  SunFile grey;
  grey.pixels = {0x7F, 0};
  ImagePtr greymap = DecodeBytes(grey.Build(), kSun, 0);
  ASSERT_TRUE(greymap);
  EXPECT_EQ(GetPixelColor(greymap.get(), 0, 0), 0x7F7F7Fu);
}

TEST(SunRasterRead, ThirtyTwoBitPixelsArePadBlueGreenRedAndOpaque) {
  SunFile file;
  file.depth = 32;
  file.pixels = {0x00, 0x01, 0x02, 0x03};
  ImagePtr image = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x030201u);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone) << "a zero pad byte must not hide the pixel";
}

TEST(SunRasterRead, TypeThreeHoldsRedGreenBlue) {
  SunFile file;
  // Type 3 reverses the colour order of the other types. At 32 bits the leading byte ends up in
  // the top byte of the pixel value, hence the check with GetPixelValue instead of GetPixelColor.
  file.type = 3;
  file.depth = 24;
  file.pixels = {0x01, 0x02, 0x03, 0};
  ImagePtr rgb = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(GetPixelColor(rgb.get(), 0, 0), 0x010203u);
  file.depth = 32;
  file.pixels = {0x80, 0x01, 0x02, 0x03};
  ImagePtr argb = DecodeBytes(file.Build(), kSun, 0);
  ASSERT_TRUE(argb);
  EXPECT_EQ(GetPixelValue(argb.get(), 0, 0), 0x80010203u);
}

struct FailureCase {
  const char* name;
  SunFile file;
  int32_t error;
  // True where the decoder still hands back a partly filled image along with the error.
  bool image;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. It makes failures print the case name instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SunRasterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SunRasterFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file.Build(), kSun, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// Starts from a valid 4 × 2 file whose rows need no padding, so the one change is the sole cause
// of the error. The parameter is a plain function pointer, so the lambdas passed in cannot
// capture.
SunFile With(void (*change)(SunFile&)) {
  SunFile file;
  file.width = 4;
  file.height = 2;
  file.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  change(file);
  return file;
}

// badMagic is the right magic with its bytes reversed. 40000 × 40000 fits in int32_t, so the size
// itself is accepted and the error comes from eight bytes of data claiming 1.6 billion pixels.
// colourMapPastTheEnd announces 603 map bytes where 11 bytes follow the header. An image is
// expected only in the last two cases: truncatedRows has one full row and one byte of the next,
// and runPastTheData ends before the value of its run.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SunRasterFailure,
    ::testing::Values(
        FailureCase{"badMagic", With([](SunFile& f) { f.magic = 0x956AA659; }), kErrorInvalidData, false},
        FailureCase{"depth4", With([](SunFile& f) { f.depth = 4; }), kErrorColorNotSupported, false},
        FailureCase{"depth16", With([](SunFile& f) { f.depth = 16; }), kErrorColorNotSupported, false},
        FailureCase{"zeroHeight", With([](SunFile& f) { f.height = 0; }), kErrorSizeNotSupported, false},
        FailureCase{"widthBeyondInt32", With([](SunFile& f) { f.width = 0x80000000u; }), kErrorSizeNotSupported, false},
        FailureCase{"absurdSize", With([](SunFile& f) { f.width = f.height = 40000; }), kErrorInvalidData, false},
        FailureCase{"absurdRunLengthSize", With([](SunFile& f) { f.width = f.height = 40000, f.type = 2; }),
                    kErrorInvalidData, false},
        FailureCase{"colourMapPastTheEnd",
                    With([](SunFile& f) { f.mapType = 1, f.map = {1, 2, 3}, f.mapLengthBeyondMap = 600; }),
                    kErrorInvalidData, false},
        FailureCase{"truncatedRows", With([](SunFile& f) { f.pixels.resize(5); }), kErrorInvalidData, true},
        FailureCase{"runPastTheData", With([](SunFile& f) { f.type = 2, f.pixels = {0x80, 0x05}; }), kErrorInvalidData,
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(SunRasterRead, ProbeChecksMagicAndTypes) {
  const struct {
    uint32_t type, mapType;
    bool accepted;
  } cases[] = {{0, 0, true}, {2, 1, true}, {3, 0, true}, {0xFFFF, 2, true}, {4, 0, false}, {1, 3, false}};
  for (const auto& c : cases) {
    SunFile file;
    file.type = c.type;
    file.mapType = c.mapType;
    file.pixels = {0, 0};
    Bytes bytes = file.Build();
    LoadRequest request{};
    request.data = bytes.data();
    request.size = static_cast<uint32_t>(bytes.size());
    const FormatEntry* found = IdentifyFormat(BuiltinRegistry(), &request, 0);
    // IdentifyFormat may find nothing or settle on another format; both count as not accepted.
    EXPECT_EQ(found && std::string(found->descriptor.name) == kSun, c.accepted) << c.type << " " << c.mapType;
  }
}

// ---- Writing -------------------------------------------------------------------------

TEST(SunRasterWrite, LongRunsSplitAt256) {
  ImagePtr image = PatternImage(300, 1, 8);
  for (int32_t x = 0; x < 300; ++x) SetPixelValue(image.get(), x, 0, 0x42);
  Bytes file = EncodeImage(image.get(), kSun);
  ASSERT_EQ(file.size(), 32u + 768 + 6);
  // 300 pixels are 256 + 44, and the counts are stored less one: 0xFF and 0x2B. Calling
  // EncodeImage without options selects run-length coding, as type 2 below confirms.
  EXPECT_EQ(Bytes(file.end() - 6, file.end()), (Bytes{0x80, 0xFF, 0x42, 0x80, 0x2B, 0x42}));
  EXPECT_EQ(Field(file, 4), 6u);
  EXPECT_EQ(Field(file, 5), 2u);
}

TEST(SunRasterWrite, EscapesTheRunMarkerAndPadsRowsToEvenLength) {
  ImagePtr image = PatternImage(5, 1, 8);
  const uint32_t row[] = {0x80, 1, 0x80, 0x80, 2};
  for (int32_t x = 0; x < 5; ++x) SetPixelValue(image.get(), x, 0, row[x]);
  Bytes file = EncodeImage(image.get(), kSun);
  // A lone 0x80 becomes 0x80 0x00, and the pair becomes a run with count byte 1. The row of five
  // gets a pad byte, which goes through the coder as well.
  EXPECT_EQ(Bytes(file.begin() + 32 + 768, file.end()), (Bytes{0x80, 0x00, 1, 0x80, 0x01, 0x80, 2, 0}));
  const std::vector<intptr_t> plain = {0};
  Bytes uncompressed = EncodeImage(image.get(), kSun, &plain);
  EXPECT_EQ(Bytes(uncompressed.begin() + 32 + 768, uncompressed.end()), (Bytes{0x80, 1, 0x80, 0x80, 2, 0}));
  EXPECT_EQ(Field(uncompressed, 5), 1u);
}

TEST(SunRasterWrite, HeaderAndColourPlanes) {
  ImagePtr image = PatternImage(3, 2, 8);
  Bytes file = EncodeImage(image.get(), kSun);
  ASSERT_GE(file.size(), 32u + 768);
  const std::vector<uint32_t> header = {Field(file, 0), Field(file, 1), Field(file, 2), Field(file, 3),
                                        Field(file, 6), Field(file, 7)};
  EXPECT_EQ(header, (std::vector<uint32_t>{0x59A66A95, 3, 2, 8, 1, 768}));
  EXPECT_EQ(Field(file, 4), file.size() - 32 - 768);
  // Entry 5 is spread over three planes of 256 bytes each, reds first, straight after the 32-byte
  // header.
  const RgbQuad& entry = GetInfo(image.get())->colors[5];
  EXPECT_EQ(file[32 + 5], entry.red);
  EXPECT_EQ(file[32 + 256 + 5], entry.green);
  EXPECT_EQ(file[32 + 512 + 5], entry.blue);
}

TEST(SunRasterWrite, ThirtyTwoBitAlphaIsOpaqueUnlessTheImageHasAlpha) {
  ImagePtr image(CreateImage(1, 1, 32, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 0, 0, 0x10203040);
  const std::vector<intptr_t> plain = {0};
  Bytes opaque = EncodeImage(image.get(), kSun, &plain);
  // Bytes are stored as alpha, blue, green, red. The 0x10 in the pixel is replaced by 0xFF until
  // the image is marked as having alpha.
  EXPECT_EQ(Bytes(opaque.end() - 4, opaque.end()), (Bytes{0xFF, 0x40, 0x30, 0x20}));
  SetTransparency(image.get(), kTransparencyAlpha);
  Bytes withAlpha = EncodeImage(image.get(), kSun, &plain);
  EXPECT_EQ(Bytes(withAlpha.end() - 4, withAlpha.end()), (Bytes{0x10, 0x40, 0x30, 0x20}));
}

class SunRasterRoundTrip : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(SunRasterRoundTrip, ReadsBackWhatItWrote) {
  const auto [bitCode, rle] = GetParam();
  // Widths 1 and 7 give odd rows at 8 and 24 bits, which need a pad byte; 300 is longer than one
  // run can cover.
  for (int32_t width : {1, 7, 300}) {
    ImagePtr source = PatternImage(width, 5, bitCode);
    // Puts the run marker value into the second row, as a run of 150 at width 300. At width 1 the
    // loop does nothing.
    for (int32_t x = 0; x < width / 2; ++x) SetPixelValue(source.get(), x, 1, 0x80);
    if (bitCode == 32) SetTransparency(source.get(), kTransparencyAlpha);
    const std::vector<intptr_t> options = {rle};
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kSun, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get())) << width;
    if (bitCode == 32) {
      EXPECT_EQ(Values(back.get()), Values(source.get()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndCoding, SunRasterRoundTrip,
                         ::testing::Combine(::testing::Values(8, 24, 32), ::testing::Values(0, 1)));

TEST(SunRasterWrite, RefusesOtherDepths) {
  for (int32_t bitCode : {1, 4, 16}) {
    ImagePtr image = PatternImage(2, 2, bitCode);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(image.get(), kSun, nullptr, &error).empty());
    EXPECT_EQ(error, kErrorColorNotSupported);
  }
}

}  // namespace
}  // namespace vistrel::test
