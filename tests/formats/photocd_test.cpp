/*
 * Builds small PhotoCD files in memory, decodes them and checks colours, sizes, error codes and
 * progress calls. One builder supplies the bytes: a blank header area with a marker, then a single
 * pack of row pairs that are alike, so a test states its picture with four short vectors. Load
 * parameter 1 selects that pack, and the two larger sizes run out of data. The last tests cut the
 * file inside a row pair, spoil the marker and load the header alone.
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

constexpr const char* kPcd = "Kodak PhotoCD";
constexpr size_t kBase16 = 8192;

// A file holding the Base/16 pack (192 × 128) with every pair of rows set to
// the same luma rows and chroma, and nothing after it.
Bytes PhotoCd(const Bytes& luma0, const Bytes& luma1, const Bytes& c1, const Bytes& c2) {
  Bytes file(kBase16);
  // The eight bytes copied include the terminating NUL, which the probe test shows to be part of
  // the marker.
  std::memcpy(&file[2048], "PCD_IPI", 8);
  // A pair takes 192 + 192 + 96 + 96 = 576 bytes, so 64 pairs add 36864 bytes for 128 rows.
  for (int pair = 0; pair < 64; ++pair)
    for (const Bytes* part : {&luma0, &luma1, &c1, &c2}) file.insert(file.end(), part->begin(), part->end());
  return file;
}

Bytes Filled(size_t count, uint8_t value) { return Bytes(count, value); }

TEST(PhotoCdRead, ConvertsLumaAndChroma) {
  struct {
    uint8_t y, c1, c2;
    Color rgb;
  } cases[] = {
      // Red and blue are negative before clamping (-181 and -317).
      {0, 0, 0, 0x009A00},
      {128, 156, 137, 0xB4B4B4},
      {255, 0, 255, 0xFFFF29},
  };
  for (const auto& c : cases) {
    Bytes file = PhotoCd(Filled(192, c.y), Filled(192, c.y), Filled(96, c.c1), Filled(96, c.c2));
    int32_t error = -1;
    // No format name is given, so the file must be recognised by its content.
    ImagePtr image = DecodeBytes(file, nullptr, kLoadParams, &error, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(GetBitCode(image.get()), 24);
    EXPECT_EQ(GetPixelColor(image.get(), 5, 7), c.rgb) << int(c.y) << " " << int(c.c1) << " " << int(c.c2);
  }
}

// Chroma 156 and 137 give grey, so a pixel differs from grey through its luma or through the one
// changed chroma sample. c2[1] covers columns 2 and 3, row 1 is dark because of luma1, and row 2
// opens the next pair, which repeats the first.
TEST(PhotoCdRead, ChromaIsSharedByTwoPixelsAndTwoRows) {
  Bytes luma0(192), luma1(192), c1(96, 156), c2(96, 137);
  for (size_t x = 0; x < 192; ++x) {
    luma0[x] = 128;
    luma1[x] = 0;
  }
  c2[1] = 255;  // the second pair of columns only
  ImagePtr image = DecodeBytes(PhotoCd(luma0, luma1, c1, c2), kPcd, kLoadParams, nullptr, 1);
  ASSERT_TRUE(image);
  const Color grey = GetPixelColor(image.get(), 0, 0);
  EXPECT_EQ(grey, 0xB4B4B4u);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), grey);
  EXPECT_NE(GetPixelColor(image.get(), 2, 0), grey);
  EXPECT_EQ(GetPixelColor(image.get(), 2, 0), GetPixelColor(image.get(), 3, 0));
  EXPECT_NE(GetPixelColor(image.get(), 0, 1), grey);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 2), grey);
  EXPECT_EQ(GetPixelColor(image.get(), 191, 127), GetPixelColor(image.get(), 0, 1));
}

TEST(PhotoCdRead, ParameterChoosesThePack) {
  Bytes file = PhotoCd(Filled(192, 0), Filled(192, 0), Filled(96, 0), Filled(96, 0));
  struct {
    uint32_t flags;
    intptr_t param;
    int32_t width, height;
    int32_t error;
  } cases[] = {{0, 0, 768, 512, kErrorInvalidData},
               {kLoadParams, 0, 768, 512, kErrorInvalidData},
               {kLoadParams, 1, 192, 128, kErrorNone},
               {kLoadParams, 2, 384, 256, kErrorInvalidData},
               // Without the flag the parameter is not looked at.
               {0, 7, 768, 512, kErrorInvalidData}};
  // The file ends after the smallest pack, so the larger sizes still yield an image, but with
  // kErrorInvalidData.
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(file, kPcd, c.flags, &error, c.param);
    ASSERT_TRUE(image) << c.param;
    EXPECT_EQ(GetImageWidth(image.get()), c.width);
    EXPECT_EQ(GetImageHeight(image.get()), c.height);
    EXPECT_EQ(error, c.error) << c.param;
  }
  // Numbers outside 0 to 2 select no pack, so not even an empty image is returned.
  for (intptr_t param : {-1, 3}) {
    int32_t error = -1;
    EXPECT_FALSE(DecodeBytes(file, kPcd, kLoadParams, &error, param));
    EXPECT_EQ(error, kErrorInvalidData);
  }
}

TEST(PhotoCdRead, TruncatedPackKeepsItsFirstRows) {
  Bytes file = PhotoCd(Filled(192, 0), Filled(192, 0), Filled(96, 0), Filled(96, 0));
  // Leaves the first pair and 100 luma bytes of row 2. That row is expected to stay black, because
  // an incomplete pair adds no pixels.
  file.resize(kBase16 + 576 + 100);
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, kPcd, kLoadParams, &error, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 1), 0x009A00u);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 2), 0u);
}

TEST(PhotoCdRead, ProbeAndProgress) {
  Bytes file = PhotoCd(Filled(192, 0), Filled(192, 0), Filled(96, 0), Filled(96, 0));
  int32_t error = -1;
  EXPECT_TRUE(DecodeBytes(file, nullptr, kLoadParams, &error, 1));
  file[2048 + 7] = ' ';
  EXPECT_FALSE(DecodeBytes(file, nullptr, kLoadParams, &error, 1));
  EXPECT_EQ(error, kErrorUnsupportedType);

  LoadRequest request{};
  // Puts the NUL back, since this request too relies on recognition by content.
  file[2048 + 7] = 0;
  ProgressLog log;
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.param = 1;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadParams | kLoadProgress));
  ASSERT_TRUE(image);
  // One call per row, although rows are stored in pairs.
  EXPECT_EQ(log.calls, 128);
  ImagePtr header(DecodeBytes(file, kPcd, kLoadHeaderOnly));
  ASSERT_TRUE(header);
  EXPECT_EQ(GetBits(header.get()), nullptr);
}

}  // namespace
}  // namespace vistrel::test
