/*
 * Builds MacPaint files byte by byte, decodes them and checks pixels and error codes; then encodes
 * 576 x 720 black-and-white images and checks bytes, round trip and refusals. MacPaintBytes
 * supplies the reading tests' input and BlackWhite the images to write, while the local Decode
 * passes a file name so that the extension can select the format. A set bit in the file is black,
 * but the palette has black at index 0, so file bits and pixel values are inverses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kMacPaint = "Apple Macintosh MacPaint";

// A header of version `version`, then every row as one packet of 72 literal bytes.
Bytes MacPaintBytes(const std::vector<Bytes>& rows, uint32_t version = 2) {
  ByteBuilder b;
  b.U32BE(version).PadTo(512);
  // The PackBits count 71 announces 71 + 1 literals, so a row takes 73 bytes in the file.
  for (const Bytes& row : rows) b.U8(71).Append(row);
  return b.bytes;
}

// The zero fill makes a new image black throughout; setting a pixel to 1 turns it white.
ImagePtr BlackWhite(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 1, nullptr, kCreateZeroFill));
  const PaletteEntry palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(image.get(), palette);
  return image;
}

ImagePtr Decode(const Bytes& file, uint32_t flags, int32_t* error = nullptr) {
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.fileName = "picture.mac";
  KeepFixtureOf(request, flags);
  ImagePtr image(Decode(BuiltinRegistry(), &request, flags));
  if (error) *error = request.error;
  return image;
}

TEST(MacPaintRead, RowsAreInvertedPackBits) {
  std::vector<Bytes> rows(720, Bytes(72, 0));
  rows[0][0] = 0x80;  // one black pixel at the top left
  Bytes file = MacPaintBytes(rows);
  // Row 1 as packets: a run of 70 black bytes, a no-op, two literals.
  ByteBuilder second;
  second.U8(257 - 70).U8(0xFF).U8(0x80).U8(1).U8(0x0F).U8(0xF0);
  // Row 0 fills bytes 512 to 584, so row 1 starts at 585.
  const size_t row1 = 512 + 73;
  file.erase(file.begin() + row1, file.begin() + row1 + 73);
  file.insert(file.begin() + row1, second.bytes.begin(), second.bytes.end());
  int32_t error = -1;
  ImagePtr image = Decode(file, kLoadExtensionFirst, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetImageWidth(image.get()), 576);
  EXPECT_EQ(GetImageHeight(image.get()), 720);
  EXPECT_EQ(GetCompression(image.get()), kCompressionPackbits);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0xFFFFFFu);
  // The run covers pixels 0 to 559. 0x0F then gives four white and four black pixels, 0xF0 four
  // black and four white, ending at 575.
  EXPECT_EQ(GetPixelColor(image.get(), 559, 1), 0u);
  EXPECT_EQ(GetPixelColor(image.get(), 560, 1), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(image.get(), 564, 1), 0u);
  EXPECT_EQ(GetPixelColor(image.get(), 568, 1), 0u);
  EXPECT_EQ(GetPixelColor(image.get(), 575, 1), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(image.get(), 300, 719), 0xFFFFFFu);
}

TEST(MacPaintRead, RecognisedOnlyByExtensionWithVersionZeroOrTwo) {
  Bytes file = MacPaintBytes(std::vector<Bytes>(720, Bytes(72, 0)), 0);
  int32_t error = -1;
  EXPECT_TRUE(Decode(file, kLoadExtensionFirst, &error));
  EXPECT_FALSE(Decode(file, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
  // Byte 3 is the low byte of the big-endian version, which becomes 1 under the same file name.
  file[3] = 1;
  EXPECT_FALSE(Decode(file, kLoadExtensionFirst, &error));
}

TEST(MacPaintRead, TruncatedDataKeepsRowsAndLeavesTheRestWhite) {
  std::vector<Bytes> rows(3, Bytes(72, 0xFF));
  Bytes file = MacPaintBytes(rows);
  // Row 2 keeps 62 of its 72 bytes: pixel 0 is still there, pixel 575 is not.
  file.resize(file.size() - 10);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, kMacPaint, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 2), 0u);
  EXPECT_EQ(GetPixelColor(image.get(), 575, 2), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 3), 0xFFFFFFu);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 719), 0xFFFFFFu);
}

TEST(MacPaintWrite, RoundTripAndPackets) {
  ImagePtr image = BlackWhite(576, 720);
  // Start and step vary with the row: row 3 starts at 21 and steps by 4. The rows between stay
  // black.
  for (int32_t y = 0; y < 720; y += 3)
    for (int32_t x = (y * 7) % 576; x < 576; x += 1 + y % 5) SetPixelValue(image.get(), x, y, 1);
  int32_t error = -1;
  Bytes file = EncodeImage(image.get(), kMacPaint, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  // The version field is zero too, so the file is read back by its extension.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), Bytes(512, 0));
  ImagePtr back = Decode(file, kLoadExtensionFirst, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));

  ImagePtr white = BlackWhite(576, 720);
  for (int32_t y = 0; y < 720; ++y) std::memset(GetRowAddress(white.get(), y), 0xFF, 72);
  SetPixelValue(white.get(), 0, 0, 0);
  file = EncodeImage(white.get(), kMacPaint);
  // A literal for the black pixel's byte and a run for the rest; then runs of white rows.
  ASSERT_EQ(file.size(), 512u + 4 + 719 * 2);
  // Row 0 is 0x7F and 71 bytes of 0xFF in memory, inverted to 0x80 and zeros. No run crosses into
  // the next row, hence two bytes for each of the other 719.
  EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 519), Bytes({0, 0x80, 257 - 71, 0, 257 - 72, 0, 257 - 72}));
}

TEST(MacPaintWrite, RefusesWhatItCannotHold) {
  struct {
    ImagePtr image;
    int32_t error;
  } cases[] = {{PatternImage(576, 720, 4), kErrorColorNotSupported},
               {BlackWhite(575, 720), kErrorSizeNotSupported},
               {BlackWhite(576, 721), kErrorSizeNotSupported},
               {PatternImage(576, 720, 1), kErrorGrayscaleOnly}};
  for (auto& c : cases) {
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(c.image.get(), kMacPaint, nullptr, &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vistrel::test
