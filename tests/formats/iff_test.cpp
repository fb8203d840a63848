/*
 * Checks the IFF bitmap reader against files assembled by hand and the writer against its own
 * output, both planar ILBM and chunky PBM. A test fills an Iff, IffBytes turns it into a FORM
 * file, and DecodeBytes reads that; the writer tests go the other way and use FindChunk and
 * ReadU32BE to look inside the encoded bytes. Both directions share the BMHD offsets: plane count
 * at 8, compression at 10 and a 16-bit field at 12. The last part feeds damaged files and
 * separates errors that leave a partial image from those that leave none.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kIff = "IFF Interleaved Bitmap";

// Describes one test file; the defaults give an uncompressed 8 x 1 image with one plane. The body
// is taken as it is, so a test must supply rows that match the form, with each plane row padded to
// 2 bytes, unless it wants a broken file.
struct Iff {
  // Four characters are needed, so the chunky form is spelled "PBM " with a space.
  const char* form = "ILBM";
  uint32_t width = 8;
  uint32_t height = 1;
  uint32_t planes = 1;
  uint32_t compression = 0;
  uint32_t masking = 0;
  Bytes cmap;
  Bytes body;
  bool withBody = true;
};

ByteBuilder& Chunk(ByteBuilder& b, const char* id, const Bytes& data) {
  b.Text(id).U32BE(static_cast<uint32_t>(data.size())).Append(data);
  // Chunks start at even offsets. The pad byte is not counted in the size field, so readers have
  // to round the size up themselves.
  if (data.size() & 1) b.U8(0);
  return b;
}

Bytes IffBytes(const Iff& iff) {
  ByteBuilder bmhd;
  // Puts the plane count at offset 8, masking at 9 and compression at 10 of the chunk data, the
  // same places the writer tests look at.
  bmhd.U16BE(iff.width).U16BE(iff.height).U32BE(0).U8(iff.planes).U8(iff.masking).U8(iff.compression).U8(0);
  bmhd.U16BE(0).U8(1).U8(1).U16BE(iff.width).U16BE(iff.height);
  ByteBuilder b;
  // The form size is unknown until the chunks are in, so 0 holds its place until the patch at the
  // end. It leaves out the 8 bytes of "FORM" and the size itself.
  b.Text("FORM").U32BE(0).Text(iff.form);
  Chunk(b, "BMHD", bmhd.bytes);
  Chunk(b, "CAMG", {0, 0, 0, 4});
  if (!iff.cmap.empty()) Chunk(b, "CMAP", iff.cmap);
  if (iff.withBody) Chunk(b, "BODY", iff.body);
  b.PatchU32BE(4, static_cast<uint32_t>(b.size() - 8));
  return b.bytes;
}

Bytes GreyCmap(uint32_t entries) {
  Bytes cmap;
  // Greys narrow to a byte, so entry 256 is 0 again and a 300-entry map ends with grey 43.
  for (uint32_t i = 0; i < entries; ++i) cmap.insert(cmap.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  return cmap;
}

uint32_t ReadU32BE(const Bytes& b, size_t at) {
  // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not reach
  // a sign bit.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Offset of the data of the first chunk with `id`, or 0.
size_t FindChunk(const Bytes& file, const char* id) {
  // Starts behind "FORM", the size and the form type. Each step adds the 8-byte chunk header and
  // the size rounded up to even, so a 9-byte chunk advances by 18. Returning 0 for a missing chunk
  // is unambiguous because chunk data begins at 20 or later.
  for (size_t at = 12; at + 8 <= file.size(); at += 8 + ((ReadU32BE(file, at + 4) + 1) & ~1u))
    if (std::memcmp(&file[at], id, 4) == 0) return at + 8;
  return 0;
}

TEST(IffRead, FivePlanesGiveEightBitIndicesBelow32) {
  Iff iff;
  iff.planes = 5;
  iff.cmap = GreyCmap(32);
  // Pixel x has plane k set when bit k of (x * 4 + 3) is set; planes are rows of 2 bytes.
  for (uint32_t k = 0; k < 5; ++k) {
    uint8_t bits = 0;
    // The leftmost pixel is the highest bit. For k = 2 the values 3, 7, 11, 15 and so on have the
    // bit clear, set, clear, set, which gives 0x55.
    for (uint32_t x = 0; x < 8; ++x)
      if (((x * 4 + 3) >> k) & 1) bits |= static_cast<uint8_t>(0x80 >> x);
    iff.body.insert(iff.body.end(), {bits, 0});
  }
  int32_t error = -1;
  // No format name is passed, so the file must also be recognised by its content.
  ImagePtr image = DecodeBytes(IffBytes(iff), nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({3, 7, 11, 15, 19, 23, 27, 31}));
  EXPECT_EQ(GetPixelColor(image.get(), 7, 0), 0x1F1F1Fu);
}

// Masking 1: a mask plane ends every row; it is not the next row's first plane.
TEST(IffRead, MaskPlanesAreSkipped) {
  for (uint32_t compression : {0u, 1u}) {
    SCOPED_TRACE(compression);
    Iff iff;
    iff.planes = 2;
    iff.height = 2;
    iff.masking = 1;
    iff.compression = compression;
    iff.cmap = GreyCmap(4);
    // Each row is two colour planes and the mask. In row 0, 0xF0 supplies bit 0 and 0xCC bit 1,
    // giving 3, 3, 1, 1, 2, 2, 0, 0. Taking the mask 0xFF as the first plane of row 1 would make
    // all its pixels odd.
    const Bytes rows[2][3] = {{{0xF0, 0}, {0xCC, 0}, {0xFF, 0}}, {{0x0F, 0}, {0xAA, 0}, {0x81, 0}}};
    for (const auto& row : rows)
      for (const Bytes& plane : row) {
        // Every plane is packed by itself, the mask included, so the reader must unpack the mask
        // plane to find where the next row starts.
        if (compression) iff.body.push_back(1);  // a literal packet of both bytes
        iff.body.insert(iff.body.end(), plane.begin(), plane.end());
      }
    int32_t error = -1;
    ImagePtr image = DecodeBytes(IffBytes(iff), nullptr, 0, &error);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(PixelValues(image.get()),
              std::vector<uint32_t>({3, 3, 1, 1, 2, 2, 0, 0, 2, 0, 2, 0, 3, 1, 3, 1}));
  }
}

TEST(IffRead, PlaneCountsRoundUpToBitCodes) {
  struct {
    uint32_t planes;
    int32_t code;
  } cases[] = {{1, 1}, {2, 4}, {3, 4}, {4, 4}, {6, 8}, {8, 8}, {24, 24}, {32, 32}};
  for (const auto& c : cases) {
    Iff iff;
    iff.planes = c.planes;
    // One row of 8 pixels needs 2 bytes per plane. With all bits set, a pixel holds the largest
    // value its planes allow, such as 7 for three planes in a 4-bit image.
    iff.body = Bytes(2 * c.planes, 0xFF);
    ImagePtr image = DecodeBytes(IffBytes(iff), kIff, 0);
    ASSERT_TRUE(image) << c.planes;
    EXPECT_EQ(GetBitCode(image.get()), c.code) << c.planes;
    // 32 planes are handled apart because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(GetPixelValue(image.get(), 3, 0), c.planes == 32 ? 0xFFFFFFFFu : (1u << c.planes) - 1) << c.planes;
  }
}

// Chunky rows hold a byte per pixel whatever the plane count.
TEST(IffRead, ChunkyPlaneCountsRoundUpToo) {
  Iff iff;
  iff.form = "PBM ";
  iff.planes = 5;
  iff.width = 3;
  // Three pixels take three bytes; the fourth pads the row to an even length and must not appear
  // as a pixel.
  iff.body = {31, 0, 17, 0};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(IffBytes(iff), kIff, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({31, 0, 17}));
}

TEST(IffRead, TwentyFourPlanesAreRedGreenBlue) {
  Iff iff;
  iff.planes = 24;
  iff.width = 1;
  // Planes come lowest bit first, with red in 0 to 7, green in 8 to 15 and blue in 16 to 23. Plane
  // 0 therefore sets red 0x01, plane 9 green 0x02 and plane 23 blue 0x80.
  for (uint32_t k = 0; k < 24; ++k) iff.body.insert(iff.body.end(), {uint8_t(k == 0 || k == 9 || k == 23 ? 0x80 : 0), 0});
  ImagePtr image = DecodeBytes(IffBytes(iff), kIff, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x010280u);
}

// Two rows of four chunky pixels.
TEST(IffRead, ByteRun1Packets) {
  // A control byte n up to 127 is followed by n + 1 literal bytes; from 129 on, the next byte is
  // repeated 257 - n times; 128 does nothing. So 0xFD repeats 9 four times. In "literal", the run
  // 0xFF of two sixes loses one at the row end. Where the body ends before the second row is full,
  // the remaining pixels are 0.
  struct {
    const char* name;
    Bytes body;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {"run", {0xFF, 0x41, 0x01, 1, 2, 0xFD, 9}, {0x41, 0x41, 1, 2, 9, 9, 9, 9}},
      {"noOperation", {0x80, 0x03, 5, 6, 7, 8, 0x80, 0xFD, 9}, {5, 6, 7, 8, 9, 9, 9, 9}},
      {"literal", {0x02, 9, 8, 7, 0xFF, 6, 0x03, 1, 2, 3, 4}, {9, 8, 7, 6, 1, 2, 3, 4}},
      // Packets passing the end of a row are cut there; the next row starts after them.
      {"runCutAtRowEnd", {0xFA, 4, 0x01, 1, 2}, {4, 4, 4, 4, 1, 2, 0, 0}},
      {"literalCutAtRowEnd", {0x05, 1, 2, 3, 4, 5, 6, 0x01, 7, 8}, {1, 2, 3, 4, 7, 8, 0, 0}},
  };
  for (const auto& c : cases) {
    Iff iff;
    iff.form = "PBM ";
    iff.planes = 8;
    iff.width = 4;
    iff.height = 2;
    iff.compression = 1;
    iff.body = c.body;
    int32_t error = -1;
    ImagePtr image = DecodeBytes(IffBytes(iff), kIff, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
    EXPECT_EQ(PixelValues(image.get()), c.pixels) << c.name;
  }
}

TEST(IffRead, CmapOfMoreThan256EntriesIsCut) {
  Iff iff;
  iff.planes = 8;
  iff.width = 2;
  iff.cmap = GreyCmap(300);
  // The highest bit is set in all eight planes, so pixel 0 has index 255 and pixel 1 index 0, the
  // two ends of the palette that is kept.
  iff.body = {0x80, 0};
  for (uint32_t k = 1; k < 8; ++k) iff.body.insert(iff.body.end(), {0x80, 0});
  ImagePtr image = DecodeBytes(IffBytes(iff), kIff, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0u);
}

TEST(IffRead, HeaderOnlyHasNoPixels) {
  Iff iff;
  // These dimensions would need 9,000,000,000 bytes of pixels and the body is empty, so success
  // depends on needing neither.
  iff.width = 60000;
  iff.height = 50000;
  iff.planes = 24;
  ImagePtr image = DecodeBytes(IffBytes(iff), kIff, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBits(image.get()), nullptr);
  EXPECT_EQ(GetImageWidth(image.get()), 60000);
  EXPECT_EQ(GetBitCode(image.get()), 24);
}

// ---- Writing ---------------------------------------------------------------------

struct RoundTripCase {
  int32_t code;
  int32_t type;
  int32_t rle;
};

class IffRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(IffRoundTrip, ReadsBackWhatItWrote) {
  const RoundTripCase c = GetParam();
  const std::vector<intptr_t> options = {c.type, c.rle};
  // Width 1 is the smallest row, 13 is odd and no multiple of 8, and 300 is longer than the 128
  // bytes one packet can carry.
  for (int32_t width : {1, 13, 300}) {
    ImagePtr source = PatternImage(width, 5, c.code);
    // Gives row 1 a run of equal pixels. At width 300 it covers 150 pixels, which in the chunky
    // form is more than one packet holds.
    for (int32_t x = 0; x < width / 2; ++x) SetPixelValue(source.get(), x, 1, 1);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kIff, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    EXPECT_EQ(ReadU32BE(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), c.type ? "PBM " : "ILBM");
    const size_t bmhd = FindChunk(file, "BMHD");
    ASSERT_NE(bmhd, 0u);
    EXPECT_EQ(file[bmhd + 8], GetBitCount(source.get()));
    EXPECT_EQ(file[bmhd + 10], c.rle);
    // A colour map belongs to images of up to 8 bits; deeper ones must be written without it.
    EXPECT_EQ(FindChunk(file, "CMAP") != 0, GetBitCount(source.get()) <= 8);
    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    ASSERT_TRUE(back) << width;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get())) << width;
  }
}

std::vector<RoundTripCase> RoundTrips() {
  std::vector<RoundTripCase> cases;
  // The planar form is tried at six depths, the chunky form only at 8 bits, since the writer
  // refuses it for a 4-bit image.
  for (int32_t code : {1, 4, 8, 16, 24, 32})
    for (int32_t rle : {0, 1}) cases.push_back({code, 0, rle});
  cases.push_back({8, 1, 0});
  cases.push_back({8, 1, 1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, IffRoundTrip, ::testing::ValuesIn(RoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores. The form is part of the name because code 8 occurs with
                           // both.
                           return "code" + std::to_string(info.param.code) + (info.param.type ? "_LBM" : "_ILBM") +
                                  "_rle" + std::to_string(info.param.rle);
                         });

TEST(IffWrite, DefaultsAreIlbmWithByteRun1) {
  ImagePtr image = PatternImage(4, 2, 8);
  Bytes file = EncodeImage(image.get(), kIff);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "ILBM");
  EXPECT_EQ(file[FindChunk(file, "BMHD") + 10], 1);
}

TEST(IffWrite, ChunkyFormNeedsEightBits) {
  const std::vector<intptr_t> lbm = {1, 0};
  ImagePtr four = PatternImage(3, 2, 4);
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(four.get(), kIff, &lbm, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);

  ImagePtr eight = PatternImage(3, 2, 8);
  Bytes file = EncodeImage(eight.get(), kIff, &lbm, &error);
  ASSERT_FALSE(file.empty());
  const size_t body = FindChunk(file, "BODY");
  ASSERT_NE(body, 0u);
  // The size field is the 4 bytes just before the chunk data.
  EXPECT_EQ(ReadU32BE(file, body - 4), 8u);  // two rows of 3 bytes, each padded to 4
  EXPECT_EQ(file[body + 3], 0);
  // Row 1 starts after the padded 4 bytes of row 0, so its second pixel is at 4 + 1.
  EXPECT_EQ(file[body + 4 + 1], GetPixelValue(eight.get(), 1, 1));
}

TEST(IffWrite, FiveSixFiveImagesKeepTheirColours) {
  ImagePtr source = PatternImage(9, 3, 565);
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kIff, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  ImagePtr back = DecodeBytes(file, kIff, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(GetBitCode(back.get()), 16);
  // 5:5:5 has one bit of green less.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 9; ++x)
      EXPECT_EQ(GetPixelColor(back.get(), x, y), GetPixelColor(source.get(), x, y) & ~0x000400u) << x << "," << y;
}

TEST(IffWrite, SizesBeyondTheHeaderAreRefused) {
  // The header stores width and height in 16 bits, so 65535 is the largest size and each pair is
  // one beyond it.
  for (auto [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
    ImagePtr image = PatternImage(width, height, 1);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(image.get(), kIff, nullptr, &error).empty());
    EXPECT_EQ(error, kErrorSizeNotSupported);
  }
}

TEST(IffWrite, LongRunsSplitAt127) {
  ImagePtr image = PatternImage(1600, 1, 1);
  for (int32_t x = 0; x < 1600; ++x) SetPixelValue(image.get(), x, 0, 1);
  const std::vector<intptr_t> options = {0, 1, 0x1234};
  Bytes file = EncodeImage(image.get(), kIff, &options);
  const size_t body = FindChunk(file, "BODY");
  ASSERT_NE(body, 0u);
  // 1600 one-bit pixels make 200 bytes of 0xFF. 130 repeats 257 - 130 = 127 times and 184 repeats
  // 73 times, together 200. BODY is the last chunk and has an even length here, so comparing up to
  // the end of the file is exact.
  EXPECT_EQ(Bytes(file.begin() + body, file.end()), Bytes({130, 0xFF, 184, 0xFF}));
  // The third option lands in header bytes 12 and 13, high byte first.
  EXPECT_EQ(file[FindChunk(file, "BMHD") + 12], 0x12);
  EXPECT_EQ(file[FindChunk(file, "BMHD") + 13], 0x34);
}

TEST(IffWrite, ByteRun1MixesRunsAndLiterals) {
  ImagePtr image = PatternImage(8, 1, 8);
  const uint8_t row[] = {1, 2, 3, 3, 3, 4, 5, 5};
  for (int32_t x = 0; x < 8; ++x) SetPixelValue(image.get(), x, 0, row[x]);
  const std::vector<intptr_t> options = {1, 1};
  Bytes file = EncodeImage(image.get(), kIff, &options);
  const size_t body = FindChunk(file, "BODY");
  ASSERT_NE(body, 0u);
  // The row packs into two literals 1 and 2, three times 3, one literal 4 and twice 5. That is 9
  // bytes, an odd count, so the comparison stops before the pad byte.
  EXPECT_EQ(Bytes(file.begin() + body, file.begin() + body + 9), Bytes({1, 1, 2, 254, 3, 0, 4, 255, 5}));
}

TEST(IffProgress, ReportsEveryRowAndStops) {
  Iff iff;
  iff.height = 3;
  iff.body = Bytes(6, 0xAA);
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(IffBytes(iff), kIff, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(log.calls, 3);
  // Starts with no calls counted and stops at the second of three rows; the image is still
  // returned along with the error.
  ProgressLog stop{0, 2};
  image = DecodeWithProgress(IffBytes(iff), kIff, stop, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
}

// ---- Broken input ------------------------------------------------------------------

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  bool image;
};

std::vector<BrokenCase> BrokenCases() {
  Iff noBody;
  noBody.withBody = false;
  Iff noPlanes;
  noPlanes.planes = 0;
  Iff ninePlanes;
  ninePlanes.planes = 9;
  // Nine full plane rows are present, so the plane count is the only thing wrong.
  ninePlanes.body = Bytes(18);
  Iff huge;
  huge.width = 65535;
  huge.height = 65535;
  huge.planes = 24;
  // The header asks for more than 12 GB and 100 bytes are there. The reader must refuse this
  // without making an image, unlike the short body below, which keeps what it has.
  huge.body = Bytes(100);
  Iff shortBody;
  shortBody.height = 4;
  shortBody.body = {1, 0, 2};
  Iff overrun;
  overrun.compression = 1;
  overrun.height = 2;
  // 0x7F announces 128 literal bytes, but only two follow.
  overrun.body = {0x7F, 1, 2};
  Bytes sizePastEnd = IffBytes(Iff{});
  // Sets the top byte of the size field, which turns 20 into 0x7F000014.
  sizePastEnd[16] = 0x7F;  // BMHD size
  return {
      {"noBody", IffBytes(noBody), kErrorInvalidData, false},
      {"zeroPlanes", IffBytes(noPlanes), kErrorColorNotSupported, false},
      {"ninePlanes", IffBytes(ninePlanes), kErrorColorNotSupported, false},
      {"hugeForItsData", IffBytes(huge), kErrorInvalidData, false},
      {"bodyCutShort", IffBytes(shortBody), kErrorInvalidData, true},
      {"byteRun1RunsOut", IffBytes(overrun), kErrorInvalidData, true},
      {"chunkSizePastEnd", sizePastEnd, kErrorInvalidData, false},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class IffBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(IffBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kIff, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, IffBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::test
