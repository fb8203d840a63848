/*
 * Feeds hand-built PCX and DCX files to the decoder and checks pixels, colours, metadata and
 * errors, then encodes generated images and inspects the bytes. PcxBytes turns a small header
 * description into a file, and DcxBytes puts such files as pages behind an offset table, so the
 * multi-page tests reuse the single-page fixtures. Tables of cases drive parameterized tests for
 * pixel layouts, damaged files, round trips and run encoding. Decoding with no format name also
 * exercises detection; naming the format reaches the reader even with a header that detection
 * refuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "formats/pcx.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kPcx = "Zsoft Paintbrush";
constexpr const char* kDcx = "Zsoft Multi-Page Paintbrush";

// Describes a file for PcxBytes. Layout fills it by position, so a field added or moved here has
// to be matched there. The values are written unchecked, which is how contradictory headers are
// made.
struct Pcx {
  uint8_t encoding = 0;
  uint8_t bitsPerPlane = 8;
  uint8_t planes = 1;
  uint16_t width = 2;
  uint16_t height = 1;
  uint16_t bytesPerLine = 2;
  uint16_t dpiX = 0;
  uint16_t dpiY = 0;
  Bytes data;
  bool trailingPalette = false;
};

// Gives each index unrelated channel values, such as 0x5A, 255, 0 for entry 0, so that an index
// taken for a colour or a swapped channel shows up.
PaletteEntry FixtureEntry(uint32_t i) {
  return {static_cast<uint8_t>(i ^ 0x5A), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 0};
}

// Packs the entry as 0xRRGGBB to match GetPixelColor; entry 0 is 0x5AFF00.
Color FixtureColor(uint32_t i) {
  const PaletteEntry e = FixtureEntry(i);
  return static_cast<Color>(e.red) << 16 | static_cast<Color>(e.green) << 8 | e.blue;
}

// Returns the builder it was given, so the palette can stand in the middle of a chain.
ByteBuilder& FixturePalette(ByteBuilder& b, uint32_t entries) {
  for (uint32_t i = 0; i < entries; ++i) {
    const PaletteEntry e = FixtureEntry(i);
    b.U8(e.red).U8(e.green).U8(e.blue);
  }
  return b;
}

Bytes PcxBytes(const Pcx& pcx) {
  ByteBuilder b;
  b.U8(10).U8(5).U8(pcx.encoding).U8(pcx.bitsPerPlane);
  // The window starts at 3, 7 rather than 0, 0, so a reader has to subtract the origin: width 2
  // gives xmax 4, and 4 - 3 + 1 is 2 again. The largest size used, 0xFFF0, still fits sixteen bits
  // after this shift.
  b.U16LE(3).U16LE(7).U16LE(3 + pcx.width - 1).U16LE(7 + pcx.height - 1).U16LE(pcx.dpiX).U16LE(pcx.dpiY);
  // The 16 header colours take bytes 16 to 63, the plane count is byte 65, bytes per line start at
  // 66, and pixel data starts at 128.
  FixturePalette(b, 16).U8(0).U8(pcx.planes).U16LE(pcx.bytesPerLine).U16LE(1).PadTo(128).Append(pcx.data);
  // The 256-colour palette is announced by a 12 and takes the last 768 bytes of the file.
  if (pcx.trailingPalette) FixturePalette(b.U8(12), 256);
  return b.bytes;
}

// ---- Reading ------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  Pcx pcx;
  // Expected bit code of the decoded image, which can differ from the stored depth: two- and
  // three-bit pictures load as 4.
  int32_t code;
  std::vector<uint32_t> values;  // pixel values, top row first
};

Pcx Layout(uint8_t encoding, uint8_t bits, uint8_t planes, uint16_t width, uint16_t height, uint16_t bytesPerLine,
           Bytes data, bool trailingPalette = false) {
  return {encoding, bits, planes, width, height, bytesPerLine, 0, 0, std::move(data), trailingPalette};
}

// Expected values are worked out from the bytes. In 24BitRunsCrossPlanes two runs of three give 5
// 5 5 6 6 6, so red is 5 5, green 5 6 and blue 6 6. In 4BitFourPlanes the first pixel has the top
// bit of 0xAA, 0xCC and 0xF0 set but not that of 0x01, which makes 7. In 4BitTwoPlanesOfTwoBits
// the second plane weighs four times as much: 0 + 3 * 4 is 12. Padding at the end of a line is
// dropped, and lines that are too short are filled with 0.
std::vector<LayoutCase> LayoutCases() {
  return {
      // Red, green and blue planes become blue-green-red pixels.
      {"24BitPlanes", Layout(0, 8, 3, 2, 1, 2, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}), 24, {0x102030, 0x112131}},
      {"24BitRunsCrossPlanes", Layout(1, 8, 3, 2, 1, 2, {0xC3, 5, 0xC3, 6}), 24, {0x050506, 0x050606}},
      {"32BitPlanesWithAlpha", Layout(0, 8, 4, 1, 1, 2, {1, 0, 2, 0, 3, 0, 4, 0}), 32, {0x04010203}},
      {"8Bit", Layout(1, 8, 1, 3, 2, 4, {0xC1, 200, 7, 0xC2, 9, 0xC4, 1}, true), 8, {200, 7, 9, 1, 1, 1}},
      {"8BitRunsCrossRows", Layout(1, 8, 1, 2, 2, 2, {0xC4, 9}, true), 8, {9, 9, 9, 9}},
      {"4BitOnePlane", Layout(0, 4, 1, 3, 1, 2, {0x12, 0x30}), 4, {1, 2, 3}},
      // Pixel x takes bit i of its value from plane i.
      {"4BitFourPlanes", Layout(0, 1, 4, 8, 1, 2, {0xAA, 0, 0xCC, 0, 0xF0, 0, 0x01, 0}), 4, {7, 6, 5, 4, 3, 2, 1, 8}},
      {"4BitTwoPlanesOfTwoBits", Layout(0, 2, 2, 4, 1, 2, {0x1B, 0, 0xE4, 0}), 4, {12, 9, 6, 3}},
      {"2BitOnePlane", Layout(1, 2, 1, 5, 1, 2, {0x1B, 0x80}), 4, {0, 1, 2, 3, 2}},
      {"3BitThreePlanes", Layout(0, 1, 3, 8, 1, 2, {0xAA, 0, 0xCC, 0, 0xF0, 0}), 4, {7, 6, 5, 4, 3, 2, 1, 0}},
      {"1Bit", Layout(1, 1, 1, 10, 2, 2, {0xA5, 0x40, 0xC1, 0xFF, 0xC1, 0xC0}), 1, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1,
                                                                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      // A header claiming fewer bytes per line than the width needs.
      {"shortLines", Layout(0, 8, 1, 4, 2, 1, {5, 6}, true), 8, {5, 0, 0, 0, 6, 0, 0, 0}},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures, where
// it would otherwise dump the object.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PcxLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PcxLayout, ReadsPixels) {
  const LayoutCase& c = GetParam();
  int32_t error = -1;
  // No format is named, so the fixture also has to pass the probe.
  ImagePtr image = DecodeBytes(PcxBytes(c.pcx), nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), c.code);
  EXPECT_EQ(PixelValues(image.get()), c.values);
  EXPECT_EQ(GetCompression(image.get()), c.pcx.encoding ? kCompressionRle : kCompressionNone);
  EXPECT_EQ(GetTransparency(image.get()), c.code == 32 ? kTransparencyAlpha : kTransparencyNone);
  if (c.code <= 8) {
    // The highest index the depth allows, 15 at code 4 and 255 at code 8. Checking it shows that
    // the palette was read to its end, from the header for low depths and from the end of the file
    // for 8 bits.
    const uint32_t last = (1u << c.code) - 1;
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), FixtureColor(c.values[0]));
    EXPECT_EQ(image->info->colors[last].red, FixtureEntry(last).red);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// case names must keep to that.
INSTANTIATE_TEST_SUITE_P(Fixtures, PcxLayout, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(PcxRead, TwoBitPictureWithoutPaletteShowsTheCgaColours) {
  Bytes file = PcxBytes(Layout(0, 2, 1, 4, 1, 2, {0x1B, 0}));
  file[1] = 3;  // version 2.8 without palette
  ImagePtr image = DecodeBytes(file, kPcx, 0);
  ASSERT_TRUE(image);
  // PcxBytes does put 16 colours in the header, but this version value means they are not used.
  // 0x1B holds the pixels 0, 1, 2, 3, which must show black, cyan, magenta and light grey.
  const std::vector<Color> expected = {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GetPixelColor(image.get(), x, 0), expected[static_cast<size_t>(x)]) << x;
}

TEST(PcxRead, ResolutionNeedsBothValues) {
  Pcx pcx = Layout(0, 8, 3, 1, 1, 2, Bytes(6));
  pcx.dpiX = 300;
  pcx.dpiY = 150;
  ImagePtr image = DecodeBytes(PcxBytes(pcx), kPcx, 0);
  ASSERT_TRUE(image);
  Point dpi{};
  ASSERT_EQ(GetResolution(image.get(), &dpi), 1);
  EXPECT_EQ(dpi.x, 300);
  EXPECT_EQ(dpi.y, 150);
  // With one of the two values at 0 the image reports no resolution at all, rather than half of
  // one.
  pcx.dpiY = 0;
  image = DecodeBytes(PcxBytes(pcx), kPcx, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetResolution(image.get(), &dpi), 0);
}

TEST(PcxRead, HeaderOnlyAndProgress) {
  // Three rows of three two-byte plane lines need 18 bytes.
  const Pcx pcx = Layout(0, 8, 3, 2, 3, 2, Bytes(18, 1));
  int32_t error = -1;
  ImagePtr header = DecodeBytes(PcxBytes(pcx), kPcx, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetBitCode(header.get()), 24);
  EXPECT_EQ(GetImageHeight(header.get()), 3);

  ProgressLog log;
  // Stopping at the second progress call leaves two finished rows. The picture is still returned,
  // with the third row at 0 and the error set to aborted.
  log.stopAfter = 2;
  ImagePtr image = DecodeWithProgress(PcxBytes(pcx), kPcx, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x010101, 0x010101, 0x010101, 0x010101, 0, 0}));
}

TEST(PcxProbe, ChecksTheHeaderBytes) {
  const Bytes good = PcxBytes(Layout(0, 8, 3, 1, 1, 2, Bytes(6)));
  // The untouched file has to decode first, otherwise a refusal below would say nothing about the
  // changed byte.
  EXPECT_TRUE(DecodeBytes(good, nullptr, 0));
  // Bytes 0 to 3 are the leading 10, the version, the encoding and the bits per plane; each break
  // changes just one of them.
  struct {
    size_t offset;
    uint8_t value;
  } breaks[] = {{0, 11}, {1, 6}, {2, 2}, {3, 3}, {3, 16}};
  for (const auto& b : breaks) {
    Bytes file = good;
    file[b.offset] = b.value;
    int32_t error = -1;
    EXPECT_FALSE(DecodeBytes(file, nullptr, 0, &error)) << b.offset << "=" << int{b.value};
  }
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // True when an image is returned in spite of the error.
  bool image;
};

// remove must not exceed the size, or the unsigned subtraction wraps. The 134-byte file used below
// less 70 leaves 64, half a header.
Bytes Truncated(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

std::vector<BrokenCase> BrokenCases() {
  // A row takes 3 * 4 = 12 bytes and the picture 48, but the runs give only 8 + 3 = 11.
  const Bytes rle = PcxBytes(Layout(1, 8, 3, 4, 4, 4, {0xC8, 1, 0xC3, 2}));
  Pcx reversed = Layout(0, 8, 1, 1, 1, 2, {1, 0}, true);
  Bytes reversedFile = PcxBytes(reversed);
  // Width 1 stored xmax as 3, equal to xmin, so clearing its low byte is enough.
  reversedFile[8] = 0;  // xmax below xmin
  // Damage to pixel data or palette keeps the image, while headers that are short, unsupported or
  // absurd give none. absurdBytesPerLine claims 255 * 65535 bytes for one row, over 16 MB, and
  // 8192 such rows, a product that does not fit in 32 bits.
  return {
      {"headerCutShort", Truncated(PcxBytes(Layout(0, 8, 3, 1, 1, 2, Bytes(6))), 70), kErrorInvalidData, false},
      {"runLengthCutShort", rle, kErrorInvalidData, true},
      {"rawCutShort", PcxBytes(Layout(0, 8, 3, 4, 4, 4, Bytes(10))), kErrorInvalidData, true},
      {"paletteMissing", PcxBytes(Layout(0, 8, 1, 1, 1, 2, {1, 0})), kErrorInvalidData, true},
      {"eightBitsTwoPlanes", PcxBytes(Layout(0, 8, 2, 1, 1, 2, Bytes(4))), kErrorColorNotSupported, false},
      {"sixBitsThreePlanes", PcxBytes(Layout(0, 2, 3, 4, 1, 2, Bytes(6))), kErrorColorNotSupported, false},
      {"threeBitGroups", PcxBytes(Layout(0, 3, 1, 4, 1, 2, Bytes(2))), kErrorColorNotSupported, false},
      {"windowReversed", reversedFile, kErrorSizeNotSupported, false},
      // 65535 × 65535 claimed by a few hundred bytes.
      {"absurdSize", PcxBytes(Layout(1, 8, 1, 0xFFF0, 0xFFF0, 0xFFF0, {0xFF, 0})), kErrorInvalidData, false},
      {"absurdBytesPerLine", PcxBytes(Layout(1, 8, 255, 2, 0x2000, 0xFFFF, {0xFF, 0})), kErrorInvalidData, false},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PcxBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PcxBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  // The format is named so that headers the probe turns away, such as three bits per plane, still
  // reach the reader and get its own error code.
  ImagePtr image = DecodeBytes(c.file, kPcx, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, PcxBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(PcxRead, TruncatedRunsKeepTheRowsDecoded) {
  int32_t error = -1;
  // A row needs 3 * 2 = 6 bytes. The first run fills row 0; the second ends halfway through row 1,
  // and that unfinished row stays 0 instead of being half filled.
  ImagePtr image = DecodeBytes(PcxBytes(Layout(1, 8, 3, 2, 3, 2, {0xC6, 4, 0xC3, 5})), kPcx, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x040404, 0x040404, 0, 0, 0, 0}));
}

// ---- Writing ------------------------------------------------------------------------

uint16_t Word(const Bytes& bytes, size_t offset) { return LoadU16LE(bytes.data() + offset); }

struct RoundTripCase {
  int32_t code;
  // Passed to the writer as its option and expected back as header byte 2.
  intptr_t rle;
};

class PcxRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Checks the written header field by field before decoding, since a reader and a writer that share
// a mistake would still agree with each other.
TEST_P(PcxRoundTrip, ReadsBackWhatItWrote) {
  const RoundTripCase c = GetParam();
  ImagePtr source = PatternImage(37, 5, c.code);
  // At 8 bits this row becomes four runs of nine equal pixels and a single one, so the run encoder
  // has something to shorten.
  for (int32_t x = 0; x < 37; ++x) SetPixelValue(source.get(), x, 1, static_cast<uint32_t>(x / 9));
  const std::vector<intptr_t> options = {c.rle};
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kPcx, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(source.get()));
  // A 24-bit image is split into three planes of 8 bits, which is why the depth in byte 3 never
  // exceeds 8.
  const uint32_t planes = bitCount == 24 ? 3 : 1;
  const uint32_t rowBytes = GetRowBytes(source.get()) / planes;
  EXPECT_EQ(file[0], 10);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], c.rle);
  EXPECT_EQ(file[3], std::min(bitCount, 8u));
  EXPECT_EQ(Word(file, 4), 0);
  EXPECT_EQ(Word(file, 8), 36);
  EXPECT_EQ(Word(file, 10), 4);
  // The test sets no resolution on the source, and 72 is expected in both directions.
  EXPECT_EQ(Word(file, 12), 72);
  EXPECT_EQ(Word(file, 14), 72);
  EXPECT_EQ(file[65], planes);
  // Lines are rounded up to an even length, so 37 bytes become 38.
  EXPECT_EQ(Word(file, 66), (rowBytes + 1) & ~1u);
  EXPECT_EQ(Word(file, 68), 1);
  if (bitCount < 8) {
    // Header colours start at byte 16; 3 + 1 more leads to the green of entry 1.
    EXPECT_EQ(file[16 + 3 + 1], source->info->colors[1].green);
  }
  if (bitCount == 8) {
    // 769 is the marker byte plus 256 * 3. The check is fatal because the index below would wrap
    // for a shorter file.
    ASSERT_GT(file.size(), 769u);
    EXPECT_EQ(file[file.size() - 769], 12);
    EXPECT_EQ(file.back(), source->info->colors[255].blue);
  }
  if (!c.rle) {
    // Without runs the size is exact: 128 + 5 * 3 * 38 = 698 at 24 bits, and 128 + 5 * 38 + 769 =
    // 1087 at 8 bits.
    EXPECT_EQ(file.size(), 128 + 5 * planes * Word(file, 66) + (bitCount == 8 ? 769u : 0u));
  }
  ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (int32_t code : {1, 4, 8, 24})
    for (intptr_t rle : {0, 1}) cases.push_back({code, rle});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, PcxRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return "code" + std::to_string(info.param.code) + "_rle" + std::to_string(info.param.rle);
                         });

struct EncoderCase {
  const char* name;
  Bytes row;
  Bytes expected;
};

// A run is 192 plus its length, at most 63, followed by the value, so 100 sevens become 255 7 and
// 229 7, that is 63 + 37. A single byte below 192 is written as itself, which is why the 64th
// seven stands alone; 200 or 250 would read as a run mark and needs 193 in front.
std::vector<EncoderCase> EncoderCases() {
  return {
      {"highLiteral", {200, 5}, {193, 200, 5}},
      {"run100", Bytes(100, 7), {255, 7, 229, 7}},
      {"run63", Bytes(63, 7), {255, 7}},
      {"run64LeavesALiteral", Bytes(64, 7), {255, 7, 7}},
      {"run64OfHighValue", Bytes(64, 250), {255, 250, 193, 250}},
      {"pairs", {1, 1, 2, 3, 3}, {194, 1, 2, 194, 3}},
  };
}

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class PcxEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(PcxEncoder, EncodesARow) {
  const EncoderCase& c = GetParam();
  // At 8 bits a pixel is one byte, so the width equals the row length and the row can be copied in
  // as it is.
  ImagePtr image = PatternImage(static_cast<int32_t>(c.row.size()), 1, 8);
  std::memcpy(GetRowAddress(image.get(), 0), c.row.data(), c.row.size());
  // Rows are written an even number of bytes long; an odd row gets a 0.
  Bytes expected = c.expected;
  if (c.row.size() % 2) expected.push_back(0);
  // No options are passed, and the expected bytes are runs, so run encoding has to be the default.
  Bytes file = EncodeImage(image.get(), kPcx);
  ASSERT_EQ(file.size(), 128 + expected.size() + 769);
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + static_cast<ptrdiff_t>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PcxEncoder, ::testing::ValuesIn(EncoderCases()),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

TEST(PcxWrite, TwentyFourBitRowsGoRedGreenBlue) {
  ImagePtr image(CreateImage(1, 1, 24, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 0, 0, 0x112233);
  const std::vector<intptr_t> raw = {0};
  Bytes file = EncodeImage(image.get(), kPcx, &raw);
  // Each plane line of the single pixel is padded to two bytes, which puts a 0 after each channel.
  // Nothing follows, since a 24-bit file has no palette.
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), Bytes({0x11, 0, 0x22, 0, 0x33, 0}));
}

TEST(PcxWrite, ResolutionAndRefusals) {
  ImagePtr image = PatternImage(3, 3, 8);
  Point dpi{300, 96};
  SetResolution(image.get(), &dpi);
  Bytes file = EncodeImage(image.get(), kPcx);
  EXPECT_EQ(Word(file, 12), 300);
  EXPECT_EQ(Word(file, 14), 96);

  for (int32_t code : {16, 565, 32}) {
    ImagePtr deep = PatternImage(2, 2, code);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(deep.get(), kPcx, nullptr, &error).empty()) << code;
    EXPECT_EQ(error, kErrorColorNotSupported) << code;
    // A query produces no file but must refuse the same depths as a real save.
    SaveRequest query{};
    query.formatName = kPcx;
    EXPECT_EQ(Encode(BuiltinRegistry(), deep.get(), &query, kSaveQueryOnly), 0) << code;
  }
}

TEST(PcxWrite, AppendsToAGivenStreamAndStopsOnProgress) {
  ImagePtr image = PatternImage(4, 3, 4);
  StreamPtr stream(CreateStream(4, 4));
  StreamWriter(stream.get()).Bytes("abc", 3);
  SaveRequest request{};
  request.output = stream.get();
  ASSERT_EQ(kPcxFormat.write(BuiltinRegistry(), image.get(), &request, 0), 1);
  // The three bytes already in the stream stay, and what follows them equals a file encoded on its
  // own.
  EXPECT_EQ(Bytes(stream->base + 3, stream->end), EncodeImage(image.get(), kPcx));

  ProgressLog log;
  log.stopAfter = 2;
  SaveRequest stopping{};
  stopping.formatName = kPcx;
  stopping.progress = ProgressLog::Record;
  stopping.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &stopping, kSaveProgress), 0);
  EXPECT_EQ(stopping.error, kErrorAborted);
  // Exactly two calls for three rows: once told to stop, the writer does not report again.
  EXPECT_EQ(log.calls, 2);
}

// ---- DCX --------------------------------------------------------------------------

Bytes DcxBytes(const std::vector<Bytes>& pages) {
  ByteBuilder b;
  b.U32LE(0x3ADE68B1);
  // The table has one extra slot for the closing 0. With three pages the first starts at 4 + 4 * 4
  // = 20, and grey pages of 134 bytes put the next two at 154 and 288.
  uint32_t offset = 4 + 4 * static_cast<uint32_t>(pages.size() + 1);
  for (const Bytes& page : pages) {
    b.U32LE(offset);
    offset += static_cast<uint32_t>(page.size());
  }
  b.U32LE(0);
  for (const Bytes& page : pages) b.Append(page);
  return b.bytes;
}

// One 24-bit pixel with the same value in each plane, so a page made with 5 reads as 0x050505 and
// can be told from its neighbours.
Bytes GreyPage(uint8_t value) { return PcxBytes(Layout(0, 8, 3, 1, 1, 2, {value, 0, value, 0, value, 0})); }

std::vector<uint32_t> PageValues(Image* first) {
  std::vector<uint32_t> values;
  for (Image* page = first; page; page = page->nextPage) values.push_back(GetPixelValue(page, 0, 0));
  return values;
}

TEST(DcxRead, PagesFromTheFirstIndex) {
  const Bytes file = DcxBytes({GreyPage(1), GreyPage(2), GreyPage(3)});
  // first counts pages from 0. With kLoadFirstPage added, loading stops after one page, starting
  // at that index rather than at the start of the file.
  struct {
    uint32_t flags;
    intptr_t first;
    std::vector<uint32_t> pages;
  } cases[] = {
      {0, 0, {0x010101, 0x020202, 0x030303}},
      {kLoadParams, 1, {0x020202, 0x030303}},
      {kLoadParams | kLoadFirstPage, 1, {0x020202}},
      {kLoadFirstPage, 0, {0x010101}},
  };
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(file, nullptr, c.flags, &error, c.first);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(PageValues(image.get()), c.pages) << c.flags << " " << c.first;
    // The pages themselves are PCX files, yet the image has to name the multi-page format.
    EXPECT_EQ(image->format, FindFormatByName(BuiltinRegistry(), kDcx));
  }
  int32_t error = -1;
  ImagePtr header = DecodeBytes(file, kDcx, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(CountPages(header.get()), 1);
  EXPECT_EQ(GetBits(header.get()), nullptr);
}

TEST(DcxRead, BrokenPagesAndTables) {
  const Bytes good = GreyPage(5);
  Bytes broken = GreyPage(6);
  // Twenty bytes are less than the 128-byte page header.
  broken.resize(20);
  // Index 2 of a two-page file lands on the closing 0, and in noPages the table begins with it.
  // Both count as invalid data, not as an empty result without error.
  struct {
    const char* name;
    Bytes file;
    intptr_t first;
    int32_t error;
    std::vector<uint32_t> pages;
  } cases[] = {
      // The damaged page is left out, and its error kept.
      {"brokenPageSkipped", DcxBytes({broken, good}), 0, kErrorInvalidData, {0x050505}},
      {"noPageAtTheIndex", DcxBytes({good, good}), 2, kErrorInvalidData, {}},
      {"negativeIndex", DcxBytes({good}), -1, kErrorInvalidData, {}},
      {"noPages", Bytes({0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0}), 0, kErrorInvalidData, {}},
      {"offsetPastEnd", ByteBuilder().U32LE(0x3ADE68B1).U32LE(0xFFFFFF00).U32LE(0).bytes, 0, kErrorInvalidData, {}},
  };
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(c.file, kDcx, kLoadParams, &error, c.first);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(image ? PageValues(image.get()) : std::vector<uint32_t>(), c.pages) << c.name;
  }
  // Offsets out of order: each page runs to the end of the file.
  Bytes swapped = DcxBytes({GreyPage(1), GreyPage(2)});
  // The table now reads 150, 16. The second offset lies below the first, so it cannot mark where
  // the first page ends.
  std::swap_ranges(swapped.begin() + 4, swapped.begin() + 8, swapped.begin() + 8);
  ImagePtr image = DecodeBytes(swapped, kDcx, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PageValues(image.get()), std::vector<uint32_t>({0x020202, 0x010101}));
}

TEST(DcxRead, PagesShareOneBudget) {
  // A megabyte of pixels in 35 KB of runs, named by every entry of the table.
  Bytes row;
  // Sixteen runs of 63 and one of 16 make 1008 + 16 = 1024 pixels in 34 bytes.
  for (int i = 0; i < 16; ++i) row.insert(row.end(), {0xFF, 9});
  row.insert(row.end(), {0xC0 | 16, 9});
  Bytes data;
  for (int y = 0; y < 1024; ++y) data.insert(data.end(), row.begin(), row.end());
  const Bytes page = PcxBytes(Layout(1, 8, 1, 1024, 1024, 1024, data, true));
  constexpr uint32_t kEntries = 100;
  ByteBuilder b;
  b.U32LE(0x3ADE68B1);
  // Each entry names the same page at offset 4 + 4 * 101 = 408, so a file of about 36 KB asks for
  // 100 MB of pixels.
  for (uint32_t i = 0; i < kEntries; ++i) b.U32LE(4 + 4 * (kEntries + 1));
  b.U32LE(0).Append(page);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(b.bytes, kDcx, 0, &error);
  ASSERT_TRUE(image);
  // Pages decoded before the limit are kept, and the error tells that the rest is missing. The
  // bottom right pixel checked below shows that the first page was decoded to its end.
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_LT(CountPages(image.get()), 10);
  EXPECT_EQ(GetPixelValue(image.get(), 1023, 1023), 9u);
}

TEST(DcxRead, NeedsThePcxReader) {
  FormatRegistry registry{};
  // The PCX format is left unregistered, so there is no reader for the pages, and the load reports
  // that instead of invalid data.
  RegisterFormat(&registry, kDcxFormat);
  const Bytes file = DcxBytes({GreyPage(1)});
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  EXPECT_EQ(Decode(&registry, &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorOtherComponentsRequired);
}

// Chains the pages and passes ownership to the first one. Linking needs the previous pointer, so
// the releases wait for a second loop: once released, pages[i - 1] would be null. The list must
// hold at least one page.
ImagePtr Pages(std::vector<ImagePtr> pages) {
  for (size_t i = 1; i < pages.size(); ++i) InsertPageAfter(pages[i].get(), pages[i - 1].get());
  for (size_t i = 1; i < pages.size(); ++i) pages[i].release();
  return std::move(pages[0]);
}

TEST(DcxWrite, WritesEachPageThePcxWriterTakes) {
  std::vector<ImagePtr> list;
  list.push_back(PatternImage(9, 4, 8));
  list.push_back(PatternImage(5, 6, 32));  // left out
  list.push_back(PatternImage(7, 3, 24));
  ImagePtr pages = Pages(std::move(list));
  for (intptr_t rle : {0, 1}) {
    const std::vector<intptr_t> options = {rle};
    int32_t error = -1;
    Bytes file = EncodeImage(pages.get(), kDcx, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    EXPECT_EQ(LoadU32LE(file.data()), 0x3ADE68B1u);
    const uint32_t first = LoadU32LE(file.data() + 4);
    const uint32_t second = LoadU32LE(file.data() + 8);
    // Two pages are written, so the table has two offsets and the closing 0, and the first page
    // starts at 4 + 3 * 4 = 16. The skipped 32-bit page leaves neither a gap in the table nor an
    // error.
    EXPECT_EQ(first, 16u);
    EXPECT_EQ(LoadU32LE(file.data() + 12), 0u);
    // Byte 2 of a page is its encoding, so this shows that the option reached both pages.
    EXPECT_EQ(file[first + 2], rle);
    EXPECT_EQ(file[second + 2], rle);
    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(error, kErrorNone);
    ASSERT_EQ(CountPages(back.get()), 2);
    EXPECT_TRUE(SamePixels(pages.get(), back.get()));
    // The third source page is the second one in the file.
    EXPECT_TRUE(SamePixels(pages->nextPage->nextPage, back->nextPage));
  }
  SaveRequest request{};
  request.formatName = kDcx;
  ASSERT_EQ(Encode(BuiltinRegistry(), pages.get(), &request, kSaveFirstPage), 1);
  // The request named no stream, so Encode supplied one, and it has to be freed here.
  StreamPtr output(request.output);
  Bytes firstOnly(output->base, output->end);
  ImagePtr back = DecodeBytes(firstOnly, kDcx, 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(CountPages(back.get()), 1);
}

TEST(DcxWrite, QueryAnswersMultiPage) {
  ImagePtr image = PatternImage(2, 2, 1);
  SaveRequest request{};
  request.formatName = kDcx;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveQueryOnly), 1);
  EXPECT_EQ(request.capabilities, kCapabilityMultiPage);
  // A query fills in the capabilities but creates no stream.
  EXPECT_EQ(request.output, nullptr);

  // Lines of 65536 bytes are more than the header can say.
  ImagePtr wide = PatternImage(0x10000, 1, 8);
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(wide.get(), kDcx, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorSizeNotSupported);

  // The only page is one the PCX writer refuses, so nothing is left to write and the query has to
  // fail.
  ImagePtr deep = PatternImage(2, 2, 32);
  SaveRequest refused{};
  refused.formatName = kDcx;
  EXPECT_EQ(Encode(BuiltinRegistry(), deep.get(), &refused, kSaveQueryOnly), 0);
  EXPECT_EQ(refused.error, kErrorColorNotSupported);
}

}  // namespace
}  // namespace vistrel::test
