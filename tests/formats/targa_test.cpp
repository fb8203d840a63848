/*
 * Checks reading, identifying and writing of Targa files against literal bytes and pixel values. A
 * Tga struct holds the header fields and data blocks; Mapped and TrueColor fill it, TgaBytes
 * serialises it, and the result goes to the decoder or to IdentifyFormat. Most checks are
 * parameterised: a function returns a table of named cases, and one test body runs them all.
 * Writing tests compare the encoder's header, rows and packets with expected bytes, then decode
 * the file again to compare pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kTga = "Truevision Targa";

// Defaults to an uncompressed 2 × 2 true-colour image of 24 bits. Descriptor 0 means rows are
// stored bottom-up and left to right, so expected values have to swap the rows unless a case sets
// 0x20.
struct Tga {
  uint8_t imageType = 2;
  uint8_t colorMapType = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntrySize = 0;
  uint16_t width = 2;
  uint16_t height = 2;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
  Bytes id;
  Bytes map;
  Bytes pixels;
};

// Writes the 18-byte header in little-endian order, then id, map and pixels. Just the id length is
// derived from the data; the other fields go out as given, so a case can let header and contents
// disagree. The first map index and both image origins are zero.
Bytes TgaBytes(const Tga& tga) {
  ByteBuilder b;
  b.U8(static_cast<uint32_t>(tga.id.size())).U8(tga.colorMapType).U8(tga.imageType);
  b.U16LE(0).U16LE(tga.mapLength).U8(tga.mapEntrySize).U16LE(0).U16LE(0);
  b.U16LE(tga.width).U16LE(tga.height).U8(tga.depth).U8(tga.descriptor);
  return b.Append(tga.id).Append(tga.map).Append(tga.pixels).bytes;
}

// A colour map of `entries` entries of `bits` bits: entry i is (i, 2i, 3i).
Bytes ColorMap(uint32_t entries, uint32_t bits) {
  ByteBuilder b;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t red = i, green = 2 * i, blue = 3 * i;
    // Five bits per component drop the low three. Entry 7 is (7, 14, 21) and is stored as (0, 1,
    // 2), which widens back to about (0, 8, 16).
    if (bits == 16 || bits == 15)
      b.U16LE((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
    else
      b.U8(blue).U8(green).U8(red);
    if (bits == 32) b.U8(0xFF);
  }
  return b.bytes;
}

// Gives a 2 × 2 image of 8-bit indices into a map of 200 entries. The descriptor stays 0, so the
// first two indices form the bottom row.
Tga Mapped(uint32_t entrySize, Bytes pixels, bool runLength = false) {
  Tga tga;
  tga.imageType = runLength ? 9 : 1;
  tga.colorMapType = 1;
  tga.mapLength = 200;
  tga.mapEntrySize = static_cast<uint8_t>(entrySize);
  tga.depth = 8;
  tga.map = ColorMap(200, entrySize);
  tga.pixels = std::move(pixels);
  return tga;
}

// Also serves for grey images, whose callers overwrite imageType afterwards. The depth is not
// checked, which the probe and failure cases use to pass depths such as 40 or 12.
Tga TrueColor(uint8_t depth, uint8_t descriptor, Bytes pixels, bool runLength = false) {
  Tga tga;
  tga.imageType = runLength ? 10 : 2;
  tga.depth = depth;
  tga.descriptor = descriptor;
  tga.pixels = std::move(pixels);
  return tga;
}

// ---- Reading ------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  Tga tga;
  int32_t code;
  std::vector<uint32_t> values;  // top row first
};

std::vector<ReadCase> ReadCases() {
  Tga withId = TrueColor(24, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  withId.id = {'h', 'i', '!'};
  Tga grey = TrueColor(8, 0, {1, 2, 3, 4});
  grey.imageType = 3;
  // 0x83 has the top bit set for a run, and its low seven bits hold the length less one: 3 + 1 = 4
  // pixels, the whole image.
  Tga greyRle = TrueColor(8, 0x20, {0x83, 9});
  greyRle.imageType = 11;
  // Pixel bytes are little-endian, so 1, 2, 3 reads as 0x030201. Descriptor 0x30 is top-down and
  // right to left, which swaps the pixels within each row. In 24BitRunsCrossRows, 0x82 repeats one
  // pixel three times and 0x00 announces a single literal. 32BitRunLength uses descriptor 0x28,
  // whose low bits declare alpha, whereas 32Bit uses 0x20 and is expected to come out without
  // transparency.
  return {
      // Bottom-up rows: the first row in the file is the bottom one.
      {"24BitBottomUp",
       TrueColor(24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       24,
       {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
      {"24BitTopDownAfterId", withId, 24, {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
      {"24BitRightToLeft",
       TrueColor(24, 0x30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       24,
       {0x060504, 0x030201, 0x0C0B0A, 0x090807}},
      {"16Bit",
       TrueColor(16, 0x20, {0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03, 0xFF, 0xFF}),
       16,
       {0x001F, 0x7C00, 0x03E0, 0xFFFF}},
      {"32Bit",
       TrueColor(32, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       32,
       {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
      // A run, then literals; the run of three carries on into the next row.
      {"24BitRunsCrossRows",
       TrueColor(24, 0x20, {0x82, 1, 2, 3, 0x00, 4, 5, 6}, true),
       24,
       {0x030201, 0x030201, 0x030201, 0x060504}},
      {"32BitRunLength",
       TrueColor(32, 0x28, {0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12}, true),
       32,
       {0x04030201, 0x04030201, 0x08070605, 0x0C0B0A09}},
      {"mapped24", Mapped(24, {0, 1, 2, 199}), 8, {2, 199, 0, 1}},
      {"mapped32", Mapped(32, {5, 6, 7, 8}), 8, {7, 8, 5, 6}},
      {"mapped16", Mapped(16, {5, 6, 7, 8}), 8, {7, 8, 5, 6}},
      {"mapped15", Mapped(15, {5, 6, 7, 8}), 8, {7, 8, 5, 6}},
      {"mappedRunLength", Mapped(24, {0x83, 77}, true), 8, {77, 77, 77, 77}},
      {"grey", grey, 8, {3, 4, 1, 2}},
      {"greyRunLength", greyRle, 8, {9, 9, 9, 9}},
  };
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TgaRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TgaRead, ReadsPixels) {
  const ReadCase& c = GetParam();
  LoadRequest request{};
  // The request holds a bare pointer to these bytes, so they must outlive the Decode call. The
  // request names no format, so each case also tests identification.
  const Bytes file = TgaBytes(c.tga);
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  ImagePtr image(Decode(BuiltinRegistry(), &request, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_EQ(image->format, FindFormatByName(BuiltinRegistry(), kTga));
  EXPECT_EQ(GetBitCode(image.get()), c.code);
  EXPECT_EQ(PixelValues(image.get()), c.values);
  EXPECT_EQ(request.infoFlags, (c.tga.descriptor & 0x20) ? 0u : uint32_t{kInfoBottomUp});
  EXPECT_EQ(GetCompression(image.get()), c.tga.imageType >= 9 ? kCompressionRle : kCompressionNone);
  // Transparency follows the low four descriptor bits and not the depth.
  EXPECT_EQ(GetTransparency(image.get()), c.tga.descriptor & 0x0F ? kTransparencyAlpha : kTransparencyNone);
  if (c.code == 8) {
    // Types 3 and 11 both leave 3 modulo 8 and are grey, so the value is repeated in all three
    // components. Otherwise the colour is recomputed from the rule of ColorMap: index 2 gives (2,
    // 4, 6), or 0x020406.
    const Color expected = c.tga.imageType % 8 == 3
                               ? c.values[0] * 0x010101
                               : c.values[0] << 16 | (2 * c.values[0] & 0xFF) << 8 | (3 * c.values[0] & 0xFF);
    // 5-bit entries keep their top five bits, widened.
    const Color mask = c.tga.mapEntrySize == 15 || c.tga.mapEntrySize == 16 ? 0xF8F8F8 : 0xFFFFFF;
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0) & mask, expected & mask);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TgaRead, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(TgaRead, HeaderOnlyAndProgress) {
  const Tga tga = TrueColor(24, 0, Bytes(12, 1));
  int32_t error = -1;
  ImagePtr header = DecodeBytes(TgaBytes(tga), kTga, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetBitCode(header.get()), 24);

  ProgressLog log;
  // Stopping at the first progress call leaves one row decoded. Rows come bottom-up, so that is
  // the lower one, and the upper row is still zero.
  log.stopAfter = 1;
  ImagePtr image = DecodeWithProgress(TgaBytes(tga), kTga, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0, 0, 0x010101, 0x010101}));
}

// Each rejected case changes one thing in a header that is otherwise accepted. mapTooLong has 257
// entries, one more than an 8-bit index can address, and trueColorWithMap declares a map length
// although its map type is 0.
TEST(TgaProbe, ChecksTheHeaderFields) {
  struct {
    const char* name;
    Tga tga;
    bool accepted;
  } cases[] = {
      {"trueColor", TrueColor(24, 0, Bytes(12)), true},
      {"mapped", Mapped(24, Bytes(4)), true},
      {"mapTypeTwo",
       [] {
         Tga t = TrueColor(24, 0, Bytes(12));
         t.colorMapType = 2;
         return t;
       }(),
       false},
      {"depth15", TrueColor(15, 0, Bytes(8)), false},
      {"depth40", TrueColor(40, 0, Bytes(20)), false},
      {"descriptor64", TrueColor(24, 64, Bytes(12)), false},
      {"mapTooLong",
       [] {
         Tga t = Mapped(24, Bytes(4));
         t.mapLength = 257;
         return t;
       }(),
       false},
      {"mapEntrySize8",
       [] {
         Tga t = Mapped(24, Bytes(4));
         t.mapEntrySize = 8;
         return t;
       }(),
       false},
      {"mappedWithoutEntries",
       [] {
         Tga t = Mapped(24, Bytes(4));
         t.mapLength = 0;
         return t;
       }(),
       false},
      {"trueColorWithMap",
       [] {
         Tga t = TrueColor(24, 0, Bytes(12));
         t.mapLength = 2;
         return t;
       }(),
       false},
      {"type4",
       [] {
         Tga t = TrueColor(24, 0, Bytes(12));
         t.imageType = 4;
         return t;
       }(),
       false},
  };
  for (const auto& c : cases) {
    LoadRequest request{};
    const Bytes file = TgaBytes(c.tga);
    request.data = file.data();
    request.size = static_cast<uint32_t>(file.size());
    // Compares registry entries, so a file claimed by another format counts as rejected just like
    // one claimed by none.
    EXPECT_EQ(IdentifyFormat(BuiltinRegistry(), &request, 0) == FindFormatByName(BuiltinRegistry(), kTga), c.accepted)
        << c.name;
  }
}

struct BrokenCase {
  const char* name;
  // Holds finished bytes instead of a Tga, so a case can cut the file at any point, even inside
  // the header.
  Bytes file;
  int32_t error;
  // Whether an image is still returned with the error: damage after a usable header gives one, a
  // bad header does not.
  bool image;
};

// remove must not exceed the size, because the unsigned subtraction would wrap to a huge length.
Bytes Truncated(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

std::vector<BrokenCase> BrokenCases() {
  // 17 bytes is one short of a header. rawRowsCutShort keeps 8 of 12 pixel bytes, one row and part
  // of the next. In packetsCutShort, 0x05 announces six literal pixels but one byte follows.
  // Removing 100 bytes in mapCutShort takes the 4 pixel bytes and the last 96 bytes, or 32
  // entries, of the map.
  return {
      {"headerCutShort", Bytes(17), kErrorInvalidData, false},
      {"rawRowsCutShort", Truncated(TgaBytes(TrueColor(24, 0, Bytes(12))), 4), kErrorInvalidData, true},
      {"packetsCutShort", TgaBytes(TrueColor(24, 0, {0x81, 1, 2, 3, 0x05, 1}, true)), kErrorInvalidData, true},
      {"mapCutShort", Truncated(TgaBytes(Mapped(24, Bytes(4))), 100), kErrorInvalidData, true},
      {"zeroWidth", TgaBytes([] {
         Tga t = TrueColor(24, 0, Bytes(12));
         t.width = 0;
         return t;
       }()),
       kErrorSizeNotSupported, false},
      {"depth12", TgaBytes(TrueColor(12, 0, Bytes(12))), kErrorColorNotSupported, false},
      // One bit per pixel would make a 1-bit image of rows a byte per pixel long.
      {"depth1", TgaBytes(TrueColor(1, 0, Bytes(4))), kErrorColorNotSupported, false},
      // 65535 × 65535 pixels from a file of a few bytes.
      {"absurdSize", TgaBytes([] {
         // 0xFF is a run of 128 pixels, so the data covers a tiny part of the more than four
         // billion pixels claimed.
         Tga t = TrueColor(32, 0, {0xFF, 1, 2, 3, 4}, true);
         t.width = t.height = 0xFFFF;
         return t;
       }()),
       kErrorInvalidData, false},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class TgaBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(TgaBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kTga, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, TgaBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// ---- Writing ------------------------------------------------------------------------

struct RoundTripCase {
  int32_t code;
  // This and the next two fields are the encoder options in the order it expects them; their type
  // matches the option vector.
  intptr_t rle;
  intptr_t mirrored;
  intptr_t flipped;
};

class TgaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TgaRoundTrip, WritesHeaderAndBottomUpRows) {
  const RoundTripCase c = GetParam();
  ImagePtr source = PatternImage(150, 3, c.code);
  // Gives the middle row runs of 40, 40, 40 and 30 equal pixels, so packet coding has something to
  // compress.
  for (int32_t x = 0; x < 150; ++x) SetPixelValue(source.get(), x, 1, static_cast<uint32_t>(x / 40));
  if (c.code == 32) SetTransparency(source.get(), kTransparencyAlpha);
  const std::vector<intptr_t> options = {c.rle, c.mirrored, c.flipped};
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kTga, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  const bool mapped = c.code == 8;
  const uint32_t pixelBytes = static_cast<uint32_t>(GetBitCount(source.get())) / 8;
  EXPECT_EQ(file[0], 0);
  EXPECT_EQ(file[1], mapped ? 1 : 0);
  // Run-length coding adds 8 to the image type: 1 becomes 9 and 2 becomes 10.
  EXPECT_EQ(file[2], (mapped ? 1 : 2) + (c.rle ? 8 : 0));
  EXPECT_EQ(LoadU16LE(file.data() + 5), mapped ? 256 : 0);
  EXPECT_EQ(file[7], mapped ? 24 : 0);
  EXPECT_EQ(LoadU16LE(file.data() + 12), 150);
  EXPECT_EQ(LoadU16LE(file.data() + 14), 3);
  EXPECT_EQ(file[16], pixelBytes * 8);
  // Flipped sets 0x20 and mirrored 0x10. The low bits give 8 alpha bits for the 32-bit image,
  // which was marked as having alpha above.
  EXPECT_EQ(file[17], (c.flipped ? 0x20 : 0) | (c.mirrored ? 0x10 : 0) | (c.code == 32 ? 8 : 0));
  const size_t pixels = 18 + (mapped ? 768 : 0);
  if (mapped) {
    // Entries are three bytes each in blue, green, red order, so entry 3 starts 9 bytes into the
    // map.
    const RgbQuad& entry = source->info->colors[3];
    EXPECT_EQ(Bytes(file.begin() + 18 + 9, file.begin() + 18 + 12), Bytes({entry.blue, entry.green, entry.red}));
  }
  if (!c.rle) {
    // The bottom row first, whatever the options say.
    ASSERT_EQ(file.size(), pixels + 3 * 150 * pixelBytes);
    const uint8_t* bottom = GetRowAddress(source.get(), 2);
    EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(pixels),
                    file.begin() + static_cast<ptrdiff_t>(pixels + 150 * pixelBytes)),
              Bytes(bottom, bottom + 150 * pixelBytes));
  }
  Bytes plain = file;
  // The mask keeps the alpha bits, which the transparency check below depends on. Since the
  // options change the descriptor and not the order of the pixels, the file then decodes to the
  // source image.
  plain[17] &= 0x0F;  // read without the orientation bits, as written
  ImagePtr back = DecodeBytes(plain, nullptr, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
  EXPECT_EQ(GetTransparency(back.get()), c.code == 32 ? kTransparencyAlpha : kTransparencyNone);
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  // Covers each depth with and without run-length coding; the three cases added below also set
  // orientation bits, alone and together.
  for (int32_t code : {8, 16, 24, 32})
    for (intptr_t rle : {0, 1}) cases.push_back({code, rle, 0, 0});
  cases.push_back({24, 0, 1, 0});
  cases.push_back({24, 1, 0, 1});
  cases.push_back({8, 1, 1, 1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Options, TgaRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must be unique, so all four parameters go in.
                           return "code" + std::to_string(info.param.code) + "_rle" + std::to_string(info.param.rle) +
                                  "_mirrored" + std::to_string(info.param.mirrored) + "_flipped" +
                                  std::to_string(info.param.flipped);
                         });

TEST(TgaWrite, FlippedFilesReadUpsideDown) {
  ImagePtr image = PatternImage(3, 2, 24);
  // No packets, mirrored and flipped. The pixels are written in the usual order but described as
  // top-down and right to left, so the reader returns the image turned by 180 degrees: (0, 0)
  // holds what was at (2, 1).
  const std::vector<intptr_t> options = {0, 1, 1};
  Bytes file = EncodeImage(image.get(), kTga, &options);
  ImagePtr back = DecodeBytes(file, kTga, 0);
  ASSERT_TRUE(back);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(GetPixelValue(back.get(), x, y), GetPixelValue(image.get(), 2 - x, 1 - y)) << x << "," << y;
}

struct PacketCase {
  const char* name;
  Bytes row;  // 8-bit indices
  Bytes expected;
};

std::vector<PacketCase> PacketCases() {
  // 130 different neighbours leave no run to find, and a packet holds at most 128 pixels. The
  // expected bytes are therefore a header of 127 with 128 literals, then a header of 1 with the
  // last two.
  Bytes counting(130);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  Bytes literals = {127};
  literals.insert(literals.end(), counting.begin(), counting.begin() + 128);
  literals.insert(literals.end(), {1, 128, 129});
  // 300 splits into 128 + 128 + 44, and a run header is 128 plus the length less one: 255, 255 and
  // 171. In literalsThenRun the header 1 covers two literals and 129 a run of two, so even a pair
  // is coded as a run.
  return {
      {"run300", Bytes(300, 4), {255, 4, 255, 4, 171, 4}},
      {"literalsThenRun", {1, 2, 3, 3}, {1, 1, 2, 129, 3}},
      {"runThenLiteral", {3, 3, 3, 9}, {130, 3, 0, 9}},
      {"literals130", counting, literals},
  };
}

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class TgaPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(TgaPackets, EncodeARow) {
  const PacketCase& c = GetParam();
  ImagePtr image = PatternImage(static_cast<int32_t>(c.row.size()), 1, 8);
  for (size_t x = 0; x < c.row.size(); ++x) SetPixelValue(image.get(), static_cast<int32_t>(x), 0, c.row[x]);
  Bytes file = EncodeImage(image.get(), kTga);
  // The packets start after the 18-byte header and the 768-byte map. No options are passed, so
  // this also fixes run-length coding as the default.
  EXPECT_EQ(Bytes(file.begin() + 18 + 768, file.end()), c.expected);
  ImagePtr back = DecodeBytes(file, kTga, 0);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

INSTANTIATE_TEST_SUITE_P(Rows, TgaPackets, ::testing::ValuesIn(PacketCases()),
                         [](const ::testing::TestParamInfo<PacketCase>& info) { return info.param.name; });

TEST(TgaWrite, RefusalsAndProgress) {
  for (int32_t code : {1, 4, 565}) {
    ImagePtr image = PatternImage(2, 2, code);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(image.get(), kTga, nullptr, &error).empty()) << code;
    EXPECT_EQ(error, kErrorColorNotSupported) << code;
  }
  ImagePtr image = PatternImage(2, 4, 24);
  ProgressLog log;
  // The image has four rows, so stopping at the third call interrupts the work before it is
  // complete. The final count of 3 shows that the callback is not called again after it asks to
  // stop.
  log.stopAfter = 3;
  SaveRequest request{};
  request.formatName = kTga;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 3);
}

}  // namespace
}  // namespace vistrel::test
