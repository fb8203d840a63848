/*
 * Assembles Paint Shop Pro files from short descriptions and checks the pixels, depth,
 * transparency, pages, progress and errors the reader gives for them. A test fills a Psp with
 * PspLayer entries, and PspBytes writes the signature, the attributes, an optional palette and
 * extended data block, and last the bank that holds the layers with their channels. Block, Chunk
 * and LayerBlock take the major version and hide the differences between version 3 and later
 * layouts, so a test only sets a number. BrokenCases starts from the same helpers and makes files
 * that are damaged or out of range.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kPsp = "Paint Shop Pro Image";

// right and bottom are exclusive, so the default layer is 2 x 1 pixels and an uncompressed channel
// needs two bytes.
struct PspLayer {
  int32_t left = 0, top = 0, right = 2, bottom = 1;
  uint8_t opacity = 255;
  std::vector<Bytes> channels;  // already compressed as the file says
  int32_t channelCount = -1;    // the count the layer states; -1: channels.size()
};

struct Psp {
  uint16_t major = 5;
  // 0 stores channels as they are, 1 means run lengths and 2 a zlib stream. The number only goes
  // into the header; the test must compress the channels to match.
  uint16_t compression = 0;
  uint16_t bitDepth = 24;
  std::vector<PaletteEntry> palette;
  int32_t extendedFieldId = -1;  // -1: no extended data block
  uint16_t transparentIndex = 0;
  std::vector<PspLayer> layers;
};

Bytes Block(uint16_t major, uint16_t id, const Bytes& data) {
  ByteBuilder b;
  b.Text("~BK").U8(0).U16LE(id);
  // Blocks up to version 3 state two lengths, written with the same value here; later ones state
  // one.
  if (major <= 3) b.U32LE(static_cast<uint32_t>(data.size()));
  return b.U32LE(static_cast<uint32_t>(data.size())).Append(data).bytes;
}

// Chunks of version 4 and later start with their own length.
ByteBuilder Chunk(uint16_t major) {
  ByteBuilder b;
  // A placeholder that stays 0 in the chunks started here. LayerBlock writes its chunks itself and
  // gives them real lengths.
  if (major >= 4) b.U32LE(0);
  return b;
}

Bytes ChannelBlock(uint16_t major, const Bytes& data) {
  ByteBuilder b = Chunk(major);
  // The fields after the data's size are 0 for each channel, so only the order of the blocks tells
  // red from green and blue.
  b.U32LE(static_cast<uint32_t>(data.size())).U32LE(0).U16LE(0).U16LE(0).Append(data);
  return Block(major, 5, b.bytes);
}

Bytes LayerBlock(uint16_t major, const PspLayer& layer) {
  ByteBuilder fields;
  // The rectangle goes in twice, followed by the opacity: 1 + 16 + 16 + 1 = 34 bytes shared by
  // both layouts.
  fields.U8(0).U32LE(layer.left).U32LE(layer.top).U32LE(layer.right).U32LE(layer.bottom);
  fields.U32LE(layer.left).U32LE(layer.top).U32LE(layer.right).U32LE(layer.bottom).U8(layer.opacity);
  // The stated count may differ from the number of channel blocks that follow, which lets a test
  // claim channels it does not supply.
  const uint32_t channelCount =
      layer.channelCount >= 0 ? static_cast<uint32_t>(layer.channelCount) : static_cast<uint32_t>(layer.channels.size());
  ByteBuilder b;
  if (major >= 4) {
    b.U32LE(0).U16LE(4).Text("Back").Append(fields.bytes).Zeros(20);
    // Patched when the first chunk is complete, because the length counts its own field: 4 + 2 + 4
    // + 34 + 20 = 64. The second chunk is 4 + 2 + 2 = 8 bytes.
    b.PatchU32LE(0, static_cast<uint32_t>(b.size()));
    b.U32LE(8).U16LE(1).U16LE(channelCount);
  } else {
    // Version 3 has fixed places instead of chunk lengths: 256 bytes for the name, and the channel
    // count after byte 371.
    b.Text("Back").PadTo(256).Append(fields.bytes).PadTo(371).U16LE(1).U16LE(channelCount);
  }
  for (const Bytes& channel : layer.channels) b.Append(ChannelBlock(major, channel));
  return Block(major, 4, b.bytes);
}

Bytes PspBytes(const Psp& psp) {
  ByteBuilder b;
  b.Text("Paint Shop Pro Image File\n\x1a").PadTo(32).U16LE(psp.major).U16LE(0);
  ByteBuilder attributes = Chunk(psp.major);
  attributes.Zeros(17).U16LE(psp.compression).U16LE(psp.bitDepth).Zeros(10);
  b.Append(Block(psp.major, 0, attributes.bytes));
  if (!psp.palette.empty()) {
    ByteBuilder palette = Chunk(psp.major);
    palette.U32LE(static_cast<uint32_t>(psp.palette.size()));
    // The file keeps colours as blue, green, red and a zero byte.
    for (const PaletteEntry& e : psp.palette) palette.U8(e.blue).U8(e.green).U8(e.red).U8(0);
    b.Append(Block(psp.major, 2, palette.bytes));
  }
  if (psp.extendedFieldId >= 0) {
    ByteBuilder field;
    field.Text("~FL").U8(0).U16LE(static_cast<uint32_t>(psp.extendedFieldId)).U32LE(2).U16LE(psp.transparentIndex);
    b.Append(Block(psp.major, 10, field.bytes));
  }
  // The layers are gathered first, since the bank's header needs their total length.
  ByteBuilder bank;
  for (const PspLayer& layer : psp.layers) bank.Append(LayerBlock(psp.major, layer));
  b.Append(Block(psp.major, 3, bank.bytes));
  return b.bytes;
}

Bytes Deflate(const Bytes& data) {
  // compressBound gives the worst case for the buffer; compress then lowers size to what it used,
  // and the rest is cut off.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

PspLayer RgbLayer(Bytes red, Bytes green, Bytes blue) {
  PspLayer layer;
  layer.channels = {red, green, blue};
  return layer;
}

TEST(PaintShopRead, ChannelsFillRedGreenBlueInEveryLayout) {
  for (uint16_t major : {3, 5}) {
    Psp psp;
    psp.major = major;
    // The first bytes of the three channels make the first pixel: 0x10, 0x20, 0x30 become
    // 0x102030.
    psp.layers = {RgbLayer({0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31})};
    int32_t error = -1;
    ImagePtr image = DecodeBytes(PspBytes(psp), nullptr, 0, &error);
    ASSERT_TRUE(image) << "version " << major;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetBitCode(image.get()), 24);
    EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x102030, 0x112131})) << "version " << major;
  }
}

TEST(PaintShopRead, CompressedChannels) {
  struct {
    uint16_t compression;
    Bytes red;
    int32_t code;
  } cases[] = {
      // RLE: 0x83 repeats the next byte three times; 0x01 is one literal byte.
      {1, {0x83, 0x44, 0x01, 0x45}, kCompressionRle},
      {2, Deflate({0x44, 0x44, 0x44, 0x45}), kCompressionZip},
  };
  for (const auto& c : cases) {
    Psp psp;
    psp.compression = c.compression;
    psp.bitDepth = 8;
    // The palette entries are alike because the comparison is made on indices, not colours.
    psp.palette.assign(256, PaletteEntry{1, 2, 3, 0});
    PspLayer layer;
    layer.right = 2;
    layer.bottom = 2;
    // The layer is 2 x 2, so the run of three fills row 0 and goes on into row 1.
    layer.channels = {c.red};
    psp.layers = {layer};
    int32_t error = -1;
    ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0, &error);
    ASSERT_TRUE(image) << c.compression;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetCompression(image.get()), c.code);
    EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x44, 0x44, 0x44, 0x45})) << c.compression;
  }
}

// A stream that would give far more than the layer holds must not write past
// its buffer; it ends the layer's channels.
TEST(PaintShopRead, OverlongDeflateStreamIsRefused) {
  Psp psp;
  psp.compression = 2;
  // Red unpacks to 100000 bytes where two are wanted. Green and blue are sound, yet they are not
  // read after it, so both pixels stay 0 while the file still counts as read without error.
  psp.layers = {RgbLayer(Deflate(Bytes(100000, 0x77)), Deflate({1, 2}), Deflate({3, 4}))};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0, 0}));
}

TEST(PaintShopRead, OpacityBecomesAlphaOfFourChannelLayer) {
  Psp psp;
  PspLayer layer = RgbLayer({0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31});
  layer.channels.push_back({0xFF, 0xFF});
  layer.opacity = 128;
  psp.layers = {layer};
  ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
  // The top byte is the layer's opacity, 128 = 0x80, and not the 0xFF of the fourth channel.
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x80102030, 0x80112131}));

  // Three channels at reduced opacity: the colours keep their places.
  layer.channels.pop_back();
  psp.layers = {layer};
  image = DecodeBytes(PspBytes(psp), kPsp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0x80102030, 0x80112131}));
}

TEST(PaintShopRead, TransparentIndexOnlyFromItsField) {
  // Field 0 carries the transparent index; field 1 has the same bytes under another id and must
  // leave the image opaque.
  for (int32_t fieldId : {0, 1}) {
    Psp psp;
    psp.bitDepth = 8;
    psp.palette = {{255, 0, 0, 0}, {0, 255, 0, 0}};
    psp.extendedFieldId = fieldId;
    psp.transparentIndex = 1;
    PspLayer layer;
    layer.channels = {{0, 1}};
    psp.layers = {layer};
    ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetBitCode(image.get()), 8);
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0xFF0000u);
    EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0x00FF00u);
    EXPECT_EQ(GetTransparency(image.get()), fieldId == 0 ? kTransparencyColorKey : kTransparencyNone);
    if (fieldId == 0) {
      EXPECT_EQ(GetTransparentColor(image.get()), 1u);
    }
  }
}

TEST(PaintShopRead, OnePagePerLayerWithArea) {
  Psp psp;
  PspLayer empty;
  // Zero width: this layer gives no page, so three layers make two pages.
  empty.right = 0;
  PspLayer second = RgbLayer({1}, {2}, {3});
  // One pixel wide at column 5. The page has the layer's own size, so its single pixel is all that
  // NextPage's image holds.
  second.left = 5;
  second.right = 6;
  psp.layers = {RgbLayer({0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}), empty, second};
  ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(CountPages(image.get()), 2);
  EXPECT_EQ(PixelValues(NextPage(image.get())), std::vector<uint32_t>({0x010203}));

  image = DecodeBytes(PspBytes(psp), kPsp, kLoadFirstPage);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);

  image = DecodeBytes(PspBytes(psp), kPsp, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 1);
  EXPECT_EQ(GetBits(image.get()), nullptr);
}

TEST(PaintShopRead, MoreThanFourChannelsIsUnsupported) {
  Psp psp;
  PspLayer layer = RgbLayer({1, 1}, {2, 2}, {3, 3});
  // Only the stated count is 5, with three channel blocks following; an image still comes back
  // along with the error.
  layer.channelCount = 5;
  psp.layers = {layer};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PspBytes(psp), kPsp, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorUnsupportedType);
}

TEST(PaintShopRead, ProgressPerRowOfEveryChannel) {
  Psp psp;
  PspLayer layer = RgbLayer(Bytes(6), Bytes(6), Bytes(6));
  layer.bottom = 3;
  psp.layers = {layer};
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(PspBytes(psp), kPsp, log, &error);
  ASSERT_TRUE(image);
  // Three rows in each of three channels make nine calls.
  EXPECT_EQ(log.calls, 9);
  // Four channels at reduced opacity: the opacity fills the fourth byte in a pass of its own.
  Psp translucent;
  PspLayer four = layer;
  four.channels.push_back(Bytes(6));
  four.opacity = 128;
  translucent.layers = {four};
  ProgressLog fourPasses;
  image = DecodeWithProgress(PspBytes(translucent), kPsp, fourPasses, &error);
  ASSERT_TRUE(image);
  // Three colour passes and the opacity pass over three rows make twelve.
  EXPECT_EQ(fourPasses.calls, 12);
  // This log breaks the decode off part way; the unfinished image is still returned with
  // kErrorAborted.
  ProgressLog stop{0, 4};
  image = DecodeWithProgress(PspBytes(psp), kPsp, stop, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Whether an image is expected, which is independent of the error code.
  bool image;
};

std::vector<BrokenCase> BrokenCases() {
  Psp huge;
  PspLayer big = RgbLayer({1}, {2}, {3});
  // At 24 bits this would need 50000 * 50000 * 3 = 7,500,000,000 bytes, beyond 32 bits.
  big.right = 50000;
  big.bottom = 50000;
  huge.layers = {big};
  Psp farApart;
  PspLayer wide = RgbLayer({1}, {2}, {3});
  // The width is 4294967295, which does not fit in int32_t, so the reader must not subtract the
  // edges in 32 bits.
  wide.left = INT32_MIN;
  wide.right = INT32_MAX;
  farApart.layers = {wide};
  Psp depth2;
  depth2.bitDepth = 2;
  depth2.layers = {RgbLayer({1}, {2}, {3})};
  Psp fine;
  fine.layers = {RgbLayer({1, 2}, {3, 4}, {5, 6})};
  Bytes lengthPastEnd = PspBytes(fine);
  ByteBuilder cut;
  cut.bytes = lengthPastEnd;
  // The blue channel block is 28 bytes long, so 8 bytes of its header remain while red and green
  // are whole.
  cut.bytes.resize(cut.bytes.size() - 20);
  // Signature and version alone, 36 bytes with no blocks after them.
  Bytes noBank = ByteBuilder().Text("Paint Shop Pro Image File\n\x1a").PadTo(32).U16LE(5).U16LE(0).bytes;
  return {
      {"hugeLayer", PspBytes(huge), kErrorInvalidData, false},
      {"rectangleWiderThanAnyImage", PspBytes(farApart), kErrorInvalidData, false},
      {"bitDepth2", PspBytes(depth2), kErrorColorNotSupported, false},
      {"cutInChannels", cut.bytes, kErrorNone, true},
      {"noLayerBank", noBank, kErrorUnknown, false},
      {"cutInSignature", Bytes(lengthPastEnd.begin(), lengthPastEnd.begin() + 20), kErrorInvalidData, false},
  };
}

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the case.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PaintShopBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PaintShopBroken, ReportsErrorWithoutCrashing) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kPsp, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image != nullptr, c.image);
}

INSTANTIATE_TEST_SUITE_P(Files, PaintShopBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::test
