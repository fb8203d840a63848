/*
 * Checks that DescribeFile gives the same facts about a file as a full decode by LoadFile. Chain
 * builds pages or frames of differing sizes, EncodeImage turns them into a file, and both calls
 * read that file back. ChainFacts turns each result into lines of text, so one comparison covers
 * order, kind and properties of the whole chain. Each case also states whether the pixels must be
 * absent, and the last test covers the errors for files that cannot be described.
 */
#include "formats/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

// A chain of `count` pattern images on the page or frame list.
ImagePtr Chain(int32_t count, int32_t bitCode, bool frames) {
  // The first image is larger than the later ones in both directions: three images measure 43 ×
  // 30, 41 × 29 and 42 × 28. Heights shrink by one per image, so count must stay at 30 or below.
  ImagePtr first = PatternImage(40 + count, 30, bitCode);
  Image* last = first.get();
  for (int32_t i = 1; i < count; ++i) {
    // release() gives up ownership because the list takes over the image; the temporary ImagePtr
    // would otherwise free it while it is linked.
    Image* next = PatternImage(40 + i, 30 - i, bitCode).release();
    if (frames) InsertFrameAfter(next, last);
    else InsertPageAfter(next, last);
    last = next;
  }
  return first;
}

// Everything `vistrel info` prints about one frame.
std::string Facts(const Image* frame) {
  Point hotSpot{}, resolution{};
  // A missing hot spot or resolution prints as "-", which keeps it apart from a stored 0,0.
  const bool hasHotSpot = GetHotSpot(frame, &hotSpot);
  const bool hasResolution = GetResolution(frame, &resolution);
  return std::to_string(GetImageWidth(frame)) + "x" + std::to_string(GetImageHeight(frame)) + " code " +
         std::to_string(GetBitCode(frame)) + " delay " + std::to_string(GetDelay(frame)) + " transparency " +
         std::to_string(GetTransparency(frame)) + "/" + std::to_string(GetTransparentColor(frame)) + " hot spot " +
         (hasHotSpot ? std::to_string(hotSpot.x) + "," + std::to_string(hotSpot.y) : "-") + " resolution " +
         (hasResolution ? std::to_string(resolution.x) + "," + std::to_string(resolution.y) : "-") +
         " compression " + std::to_string(GetCompression(frame)) + " variant " + std::to_string(GetSizeVariant(frame));
}

// A page is also the first of its own frames: three GIF frames give one "page" and two "frame"
// lines, three TIFF pages give three "page" lines.
std::vector<std::string> ChainFacts(const Image* image) {
  std::vector<std::string> facts;
  for (const Image* page = image; page; page = page->nextPage)
    for (const Image* frame = page; frame; frame = frame->nextFrame) {
      facts.push_back((frame == page ? "page " : "frame ") + Facts(frame));
    }
  return facts;
}

struct DescribeCase {
  const char* name;
  const char* format;
  const char* extension;
  int32_t bitCode;
  int32_t count;
  bool frames;
  std::vector<intptr_t> options;
  bool headerOnly;  // answered without decoding pixels
};

void PrintTo(const DescribeCase& c, std::ostream* out) { *out << c.name; }

class DescribeTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, TellsWhatAFullDecodeTells) {
  const DescribeCase& c = GetParam();
  ImagePtr source = Chain(c.count, c.bitCode, c.frames);
  // Unequal values expose swapped axes.
  Point dpi{150, 75};
  SetResolution(source.get(), &dpi);
  if (c.bitCode == 8) {
    SetTransparency(source.get(), kTransparencyColorKey);
    SetTransparentColor(source.get(), 3);
  }
  TempDir dir;
  const std::string path = dir.File(std::string("file.") + c.extension);
  int32_t error = 0;
  WriteBytes(path, EncodeImage(source.get(), c.format, c.options.empty() ? nullptr : &c.options, &error));
  ASSERT_EQ(error, kErrorNone);

  LoadRequest full{};
  ImagePtr decoded(LoadFile(BuiltinRegistry(), path.c_str(), &full, kLoadExtensionFirst));
  ASSERT_TRUE(decoded);
  LoadRequest described{};
  ImagePtr description(DescribeFile(BuiltinRegistry(), path.c_str(), &described));
  ASSERT_TRUE(description);

  EXPECT_EQ(ChainFacts(description.get()), ChainFacts(decoded.get()));
  // Guards against two chains that agree only because both lost images.
  EXPECT_EQ(ChainFacts(description.get()).size(), static_cast<size_t>(c.count));
  EXPECT_EQ(described.infoFlags, full.infoFlags);
  EXPECT_EQ(described.error, full.error);
  EXPECT_EQ(description->format, decoded->format);
  // Walks pages only, so for the GIF it looks at the pixels of the first frame alone.
  for (const Image* page = description.get(); page; page = page->nextPage)
    EXPECT_EQ(GetBits(page) == nullptr, c.headerOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DescribeTest,
    ::testing::Values(DescribeCase{"Png", "Portable Network Graphics", "png", 24, 1, false, {}, true},
                      DescribeCase{"PngInterlacedKeyed", "Portable Network Graphics", "png", 8, 1, false, {6, 1}, true},
                      DescribeCase{"JpegProgressive", "JPEG - JFIF Compliant", "jpg", 24, 1, false, {1, 80}, true},
                      DescribeCase{"Bmp565", "Windows or OS/2 Bitmap", "bmp", 565, 1, false, {}, true},
                      DescribeCase{"TiffThreePages", "Tagged Image File Format", "tif", 24, 3, false, {}, true},
                      DescribeCase{"GifFramesAreDecoded", "Graphics Interchange Format", "gif", 8, 3, true, {}, false}),
    [](const ::testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.name); });

TEST(DescribeFile, ReportsWhyAFileCannotBeDescribed) {
  TempDir dir;
  LoadRequest request{};
  EXPECT_EQ(DescribeFile(BuiltinRegistry(), dir.File("missing.png").c_str(), &request), nullptr);
  EXPECT_EQ(request.error, kErrorFileNotFound);

  // The .png name must not be enough when the content matches no format.
  const std::string unknown = dir.File("unknown.png");
  WriteBytes(unknown, Bytes(64, 0x5A));
  // Clears the file-not-found error left by the first call.
  request = {};
  EXPECT_EQ(DescribeFile(BuiltinRegistry(), unknown.c_str(), &request), nullptr);
  EXPECT_EQ(request.error, kErrorUnsupportedType);
}

}  // namespace
}  // namespace vistrel::test
