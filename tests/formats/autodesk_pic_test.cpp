/*
 * Builds small paletted files in memory, decodes them and encodes generated images, checking
 * pixels, colours and error codes. PicBytes lays out the fixed header, palette and pixels that the
 * read tests vary one field at a time. A null format name makes the decoder recognise the data
 * itself, while kPic forces the format, so a file the probe rejects can still reach the reader and
 * yield a specific error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kPic = "Autodesk Animator PIC";

// The fields before the palette take 32 bytes, and 32 + 256 * 3 = 800, so a short palette is
// zero-filled and pixels start at 800. Pixel rows carry no padding.
Bytes PicBytes(uint32_t width, uint32_t height, const Bytes& palette, const Bytes& pixels, uint32_t bits = 8,
               uint32_t compression = 0) {
  ByteBuilder b;
  b.U16LE(0x9119).U16LE(width).U16LE(height).U16LE(3).U16LE(4).U8(bits).U8(compression);
  b.U32LE(width * height).Zeros(16).Append(palette).PadTo(800).Append(pixels);
  return b.bytes;
}

TEST(PicRead, SixBitPaletteAndRows) {
  Bytes palette = {63, 0, 32, 1, 2, 3};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(PicBytes(3, 2, palette, {0, 1, 0, 1, 1, 0}), nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0xFF0081u);  // 32 * 255 / 63 = 129
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0x04080Cu);
}

TEST(PicRead, ProbeNeedsMagicEightBitsAndNoCompression) {
  int32_t error = -1;
  EXPECT_TRUE(DecodeBytes(PicBytes(1, 1, {}, {0}), nullptr, 0, &error));
  EXPECT_FALSE(DecodeBytes(PicBytes(1, 1, {}, {0}, 4), nullptr, 0, &error));
  EXPECT_FALSE(DecodeBytes(PicBytes(1, 1, {}, {0}, 8, 1), nullptr, 0, &error));
  Bytes wrong = PicBytes(1, 1, {}, {0});
  // Spoils only the high byte of the magic, so a probe that compares just the first byte would
  // fail here.
  wrong[1] = 0x92;
  EXPECT_FALSE(DecodeBytes(wrong, nullptr, 0, &error));
}

TEST(PicRead, BrokenFiles) {
  int32_t error = -1;
  // Five of sixteen pixels are present: the first row and one pixel of the second survive, and the
  // rest read as 0.
  ImagePtr image = DecodeBytes(PicBytes(4, 4, {}, {1, 2, 3, 4, 5}), kPic, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(PixelValues(image.get())[4], 5u);
  EXPECT_EQ(PixelValues(image.get())[5], 0u);

  EXPECT_FALSE(DecodeBytes(PicBytes(65535, 65535, {}, {}), kPic, 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_FALSE(DecodeBytes(PicBytes(0, 4, {}, {}), kPic, 0, &error));
  EXPECT_EQ(error, kErrorSizeNotSupported);
  EXPECT_FALSE(DecodeBytes(PicBytes(2, 2, {}, Bytes(4), 4), kPic, 0, &error));
  EXPECT_EQ(error, kErrorColorNotSupported);
  EXPECT_FALSE(DecodeBytes(Bytes({0x19, 0x91, 1}), kPic, 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);

  // The same size without pixels fails a full load above, but a header-only load needs no pixel
  // data or buffer.
  image = DecodeBytes(PicBytes(65535, 65535, {}, {}), kPic, kLoadHeaderOnly, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBits(image.get()), nullptr);
}

TEST(PicWrite, RoundTripScalesThePalette) {
  ImagePtr image = PatternImage(7, 5, 8);
  PaletteEntry palette[256] = {};
  // Eight-bit levels shrink to six bits: 128 * 63 / 255 = 31 after truncation, where a plain shift
  // by two would give 32.
  palette[0] = {255, 128, 0, 0};
  SetPalette(image.get(), palette);
  SetPixelValue(image.get(), 0, 0, 0);
  int32_t error = -1;
  Bytes file = EncodeImage(image.get(), kPic, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  ASSERT_EQ(file.size(), 800u + 35);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 11), Bytes({0x19, 0x91, 7, 0, 5, 0, 0, 0, 0, 0, 8}));
  EXPECT_EQ(Bytes(file.begin() + 11, file.begin() + 32), Bytes(21, 0));
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 35), Bytes({63, 31, 0}));
  ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(PixelValues(back.get()), PixelValues(image.get()));
  EXPECT_EQ(GetPixelColor(back.get(), 0, 0) >> 16, 255u);
}

TEST(PicWrite, OnlyEightBitImagesThatFitTheHeader) {
  int32_t error = -1;
  ImagePtr deep = PatternImage(3, 3, 24);
  EXPECT_TRUE(EncodeImage(deep.get(), kPic, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);
  // The header stores the width in 16 bits, so 70000 exceeds its limit of 65535.
  ImagePtr wide(CreateImage(70000, 1, 8, nullptr, 0));
  EXPECT_TRUE(EncodeImage(wide.get(), kPic, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorSizeNotSupported);
}

}  // namespace
}  // namespace vistrel::test
