/*
 * Tests reading, identification and writing of a run-length coded raster format with big-endian
 * fields. RlaFile assembles a file from header values and hand-written channel codes, so that a
 * test can change one field or code and see how the decoder or the format search reacts. The
 * layout is a 740-byte header, a table with one 4-byte file offset per scanline, then for each
 * channel a 2-byte length and its code. The writing tests go the other way, checking encoded bytes
 * at fixed positions and decoding them again for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/rla.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kRla = "Wavefront Raster Image";

void Put16(Bytes& bytes, size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value);
}

uint32_t Get16(const Bytes& bytes, size_t offset) { return uint32_t{bytes[offset]} << 8 | bytes[offset + 1]; }

uint32_t Get32(const Bytes& bytes, size_t offset) { return Get16(bytes, offset) << 16 | Get16(bytes, offset + 2); }

// The defaults describe a valid 1 × 1 image with three 8-bit channels, but lines starts empty and
// must be filled by the test. Build does not compare lines with height or channels, so a test may
// supply too few or too many codes.
struct RlaFile {
  int32_t width = 1, height = 1;
  uint32_t channels = 3, matteChannels = 0, bits = 8, storage = 0, matteType = 0, matteBits = 0, auxiliaryType = 0;
  // Per scanline (bottom first), per channel: the run-length code.
  std::vector<std::vector<Bytes>> lines;

  Bytes Build() const {
    Bytes bytes(740, 0);
    // The header stores the last column and row, not the size: width 3 is written as 2. A height
    // of 0 becomes 0xFFFF, which the emptyWindow case uses.
    Put16(bytes, 2, static_cast<uint32_t>(width - 1));
    Put16(bytes, 6, static_cast<uint32_t>(height - 1));
    Put16(bytes, 18, storage);
    Put16(bytes, 20, channels);
    Put16(bytes, 22, matteChannels);
    Put16(bytes, 658, bits);
    Put16(bytes, 660, matteType);
    Put16(bytes, 662, matteBits);
    Put16(bytes, 664, auxiliaryType);
    const size_t table = bytes.size();
    // The table is reserved before any scanline is appended, so that bytes.size() in the loop is
    // already the final file offset of that scanline.
    bytes.resize(table + 4 * lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      const uint32_t offset = static_cast<uint32_t>(bytes.size());
      for (int i = 0; i < 4; ++i) bytes[table + 4 * k + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
      for (const Bytes& code : lines[k]) {
        bytes.push_back(static_cast<uint8_t>(code.size() >> 8));
        bytes.push_back(static_cast<uint8_t>(code.size()));
        bytes.insert(bytes.end(), code.begin(), code.end());
      }
    }
    return bytes;
  }
};

// Lists the pixels from the top row down, so the expected values begin with the scanline that
// comes last in the file.
std::vector<Color> Colors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// ---- Reading -------------------------------------------------------------------------

TEST(RlaRead, ChannelsOfScanlinesBottomFirst) {
  RlaFile file;
  file.width = 3;
  file.height = 2;
  file.matteChannels = 1;
  // Bottom: red run of 3, green literals, blue run then literal. Top: runs;
  // a matte channel follows and is ignored. A run past the row is cut.
  file.lines = {{{2, 0x10}, {0xFD, 1, 2, 3}, {1, 0x30, 0xFF, 0x31}, {2, 0xEE}},
                {{127, 0x40}, {2, 0x50}, {2, 0x60}, {2, 0xEE}}};
  LoadRequest request{};
  Bytes bytes = file.Build();
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  // The format is named in the request because content alone does not identify such a file. The
  // request is built by hand to make infoFlags available afterwards.
  request.format = FindFormatByName(BuiltinRegistry(), kRla);
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadUseFormat));
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_TRUE(request.infoFlags & kInfoBottomUp);
  EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
  // The top row has a red run of 127 + 1 = 128 cut to 3 pixels. In the bottom row 0xFF announces
  // one literal, so blue is 0x30, 0x30, 0x31.
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x405060, 0x405060, 0x405060, 0x100130, 0x100230, 0x100331}));
}

TEST(RlaRead, EightBitMatteIsAlpha) {
  RlaFile file;
  file.width = 2;
  file.matteChannels = 1;
  file.matteBits = 8;
  // 0xFE announces 256 - 254 = 2 literals, the matte values 0x00 and 0xFF, which end up in the top
  // byte of the two pixels.
  file.lines = {{{1, 0x10}, {1, 0x20}, {1, 0x30}, {0xFE, 0x00, 0xFF}}};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file.Build(), kRla, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x00102030u);
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 0xFF102030u);
}

TEST(RlaRead, OneChannelIsGrey) {
  RlaFile file;
  file.width = 2;
  file.channels = 1;
  file.lines = {{{0xFE, 0x20, 0xF0}}};
  ImagePtr image = DecodeBytes(file.Build(), kRla, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0x202020, 0xF0F0F0}));
}

TEST(RlaRead, ProbeAnswersOnlyInTheExtensionPassAfterHeaderChecks) {
  const struct {
    const char* change;
    void (*apply)(RlaFile&);
    bool accepted;
  } cases[] = {
      {"none", [](RlaFile&) {}, true},
      {"fourChannels", [](RlaFile& f) { f.channels = 4; }, true},
      {"twoChannels", [](RlaFile& f) { f.channels = 2; }, false},
      {"sixteenBits", [](RlaFile& f) { f.bits = 16; }, false},
      {"storage", [](RlaFile& f) { f.storage = 1; }, false},
      {"matteType", [](RlaFile& f) { f.matteType = 1; }, false},
      {"auxiliaryType", [](RlaFile& f) { f.auxiliaryType = 1; }, false},
  };
  for (const auto& c : cases) {
    RlaFile file;
    // Four codes serve every case: with three channels the last one is surplus, and with four it
    // is needed.
    file.lines = {{{0, 1}, {0, 2}, {0, 3}, {0, 4}}};
    c.apply(file);
    Bytes bytes = file.Build();
    LoadRequest request{};
    request.data = bytes.data();
    request.size = static_cast<uint32_t>(bytes.size());
    request.fileName = "frame.rla";
    const FormatEntry* found = IdentifyFormat(BuiltinRegistry(), &request, kLoadExtensionFirst);
    EXPECT_EQ(found && std::string(found->descriptor.name) == kRla, c.accepted) << c.change;
    // The same request, file name included, must not give this format without the extension flag,
    // even where the header is valid.
    const FormatEntry* probed = IdentifyFormat(BuiltinRegistry(), &request, 0);
    EXPECT_FALSE(probed && std::string(probed->descriptor.name) == kRla) << c.change;
  }
}

struct FailureCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Tells whether a partial image comes back with the error. It does once scanlines are being
  // decoded, but not when the header or the table is rejected.
  bool image;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RlaFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RlaFailure, EndsWithErrorCode) {
  const FailureCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kRla, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

// The change is applied before Build, so lengths and table offsets agree with the altered codes
// and just the intended defect remains. Unaltered, the file has 740 + 8 + 2 × 12 = 772 bytes.
Bytes Changed(void (*apply)(RlaFile&)) {
  RlaFile file;
  file.width = 2;
  file.height = 2;
  file.lines = {{{1, 1}, {1, 2}, {1, 3}}, {{1, 4}, {1, 5}, {1, 6}}};
  apply(file);
  return file.Build();
}

Bytes WithCut(size_t keep) {
  Bytes bytes = Changed([](RlaFile&) {});
  bytes.resize(keep);
  return bytes;
}

Bytes WithOffset(uint32_t offset) {
  Bytes bytes = Changed([](RlaFile&) {});
  // Offset 744 is the second table entry, which belongs to the top scanline; the bottom one stays
  // readable.
  for (int i = 0; i < 4; ++i) bytes[744 + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
  return bytes;
}

// Cutting at 744 leaves one of two table entries. Cutting at 762 keeps the bottom scanline and
// just the first length field of the top one. For {0xFE, 1} two literals are announced but one is
// present; more bytes follow in the file, so the limit that counts is the length of the code.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RlaFailure,
    ::testing::Values(
        FailureCase{"tableMissing", WithCut(744), kErrorInvalidData, false},
        FailureCase{"offsetPastTheEnd", WithOffset(999999), kErrorInvalidData, true},
        FailureCase{"runWithoutValue", Changed([](RlaFile& f) { f.lines[1][2] = {0x01}; }), kErrorInvalidData, true},
        FailureCase{"literalsPastTheCode", Changed([](RlaFile& f) { f.lines[0][0] = {0xFE, 1}; }), kErrorInvalidData,
                    true},
        FailureCase{"truncatedScanline", WithCut(740 + 8 + 3 * 4 + 2), kErrorInvalidData, true},
        FailureCase{"emptyWindow", Changed([](RlaFile& f) { f.height = 0; }), kErrorSizeNotSupported, false},
        FailureCase{"sixteenBits", Changed([](RlaFile& f) { f.bits = 16; }), kErrorColorNotSupported, false},
        FailureCase{"twoChannels", Changed([](RlaFile& f) { f.channels = 2; }), kErrorColorNotSupported, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- Writing -------------------------------------------------------------------------

TEST(RlaWrite, HeaderTableAndCodedChannels) {
  ImagePtr image(CreateImage(130, 2, 24, nullptr, kCreateZeroFill));
  for (int32_t x = 0; x < 130; ++x) {
    SetPixelColor(image.get(), x, 1, 0x11 << 16 | (x < 3 ? x : 0x22) << 8 | 0x33);
    SetPixelColor(image.get(), x, 0, 0x445566);
  }
  Bytes file = EncodeImage(image.get(), kRla);
  ASSERT_GT(file.size(), 748u);
  const std::vector<uint32_t> window = {Get16(file, 0), Get16(file, 2), Get16(file, 4), Get16(file, 6),
                                        Get16(file, 8), Get16(file, 10), Get16(file, 12), Get16(file, 14)};
  EXPECT_EQ(window, (std::vector<uint32_t>{0, 129, 0, 1, 0, 129, 0, 1}));
  EXPECT_EQ(Get16(file, 16), 1u);
  EXPECT_EQ(Get16(file, 20), 3u);
  // The explicit length 4 includes the terminating zero, so the byte after the letters is checked
  // too.
  EXPECT_EQ(std::string(file.begin() + 580, file.begin() + 584), std::string("rgb", 4));
  EXPECT_EQ(Get16(file, 658), 8u);
  // The bottom scanline: red is a run of 128 and one of 2; green three
  // literals then a run of 127.
  const uint32_t bottom = Get32(file, 740);
  EXPECT_EQ(bottom, 748u);
  EXPECT_EQ(Bytes(file.begin() + bottom, file.begin() + bottom + 6), (Bytes{0, 4, 127, 0x11, 1, 0x11}));
  EXPECT_EQ(Bytes(file.begin() + bottom + 6, file.begin() + bottom + 14), (Bytes{0, 6, 0xFD, 0, 1, 2, 126, 0x22}));
  // The top scanline follows directly: 6 bytes for red, 8 for green and 6 for blue, each with its
  // 2-byte length, give 748 + 20 = 768.
  EXPECT_EQ(Get32(file, 744), bottom + 6 + 8 + 6);
}

TEST(RlaWrite, RoundTripsAndRefusesOtherDepths) {
  // A run holds at most 128 pixels, so 129 is the first width that needs a second one. Row 2 has
  // groups of five equal pixels, which mixes short runs into the test.
  for (int32_t width : {1, 129, 300}) {
    ImagePtr source = PatternImage(width, 6, 24);
    for (int32_t x = 0; x < width; ++x) SetPixelValue(source.get(), x, 2, static_cast<uint32_t>(x / 5) * 0x010101u);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kRla, nullptr, &error);
    ASSERT_EQ(error, kErrorNone);
    ImagePtr back = DecodeBytes(file, kRla, 0, &error);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(source.get(), back.get())) << width;
  }
  const struct {
    ImagePtr image;
    int32_t error;
  } refused[] = {{PatternImage(2, 2, 8), kErrorColorNotSupported},
                 {PatternImage(2, 2, 32), kErrorColorNotSupported},
                 {PatternImage(32769, 1, 24), kErrorSizeNotSupported}};
  for (const auto& c : refused) {
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(c.image.get(), kRla, nullptr, &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vistrel::test
