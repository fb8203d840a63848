/*
 * Checks bitmap reading and writing against files assembled byte by byte and against images that
 * are encoded and decoded again. A Dib describes a header, table and pixels; PackedBytes
 * serialises it, and FileBytes puts the 14-byte file header in front. Tests then patch or truncate
 * those bytes, decode them, and compare values listed top row first, although most fixtures store
 * the bottom row first. Expected bytes are spelled out where a round trip alone could hide
 * matching mistakes in reader and writer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/bmp.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kBmp = "Windows or OS/2 Bitmap";

// ---- Fixtures built byte by byte -------------------------------------------------

class Builder {
 public:
  // Keeps only the low byte, which lets U16 and U32 pass shifted values without masking them.
  Builder& U8(uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  // Low byte first: U16(0x1234) appends 0x34, then 0x12. U32 builds on this, so it is
  // little-endian too.
  Builder& U16(uint32_t value) { return U8(value).U8(value >> 8); }
  Builder& U32(uint32_t value) { return U16(value).U16(value >> 16); }
  Builder& Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  Bytes bytes;
};

// A device-independent bitmap: information header, then `table` (colour
// table or masks), then `pixels`.
struct Dib {
  // A size of 12 selects the short layout with 16-bit dimensions and no compression, resolution or
  // colour count; PackedBytes then ignores those fields.
  uint32_t headerSize = 40;
  int32_t width = 1;
  // Positive means the bottom row comes first in `pixels`, negative means the top row does.
  int32_t height = 1;
  uint32_t bitCount = 8;
  uint32_t compression = 0;
  int32_t pixelsPerMeterX = 0;
  int32_t pixelsPerMeterY = 0;
  uint32_t colorsUsed = 0;
  Bytes table;
  Bytes pixels;
};

// Nothing is derived or corrected here: `pixels` must already hold rows padded to four bytes, and
// `table` must match the bit count. The image size field stays 0. Headers longer than 40 bytes are
// filled up with zeros, which leaves room for V5File to patch in masks.
Bytes PackedBytes(const Dib& dib) {
  Builder b;
  b.U32(dib.headerSize);
  if (dib.headerSize == 12) {
    b.U16(static_cast<uint32_t>(dib.width)).U16(static_cast<uint32_t>(dib.height)).U16(1).U16(dib.bitCount);
  } else {
    b.U32(static_cast<uint32_t>(dib.width)).U32(static_cast<uint32_t>(dib.height)).U16(1).U16(dib.bitCount);
    b.U32(dib.compression).U32(0);
    b.U32(static_cast<uint32_t>(dib.pixelsPerMeterX)).U32(static_cast<uint32_t>(dib.pixelsPerMeterY));
    b.U32(dib.colorsUsed).U32(0);
    while (b.bytes.size() < dib.headerSize) b.U8(0);
  }
  return b.Append(dib.table).Append(dib.pixels).bytes;
}

// The pixel offset is computed from the declared header size and the table, e.g. 14 + 40 + 1024 =
// 1078 for a full 8-bit palette. `reserved` fills both 16-bit reserved words at offset 6, the low
// half going into the first.
Bytes FileBytes(const Dib& dib, uint32_t reserved = 0) {
  Bytes info = PackedBytes(dib);
  const uint32_t offset = 14 + dib.headerSize + static_cast<uint32_t>(dib.table.size());
  return Builder().U8('B').U8('M').U32(14 + static_cast<uint32_t>(info.size())).U32(reserved).U32(offset).Append(info).bytes;
}

// Overwrites four bytes in place, low byte first; the caller must keep offset + 3 inside the
// buffer. In a file, 10 is the pixel offset, 14 the header size, 18 the width and 22 the height.
void Patch32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Read32(const Bytes& bytes, size_t offset) { return LoadU32LE(bytes.data() + offset); }

// Entry i of every fixture palette; distinct for all 256 indices.
PaletteEntry FixtureEntry(uint32_t i) {
  // Blue alone equals the index, so no two entries match, and the three channels differ in formula
  // so that swapped channels show up. Entry 200 is red 0x92, green 0x37, blue 0xC8.
  return {static_cast<uint8_t>(i ^ 0x5A), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0};
}

Color FixtureColor(uint32_t i) {
  PaletteEntry e = FixtureEntry(i);
  return static_cast<Color>(e.red) << 16 | static_cast<Color>(e.green) << 8 | e.blue;
}

// Entries are stored blue, green, red. The 12-byte header goes with an entry size of 3, longer
// headers with 4, whose last byte is zero.
Bytes FixturePalette(uint32_t entries, uint32_t entrySize) {
  Builder b;
  for (uint32_t i = 0; i < entries; ++i) {
    PaletteEntry e = FixtureEntry(i);
    b.U8(e.blue).U8(e.green).U8(e.red);
    if (entrySize == 4) b.U8(0);
  }
  return b.bytes;
}

// Raw pixel values, top row first.
std::vector<uint32_t> Values(const Image* image) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) values.push_back(GetPixelValue(image, x, y));
  return values;
}

uint32_t PixelOffset(const Bytes& file) { return Read32(file, 10); }

// ---- Round trips -----------------------------------------------------------------

// Rows that exercise the run-length encoder: one long run, pairs between
// single bytes, short runs, and noise.
ImagePtr RunsImage(int32_t width, int32_t bitCode) {
  // The fourth row is left as PatternImage made it; the other three are overwritten below.
  ImagePtr image = PatternImage(width, 4, bitCode);
  // Limits values to what a pixel can hold: 1 for one bit, 15 for four, 255 for eight. Deeper
  // images use 15 bits.
  const uint32_t mask = GetBitCount(image.get()) <= 8 ? (1u << GetBitCount(image.get())) - 1 : 0x7FFF;
  for (int32_t x = 0; x < width; ++x) {
    SetPixelValue(image.get(), x, 0, 5 & mask);
    // Gives 0, 1, 1, 3, 4, 4, 6, 7, 7 and so on: a lone value followed by a pair, which makes the
    // encoder switch between literals and runs.
    SetPixelValue(image.get(), x, 1, (x % 3 == 0 ? x : x / 3 * 3 + 1) & mask);
    SetPixelValue(image.get(), x, 2, (x / 7) & mask);
  }
  return image;
}

struct RoundTripCase {
  // A bit code, not a bit count: 565 stands for the 16-bit layout with six green bits, and
  // BitCountOfCode turns it into 16.
  int32_t code;
  int32_t format;  // the "Format" option
  int32_t rle;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << "code " << c.code << ", Format " << c.format << ", RLE " << c.rle;
}

class BmpRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BmpRoundTrip, ReadsBackWhatItWrote) {
  const RoundTripCase c = GetParam();
  const int32_t bitCount = BitCountOfCode(c.code);
  // The 12-byte header cannot say 5:6:5; such images keep the 40-byte one.
  const bool os2 = c.format != 0 && c.code != 565;
  // The RLE option counts only for 4 and 8 bits under the 40-byte header; in the other
  // combinations the writer must ignore it and still succeed.
  const bool rle = c.rle && !os2 && (bitCount == 4 || bitCount == 8);
  // The header's compression values: 0 is uncompressed, 1 is 8-bit run length, 2 is 4-bit run
  // length and 3 is bit fields.
  const uint32_t expectedCompression = c.code == 565 ? 3 : !rle ? 0 : bitCount == 8 ? 1 : 2;
  const std::vector<intptr_t> options = {c.format, c.rle};

  // A width of 13 leaves partial bytes and row padding at low depths, while 300 is more than the
  // 255 pixels one run count can hold.
  ImagePtr sources[] = {PatternImage(13, 7, c.code), RunsImage(300, c.code)};
  for (ImagePtr& source : sources) {
    Point dpi{96, 72};
    SetResolution(source.get(), &dpi);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kBmp, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    // Guards the fixed-offset reads below, the furthest of which ends at byte 38.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(Read32(file, 14), os2 ? 12u : 40u);
    EXPECT_EQ(Read32(file, 2), file.size());
    if (!os2) {
      EXPECT_EQ(Read32(file, 30), expectedCompression);
      // The image size field may be 0 for uncompressed data, but run-length data needs its real
      // length, measured from the pixel offset to the end of the file.
      EXPECT_EQ(Read32(file, 34), rle ? file.size() - PixelOffset(file) : 0u);
    }

    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    ASSERT_TRUE(back) << "error " << error;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get()));
    EXPECT_EQ(GetCompression(back.get()), rle ? kCompressionRle : kCompressionNone);
    Point readDpi{};
    // The 12-byte header has no resolution fields, so the setting is lost and GetResolution
    // answers 0.
    EXPECT_EQ(GetResolution(back.get(), &readDpi), os2 ? 0 : 1);
    if (!os2) {
      EXPECT_EQ(readDpi.x, 96);
      EXPECT_EQ(readDpi.y, 72);
    }
  }
}

std::vector<RoundTripCase> AllRoundTrips() {
  std::vector<RoundTripCase> cases;
  for (int32_t code : kBitCodes)
    for (int32_t format : {0, 1, 2})
      for (int32_t rle : {0, 1}) cases.push_back({code, format, rle});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllCodes, BmpRoundTrip, ::testing::ValuesIn(AllRoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so all three parameters go in.
                           return "code" + std::to_string(info.param.code) + "_format" +
                                  std::to_string(info.param.format) + "_rle" + std::to_string(info.param.rle);
                         });

TEST(BmpWrite, RleWithOs2HeaderWritesUncompressedOs2) {
  ImagePtr image = PatternImage(5, 3, 8);
  const std::vector<intptr_t> options = {1, 1};
  Bytes file = EncodeImage(image.get(), kBmp, &options);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Read32(file, 14), 12u);
  EXPECT_EQ(PixelOffset(file), 14u + 12 + 3 * 256);
  // Five one-byte pixels are padded to eight bytes a row.
  EXPECT_EQ(file.size(), PixelOffset(file) + 8u * 3);
  EXPECT_EQ(Read32(file, 2), file.size());
  // Uncompressed rows are the image's own rows, bottom row first.
  EXPECT_TRUE(std::equal(file.begin() + PixelOffset(file), file.end(), GetBits(image.get())));
}

TEST(BmpWrite, ResolutionIsStoredInPixelsPerMeter) {
  ImagePtr image = PatternImage(2, 2, 24);
  Point dpi{96, 300};
  SetResolution(image.get(), &dpi);
  Bytes file = EncodeImage(image.get(), kBmp);
  ASSERT_FALSE(file.empty());
  // 96 / 0.0254 is 3779.5, so the writer truncates; 300 / 0.0254 is 11811.02.
  EXPECT_EQ(Read32(file, 38), 3779u);
  EXPECT_EQ(Read32(file, 42), 11811u);
}

TEST(BmpWrite, PaddingBytesAreZero) {
  ImagePtr image = PatternImage(3, 2, 24);
  // Three pixels take nine bytes of a twelve-byte row. Filling the other three with 0xEE shows
  // that the writer clears them instead of copying the row whole.
  std::memset(GetBits(image.get()) + 9, 0xEE, 3);  // padding of the bottom row
  Bytes file = EncodeImage(image.get(), kBmp);
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  // The word covers the last pixel's red byte and the three padding bytes; the shift drops the red
  // byte, which is the lowest.
  EXPECT_EQ(Read32(file, 54 + 8) >> 8, 0u);
}

// ---- Run-length encoder ------------------------------------------------------------

struct EncoderCase {
  const char* name;
  int32_t bitCount;
  Bytes row;
  Bytes expected;  // the encoded row without its end code
};

// Parentheses matter: with braces this would be a list of the two bytes `count` and `value`.
Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

// Values wrap after 255, so Counting(300, 1) runs 1 to 255, then 0 to 44. That is why the second
// piece of "distinct300" starts at 0.
Bytes Counting(size_t count, uint8_t from) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A pair {n, v} repeats v, and {0, n, ...} with n of at least 3 copies literals, padded to an even
// byte count. After a 0, the counts 0, 1 and 2 are end of line, end of bitmap and delta, so one or
// two literals must become runs of one. In 4-bit rows counts are pixels: 150 equal bytes become
// 127 * 2 = 254 and then 23 * 2 = 46, because an even count keeps the nibble pairs whole.
std::vector<EncoderCase> EncoderCases() {
  return {
      {"run255", 8, Repeat(255, 7), {255, 7}},
      {"run256", 8, Repeat(256, 7), {255, 7, 1, 7}},
      {"distinct300", 8, Counting(300, 1),
       Join({{0, 255}, Counting(255, 1), {0}, {0, 45}, Counting(45, 0), {0}})},
      {"literalsThenRun", 8, {1, 2, 3, 4, 4, 4}, {0, 3, 1, 2, 3, 0, 3, 4}},
      {"twoLiteralsAreRunsOfOne", 8, {1, 2, 3, 3}, {1, 1, 1, 2, 2, 3}},
      {"evenAbsoluteRunHasNoPad", 8, {1, 2, 3, 4, 5, 5}, {0, 4, 1, 2, 3, 4, 2, 5}},
      {"literalRemainderOfOneIsRun", 8, Counting(256, 0), Join({{0, 255}, Counting(255, 0), {0}, {1, 255}})},
      {"nibbleRunCountsPixels", 4, Repeat(4, 0x11), {8, 0x11}},
      {"nibbleRunsSplitAt127Bytes", 4, Repeat(150, 0x3C), {254, 0x3C, 46, 0x3C}},
      {"nibbleAbsoluteRun", 4, {0x12, 0x34, 0x56}, {0, 6, 0x12, 0x34, 0x56, 0}},
  };
}

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class BmpEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(BmpEncoder, EncodesRowAsExpected) {
  const EncoderCase& c = GetParam();
  // Pixels, not bytes: three bytes at 4 bits make a width of 6. Every case therefore fills its
  // last byte completely.
  const int32_t width = static_cast<int32_t>(c.row.size() * 8 / c.bitCount);
  // Two rows: the bottom one (written first) ends with 0,0, the top one with 0,1.
  ImagePtr image = PatternImage(width, 2, c.bitCount);
  // Row 1 is the bottom row, so its code comes first in the file, where it can be compared at the
  // pixel offset without decoding. Only the pixel bytes are replaced, not the padding.
  std::memcpy(GetRowAddress(image.get(), 1), c.row.data(), c.row.size());
  std::memset(GetRowAddress(image.get(), 0), 0, c.row.size());
  const std::vector<intptr_t> options = {0, 1};
  Bytes file = EncodeImage(image.get(), kBmp, &options);
  ASSERT_FALSE(file.empty());
  Bytes expected = Join({c.expected, {0, 0}});
  Bytes firstRow(file.begin() + PixelOffset(file), file.begin() + PixelOffset(file) + expected.size());
  EXPECT_EQ(firstRow, expected);
  // The last row closes with end of bitmap alone, without an end of line before it.
  EXPECT_EQ(Bytes(file.end() - 2, file.end()), Bytes({0, 1}));

  ImagePtr back = DecodeBytes(file, kBmp, 0);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

INSTANTIATE_TEST_SUITE_P(Rows, BmpEncoder, ::testing::ValuesIn(EncoderCases()),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

// ---- Run-length decoder ------------------------------------------------------------

struct DecoderCase {
  const char* name;
  uint32_t compression;
  int32_t width;
  int32_t height;
  // Codes in file order, bottom row first, so the first codes here describe the last values of
  // `expected`.
  Bytes data;
  std::vector<uint32_t> expected;  // palette indices, top row first
};

// Pixels that no code touches stay 0. In "rle8Delta" the run leaves the column at 2, and the delta
// {0, 2, 0, 2} moves 0 right and 2 rows up, so the 7 lands in column 2 of the top row. In
// "rle8PastWidthIsDropped" the 6 is dropped, yet its byte and the pad are still consumed. Each
// 4-bit run starts at the high nibble: {3, 0x12} gives 1, 2, 1 and then {1, 0x90} gives 9.
std::vector<DecoderCase> DecoderCases() {
  return {
      {"rle8RunsAndEndOfLine", 1, 4, 2, {2, 5, 1, 6, 0, 0, 4, 9, 0, 1}, {9, 9, 9, 9, 5, 5, 6, 0}},
      // A delta two rows down keeps the column; the row passed over stays 0.
      {"rle8Delta", 1, 4, 3, {2, 5, 0, 2, 0, 2, 1, 7, 0, 1}, {0, 0, 7, 0, 0, 0, 0, 0, 5, 5, 0, 0}},
      {"rle8DeltaWithinRow", 1, 4, 1, {1, 3, 0, 2, 2, 0, 1, 4, 0, 1}, {3, 0, 0, 4}},
      // End of bitmap after the first row: what follows is never read.
      {"rle8EndOfBitmapFirstRow", 1, 3, 3, {3, 9, 0, 1, 3, 8, 0, 0, 3, 8}, {0, 0, 0, 0, 0, 0, 9, 9, 9}},
      // The pad byte after an odd absolute run must be skipped, not read as a count.
      {"rle8AbsoluteOddWithPad", 1, 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {1, 2, 3, 4}},
      {"rle8AbsoluteEven", 1, 4, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {1, 2, 3, 4}},
      {"rle8PastWidthIsDropped", 1, 2, 2, {200, 3, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1}, {4, 5, 3, 3}},
      {"rle8LastRowWithoutEndOfBitmap", 1, 2, 2, {2, 1, 0, 0, 2, 2, 0, 0}, {2, 2, 1, 1}},
      {"rle4RunAlternatesNibbles", 2, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
      {"rle4AbsoluteWithPad", 2, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60, 0, 1}, {1, 2, 3, 4, 5, 6}},
      {"rle4OddRunThenRun", 2, 4, 1, {3, 0x12, 1, 0x90, 0, 1}, {1, 2, 1, 9}},
      {"rle4Delta", 2, 4, 2, {1, 0x50, 0, 2, 1, 1, 2, 0x78, 0, 1}, {0, 0, 7, 8, 5, 0, 0, 0}},
  };
}

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class BmpRunLengthDecoder : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(BmpRunLengthDecoder, DecodesPixels) {
  const DecoderCase& c = GetParam();
  Dib dib;
  dib.width = c.width;
  dib.height = c.height;
  dib.bitCount = c.compression == 1 ? 8 : 4;
  dib.compression = c.compression;
  // A full palette, 256 or 16 entries, because the reader takes the table size from the bit count.
  dib.table = FixturePalette(1u << dib.bitCount, 4);
  dib.pixels = c.data;
  int32_t error = -1;
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  EXPECT_EQ(Values(image.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpRunLengthDecoder, ::testing::ValuesIn(DecoderCases()),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; });

// ---- Header layouts ------------------------------------------------------------------

TEST(BmpRead, CoreHeaderUsesThreeByteEntries) {
  Dib dib;
  dib.headerSize = 12;
  dib.width = 3;
  dib.table = FixturePalette(256, 3);
  // High indices expose a wrong entry size, since the error grows with the index: at four bytes an
  // entry, entry 200 would be read from byte 800, past the 768-byte table. The last byte is
  // padding.
  dib.pixels = {0, 200, 255, 0};
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelOffset(FileBytes(dib)), 14u + 12 + 768);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), FixtureColor(200));
  EXPECT_EQ(GetPixelColor(image.get(), 2, 0), FixtureColor(255));
}

TEST(BmpRead, ColorsUsedIsIgnored) {
  Dib dib;
  // Claims 16 entries while the table holds 256; a reader that believed it would have no colour
  // for pixel 200.
  dib.colorsUsed = 16;
  dib.table = FixturePalette(256, 4);
  dib.pixels = {200, 0, 0, 0};
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), FixtureColor(200));
}

// Longer headers are read with the 40-byte layout; the colour table follows
// the header whatever its size, in files and in packed DIBs alike.
TEST(BmpRead, LongerHeadersUseTheBasicLayout) {
  for (uint32_t size : {40u, 52u, 64u, 108u, 124u}) {
    Dib dib;
    dib.headerSize = size;
    dib.width = 2;
    // Negative, so the rows are stored top first and 0x12 supplies the first two expected values.
    dib.height = -2;
    dib.bitCount = 4;
    dib.table = FixturePalette(16, 4);
    dib.pixels = {0x12, 0, 0, 0, 0xF0, 0, 0, 0};
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (packed ? " packed" : " file"));
      // A packed DIB has no stored pixel offset, so the reader must work it out from the header
      // size and table; the trailing 1 is the load parameter that selects this form.
      ImagePtr image = packed ? DecodeBytes(PackedBytes(dib), kBmp, kLoadParams, nullptr, 1)
                              : DecodeBytes(FileBytes(dib), kBmp, 0);
      ASSERT_TRUE(image);
      EXPECT_EQ(Values(image.get()), std::vector<uint32_t>({1, 2, 15, 0}));
      EXPECT_EQ(GetPixelColor(image.get(), 1, 0), FixtureColor(2));
    }
  }
}

TEST(BmpRead, TopDownRowsKeepTheirOrder) {
  Dib dib;
  dib.width = 1;
  dib.height = -3;
  dib.bitCount = 24;
  // Each row is one blue, green, red pixel and a padding byte, so {1, 2, 3} reads as 0x030201.
  dib.pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Values(image.get()), std::vector<uint32_t>({0x030201, 0x060504, 0x090807}));
}

TEST(BmpRead, ResolutionRoundsToWholeDotsPerInch) {
  struct {
    int32_t pixelsPerMeter;
    int32_t dpi;
  } cases[] = {{3780, 96}, {3779, 96}, {3760, 95}, {3740, 95}, {11811, 300}};
  for (const auto& c : cases) {
    Dib dib;
    dib.bitCount = 24;
    dib.pixelsPerMeterX = c.pixelsPerMeter;
    dib.pixelsPerMeterY = 3780;
    dib.pixels = Bytes(4);
    ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0);
    ASSERT_TRUE(image);
    Point dpi{};
    ASSERT_EQ(GetResolution(image.get(), &dpi), 1);
    EXPECT_EQ(dpi.x, c.dpi) << c.pixelsPerMeter;
    EXPECT_EQ(dpi.y, 96);
  }
  Dib one;
  one.bitCount = 24;
  // Only the horizontal value is set; with the vertical one at 0 the image must report no
  // resolution at all.
  one.pixelsPerMeterX = 3780;
  one.pixels = Bytes(4);
  ImagePtr image = DecodeBytes(FileBytes(one), kBmp, 0);
  ASSERT_TRUE(image);
  Point dpi{};
  EXPECT_EQ(GetResolution(image.get(), &dpi), 0);
}

// ---- Bit fields ------------------------------------------------------------------------

Bytes Masks(uint32_t red, uint32_t green, uint32_t blue) { return Builder().U32(red).U32(green).U32(blue).bytes; }

TEST(BmpRead, ThirtyTwoBitMasksKeepTheTopEightBits) {
  // In "10-10-10" the red field 0x3FC loses its two low bits and becomes 0xFF, green 0x201 becomes
  // 0x80 and blue 0x0FF becomes 0x3F. The two highest pixel bits lie outside the masks and must
  // not leak in. A zero mask gives a channel of 0.
  struct {
    const char* name;
    Bytes masks;
    uint32_t pixel;
    uint32_t expected;
  } cases[] = {
      {"10-10-10", Masks(0x3FF00000, 0x000FFC00, 0x000003FF), 0xC0000000u | 0x3FCu << 20 | 0x201u << 10 | 0x0FF,
       0x00FF803F},
      {"8-8-8 moved", Masks(0x0000FF00, 0x00FF0000, 0xFF000000), 0x11223344, 0x00332211},
      {"zero mask", Masks(0, 0x0000FF00, 0x000000FF), 0xFFFFFFFF, 0x0000FFFF},
  };
  for (const auto& c : cases) {
    Dib dib;
    dib.bitCount = 32;
    dib.compression = 3;
    dib.table = c.masks;
    dib.pixels = Builder().U32(c.pixel).bytes;
    ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), c.expected) << c.name;
  }
}

TEST(BmpRead, SixteenBitMasksChooseTheLayout) {
  // The two native layouts keep their raw fields, so full intensity reads as 0xF8 for five bits
  // and 0xFC for six. Any other mask set is converted to 24 bits, where a full four-bit field
  // widens to 0xFF.
  struct {
    const char* name;
    Bytes masks;
    int32_t code;
    Color white;
  } cases[] = {
      {"5:5:5", Masks(0x7C00, 0x03E0, 0x001F), 16, 0xF8F8F8},
      {"5:6:5", Masks(0xF800, 0x07E0, 0x001F), 565, 0xF8FCF8},
      {"4:4:4 decoded by its masks", Masks(0x0F00, 0x00F0, 0x000F), 24, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    Dib dib;
    dib.bitCount = 16;
    dib.compression = 3;
    dib.table = c.masks;
    // White in 5:5:5 is 0x7FFF, with the unused top bit clear; the other cases set all sixteen
    // bits.
    dib.pixels = {0xFF, static_cast<uint8_t>(c.code == 16 ? 0x7F : 0xFF), 0, 0};
    // A header-only load must report the same code, so the masks have to be read even when the
    // pixels are not.
    for (uint32_t flags : {0u, uint32_t{kLoadHeaderOnly}}) {
      ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, flags);
      ASSERT_TRUE(image) << c.name;
      EXPECT_EQ(GetBitCode(image.get()), c.code) << c.name;
      if (!flags) {
        EXPECT_EQ(GetPixelColor(image.get(), 0, 0), c.white) << c.name;
      }
    }
  }
}

// A V5 (124-byte) header with its four masks, and one row of pixels.
Bytes V5File(uint32_t bitCount, uint32_t compression, const uint32_t masks[4], const Bytes& pixels, int32_t width) {
  Dib dib;
  dib.headerSize = 124;
  dib.width = width;
  dib.bitCount = bitCount;
  dib.compression = compression;
  dib.pixels = pixels;
  Bytes file = FileBytes(dib);
  // The masks lie inside the long header, straight after its first 40 bytes, in the order red,
  // green, blue, alpha. `table` stays empty, so pixels follow the header at 14 + 124 = 138.
  for (int i = 0; i < 4; ++i) Patch32(file, 14 + 40 + 4 * static_cast<size_t>(i), masks[i]);
  return file;
}

TEST(BmpRead, AlphaMasksGiveAlphaFieldsWidenedByRepetition) {
  // Narrow fields repeat their bits to fill eight: the 4:4:4:4 pixel 0x8F40 has alpha 8, red F,
  // green 4 and blue 0, which widen to 0x88FF4400. A single alpha bit becomes 0x00 or 0xFF. The
  // last case has only an alpha mask and no bit-field compression, yet its fourth byte must still
  // count as alpha.
  struct {
    const char* name;
    uint32_t bitCount, compression;
    uint32_t masks[4];
    Bytes pixels;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"4:4:4:4", 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x40, 0x8F, 0x0A, 0x00}, {0x88FF4400, 0x000000AA}},
      {"1:5:5:5", 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x00, 0xFC, 0x1F, 0x00}, {0xFFFF0000, 0x000000FF}},
      {"8:8:8:8 bit fields", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       {0x33, 0x22, 0x11, 0x80, 0, 0, 0, 0}, {0x80112233, 0}},
      {"V5 without bit fields", 32, 0, {0, 0, 0, 0xFF000000}, {0x33, 0x22, 0x11, 0x80, 6, 5, 4, 0xFF},
       {0x80112233, 0xFF040506}},
  };
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(V5File(c.bitCount, c.compression, c.masks, c.pixels, 2), kBmp, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    EXPECT_EQ(GetBitCode(image.get()), 32) << c.name;
    EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha) << c.name;
    for (int32_t x = 0; x < 2; ++x)
      EXPECT_EQ(GetPixelValue(image.get(), x, 0), c.expected[static_cast<size_t>(x)]) << c.name;
  }
}

TEST(BmpRead, WithoutAnAlphaMaskTheFourthByteIsIgnored) {
  const uint32_t noAlpha[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  const Bytes pixels = {0x33, 0x22, 0x11, 0x80};
  for (uint32_t compression : {0u, 3u}) {
    ImagePtr image = DecodeBytes(V5File(32, compression, noAlpha, pixels, 1), kBmp, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone) << compression;
    // The upper byte is masked off because only the three colour channels are under test.
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0) & 0xFFFFFF, 0x112233u) << compression;
  }
  Dib plain;
  plain.bitCount = 32;
  plain.pixels = pixels;
  ImagePtr image = DecodeBytes(FileBytes(plain), kBmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone);
}

// ---- Packed DIBs -------------------------------------------------------------------------

TEST(BmpPacked, WritesAndReadsWithoutFileHeader) {
  struct {
    int32_t code;
    int32_t format;
    int32_t rle;
    uint32_t headerSize;
  } cases[] = {{8, 0, 0, 40}, {8, 1, 0, 12}, {4, 0, 1, 40}, {565, 0, 0, 40}, {32, 0, 0, 40}, {1, 2, 0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " format " + std::to_string(c.format));
    ImagePtr image = PatternImage(9, 5, c.code);
    // The third option, 1, asks for a packed DIB, so header fields sit 14 bytes earlier than in a
    // file.
    const std::vector<intptr_t> options = {c.format, c.rle, 1};
    Bytes dib = EncodeImage(image.get(), kBmp, &options);
    ASSERT_FALSE(dib.empty());
    EXPECT_EQ(Read32(dib, 0), c.headerSize);
    if (c.rle) {
      // The run-length size is what remains after the 40-byte header and a palette of 16 four-byte
      // entries.
      EXPECT_EQ(Read32(dib, 20), dib.size() - 40 - 64);
    }
    int32_t error = -1;
    ImagePtr back = DecodeBytes(dib, kBmp, kLoadParams, &error, 1);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(image.get(), back.get()));
  }
}

// After a 40-byte header the masks of a 32-bit file sit between header and pixels.
TEST(BmpPacked, PixelsFollowTheMasks) {
  Dib dib;
  dib.bitCount = 32;
  dib.compression = 3;
  dib.table = Masks(0x00FF0000, 0x0000FF00, 0x000000FF);
  dib.pixels = Builder().U32(0x00123456).bytes;
  ImagePtr image = DecodeBytes(PackedBytes(dib), kBmp, kLoadParams, nullptr, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x00123456u);
}

// ---- Probe --------------------------------------------------------------------------------

TEST(BmpProbe, NeedsSignatureAndZeroReservedWords) {
  Dib dib;
  dib.bitCount = 24;
  dib.pixels = {1, 2, 3, 0};
  int32_t error = -1;
  EXPECT_TRUE(DecodeBytes(FileBytes(dib), nullptr, 0, &error));
  // One value for each reserved word: 1 sets the first, 0x10000 the second. Either stops
  // recognition, but naming the format skips the probe and the file decodes normally.
  for (uint32_t reserved : {1u, 0x10000u}) {
    Bytes file = FileBytes(dib, reserved);
    EXPECT_FALSE(DecodeBytes(file, nullptr, 0, &error));
    EXPECT_EQ(error, kErrorUnsupportedType);
    ImagePtr named = DecodeBytes(file, kBmp, 0, &error);
    ASSERT_TRUE(named);
    EXPECT_EQ(GetPixelValue(named.get(), 0, 0), 0x030201u);
  }
  Bytes wrong = FileBytes(dib);
  wrong[1] = 'A';
  EXPECT_FALSE(DecodeBytes(wrong, nullptr, 0, &error));
  EXPECT_FALSE(DecodeBytes(Bytes({'B', 'M', 0, 0, 0, 0, 0}), nullptr, 0, &error));
}

// ---- Broken and hostile input -------------------------------------------------------------

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Whether an image comes back despite the error. Damage to the header or palette gives none;
  // damage found in the pixel data leaves an image with what was read.
  bool image;
};

Dib Plain24(int32_t width, int32_t height) {
  Dib dib;
  dib.width = width;
  dib.height = height;
  dib.bitCount = 24;
  // Rounds each row up to four bytes: two pixels take 6, stored as 8. The absolute height lets
  // top-down images use the same formula.
  dib.pixels = Bytes(static_cast<size_t>((width * 3 + 3) / 4 * 4 * std::abs(height)), 0x40);
  return dib;
}

// Patches the finished file, so the pixel offset and the data still match the original header and
// just one field is wrong.
Bytes WithHeaderWord(Dib dib, size_t offset, uint32_t value) {
  Bytes file = FileBytes(dib);
  Patch32(file, offset, value);
  return file;
}

// `remove` must not exceed the file size, or the subtraction wraps to a huge length.
Bytes Truncated(Bytes file, size_t remove) {
  file.resize(file.size() - remove);
  return file;
}

std::vector<BrokenCase> BrokenCases() {
  Dib rle;
  rle.width = 4;
  rle.height = 2;
  rle.compression = 1;
  rle.table = FixturePalette(256, 4);
  rle.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
  Dib rleTopDown = rle;
  rleTopDown.height = -2;
  Dib rleDeltaOut = rle;
  // The delta moves three rows on from the first of only two rows, so it leaves the image.
  rleDeltaOut.pixels = {4, 1, 0, 2, 0, 3, 0, 1};
  Dib bits2 = Plain24(2, 2);
  bits2.bitCount = 2;
  Dib code565 = Plain24(2, 2);
  code565.bitCount = 565;
  Dib huge = Plain24(1, 1);
  // Under CreateImage's limit, so only the comparison with the file size stops it.
  huge.width = 10000;
  huge.height = 10000;
  Dib hugeRle = rle;
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits; a size check done in that width would
  // let it pass.
  hugeRle.width = 0x10000;
  hugeRle.height = 0x10000;
  Dib hugeCore = Plain24(1, 1);
  hugeCore.headerSize = 12;
  hugeCore.width = 0xFFFF;
  // The largest size a 12-byte header can state: rows of 8192 bytes at one bit, about 537 MB in
  // all, against a file of a few bytes.
  hugeCore.height = 0xFFFF;
  hugeCore.bitCount = 1;
  hugeCore.table = FixturePalette(2, 3);
  Dib palette = Plain24(1, 1);
  palette.bitCount = 8;
  // An 8-bit image needs 256 entries, and with no pixels after these 100 the file ends inside the
  // table.
  palette.table = FixturePalette(100, 4);
  palette.pixels.clear();

  // Some numbers behind the cases: a 2 by 2 file is 14 + 40 + 16 = 70 bytes, so removing 36 leaves
  // 20 bytes of header. A height of 0x80000000 has no positive counterpart in 32 bits and must be
  // refused before its sign is flipped.
  return {
      {"headerSize0", WithHeaderWord(Plain24(2, 2), 14, 0), kErrorInvalidData, false},
      {"headerSize11", WithHeaderWord(Plain24(2, 2), 14, 11), kErrorInvalidData, false},
      {"headerSize13", WithHeaderWord(Plain24(2, 2), 14, 13), kErrorInvalidData, false},
      {"headerSize39", WithHeaderWord(Plain24(2, 2), 14, 39), kErrorInvalidData, false},
      {"headerSizeHuge", WithHeaderWord(Plain24(2, 2), 14, 0xFFFFFFF0), kErrorInvalidData, false},
      {"headerCutShort", Truncated(FileBytes(Plain24(2, 2)), 16 + 20), kErrorInvalidData, false},
      {"heightIntMin", WithHeaderWord(Plain24(2, 2), 22, 0x80000000), kErrorInvalidData, false},
      {"negativeWidth", WithHeaderWord(Plain24(2, 2), 18, static_cast<uint32_t>(-2)), kErrorSizeNotSupported, false},
      {"zeroHeight", WithHeaderWord(Plain24(2, 2), 22, 0), kErrorSizeNotSupported, false},
      {"bitCount2", FileBytes(bits2), kErrorColorNotSupported, false},
      {"bitCount565", FileBytes(code565), kErrorColorNotSupported, false},
      {"hugeUncompressed", FileBytes(huge), kErrorInvalidData, false},
      {"hugeCoreHeader", FileBytes(hugeCore), kErrorInvalidData, false},
      {"hugeRunLength", FileBytes(hugeRle), kErrorInvalidData, false},
      {"paletteCutShort", FileBytes(palette), kErrorInvalidData, false},
      {"pixelOffsetPastEnd", WithHeaderWord(Plain24(2, 2), 10, 0xFFFFFF00), kErrorInvalidData, true},
      {"rowsCutShort", Truncated(FileBytes(Plain24(2, 2)), 5), kErrorInvalidData, true},
      {"runLengthCutShort", Truncated(FileBytes(rle), 3), kErrorInvalidData, true},
      {"runLengthTopDown", FileBytes(rleTopDown), kErrorInvalidData, true},
      {"runLengthDeltaBelowLastRow", FileBytes(rleDeltaOut), kErrorInvalidData, true},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BmpBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BmpBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  // Starts at a value no case expects, so a decoder that leaves the error unset fails the test.
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kBmp, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(BmpRead, TruncatedFileKeepsTheRowsItHolds) {
  Dib dib = Plain24(2, 3);
  // Bytes count up from 1, so every value shows its place in the file: the top row starts at byte
  // 17, giving 0x131211, and the last byte left, 0x14, becomes the blue of the next pixel.
  for (size_t i = 0; i < dib.pixels.size(); ++i) dib.pixels[i] = static_cast<uint8_t>(i + 1);
  // The top row is cut after its first pixel and one byte of the second.
  Bytes file = Truncated(FileBytes(dib), 4);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, kBmp, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(Values(image.get()), std::vector<uint32_t>({0x131211, 0x000014, 0x0B0A09, 0x0E0D0C, 0x030201, 0x060504}));
}

TEST(BmpRead, TruncatedRunLengthKeepsFinishedRows) {
  Dib dib;
  dib.width = 2;
  dib.height = 3;
  dib.compression = 1;
  dib.table = FixturePalette(256, 4);
  // The data ends inside the second of three rows. The pixel already decoded there is kept, and
  // the missing rows make it an error, unlike "rle8LastRowWithoutEndOfBitmap", where all rows were
  // complete.
  dib.pixels = {2, 1, 0, 0, 1, 2};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(Values(image.get()), std::vector<uint32_t>({0, 0, 2, 0, 1, 1}));
}

TEST(BmpRead, HeaderOnlyTakesNoPixelBuffer) {
  Dib dib = Plain24(1, 1);
  // The file holds a single pixel, so a full load would fail the size comparison; header-only must
  // skip both that check and the allocation. The negative height is reported as positive.
  dib.width = 30000;
  dib.height = -20000;
  int32_t error = -1;
  ImagePtr image = DecodeBytes(FileBytes(dib), kBmp, kLoadHeaderOnly, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBits(image.get()), nullptr);
  EXPECT_EQ(GetImageWidth(image.get()), 30000);
  EXPECT_EQ(GetImageHeight(image.get()), 20000);
  EXPECT_EQ(GetBitCode(image.get()), 24);
}

// ---- Progress -------------------------------------------------------------------------------

struct ProgressLog {
  std::vector<int32_t> rows;
  std::vector<int32_t> lastRows;
  // With -1 the comparison in Record never matches, so the work runs to its end.
  int32_t stopAfter = -1;
};

int32_t VT_CALL Record(ProgressInfo* info) {
  auto* log = static_cast<ProgressLog*>(info->userData);
  log->rows.push_back(info->row);
  log->lastRows.push_back(info->lastRow);
  // The call is logged before the answer is formed, so stopAfter = 2 logs two rows and returns 0
  // on the second.
  return static_cast<int32_t>(log->rows.size()) != log->stopAfter;
}

// The request only borrows `file` and `log`, and both outlive the Decode call. The error and flags
// are copied out because the request ends with this function.
ImagePtr DecodeWithProgress(const Bytes& file, ProgressLog& log, int32_t* error, uint32_t* infoFlags) {
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = FindFormatByName(BuiltinRegistry(), kBmp);
  request.progress = Record;
  request.userData = &log;
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadUseFormat | kLoadProgress));
  *error = request.error;
  *infoFlags = request.infoFlags;
  return image;
}

TEST(BmpProgress, ReportsRowsInFileOrder) {
  Dib rle;
  rle.width = 2;
  rle.height = 4;
  rle.compression = 1;
  rle.table = FixturePalette(256, 4);
  rle.pixels = {2, 1, 0, 2, 0, 2, 2, 3, 0, 1};  // a delta over two rows, then the end
  // Rows are image rows, so a bottom-up file counts down to 0 and a top-down one counts up. The
  // delta passes over row 2, but it is still reported, so progress has no gaps.
  struct {
    const char* name;
    Bytes file;
    std::vector<int32_t> rows;
    int32_t lastRow;
    uint32_t infoFlags;
  } cases[] = {
      {"bottomUp", FileBytes(Plain24(2, 3)), {2, 1, 0}, 0, kInfoBottomUp},
      {"topDown", FileBytes(Plain24(2, -3)), {0, 1, 2}, 2, 0},
      {"runLength", FileBytes(rle), {3, 2, 1, 0}, 0, kInfoBottomUp},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    int32_t error = -1;
    uint32_t infoFlags = 0;
    ImagePtr image = DecodeWithProgress(c.file, log, &error, &infoFlags);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    EXPECT_EQ(log.rows, c.rows) << c.name;
    EXPECT_EQ(log.lastRows, std::vector<int32_t>(c.rows.size(), c.lastRow)) << c.name;
    EXPECT_EQ(infoFlags, c.infoFlags) << c.name;
  }
}

TEST(BmpProgress, ZeroAnswerStopsReading) {
  Dib dib = Plain24(1, 3);
  dib.pixels = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};
  ProgressLog log;
  log.stopAfter = 1;
  int32_t error = -1;
  uint32_t infoFlags = 0;
  ImagePtr image = DecodeWithProgress(FileBytes(dib), log, &error, &infoFlags);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(log.rows.size(), 1u);
  // The callback runs after its row is stored: the bottom row is there although the first answer
  // was 0. An aborted load still returns the image.
  EXPECT_EQ(Values(image.get()), std::vector<uint32_t>({0, 0, 0x010101}));
}

TEST(BmpProgress, WriterReportsRowsAndStopsOnZero) {
  ImagePtr image = PatternImage(3, 4, 8);
  for (int32_t stopAfter : {-1, 2}) {
    ProgressLog log;
    log.stopAfter = stopAfter;
    SaveRequest request{};
    request.formatName = kBmp;
    request.progress = Record;
    request.userData = &log;
    const int32_t written = Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress);
    // Takes ownership of the output, so the stream is released on either path; after an abort
    // there is none.
    StreamPtr output(request.output);
    if (stopAfter < 0) {
      EXPECT_EQ(written, 1);
      // The writer counts from 0 up to the last row, even though an ordinary bitmap is read back
      // with descending row numbers.
      EXPECT_EQ(log.rows, std::vector<int32_t>({0, 1, 2, 3}));
      EXPECT_EQ(log.lastRows, std::vector<int32_t>(4, 3));
    } else {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(request.error, kErrorAborted);
      EXPECT_EQ(log.rows.size(), 2u);
      EXPECT_EQ(output, nullptr);
    }
  }
}

TEST(BmpWrite, QueryOnlyAcceptsEveryImage) {
  ImagePtr image = PatternImage(1, 1, 565);
  SaveRequest request{};
  request.formatName = kBmp;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveQueryOnly), 1);
  // A query answers 1 without producing a stream, so there is nothing to release here.
  EXPECT_EQ(request.output, nullptr);
}

TEST(BmpWrite, AppendsToAGivenStream) {
  ImagePtr image = PatternImage(2, 2, 1);
  StreamPtr stream(CreateStream(4, 4));
  // Three bytes already in the stream shift the bitmap to an odd position. Sizes and offsets in
  // its header must still count from its own start, which the comparison with a separately encoded
  // file proves.
  StreamWriter(stream.get()).Bytes("abc", 3);
  SaveRequest request{};
  request.output = stream.get();
  // Calls the format's writer directly, and `stream` keeps ownership of the output it was given.
  ASSERT_EQ(kBmpFormat.write(BuiltinRegistry(), image.get(), &request, 0), 1);
  Bytes all(stream->base, stream->end);
  // After the prefix come the two headers, two palette entries of four bytes, and two one-bit rows
  // padded to four bytes each.
  ASSERT_EQ(all.size(), 3u + 14 + 40 + 8 + 8);
  EXPECT_EQ(Bytes(all.begin() + 3, all.end()), EncodeImage(image.get(), kBmp));
}

}  // namespace
}  // namespace vistrel::test
