/*
 * Builds small layered picture files byte by byte, decodes them and checks the pixels, page counts
 * and error codes that come back. A test fills an `Xcf` tree of layers, levels and tiles;
 * `XcfBytes` flattens it into a file, and the reader turns each level that has tiles into a page.
 * Tiles are stored as given, so the test must code them to match `rle`, the layer type and the
 * bytes per pixel. The broken files at the end reuse the same builder and then damage its output
 * at computed offsets.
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

constexpr const char* kXcf = "GIMP Bitmap";

struct Level {
  uint32_t width, height;
  std::vector<Bytes> tiles;  // coded as the file's compression says
};

struct Layer {
  // 0 is RGB, 2 grey and 4 indexed; adding 1 gives the same kind with alpha.
  uint32_t type = 0;
  uint32_t bytesPerPixel = 3;
  std::vector<Level> levels;
};

struct Xcf {
  bool rle = false;
  Bytes colormap;  // triplets
  std::vector<Layer> layers;
};

// Lays the file out in order: header, properties, layer offsets, then each
// layer with its hierarchy, levels and tiles.
Bytes XcfBytes(const Xcf& xcf) {
  ByteBuilder b;
  // The header takes 14 + 12 = 26 bytes. Its 64 x 64 canvas and RGB base type stay fixed whatever
  // the layers hold, since the pages take their size and kind from the layers.
  b.Text("gimp xcf file").U8(0).U32BE(64).U32BE(64).U32BE(0);
  if (!xcf.colormap.empty())
    b.U32BE(1).U32BE(4 + static_cast<uint32_t>(xcf.colormap.size())).U32BE(static_cast<uint32_t>(xcf.colormap.size() / 3))
        .Append(xcf.colormap);
  // Property 17 has a length of 1 and holds the compression byte; the two zero words after it end
  // the property list.
  b.U32BE(17).U32BE(1).U8(xcf.rle ? 1 : 0).U32BE(0).U32BE(0);
  const size_t layerList = b.size();
  // One pointer per layer, patched below once its offset is known. The 8 extra zero bytes end the
  // layer list and an empty channel list.
  b.Zeros(4 * xcf.layers.size() + 8);
  for (size_t i = 0; i < xcf.layers.size(); ++i) {
    const Layer& layer = xcf.layers[i];
    b.PatchU32BE(layerList + 4 * i, static_cast<uint32_t>(b.size()));
    // Each layer needs at least one level, as the first one gives the layer its size.
    const Level& base = layer.levels.front();
    b.U32BE(base.width).U32BE(base.height).U32BE(layer.type).U32BE(3).Text("bg").U8(0);
    b.U32BE(6).U32BE(4).U32BE(255).U32BE(0).U32BE(0);  // opacity, end
    const size_t hierarchyPointer = b.size();
    // The second word stays zero: the layer has no mask.
    b.U32BE(0).U32BE(0);
    b.PatchU32BE(hierarchyPointer, static_cast<uint32_t>(b.size()));
    b.U32BE(base.width).U32BE(base.height).U32BE(layer.bytesPerPixel);
    const size_t levelList = b.size();
    b.Zeros(4 * layer.levels.size() + 4);
    for (size_t l = 0; l < layer.levels.size(); ++l) {
      const Level& level = layer.levels[l];
      b.PatchU32BE(levelList + 4 * l, static_cast<uint32_t>(b.size()));
      b.U32BE(level.width).U32BE(level.height);
      const size_t tileList = b.size();
      // The spare zero word ends the tile list, so a level without tiles has just the terminator.
      b.Zeros(4 * level.tiles.size() + 4);
      for (size_t t = 0; t < level.tiles.size(); ++t) {
        b.PatchU32BE(tileList + 4 * t, static_cast<uint32_t>(b.size()));
        b.Append(level.tiles[t]);
      }
    }
  }
  return b.bytes;
}

Layer OneTile(uint32_t type, uint32_t bytesPerPixel, uint32_t width, uint32_t height, const Bytes& tile) {
  return {type, bytesPerPixel, {{width, height, {tile}}}};
}

TEST(GimpRead, UncompressedPixelsHoldTheirChannelsTogether) {
  Xcf xcf;
  xcf.layers = {OneTile(0, 3, 2, 1, {0x10, 0x20, 0x30, 0x11, 0x21, 0x31})};
  int32_t error = -1;
  // No format name is passed here, unlike in the other tests.
  ImagePtr image = DecodeBytes(XcfBytes(xcf), nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x102030, 0x112131}));
}

TEST(GimpRead, RunLengthCodes) {
  // Each channel must fill 256 pixels. Code 0x80 takes a 16-bit literal count, here 0x0100 = 256.
  // 0xFF is a literal of 256 - 255 = 1, 0x7E a run of 0x7E + 1 = 127, and 0x7F a run with a 16-bit
  // count, here 128: 1 + 127 + 128 = 256. The last case asks for a run of 65535, of which 256 are
  // used.
  struct {
    const char* name;
    Bytes channel;  // one channel of a 16 × 16 grey tile
    uint8_t first, last;
  } cases[] = {
      {"longLiteral", Join({{0x80, 0x01, 0x00}, Bytes(255, 7), {9}}), 7, 9},
      {"shortLiteralsAndRuns", Join({{0xFF, 1}, {0x7E, 2}, {0x7F, 0x00, 0x80, 3}}), 1, 3},
      {"runPastTheTileIsCut", {0x7F, 0xFF, 0xFF, 5}, 5, 5},
  };
  for (const auto& c : cases) {
    Xcf xcf;
    xcf.rle = true;
    xcf.layers = {OneTile(2, 1, 16, 16, c.channel)};
    int32_t error = -1;
    ImagePtr image = DecodeBytes(XcfBytes(xcf), kXcf, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    EXPECT_EQ(GetCompression(image.get()), kCompressionRle);
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), c.first) << c.name;
    EXPECT_EQ(GetPixelValue(image.get(), 15, 15), c.last) << c.name;
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), c.first * 0x010101u);
  }
}

TEST(GimpRead, TilesCoverTheLevelFromTheTopLeft) {
  Xcf xcf;
  // Tiles are 64 pixels square, cut at the right and bottom edges: 70 x 66 gives 64 x 64, 6 x 64,
  // 64 x 2 and 6 x 2, row by row.
  Level level{70, 66, {Bytes(64 * 64, 1), Bytes(6 * 64, 2), Bytes(64 * 2, 3), Bytes(6 * 2, 4)}};
  xcf.layers = {{4, 1, {level}}};
  xcf.colormap = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
  ImagePtr image = DecodeBytes(XcfBytes(xcf), kXcf, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetPixelValue(image.get(), 63, 63), 1u);
  EXPECT_EQ(GetPixelValue(image.get(), 64, 0), 2u);
  EXPECT_EQ(GetPixelValue(image.get(), 69, 63), 2u);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 64), 3u);
  EXPECT_EQ(GetPixelValue(image.get(), 69, 65), 4u);
  EXPECT_EQ(GetPixelColor(image.get(), 69, 65), 0x282828u);
}

TEST(GimpRead, LayerTypesChooseTheImage) {
  // A code of 0 is a run of one pixel, so each pair is one channel's value. Alpha lands in the top
  // byte, grey with alpha widens to 32 bits, and indexed pixels drop their alpha.
  struct {
    const char* name;
    uint32_t type, bytesPerPixel;
    Bytes pixel;  // per channel, run-length coded for a 1 × 1 tile
    int32_t bitCode;
    int32_t transparency;
    uint32_t value;
  } cases[] = {
      {"rgbAlpha", 1, 4, {0, 0x10, 0, 0x20, 0, 0x30, 0, 0x40}, 32, kTransparencyAlpha, 0x40102030},
      {"greyAlpha", 3, 2, {0, 0x55, 0, 0x80}, 32, kTransparencyAlpha, 0x80555555},
      {"indexedAlpha", 5, 2, {0, 0x02, 0, 0x80}, 8, kTransparencyNone, 2},
  };
  for (const auto& c : cases) {
    Xcf xcf;
    xcf.rle = true;
    xcf.layers = {OneTile(c.type, c.bytesPerPixel, 1, 1, c.pixel)};
    int32_t error = -1;
    ImagePtr image = DecodeBytes(XcfBytes(xcf), kXcf, 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    EXPECT_EQ(GetBitCode(image.get()), c.bitCode) << c.name;
    EXPECT_EQ(GetTransparency(image.get()), c.transparency) << c.name;
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), c.value) << c.name;
  }
}

TEST(GimpRead, OnePagePerLevelWithTiles) {
  Xcf xcf;
  // The middle level has no tiles and yields no page, so page 1 is the third level.
  Layer first{0, 3, {{2, 2, {Bytes(12, 1)}}, {1, 1, {}}, {1, 1, {Bytes(3, 2)}}}};
  xcf.layers = {first, OneTile(2, 1, 3, 1, {5, 6, 7})};
  ImagePtr image = DecodeBytes(XcfBytes(xcf), kXcf, 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(CountPages(image.get()), 3);
  EXPECT_EQ(GetImageWidth(NthPage(image.get(), 1)), 1);
  EXPECT_EQ(GetPixelValue(NthPage(image.get(), 1), 0, 0), 0x020202u);
  EXPECT_EQ(PixelValues(NthPage(image.get(), 2)), std::vector<uint32_t>({5, 6, 7}));

  image = DecodeBytes(XcfBytes(xcf), kXcf, kLoadFirstPage);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);
  image = DecodeBytes(XcfBytes(xcf), kXcf, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);
  EXPECT_EQ(GetBits(image.get()), nullptr);
}

TEST(GimpRead, ProgressAfterEachRowOfTiles) {
  Xcf xcf;
  xcf.layers = {OneTile(2, 1, 3, 100, Bytes(300, 1))};
  // 100 rows need two tiles, of 64 and 36 rows. Both carry 300 bytes, more than the 192 and 108
  // they need.
  xcf.layers[0].levels[0].tiles.push_back(Bytes(300, 1));
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(XcfBytes(xcf), kXcf, log, &error);
  ASSERT_TRUE(image);
  // The count matches the 100 pixel rows, not the two rows of tiles.
  EXPECT_EQ(log.calls, 100);
  ProgressLog stop{0, 1};
  image = DecodeWithProgress(XcfBytes(xcf), kXcf, stop, &error);
  // An aborted read still returns an image, so only the error tells it from a full one.
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // 0 also stands for no image at all.
  int32_t pages;
};

std::vector<BrokenCase> BrokenCases() {
  Xcf rleShort;
  rleShort.rle = true;
  // Announces 32 literal bytes but brings two.
  rleShort.layers = {OneTile(2, 1, 4, 4, {0x80, 0x00, 0x20, 1, 2})};
  Xcf noBytes;
  noBytes.layers = {OneTile(0, 0, 1, 1, {})};
  Xcf fiveBytes;
  fiveBytes.layers = {OneTile(0, 5, 1, 1, Bytes(5))};
  Xcf huge;
  // Claims 60000 x 60000 x 4 bytes, about 14.4 GB, which also overflows 32 bits.
  huge.layers = {OneTile(0, 4, 60000, 60000, Bytes(16))};
  Xcf cut;
  cut.layers = {OneTile(0, 3, 4, 4, Bytes(48))};
  Bytes cutFile = XcfBytes(cut);
  // The tile is last in the file, so 38 of its 48 bytes remain; the page is kept along with the
  // error.
  cutFile.resize(cutFile.size() - 10);
  // The property claims 9 bytes where the file ends.
  Bytes propertiesRunOff = ByteBuilder().Text("gimp xcf v001").U8(0).U32BE(1).U32BE(1).U32BE(0).U32BE(17).U32BE(9).bytes;
  // Every tile pointer of a level points back at the level itself.
  Xcf loop;
  loop.layers = {OneTile(0, 3, 200, 200, Bytes(1))};
  Bytes loopFile = XcfBytes(loop);
  // The file ends with one tile pointer, the terminator and a one-byte tile, so the list starts 9
  // bytes before the end. The level's width and height are the 8 bytes before that.
  const size_t tileList = loopFile.size() - 1 - 8;
  const size_t levelStart = tileList - 8;
  ByteBuilder looped;
  looped.bytes = Bytes(loopFile.begin(), loopFile.begin() + tileList);
  // 200 pixels span four tiles each way, hence 16 pointers. A full tile needs 64 x 64 x 3 = 12288
  // bytes, far more than follow the level's start.
  for (int i = 0; i < 16; ++i) looped.U32BE(static_cast<uint32_t>(levelStart));
  looped.U32BE(0);
  Bytes zlibTiles = XcfBytes(cut);
  // 26 header bytes, then the property's id and length. This holds only because `cut` has no
  // colormap, which would come first.
  zlibTiles[26 + 8] = 2;  // the compression property
  return {
      {"runLengthPastTheData", XcfBytes(rleShort), kErrorInvalidData, 1},
      {"zeroBytesPerPixel", XcfBytes(noBytes), kErrorColorNotSupported, 0},
      {"fiveBytesPerPixel", XcfBytes(fiveBytes), kErrorColorNotSupported, 0},
      {"hugeForItsData", XcfBytes(huge), kErrorInvalidData, 0},
      {"tileCut", cutFile, kErrorInvalidData, 1},
      {"propertiesRunOff", propertiesRunOff, kErrorInvalidData, 0},
      {"tilePointersLoopBack", looped.bytes, kErrorInvalidData, 1},
      {"zlibCompression", zlibTiles, kErrorUnsupportedType, 0},
  };
}

// GoogleTest finds this by the argument's type, so it must stay in the namespace of `BrokenCase`.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class GimpBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(GimpBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kXcf, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image ? CountPages(image.get()) : 0, c.pages);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Files, GimpBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::test
