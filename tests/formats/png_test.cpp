/*
 * Tests reading and writing of PNG files. For reading, a PngFixture goes through BuildPng, which
 * filters, packs, compresses and frames the samples without using the writer, and ExpectedPixels
 * works out from the same samples what the decoder should return. For writing, EncodeImage
 * produces a file whose chunks are inspected with ChunkData and which is then decoded again for
 * comparison. RowLog records progress calls for both directions and can stop them. Broken files
 * are made by altering, cutting or mislabelling files from BuildPng.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/png.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kPng = "Portable Network Graphics";

// ---- Files assembled here, independently of the writer ----------------------------

struct PngFixture {
  // Width and height give the shape of samples, which must hold width * height * channels values;
  // FilteredRows indexes it without a check.
  int32_t width = 1;
  int32_t height = 1;
  uint8_t colorType = 0;
  uint8_t bitDepth = 8;
  bool interlaced = false;
  std::vector<uint32_t> samples;  // row by row, pixel by pixel, channel by channel
  Bytes palette;                  // red, green, blue per entry
  // Raw chunk contents, as are the pHYs bytes below; an empty vector leaves the chunk out.
  Bytes trns;
  Bytes phys;
  int level = Z_DEFAULT_COMPRESSION;
  // The default puts the whole stream in one IDAT: the first step of the loop in BuildPng already
  // goes past the end. Zero would keep that loop from ending.
  size_t idatChunkSize = SIZE_MAX;
  // Header values that differ from the shape of the samples.
  std::optional<uint32_t> ihdrWidth;
  std::optional<uint32_t> ihdrHeight;
};

// Grey (0) and palette (3) pixels have one sample and fall to the default.
int ChannelsOf(uint8_t colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Entries with distinct colours, red = index.
Bytes DistinctPalette(uint32_t entries) {
  // Red keeps up to 256 entries distinct. Blue wraps at 256: entry 3 is 03 FC 15, while entry 37
  // has blue 259 - 256 = 3.
  Bytes palette;
  for (uint32_t i = 0; i < entries; ++i)
    palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  return palette;
}

// The length counts the data alone, whereas the CRC covers type and data. That is why start is
// taken after the length has been written.
void AppendChunk(ByteBuilder& out, const char* type, const Bytes& data) {
  out.U32BE(static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.Text(type).Append(data);
  out.U32BE(static_cast<uint32_t>(crc32(0, out.bytes.data() + start, static_cast<uInt>(out.size() - start))));
}

// Filter-0 rows of the samples, pass by pass when interlaced.
Bytes FilteredRows(const PngFixture& f) {
  // First column and row of a pass, and the steps between its columns and rows.
  struct Pass {
    int32_t x0, y0, dx, dy;
  };
  // The seven Adam7 passes in file order; together they visit each pixel once.
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  const int channels = ChannelsOf(f.colorType);
  Bytes out;
  for (const Pass& p : f.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    for (int32_t y = p.y0; y < f.height; y += p.dy) {
      // A pass without columns contributes nothing, not even filter bytes. In a picture 1 pixel
      // wide this drops the second pass, which starts at column 4.
      if (p.x0 >= f.width) break;
      out.push_back(0);
      // Bits waiting for a full byte, and how many there are. Both restart with each row, since
      // PNG rows begin on a byte boundary.
      uint32_t bits = 0, pending = 0;
      for (int32_t x = p.x0; x < f.width; x += p.dx) {
        for (int c = 0; c < channels; ++c) {
          const uint32_t sample = f.samples[(static_cast<size_t>(y) * f.width + x) * channels + c];
          // The high byte of a 16-bit sample goes out directly; the low byte follows through the
          // accumulator, which is empty at this point because 16-bit samples leave no remainder.
          if (f.bitDepth == 16) out.push_back(static_cast<uint8_t>(sample >> 8));
          // Samples enter from the right, so the first one ends up in the highest bits: 2-bit
          // samples 1, 2, 3, 0 give 01101100, or 0x6C.
          bits = bits << std::min<uint8_t>(f.bitDepth, 8) | (sample & 0xFF);
          pending += std::min<uint8_t>(f.bitDepth, 8);
          // Depths that do not divide 8 only occur in fixtures that must be refused.
          if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<uint8_t>(bits >> pending));
            bits &= (1u << pending) - 1;
          }
        }
      }
      // The rest of a row is moved to the top of its last byte. Nine 1-bit samples give a full
      // byte and a second one holding the ninth sample in bit 7.
      if (pending) out.push_back(static_cast<uint8_t>(bits << (8 - pending)));
    }
  }
  return out;
}

// Chunks are written in the order PNG asks for: IHDR first, PLTE before tRNS, and both of these
// and pHYs before the image data.
Bytes BuildPng(const PngFixture& f) {
  ByteBuilder out;
  out.U8(0x89).Text("PNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  // The header may state another size than the samples have; the rows below still follow f.width
  // and f.height. The CRC is computed over the stated values, so such a file fails on its size and
  // not on its checksum.
  AppendChunk(out, "IHDR", ByteBuilder()
                               .U32BE(f.ihdrWidth.value_or(static_cast<uint32_t>(f.width)))
                               .U32BE(f.ihdrHeight.value_or(static_cast<uint32_t>(f.height)))
                               .U8(f.bitDepth)
                               .U8(f.colorType)
                               .U8(0)
                               .U8(0)
                               .U8(f.interlaced)
                               .bytes);
  if (!f.palette.empty()) AppendChunk(out, "PLTE", f.palette);
  if (!f.trns.empty()) AppendChunk(out, "tRNS", f.trns);
  if (!f.phys.empty()) AppendChunk(out, "pHYs", f.phys);
  const Bytes rows = FilteredRows(f);
  // compressBound gives room for the worst case. packedSize goes in as the buffer size and comes
  // back as the used length, so the tail of packed must not be written out.
  Bytes packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), f.level), Z_OK);
  // Cuts the zlib stream at fixed distances regardless of row ends; a PNG reader has to join the
  // pieces.
  for (size_t at = 0; at < packedSize; at += f.idatChunkSize)
    AppendChunk(out, "IDAT", Bytes(packed.begin() + at, packed.begin() + std::min<size_t>(packedSize, at + f.idatChunkSize)));
  AppendChunk(out, "IEND", {});
  return out.bytes;
}

// Offset of the index-th chunk of a type (its length field); 0 when there is none.
size_t FindChunk(const Bytes& file, const char* type, int index = 0) {
  // Starts after the 8-byte signature and steps by the data length plus 12 for length, type and
  // CRC. The top byte is widened before the shift so that it cannot overflow an int.
  for (size_t at = 8; at + 8 <= file.size(); at += 12 + ((size_t{file[at]} << 24) | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3])) {
    // index is lowered on a matching type alone, since && stops at a mismatch, so 0 means the
    // first chunk of that type. Offset 0 can stand for "none" because the signature occupies it.
    if (std::memcmp(&file[at + 4], type, 4) == 0 && index-- == 0) return at;
  }
  return 0;
}

// Returns the data of the first such chunk without length, type and CRC. A missing chunk and one
// without data both give an empty result, and further IDAT chunks are not joined.
Bytes ChunkData(const Bytes& file, const char* type) {
  const size_t at = FindChunk(file, type);
  if (!at) return {};
  const size_t length = (size_t{file[at]} << 24) | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
}

// Alpha sits in the top byte of a 32-bit pixel value.
std::vector<uint32_t> Alphas(const Image* image) {
  std::vector<uint32_t> alphas;
  for (uint32_t value : PixelValues(image)) alphas.push_back(value >> 24);
  return alphas;
}

// ---- Every colour type and depth, plain and interlaced ---------------------------

struct LayoutCase {
  const char* name;
  uint8_t colorType;
  uint8_t bitDepth;
  // Bit code the decoded image should have, which can differ from the depth in the file: 2-bit
  // pictures become 4-bit, and any layout with alpha becomes 32-bit.
  int32_t bitCode;
};

// Sample c of pixel (x, y), spread over the depth's whole range; 16-bit
// samples get a low byte of their own, which reading drops.
uint32_t Sample(uint8_t bitDepth, int32_t x, int32_t y, int c) {
  // The factors differ per axis and channel, so swapped rows, columns or channels tend to show.
  // For x = 1, y = 2, c = 0 the sum is 37 + 202 + 26 = 265: 9 at 4 bits, and 0x0907 at 16 bits,
  // where the low byte is 5 + 2.
  const uint32_t high = static_cast<uint32_t>(x * 37 + y * 101 + c * 71 + x * y * 13);
  if (bitDepth == 16) return (high & 0xFF) << 8 | static_cast<uint32_t>(x * 5 + y + c * 3) % 256;
  return high % (1u << bitDepth);
}

// A sample as the 8-bit level it stands for.
uint32_t Level(uint8_t bitDepth, uint32_t sample) {
  // Stretches the depth's range to 0..255: a 4-bit 9 becomes 9 * 255 / 15 = 153, a 2-bit 1 becomes
  // 85, and an 8-bit sample stays as it is.
  return bitDepth == 16 ? sample >> 8 : sample * 255 / ((1u << bitDepth) - 1);
}

Color Rgb(uint32_t red, uint32_t green, uint32_t blue) { return red << 16 | green << 8 | blue; }

// At 9 x 7 none of the Adam7 passes is empty, and at depths below 8 each plain row ends in a
// partly filled byte. Both edge cases are thus part of the layout tests.
PngFixture LayoutFixture(const LayoutCase& c, bool interlaced) {
  PngFixture f;
  f.width = 9;
  f.height = 7;
  f.colorType = c.colorType;
  f.bitDepth = c.bitDepth;
  f.interlaced = interlaced;
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x)
      for (int ch = 0; ch < ChannelsOf(c.colorType); ++ch) f.samples.push_back(Sample(c.bitDepth, x, y, ch));
  // One entry for each possible sample value, so no index points outside the palette.
  if (c.colorType == 3) f.palette = DistinctPalette(1u << c.bitDepth);
  return f;
}

// Appends one colour per pixel, and one alpha per pixel for types 4 and 6 alone. Callers therefore
// take an empty alphas as "no alpha channel". The tRNS bytes are not considered.
void ExpectedPixels(const PngFixture& f, std::vector<Color>& colors, std::vector<uint32_t>& alphas) {
  const int channels = ChannelsOf(f.colorType);
  for (size_t i = 0; i < f.samples.size(); i += static_cast<size_t>(channels)) {
    const uint32_t* s = &f.samples[i];
    switch (f.colorType) {
      case 0: colors.push_back(Rgb(Level(f.bitDepth, s[0]), Level(f.bitDepth, s[0]), Level(f.bitDepth, s[0]))); break;
      case 2:
      case 6: colors.push_back(Rgb(Level(f.bitDepth, s[0]), Level(f.bitDepth, s[1]), Level(f.bitDepth, s[2]))); break;
      case 3: colors.push_back(Rgb(f.palette[3 * s[0]], f.palette[3 * s[0] + 1], f.palette[3 * s[0] + 2])); break;
      case 4: colors.push_back(Rgb(Level(f.bitDepth, s[0]), Level(f.bitDepth, s[0]), Level(f.bitDepth, s[0]))); break;
    }
    // Alpha is the last sample of the pixel, at index 1 for grey and 3 for RGB.
    if (f.colorType == 4 || f.colorType == 6) alphas.push_back(Level(f.bitDepth, s[channels - 1]));
  }
}

class PngLayouts : public ::testing::TestWithParam<std::tuple<LayoutCase, bool>> {};

// Fills in the request by hand instead of using DecodeBytes, because infoFlags has to be checked
// as well. The request points into file, so file must stay alive through the Decode call.
TEST_P(PngLayouts, DecodeToTheMappedDepth) {
  const auto& [c, interlaced] = GetParam();
  const PngFixture fixture = LayoutFixture(c, interlaced);
  int32_t error = -1;
  LoadRequest request{};
  const Bytes file = BuildPng(fixture);
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = FindFormatByName(BuiltinRegistry(), kPng);
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadUseFormat));
  error = request.error;
  ASSERT_TRUE(image) << "error " << error;
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(request.infoFlags, interlaced ? kInfoInterlaced : 0u);
  EXPECT_EQ(GetBitCode(image.get()), c.bitCode);
  EXPECT_EQ(GetCompression(image.get()), kCompressionZip);
  std::vector<Color> colors;
  std::vector<uint32_t> alphas;
  ExpectedPixels(fixture, colors, alphas);
  // A 32-bit pixel's colour carries its alpha in the top byte, checked below.
  std::vector<Color> shown = PixelColors(image.get());
  // PixelColors leaves the alpha in place, while ExpectedPixels keeps it apart from the colour;
  // without the mask the 32-bit cases would differ.
  for (Color& color : shown) color &= 0xFFFFFF;
  EXPECT_EQ(shown, colors);
  EXPECT_EQ(GetTransparency(image.get()), alphas.empty() ? kTransparencyNone : kTransparencyAlpha);
  if (!alphas.empty()) {
    EXPECT_EQ(Alphas(image.get()), alphas);
  }
}

// The 15 combinations of colour type and depth that PNG allows. Each runs plain and interlaced,
// which makes 30 tests.
const LayoutCase kLayouts[] = {
    {"grey1", 0, 1, 1},     {"grey2", 0, 2, 4},     {"grey4", 0, 4, 4},      {"grey8", 0, 8, 8},
    {"grey16", 0, 16, 8},   {"rgb8", 2, 8, 24},     {"rgb16", 2, 16, 24},    {"palette1", 3, 1, 1},
    {"palette2", 3, 2, 4},  {"palette4", 3, 4, 4},  {"palette8", 3, 8, 8},   {"greyAlpha8", 4, 8, 32},
    {"greyAlpha16", 4, 16, 32}, {"rgba8", 6, 8, 32}, {"rgba16", 6, 16, 32},
};

INSTANTIATE_TEST_SUITE_P(AllTypes, PngLayouts, ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LayoutCase, bool>>& info) {
                           // GoogleTest accepts letters, digits and underscores here and needs
                           // unique names, hence the suffix that tells the two variants of a
                           // layout apart.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_interlaced" : "_plain");
                         });

TEST(PngRead, GreyPalettesAreEvenRamps) {
  for (uint8_t bitDepth : {1, 2, 4, 8, 16}) {
    PngFixture f;
    f.bitDepth = bitDepth;
    f.samples = {0};
    ImagePtr image = DecodeBytes(BuildPng(f), kPng, 0);
    ASSERT_TRUE(image);
    // A 16-bit file is reduced to 8 bits and so has 256 levels. A 2-bit file is decoded to 4 bits,
    // but just its four entries are checked: 0, 85, 170 and 255.
    const uint32_t levels = 1u << std::min<uint8_t>(bitDepth, 8);
    for (uint32_t i = 0; i < levels; ++i) {
      const RgbQuad& entry = image->info->colors[i];
      EXPECT_EQ(entry.red, i * 255 / (levels - 1)) << int(bitDepth) << " bits, entry " << i;
      EXPECT_EQ(entry.green, entry.red);
      EXPECT_EQ(entry.blue, entry.red);
    }
  }
}

// ---- tRNS ------------------------------------------------------------------------

struct TransparencyCase {
  const char* name;
  uint8_t colorType;
  uint8_t bitDepth;
  Bytes trns;
  // Expected transparency kind. The colour below belongs to it: a palette index, a grey level or
  // an RGB value, and 0 when there is no key.
  int32_t kind;
  uint32_t color;
};

std::vector<TransparencyCase> TransparencyCases() {
  // Palette tRNS holds one alpha per entry; for grey and RGB it holds 2-byte samples whatever the
  // depth. The key is reduced like the pixels, so grey 0x12FF becomes 0x12 and RGB ABCD 1234 5678
  // becomes 0xAB1256. A key of 5 in a 1-bit picture can match no sample and is ignored.
  return {
      // Only 0 and 255: a colour key, the last fully transparent index wins.
      {"paletteLastZeroWins", 3, 8, {255, 255, 0, 255, 255, 0, 255}, kTransparencyColorKey, 5},
      {"paletteOpaque", 3, 4, {255, 255}, kTransparencyNone, 0},
      // Any other alpha makes the picture 32-bit with alpha.
      {"palettePartialAlpha", 3, 4, {255, 128}, kTransparencyAlpha, 0},
      {"grey8Key", 0, 8, {0, 128}, kTransparencyColorKey, 128},
      {"grey16KeyLosesLowByte", 0, 16, {0x12, 0xFF}, kTransparencyColorKey, 0x12},
      {"grey2Key", 0, 2, {0, 3}, kTransparencyColorKey, 3},
      {"grey1KeyOutOfRange", 0, 1, {0, 5}, kTransparencyNone, 0},
      {"rgb8Key", 2, 8, {0, 1, 0, 2, 0, 3}, kTransparencyColorKey, 0x010203},
      {"rgb16Key", 2, 16, {0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78}, kTransparencyColorKey, 0xAB1256},
  };
}

void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class PngTransparency : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(PngTransparency, ReadsTrnsAsColourKey) {
  const TransparencyCase& c = GetParam();
  PngFixture f;
  f.width = 2;
  f.height = 1;
  f.colorType = c.colorType;
  f.bitDepth = c.bitDepth;
  // The samples hardly matter, since just the transparency settings are compared; 1 is valid at
  // each depth and inside each palette used.
  f.samples.assign(2 * static_cast<size_t>(ChannelsOf(c.colorType)), 1);
  if (c.colorType == 3) f.palette = DistinctPalette(1u << c.bitDepth);
  f.trns = c.trns;
  // A header-only load has to report the same transparency as a full one, so both flag values run
  // through the same checks.
  for (uint32_t flags : {0u, uint32_t{kLoadHeaderOnly}}) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(BuildPng(f), kPng, flags, &error);
    ASSERT_TRUE(image) << "error " << error;
    EXPECT_EQ(GetTransparency(image.get()), c.kind);
    EXPECT_EQ(GetTransparentColor(image.get()), c.color);
  }
}

TEST(PngRead, PaletteWithPartialAlphaGivesColoursWithTheirAlpha) {
  for (uint8_t bitDepth : {uint8_t{2}, uint8_t{8}}) {
    SCOPED_TRACE(int{bitDepth});
    PngFixture f;
    f.width = 3;
    f.colorType = 3;
    f.bitDepth = bitDepth;
    f.samples = {0, 1, 3};
    // At 8 bits this palette is much shorter than the depth allows, and samples stay within its
    // four entries.
    f.palette = DistinctPalette(4);
    f.trns = {0, 128};  // entries past the tRNS are opaque
    int32_t error = -1;
    ImagePtr image = DecodeBytes(BuildPng(f), kPng, 0, &error);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetBitCode(image.get()), 32);
    // Entry 0 is fully transparent and still keeps its colour 00 FF 00. Entry 1 has alpha 128, or
    // 0x80, and entry 3 has no tRNS byte, so it gets 0xFF.
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x0000FF00u);
    EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 0x8001FE07u);
    EXPECT_EQ(GetPixelValue(image.get(), 2, 0), 0xFF03FC15u);
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, PngTransparency, ::testing::ValuesIn(TransparencyCases()),
                         [](const ::testing::TestParamInfo<TransparencyCase>& info) { return info.param.name; });

// ---- pHYs ------------------------------------------------------------------------

TEST(PngRead, PhysInMetresBecomesDotsPerInch) {
  struct {
    uint32_t x, y;
    uint8_t unit;
    // Empty when the image should report no resolution, that is when GetResolution returns 0.
    std::optional<Point> dpi;
  } cases[] = {
      {3779, 3780, 1, Point{96, 96}},
      {2835, 11811, 1, Point{72, 300}},
      {3779, 3779, 0, std::nullopt},  // aspect ratio only
      {0, 0, 1, std::nullopt},
  };
  // Dots per metre times 0.0254, rounded to nearest: 3779 gives 95.99 and becomes 96, 2835 gives
  // 72.01 and becomes 72, 11811 gives 299.9994 and becomes 300. Plain truncation would yield 95
  // and 299.
  for (const auto& c : cases) {
    PngFixture f;
    f.width = f.height = 1;
    f.samples = {0};
    f.phys = ByteBuilder().U32BE(c.x).U32BE(c.y).U8(c.unit).bytes;
    ImagePtr image = DecodeBytes(BuildPng(f), kPng, 0);
    ASSERT_TRUE(image);
    Point dpi{};
    EXPECT_EQ(GetResolution(image.get(), &dpi), c.dpi ? 1 : 0) << c.x << " " << c.y;
    if (c.dpi) {
      EXPECT_EQ(dpi.x, c.dpi->x);
      EXPECT_EQ(dpi.y, c.dpi->y);
    }
  }
}

// ---- Header only, parameter, probe -----------------------------------------------

TEST(PngRead, HeaderOnlyDescribesWithoutPixels) {
  for (bool interlaced : {false, true}) {
    PngFixture f = LayoutFixture({"palette2", 3, 2, 4}, interlaced);
    LoadRequest request{};
    const Bytes file = BuildPng(f);
    request.data = file.data();
    request.size = static_cast<uint32_t>(file.size());
    ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadHeaderOnly));
    ASSERT_TRUE(image);
    EXPECT_EQ(request.error, kErrorNone);
    EXPECT_EQ(GetBits(image.get()), nullptr);
    EXPECT_EQ(GetImageWidth(image.get()), 9);
    EXPECT_EQ(GetImageHeight(image.get()), 7);
    EXPECT_EQ(GetBitCode(image.get()), 4);
    EXPECT_EQ(request.infoFlags, interlaced ? kInfoInterlaced : 0u);
    // Byte 9 is the red of entry 3, so the palette must be loaded even though the pixels are not.
    EXPECT_EQ(image->info->colors[3].red, f.palette[9]);
  }
}

// The last argument of DecodeBytes is the load parameter: with 1 the data may begin at the IHDR
// chunk, with 0 the signature is still required.
TEST(PngRead, ParameterSkipsTheSignature) {
  PngFixture f = LayoutFixture({"rgb8", 2, 8, 24}, false);
  const Bytes file = BuildPng(f);
  // Drops the 8 signature bytes and keeps the chunks.
  const Bytes bare(file.begin() + 8, file.end());
  ImagePtr whole = DecodeBytes(file, kPng, 0);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(bare, kPng, kLoadParams, &error, 1);
  ASSERT_TRUE(image) << "error " << error;
  EXPECT_TRUE(SamePixels(whole.get(), image.get()));
  // Without the parameter the first bytes must be the signature.
  EXPECT_FALSE(DecodeBytes(bare, kPng, 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_FALSE(DecodeBytes(bare, kPng, kLoadParams, &error, 0));
}

TEST(PngProbe, NeedsTheWholeSignature) {
  const Bytes file = BuildPng(LayoutFixture({"grey8", 0, 8, 8}, false));
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, FindFormatByName(BuiltinRegistry(), kPng));
  // One changed bit at the start, near it or in the last signature byte must be enough for the
  // probe to turn the file down.
  for (size_t i : {0, 1, 7}) {
    Bytes wrong = file;
    wrong[i] ^= 0x20;
    EXPECT_FALSE(DecodeBytes(wrong, nullptr, 0, &error)) << i;
  }
  // Seven correct bytes are not enough either.
  EXPECT_FALSE(DecodeBytes(Bytes(file.begin(), file.begin() + 7), nullptr, 0, &error));
}

// ---- Progress --------------------------------------------------------------------

struct RowLog {
  std::vector<int32_t> rows;
  std::vector<int32_t> lastRows;
  // Number of calls after which to stop. 0 means no stop, because the count is at least 1 when it
  // is compared.
  size_t stopAfter = 0;
  // Static, so that it can be passed as a plain callback; userData must point to a RowLog that
  // outlives the load or save.
  static int32_t VT_CALL Record(ProgressInfo* info) {
    auto* log = static_cast<RowLog*>(info->userData);
    log->rows.push_back(info->row);
    log->lastRows.push_back(info->lastRow);
    // Becomes 0, the request to stop, on exactly the stopAfter-th call, which is itself recorded.
    return log->rows.size() != log->stopAfter;
  }
};

// Sets error on each call, so the pointer must not be null. The log is filled while Decode runs.
ImagePtr DecodeLogged(const Bytes& file, RowLog& log, int32_t* error) {
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = FindFormatByName(BuiltinRegistry(), kPng);
  request.progress = RowLog::Record;
  request.userData = &log;
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadUseFormat | kLoadProgress));
  *error = request.error;
  return image;
}

TEST(PngProgress, ReportsEveryRowOfEveryPass) {
  for (bool interlaced : {false, true}) {
    RowLog log;
    int32_t error = -1;
    ImagePtr image = DecodeLogged(BuildPng(LayoutFixture({"rgb8", 2, 8, 24}, interlaced)), log, &error);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    std::vector<int32_t> expected;
    // Each pass reports all 7 rows of the picture, not just the rows it holds, so an interlaced
    // load gives 49 calls numbered 0 to 6 seven times over.
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass)
      for (int32_t y = 0; y < 7; ++y) expected.push_back(y);
    EXPECT_EQ(log.rows, expected);
    EXPECT_EQ(log.lastRows, std::vector<int32_t>(expected.size(), 6));
  }
}

TEST(PngProgress, ZeroAnswerStopsAndLaterRowsAreBlack) {
  const PngFixture f = LayoutFixture({"grey8", 0, 8, 8}, false);
  RowLog log;
  log.stopAfter = 3;
  int32_t error = -1;
  ImagePtr image = DecodeLogged(BuildPng(f), log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(log.rows.size(), 3u);
  std::vector<Color> colors;
  std::vector<uint32_t> alphas;
  ExpectedPixels(f, colors, alphas);
  // Rows 0 to 2 were reported and stay; from pixel 27 (3 rows of 9) the picture is black.
  std::fill(colors.begin() + 3 * 9, colors.end(), 0);
  EXPECT_EQ(PixelColors(image.get()), colors);
}

// ---- Broken and hostile files ------------------------------------------------------

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // True where the error comes after the header was accepted: the image is then returned with what
  // could be read.
  bool image;
};

// Works on its own copy of the fixture. Sample rows keep their real shape, so header and data
// disagree while the checksums still match.
Bytes WithIhdr(PngFixture f, uint32_t width, uint32_t height) {
  f.ihdrWidth = width;
  f.ihdrHeight = height;
  return BuildPng(f);
}

std::vector<BrokenCase> BrokenCases() {
  const PngFixture plain = LayoutFixture({"rgb8", 2, 8, 24}, false);
  const Bytes file = BuildPng(plain);
  const size_t idat = FindChunk(file, "IDAT");
  const size_t iend = FindChunk(file, "IEND");
  Bytes badIdatCrc = file;
  // The byte before IEND is the last CRC byte of the single IDAT chunk.
  badIdatCrc[iend - 1] ^= 1;
  Bytes badIhdrCrc = file;
  // Skips the 8-byte signature, 8 bytes of length and type and 13 bytes of header data, which
  // leads to the first CRC byte.
  badIhdrCrc[8 + 8 + 13] ^= 1;
  PngFixture noPlte = LayoutFixture({"palette8", 3, 8, 8}, false);
  // Clearing the palette makes BuildPng leave out PLTE, although the colour type needs it.
  noPlte.palette.clear();
  PngFixture badDepth = plain;
  badDepth.bitDepth = 3;
  PngFixture tinyGrey;
  tinyGrey.samples = {0};
  // Keeps the first size bytes. Used with idat + 20 it leaves 12 bytes of compressed data behind
  // the chunk's length and type.
  auto cut = [&](size_t size) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)); };
  return {
      {"empty", {}, kErrorInvalidData, false},
      {"signatureOnly", cut(8), kErrorInvalidData, false},
      {"ihdrCrc", badIhdrCrc, kErrorInvalidData, false},
      {"idatCrc", badIdatCrc, kErrorInvalidData, true},
      {"truncatedInIdat", cut(idat + 20), kErrorInvalidData, true},
      {"missingIend", cut(iend), kErrorInvalidData, true},
      {"tooFewRows", WithIhdr(plain, 9, 14), kErrorInvalidData, true},
      {"paletteWithoutPlte", BuildPng(noPlte), kErrorInvalidData, false},
      {"bitDepth3", BuildPng(badDepth), kErrorInvalidData, false},
      {"widthZero", WithIhdr(tinyGrey, 0, 1), kErrorInvalidData, false},
      {"widthOverTheLimit", WithIhdr(tinyGrey, 1000001, 1), kErrorInvalidData, false},
      {"heightOverTheLimit", WithIhdr(tinyGrey, 1, 1000001), kErrorInvalidData, false},
      // Within libpng's limits, but far more pixels than the file could hold.
      {"hugeForItsSize", WithIhdr(tinyGrey, 60000, 60000), kErrorInvalidData, false},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PngBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PngBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kPng, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, PngBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(PngRead, TruncatedFileKeepsTheRowsItHolds) {
  PngFixture f = LayoutFixture({"grey8", 0, 8, 8}, false);
  // Stored blocks in chunks of 9 bytes: the zlib header, the block header
  // and three rows of 1 + 9 bytes end in the fifth chunk; the sixth is cut.
  f.level = 0;
  f.idatChunkSize = 9;
  const Bytes file = BuildPng(f);
  // Index 5 is the sixth IDAT. Its length and type take 8 bytes, and 4 of its 9 data bytes are
  // kept.
  const size_t cut = FindChunk(file, "IDAT", 5) + 8 + 4;
  int32_t error = -1;
  ImagePtr image = DecodeBytes(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), kPng, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  std::vector<Color> colors;
  std::vector<uint32_t> alphas;
  ExpectedPixels(f, colors, alphas);
  // The fourth row is incomplete without the sixth chunk, so everything from pixel 27 on must be
  // black.
  std::fill(colors.begin() + 3 * 9, colors.end(), 0);
  EXPECT_EQ(PixelColors(image.get()), colors);
}

// ---- Writing ---------------------------------------------------------------------

struct WriteCase {
  int32_t bitCode;
  bool interlaced;
};

class PngRoundTrip : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PngRoundTrip, WritesTheMappedTypeAndReadsBack) {
  const WriteCase c = GetParam();
  ImagePtr image = PatternImage(13, 11, c.bitCode);
  // The writer refuses 32-bit images without alpha, as RefusesDepthsItCannotStore shows.
  if (c.bitCode == 32) SetTransparency(image.get(), kTransparencyAlpha);
  // Options are the compression level followed by the interlace switch.
  const std::vector<intptr_t> options = {6, c.interlaced};
  int32_t error = -1;
  const Bytes file = EncodeImage(image.get(), kPng, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  const Bytes ihdr = ChunkData(file, "IHDR");
  ASSERT_EQ(ihdr.size(), 13u);
  const uint8_t expectedType = c.bitCode <= 8 ? 3 : c.bitCode == 24 ? 2 : 6;
  // Offsets 8, 9 and 12 of the header data are bit depth, colour type and interlace method.
  EXPECT_EQ(ihdr[8], c.bitCode <= 8 ? c.bitCode : 8);
  EXPECT_EQ(ihdr[9], expectedType);
  EXPECT_EQ(ihdr[12], c.interlaced ? 1 : 0);
  // Three bytes per entry with the palette at full size: 6 bytes for code 1, 48 for code 4 and 768
  // for code 8. Other codes write no PLTE.
  EXPECT_EQ(ChunkData(file, "PLTE").size(), c.bitCode <= 8 ? 3u << c.bitCode : 0u);

  ImagePtr back = DecodeBytes(file, kPng, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
  // Raw values are compared too, so palette indices must survive and not merely the colours they
  // show.
  EXPECT_EQ(PixelValues(back.get()), PixelValues(image.get()));
  EXPECT_EQ(GetTransparency(back.get()), GetTransparency(image.get()));
}

INSTANTIATE_TEST_SUITE_P(Codes, PngRoundTrip,
                         ::testing::Values(WriteCase{1, false}, WriteCase{4, false}, WriteCase{8, false},
                                           WriteCase{24, false}, WriteCase{32, false}, WriteCase{1, true},
                                           WriteCase{4, true}, WriteCase{8, true}, WriteCase{24, true},
                                           WriteCase{32, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           return "code" + std::to_string(info.param.bitCode) +
                                  (info.param.interlaced ? "_interlaced" : "_plain");
                         });

TEST(PngWrite, RefusesDepthsItCannotStore) {
  struct {
    int32_t code;
    int32_t transparency;
    bool accepted;
  } cases[] = {{16, 0, false}, {565, 0, false}, {32, kTransparencyNone, false}, {32, kTransparencyAlpha, true},
               {24, 0, true},  {8, 0, true},    {1, 0, true}};
  for (const auto& c : cases) {
    ImagePtr image = PatternImage(3, 2, c.code);
    SetTransparency(image.get(), c.transparency);
    SaveRequest request{};
    request.formatName = kPng;
    // A query tells whether the image could be saved and creates no output stream.
    EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveQueryOnly), c.accepted ? 1 : 0) << c.code;
    EXPECT_EQ(request.output, nullptr);
    EXPECT_EQ(request.capabilities, c.accepted ? 0xA8u : 0u) << c.code;
    EXPECT_EQ(request.error, c.accepted ? kErrorNone : kErrorColorNotSupported) << c.code;
    int32_t error = -1;
    // The real save has to agree with the query: refused images give no bytes at all.
    EXPECT_EQ(EncodeImage(image.get(), kPng, nullptr, &error).empty(), !c.accepted);
  }
}

// The zlib header names the level class (0: fastest ... 3: maximum) and
// the first block its type (0: stored).
TEST(PngWrite, LevelZeroStoresAndLevelNineCompresses) {
  ImagePtr image = PatternImage(64, 64, 8);
  // A flat upper half gives the compressor long repeats, so that level 9 comes out clearly
  // smaller.
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) SetPixelValue(image.get(), x, y, 7);
  const std::vector<intptr_t> stored = {0, 0}, best = {9, 0};
  const Bytes storedFile = EncodeImage(image.get(), kPng, &stored);
  const Bytes bestFile = EncodeImage(image.get(), kPng, &best);
  const Bytes storedIdat = ChunkData(storedFile, "IDAT"), bestIdat = ChunkData(bestFile, "IDAT");
  ASSERT_GT(storedIdat.size(), 3u);
  ASSERT_GT(bestIdat.size(), 3u);
  // The top two bits of the second zlib byte hold the level class. The deflate data starts at the
  // third byte, where bit 0 marks the last block and bits 1 and 2, masked by 0x06, give the block
  // type.
  EXPECT_EQ(storedIdat[1] >> 6, 0);
  EXPECT_EQ(storedIdat[2] & 0x06, 0) << "first deflate block is not stored";
  // Each of the 64 rows has 64 pixels and a filter byte, 4160 bytes in all; stored data also needs
  // its headers, so it must be larger.
  EXPECT_GT(storedIdat.size(), 64u * 65);
  EXPECT_EQ(bestIdat[1] >> 6, 3);
  EXPECT_NE(bestIdat[2] & 0x06, 0) << "first deflate block is stored";
  EXPECT_LT(bestFile.size(), storedFile.size());
  // Both temporary images live until the end of the full expression, so the raw pointers stay
  // valid during the comparison.
  EXPECT_TRUE(SamePixels(DecodeBytes(storedFile, kPng, 0).get(), DecodeBytes(bestFile, kPng, 0).get()));
}

TEST(PngWrite, ColourKeyBecomesTrns) {
  struct {
    int32_t code;
    uint32_t key;
    Bytes trns;
  } cases[] = {{8, 3, {255, 255, 255, 0}}, {4, 0, {0}}, {24, 0x102030, {0, 0x10, 0, 0x20, 0, 0x30}}};
  for (const auto& c : cases) {
    ImagePtr image = PatternImage(5, 3, c.code);
    SetTransparency(image.get(), kTransparencyColorKey);
    SetTransparentColor(image.get(), c.key);
    const Bytes file = EncodeImage(image.get(), kPng);
    EXPECT_EQ(ChunkData(file, "tRNS"), c.trns) << c.code;
    ImagePtr back = DecodeBytes(file, kPng, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(GetTransparency(back.get()), kTransparencyColorKey);
    EXPECT_EQ(GetTransparentColor(back.get()), c.key);
  }
}

TEST(PngWrite, MaskBecomesColourKeyWhenConverting) {
  ImagePtr image = PatternImage(6, 4, 8);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) SetPixelValue(image.get(), x, y, static_cast<uint32_t>(x + y) % 5);
  Image* mask = CreateMaskImage(6, 4);
  // Masks the single pixel (2, 1).
  SetPixelValue(mask, 2, 1, 1);
  SetMask(image.get(), mask);
  SetTransparency(image.get(), kTransparencyMask);
  // Without kSaveOverride the mask is not stored and the picture reads back opaque; with it the
  // mask is turned into a colour key.
  for (uint32_t flags : {0u, uint32_t{kSaveOverride}}) {
    SaveRequest request{};
    // Calls the format's own writer directly, not through Encode.
    ASSERT_EQ(kPngFormat.write(BuiltinRegistry(), image.get(), &request, flags), 1);
    // Takes ownership of the stream, so it is released on each turn of the loop.
    StreamPtr output(request.output);
    const Bytes file(output->base, output->end);
    ImagePtr back = DecodeBytes(file, kPng, 0);
    ASSERT_TRUE(back);
    if (!flags) {
      EXPECT_TRUE(ChunkData(file, "tRNS").empty());
      EXPECT_EQ(GetTransparency(back.get()), kTransparencyNone);
      continue;
    }
    ASSERT_EQ(GetTransparency(back.get()), kTransparencyColorKey);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        // Pixel (2, 1) has index 3, as does the opaque pixel (3, 0). The key must therefore be a
        // value no visible pixel uses, or opaque pixels would vanish with it.
        EXPECT_EQ(GetPixelValue(back.get(), x, y) == GetTransparentColor(back.get()), x == 2 && y == 1);
        if (x != 2 || y != 1) {
          // Colours are compared here rather than indices, as the key is what may change a pixel's
          // index.
          EXPECT_EQ(GetPixelColor(back.get(), x, y), GetPixelColor(image.get(), x, y));
        }
      }
  }
}

TEST(PngWrite, ResolutionBecomesPhys) {
  ImagePtr image = PatternImage(2, 2, 24);
  const Point dpi{96, 300};
  SetResolution(image.get(), &dpi);
  const Bytes file = EncodeImage(image.get(), kPng);
  // Dots per inch divided by 0.0254 and cut to a whole number: 96 gives 3779.5 and is stored as
  // 3779, 300 gives 11811.02 and is stored as 11811. The reader's rounding restores both.
  EXPECT_EQ(ChunkData(file, "pHYs"), ByteBuilder().U32BE(3779).U32BE(11811).U8(1).bytes);
  Point back{};
  ASSERT_EQ(GetResolution(DecodeBytes(file, kPng, 0).get(), &back), 1);
  EXPECT_EQ(back.x, 96);
  EXPECT_EQ(back.y, 300);
  // An image without a resolution gets no pHYs chunk.
  EXPECT_TRUE(ChunkData(EncodeImage(PatternImage(2, 2, 24).get(), kPng), "pHYs").empty());
}

TEST(PngWrite, ProgressReportsRowsAndStopsOnZero) {
  ImagePtr image = PatternImage(3, 4, 24);
  // 0 lets the save finish, 2 stops it on the second row.
  for (size_t stopAfter : {size_t{0}, size_t{2}}) {
    RowLog log;
    log.stopAfter = stopAfter;
    SaveRequest request{};
    request.formatName = kPng;
    request.progress = RowLog::Record;
    request.userData = &log;
    const int32_t written = Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress);
    // Owns the output whichever branch follows.
    StreamPtr output(request.output);
    if (!stopAfter) {
      EXPECT_EQ(written, 1);
      EXPECT_EQ(log.rows, std::vector<int32_t>({0, 1, 2, 3}));
      EXPECT_EQ(log.lastRows, std::vector<int32_t>(4, 3));
    } else {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(request.error, kErrorAborted);
      EXPECT_EQ(log.rows.size(), 2u);
      // An aborted save leaves no stream behind, unlike an aborted load, which returns a partial
      // image.
      EXPECT_EQ(output, nullptr);
    }
  }
}

}  // namespace
}  // namespace vistrel::test
