/*
 * Checks the texts that describe an open image: its file name, size, date, colours, resolution and
 * frame count. Tests build a small image, point a StatusSubject at it, and compare the wording
 * InformationTexts gives for it, gathered by field id through Fields. The file facts hang on the
 * path: an empty one yields fixed phrases, while a given one is split into name and directory and
 * looked up on disk for its size. ColorsText and FileSizeText are also called directly.
 */
#include "tools/image_facts.h"

#include <gtest/gtest.h>

#include <map>

#include "core/registry.h"
#include "processing/depth.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Keyed by field id, so a field listed twice would keep its last text and count once in size().
std::map<int32_t, std::string> Fields(const StatusSubject& subject, std::optional<std::string> dateTime) {
  std::map<int32_t, std::string> fields;
  for (const InformationText& field : InformationTexts(subject, dateTime)) fields[field.field] = field.text;
  return fields;
}

ImagePtr Gray(int32_t width, int32_t height, int32_t bitCode) {
  ImagePtr image(CreateImage(width, height, bitCode, nullptr, kCreateZeroFill));
  PaletteEntry ramp[256] = {};
  // The ramp is built for the palette size of this depth, so a 4-bit image gets its own grey steps
  // and not the start of a 256-entry ramp.
  MakeGrayRamp(ramp, static_cast<int32_t>(PaletteSizeOf(image.get())));
  SetPalette(image.get(), ramp);
  return image;
}

TEST(ImageFacts, ClipboardImageHasNoFileFacts) {
  ImagePtr image = Gray(2, 3, 8);
  StatusSubject subject;
  subject.root = subject.frame = image.get();
  subject.frameCount = subject.pageCount = 1;
  subject.path = "";
  const auto fields = Fields(subject, std::nullopt);
  EXPECT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields.at(kInfoFileName), "Not a file");
  EXPECT_EQ(fields.at(kInfoDirectory), "Not a file");
  EXPECT_EQ(fields.at(kInfoFileType), "Clipboard");
  EXPECT_EQ(fields.at(kInfoFileSize), "Not a file");
  EXPECT_EQ(fields.at(kInfoFileDateTime), "Not a file");
  EXPECT_EQ(fields.at(kInfoDirectoryIndex), "Unknown");
  EXPECT_EQ(fields.at(kInfoDpi), "Unknown");
  EXPECT_EQ(fields.at(kInfoTransparency), "None");
  EXPECT_EQ(fields.at(kInfoCompression), "None");
  EXPECT_EQ(fields.at(kInfoSize), "2 x 3 Pixels");
  EXPECT_EQ(fields.at(kInfoColors), "8 Bits Per Pixel (Grayscale)");
  EXPECT_EQ(fields.at(kInfoFrameCount), "1 Frame");
}

TEST(ImageFacts, FileFactsComeFromThePath) {
  ImagePtr image = Gray(4, 4, 4);
  SetFormat(image.get(), FindFormatByName(test::BuiltinRegistry(), "Graphics Interchange Format"));
  const Point dpi{300, 150};
  SetResolution(image.get(), &dpi);
  StatusSubject subject;
  subject.root = subject.frame = image.get();
  subject.frameCount = 3;
  subject.pageCount = 1;
  subject.path = "C:\\pictures\\walk.gif";
  // The index counts from zero and the text from one, so 1 of 4 reads "2/4".
  subject.directoryIndex = 1;
  subject.directoryCount = 4;
  const auto fields = Fields(subject, "1/2/2027 10:00");
  EXPECT_EQ(fields.at(kInfoFileName), "walk.gif");
  EXPECT_EQ(fields.at(kInfoDirectory), "C:\\pictures");
  EXPECT_EQ(fields.at(kInfoFileType), "Graphics Interchange Format");
  EXPECT_EQ(fields.at(kInfoFileSize), "Not a file");  // there is no such file
  EXPECT_EQ(fields.at(kInfoFileDateTime), "1/2/2027 10:00");
  EXPECT_EQ(fields.at(kInfoDirectoryIndex), "2/4");
  EXPECT_EQ(fields.at(kInfoDpi), "300 x 150 DPI");
  EXPECT_EQ(fields.at(kInfoFrameCount), "3 Frames");
}

TEST(ImageFacts, FileSizeIsReadFromTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("walk.gif");
  test::WriteBytes(path, test::Bytes(1234, 0));
  ImagePtr image = Gray(1, 1, 8);
  StatusSubject subject;
  subject.root = subject.frame = image.get();
  subject.path = path.c_str();
  // 1234 / 1024 is 1.2051, so the second decimal is cut off, since rounding would give 1.21. Below
  // 1 KB, as with 999, both parts count bytes.
  EXPECT_EQ(Fields(subject, std::nullopt).at(kInfoFileSize), "1.20 KB (1,234 bytes)");
  EXPECT_EQ(FileSizeText(999), "999 bytes (999 bytes)");
}

TEST(ImageFacts, ColorsNameTheSixteenBitLayoutAndGreyRamps) {
  ImagePtr coloured = Gray(2, 2, 4);
  PaletteEntry palette[256] = {};
  // Entry 3 lies within the 16 colours of a 4-bit image, and its unequal parts keep the palette
  // from passing as grey.
  palette[3] = {1, 2, 3, 0};
  SetPalette(coloured.get(), palette);
  // 565 is a layout code and not a depth: the image still reports 16 bits, and the text names the
  // layout.
  ImagePtr rgb555(CreateImage(2, 2, 16, nullptr, 0)), rgb565(CreateImage(2, 2, 565, nullptr, 0)),
      deep(CreateImage(2, 2, 24, nullptr, 0));
  EXPECT_EQ(ColorsText(rgb555.get()), "16 Bits Per Pixel (5:5:5)");
  EXPECT_EQ(ColorsText(rgb565.get()), "16 Bits Per Pixel (5:6:5)");
  EXPECT_EQ(ColorsText(deep.get()), "24 Bits Per Pixel");
  EXPECT_EQ(ColorsText(Gray(2, 2, 1).get()), "1 Bits Per Pixel (Grayscale)");
  EXPECT_EQ(ColorsText(Gray(2, 2, 4).get()), "4 Bits Per Pixel (Grayscale)");
  EXPECT_EQ(ColorsText(coloured.get()), "4 Bits Per Pixel");
}

}  // namespace
}  // namespace vistrel
