/*
 * Checks the WBMP reader and writer against byte sequences written out by hand. The read tests
 * feed bytes to DecodeBytes or IdentifyFormat and compare colours, sizes or error codes; the write
 * tests build an image in memory and look at what EncodeImage returns. Colors flattens an image so
 * that a whole picture can be compared at once, and the round trip joins both directions through
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/wbmp.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kWbmp = "Wireless Bitmap";

// Goes row by row from the top, so pixel (x, y) ends up at index y * width + x.
std::vector<Color> Colors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

TEST(WbmpRead, RowsTopDownWithOneForWhite) {
  // Each row starts on a new byte, highest bit first. 0xA0 is 10100000, so row 0 is white, black,
  // white; 0x40 is 01000000, so row 1 is black, white, black.
  ImagePtr image = DecodeBytes({0, 0, 3, 2, 0xA0, 0x40}, kWbmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 1);
  EXPECT_EQ(Colors(image.get()), (std::vector<Color>{0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}));
}

TEST(WbmpRead, MultiByteSizes) {
  // A size is stored in groups of seven bits, and a set high bit means another byte follows. 0x81
  // 0x48 gives 1 * 128 + 72 = 200, and 0x01 is the height. One row then needs 200 / 8 = 25 bytes.
  Bytes file = {0, 0, 0x81, 0x48, 0x01};
  file.resize(file.size() + 25, 0xFF);
  ImagePtr image = DecodeBytes(file, kWbmp, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetImageWidth(image.get()), 200);
  EXPECT_EQ(GetImageHeight(image.get()), 1);
}

TEST(WbmpRead, ProbeNeedsTheExtensionPassAndFirstByteZero) {
  const struct {
    Bytes file;
    uint32_t flags;
    bool accepted;
  } cases[] = {{{0, 0, 1, 1, 0x80}, kLoadExtensionFirst, true},
               {{0, 0, 1, 1, 0x80}, 0, false},
               {{1, 0, 1, 1, 0x80}, kLoadExtensionFirst, false}};
  for (const auto& c : cases) {
    LoadRequest request{};
    request.data = c.file.data();
    request.size = static_cast<uint32_t>(c.file.size());
    request.fileName = "logo.wbmp";
    const FormatEntry* found = IdentifyFormat(BuiltinRegistry(), &request, c.flags);
    // The null test comes first because no format may match; a match by another format also counts
    // as not accepted.
    EXPECT_EQ(found && std::string(found->descriptor.name) == kWbmp, c.accepted);
  }
}

TEST(WbmpRead, HostileFilesEndWithErrorCodes) {
  // In order: a width that breaks off after a continuation byte, a width of six groups that does
  // not fit 32 bits, a zero width, 16777215 x 16777215 pixels backed by one byte, and an 8 x 3
  // picture with data for one row. The last has a usable header, so the image comes back together
  // with the error.
  const struct {
    Bytes file;
    int32_t error;
    bool image;
  } cases[] = {{{0, 0, 0x81}, kErrorInvalidData, false},
               {{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1}, kErrorInvalidData, false},
               {{0, 0, 0, 1}, kErrorSizeNotSupported, false},
               {{0, 0, 0x87, 0xFF, 0xFF, 0x7F, 0x87, 0xFF, 0xFF, 0x7F, 0}, kErrorInvalidData, false},
               {{0, 0, 8, 3, 0xFF}, kErrorInvalidData, true}};
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeBytes(c.file, kWbmp, 0, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(image != nullptr, c.image);
  }
}

TEST(WbmpWrite, WidthOf200IsTwoBytes) {
  ImagePtr image(CreateImage(200, 1, 1, nullptr, kCreateZeroFill));
  const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(image.get(), blackWhite);
  Bytes file = EncodeImage(image.get(), kWbmp);
  // Two leading zero bytes, two for the width and one for the height make 5, followed by one row
  // of 25 bytes.
  ASSERT_EQ(file.size(), 5u + 25);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{0, 0, 0x81, 0x48, 0x01}));
}

// The pixel indices are the same in both passes and just the palette is swapped, so a writer that
// copied indices straight to bits would invert one of the two pictures. Colours are compared
// because the palette read back may run the other way.
TEST(WbmpWrite, RoundTripKeepsThePictureWhicheverWayThePaletteRuns) {
  for (bool whiteFirst : {false, true}) {
    ImagePtr source = PatternImage(13, 5, 1);
    const PaletteEntry black{0, 0, 0, 0};
    const PaletteEntry white{255, 255, 255, 0};
    const PaletteEntry entries[2] = {whiteFirst ? white : black, whiteFirst ? black : white};
    SetPalette(source.get(), entries);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kWbmp, nullptr, &error);
    ASSERT_EQ(error, kErrorNone);
    ImagePtr back = DecodeBytes(file, kWbmp, 0, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(Colors(back.get()), Colors(source.get())) << whiteFirst;
  }
}

TEST(WbmpWrite, RefusesDeeperImages) {
  ImagePtr image = PatternImage(2, 2, 4);
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(image.get(), kWbmp, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);
}

}  // namespace
}  // namespace vistrel::test
