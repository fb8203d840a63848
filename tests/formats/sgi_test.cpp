/*
 * Tests reading and writing of Silicon Graphics Image files, both verbatim and run-length coded.
 * BigEndian collects the bytes, Header makes the fixed 512-byte start, and RunLengthFile or
 * WithTable adds start and length tables with their codes. Several read tests compare the result
 * through Colors, which lists the top row first although the file stores the bottom row first.
 * SgiFailure feeds damaged files to the reader, and SgiRoundTrip sends 8-bit and 24-bit images
 * through the writer and back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/sgi.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kSgi = "Silicon Graphics Image";

// Byte buffer whose methods return the object so that calls can be chained. Numbers are cut to
// their width: U16 passes v >> 8 and v to U8, which keeps the low byte of each.
class BigEndian {
 public:
  BigEndian& U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  BigEndian& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  BigEndian& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  BigEndian& Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  // size is the total length, not a number of bytes to add; a smaller value would cut the buffer.
  BigEndian& PadTo(size_t size) {
    bytes.resize(size, 0);
    return *this;
  }
  Bytes bytes;
};

Bytes Header(uint32_t storage, uint32_t bytesPerChannel, uint32_t dimension, uint32_t width, uint32_t height,
             uint32_t channels) {
  // 474 is the signature 0x01DA. The highest sample value is given as 255 even for files with 2
  // bytes per channel. The bytes are copied out before the temporary builder is destroyed.
  return BigEndian().U16(474).U8(storage).U8(bytesPerChannel).U16(dimension).U16(width).U16(height).U16(channels)
      .U32(0).U32(255).PadTo(512).bytes;
}

// A run-length file from scanline codes in table order (channel by channel,
// bottom scanline first).
Bytes RunLengthFile(uint32_t width, uint32_t height, uint32_t channels, const std::vector<Bytes>& lines,
                    uint32_t bytesPerChannel = 1) {
  BigEndian file;
  file.Append(Header(1, bytesPerChannel, channels == 1 ? 2 : 3, width, height, channels));
  // Codes start after both tables, which take 8 bytes per scanline, so three lines begin at 512 +
  // 24 = 536. All starts are written before all lengths. lines should hold height × channels
  // entries, which is not checked.
  uint32_t offset = 512 + 8 * static_cast<uint32_t>(lines.size());
  for (const Bytes& line : lines) {
    file.U32(offset);
    offset += static_cast<uint32_t>(line.size());
  }
  for (const Bytes& line : lines) file.U32(static_cast<uint32_t>(line.size()));
  for (const Bytes& line : lines) file.Append(line);
  return file.bytes;
}

std::vector<Color> Colors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// The ramp palette makes each pixel value its own grey level. The writer needs this: it refuses
// the plain 8-bit pattern image with kErrorGrayscaleOnly.
ImagePtr GreyImage(int32_t width, int32_t height) {
  ImagePtr image = PatternImage(width, height, 8);
  PaletteEntry ramp[256];
  for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SetPalette(image.get(), ramp);
  return image;
}

// ---- Reading -------------------------------------------------------------------------

TEST(SgiRead, GreyFileReadsBottomRowFirstWithGreyRamp) {
  LoadRequest request{};
  Bytes file = BigEndian().Append(Header(0, 1, 2, 2, 2, 1)).U8(10).U8(20).U8(30).U8(40).bytes;
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  // No format or file name is set, so the format has to be found from the content alone.
  ImagePtr image(Decode(BuiltinRegistry(), &request, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_TRUE(request.infoFlags & kInfoBottomUp);
  EXPECT_EQ(GetCompression(image.get()), kCompressionNone);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x1E1E1E, 0x282828, 0x0A0A0A, 0x141414}));
  EXPECT_EQ(GetInfo(image.get())->colors[200].green, 200);
}

TEST(SgiRead, PlanesGoToTheirChannels) {
  // Red, green, blue and alpha planes of one pixel.
  Bytes file = BigEndian().Append(Header(0, 1, 3, 1, 1, 4)).U8(0x11).U8(0x22).U8(0x33).U8(0x44).bytes;
  ImagePtr image = DecodeBytes(file, kSgi, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x44112233u);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
}

TEST(SgiRead, GreyWithAlphaIsThirtyTwoBit) {
  Bytes file = BigEndian().Append(Header(0, 1, 3, 1, 1, 2)).U8(0x55).U8(0x80).bytes;
  ImagePtr image = DecodeBytes(file, kSgi, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x80555555u);
}

TEST(SgiRead, RunLengthScanlinesStopAtTheRowOrTheEndByte) {
  // Red: a run of 9 that passes the row's 4 samples. Green: literals then
  // the end byte, leaving the last sample alone. Blue: run, literal, run.
  Bytes file = RunLengthFile(4, 1, 3, {{0x09, 0x11, 0x00}, {0x83, 1, 2, 3, 0x00}, {0x02, 7, 0x81, 8, 0x01, 9, 0x00}});
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, kSgi, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  // In a code byte the low seven bits are the count, the top bit marks literals, and zero ends the
  // scanline. Green's 0x83 gives 1, 2, 3 and its last sample stays 0, hence 0x110009. Blue becomes
  // 7, 7, 8, 9.
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x110107, 0x110207, 0x110308, 0x110009}));
}

TEST(SgiRead, SixteenBitSamplesAreScaled) {
  // Samples are reduced to 8 bits, 0x8000 to 0x80. In the run-length form the counts and the end
  // mark are 16-bit words as well.
  Bytes verbatim = BigEndian().Append(Header(0, 2, 2, 2, 1, 1)).U16(0xFFFF).U16(0x8000).bytes;
  ImagePtr image = DecodeBytes(verbatim, kSgi, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0xFFFFFF, 0x808080}));
  // Run-length words: a run of two, then the end word.
  Bytes runs = RunLengthFile(2, 1, 1, {BigEndian().U16(2).U16(0x4000).U16(0).bytes}, 2);
  image = DecodeBytes(runs, kSgi, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x404040, 0x404040}));
}

struct FailureCase {
  const char* name;
  Bytes file;
  int32_t error;
  bool image;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SgiFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SgiFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kSgi, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// One grey scanline of 4 samples with a single start and length, so code begins at 512 + 8 = 520.
// Start and length are stored as given and need not match code.
Bytes WithTable(uint32_t start, uint32_t length, const Bytes& code) {
  return BigEndian().Append(Header(1, 1, 2, 4, 1, 1)).U32(start).U32(length).Append(code).bytes;
}

// Damage inside the scanlines still returns an image; what the header or the sizes rule out does
// not. 0x84 asks for four literals where one is left. 100 rows of 3 channels need 2400 bytes of
// tables, but only 4 follow. The absurd size would need about 12.9 billion bytes.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SgiFailure,
    ::testing::Values(
        FailureCase{"startPastTheEnd", WithTable(99999, 2, {0x04, 1, 0}), kErrorInvalidData, true},
        FailureCase{"codeRunsOut", WithTable(520, 2, {0x84, 1}), kErrorInvalidData, true},
        FailureCase{"tablesMissing", BigEndian().Append(Header(1, 1, 3, 100, 100, 3)).U32(0).bytes, kErrorInvalidData,
                    false},
        FailureCase{"absurdVerbatimSize", BigEndian().Append(Header(0, 1, 3, 65535, 65535, 3)).U32(0).bytes,
                    kErrorInvalidData, false},
        FailureCase{"truncatedVerbatim", BigEndian().Append(Header(0, 1, 2, 4, 2, 1)).U8(1).U8(2).bytes,
                    kErrorInvalidData, true},
        FailureCase{"zeroBytesPerChannel", BigEndian().Append(Header(0, 0, 2, 1, 1, 1)).U8(1).bytes,
                    kErrorInvalidData, false},
        FailureCase{"fiveChannels", BigEndian().Append(Header(0, 1, 3, 1, 1, 5)).PadTo(517).bytes,
                    kErrorColorNotSupported, false},
        FailureCase{"zeroWidth", BigEndian().Append(Header(0, 1, 2, 0, 1, 1)).bytes, kErrorSizeNotSupported, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- Writing -------------------------------------------------------------------------

uint32_t U32At(const Bytes& file, size_t offset) {
  // The conversion comes before the shift because a byte is promoted to int, and shifting a value
  // of 0x80 or more by 24 would reach the sign bit.
  return uint32_t{file[offset]} << 24 | uint32_t{file[offset + 1]} << 16 | uint32_t{file[offset + 2]} << 8 |
         file[offset + 3];
}

TEST(SgiWrite, LongRunIsSplitAt127) {
  ImagePtr image = GreyImage(200, 1);
  for (int32_t x = 0; x < 200; ++x) SetPixelValue(image.get(), x, 0, 0x5A);
  Bytes file = EncodeImage(image.get(), kSgi);
  ASSERT_EQ(file.size(), 512u + 8 + 5);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
            (Bytes{0x01, 0xDA, 1, 1, 0, 2, 0, 200, 0, 1, 0, 1}));
  EXPECT_EQ(U32At(file, 16), 255u);
  EXPECT_EQ(U32At(file, 512), 520u);
  EXPECT_EQ(U32At(file, 516), 5u);
  // 200 is 127 + 73, each run takes two bytes, and one end byte closes the scanline, which gives
  // the length 5 in the table.
  EXPECT_EQ(Bytes(file.begin() + 520, file.end()), (Bytes{127, 0x5A, 73, 0x5A, 0}));
}

TEST(SgiWrite, TablesPointAtEachChannelsScanlines) {
  ImagePtr image(CreateImage(3, 2, 24, nullptr, kCreateZeroFill));
  for (int32_t x = 0; x < 3; ++x) {
    SetPixelColor(image.get(), x, 0, 0x102030);  // top row
    // Adding x changes blue alone, so the bottom row's blue is coded as literals while its red and
    // green stay runs.
    SetPixelColor(image.get(), x, 1, static_cast<Color>(0x405060 + x));
  }
  Bytes file = EncodeImage(image.get(), kSgi);
  // Six scanlines give 24 bytes of starts and then 24 of lengths. The entry number is channel ×
  // height + row counted from the bottom, so blue of the top row is 2 × 2 + 1 = 5, with its start
  // at 512 + 20 and its length at 512 + 44.
  ASSERT_GE(file.size(), 512u + 48);
  // Entry 0: red of the bottom row; entry 5: blue of the top row.
  EXPECT_EQ(Bytes(file.begin() + U32At(file, 512), file.begin() + U32At(file, 512) + U32At(file, 512 + 24)),
            (Bytes{3, 0x40, 0}));
  EXPECT_EQ(Bytes(file.begin() + U32At(file, 512 + 20), file.begin() + U32At(file, 512 + 20) + U32At(file, 512 + 44)),
            (Bytes{3, 0x30, 0}));
  const uint32_t blueBottom = U32At(file, 512 + 16);
  EXPECT_EQ(Bytes(file.begin() + blueBottom, file.begin() + blueBottom + 5), (Bytes{0x83, 0x60, 0x61, 0x62, 0}));
}

TEST(SgiWrite, VerbatimPlanesBottomRowFirst) {
  ImagePtr image(CreateImage(2, 2, 24, nullptr, kCreateZeroFill));
  SetPixelColor(image.get(), 0, 0, 0x010203);
  SetPixelColor(image.get(), 1, 0, 0x040506);
  SetPixelColor(image.get(), 0, 1, 0x070809);
  SetPixelColor(image.get(), 1, 1, 0x0A0B0C);
  // Option 0 selects verbatim storage, which the storage byte file[2] confirms.
  const std::vector<intptr_t> options = {0};
  Bytes file = EncodeImage(image.get(), kSgi, &options);
  ASSERT_EQ(file.size(), 512u + 12);
  EXPECT_EQ(file[2], 0);
  EXPECT_EQ(Bytes(file.begin() + 512, file.end()), (Bytes{7, 10, 1, 4, 8, 11, 2, 5, 9, 12, 3, 6}));
}

class SgiRoundTrip : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(SgiRoundTrip, ReadsBackWhatItWrote) {
  const auto [bitCode, rle] = GetParam();
  for (int32_t width : {1, 130, 301}) {
    ImagePtr source = bitCode == 8 ? GreyImage(width, 4) : PatternImage(width, 4, 24);
    // x / 3 stays below 256 and gives runs of three. In a 24-bit image the two higher bytes are 0
    // across the whole row, a run that has to be split at widths 130 and 301.
    for (int32_t x = 0; x < width; ++x) SetPixelValue(source.get(), x, 2, x / 3);
    const std::vector<intptr_t> options = {rle};
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kSgi, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get())) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndCoding, SgiRoundTrip,
                         ::testing::Combine(::testing::Values(8, 24), ::testing::Values(0, 1)));

TEST(SgiWrite, RefusesWhatItCannotWrite) {
  const struct {
    ImagePtr image;
    int32_t error;
  } cases[] = {{PatternImage(2, 2, 8), kErrorGrayscaleOnly},
               {PatternImage(2, 2, 32), kErrorColorNotSupported},
               {PatternImage(2, 2, 4), kErrorColorNotSupported},
               {PatternImage(65536, 1, 24), kErrorSizeNotSupported}};
  // The width 65536 is one more than the 16-bit header field can hold.
  for (const auto& c : cases) {
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(c.image.get(), kSgi, nullptr, &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vistrel::test
