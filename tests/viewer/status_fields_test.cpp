/*
 * Checks the texts behind the status bar without creating a window. A Subject supplies a known
 * image and viewer state, a case changes one aspect of it, and the resulting text is compared,
 * from single fields up to the composed layout with its limited text buffer. A field without a
 * value means that it gets no part, which differs from an empty text. The rest covers number
 * formatting and the lookup of table rows.
 */
#include "viewer/status_fields.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "tests/test_support.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

constexpr int32_t kModeField = kMouseModeStatusField;

// Found by its full name, which is also the text the file type field shows.
const FormatEntry* GifFormat() { return FindFormatByName(test::BuiltinRegistry(), "Graphics Interchange Format"); }

// An 8-bit 16 x 8 image whose pixel (x, y) has index x + 16 y, with a grey
// palette whose entry i is (i, i, i).
ImagePtr PaletteImage() {
  ImagePtr image(CreateImage(16, 8, 8, nullptr, kCreateZeroFill));
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SetPalette(image.get(), palette);
  for (int y = 0; y < 8; ++y) {
    // The highest index is 15 + 16 * 7 = 127, so each pixel has a value of its own and a mix-up of
    // x and y shows in the result.
    for (int x = 0; x < 16; ++x) SetPixelValue(image.get(), x, y, x + 16 * y);
  }
  SetFormat(image.get(), GifFormat());
  return image;
}

// Owns the image, while the inner subject merely points to it. Code that replaces the image must
// set root and frame again, as Transparent does.
struct Subject {
  ImagePtr image = PaletteImage();
  StatusSubject subject;
  Subject() {
    subject.root = image.get();
    subject.frame = image.get();
    subject.frameCount = 3;
    subject.pageCount = 1;
    subject.zoomNumerator = 50;
    subject.path = "C:\\pictures\\walk.gif";
    subject.mouseModeName = "Default";
    subject.directoryIndex = 2;
    subject.directoryCount = 10;
  }
};

// The layout keeps its texts in one buffer, and a part refers to its stretch by offset and length;
// the strings made here are copies for comparing.
std::vector<std::string> Texts(const StatusLayout& layout) {
  std::vector<std::string> texts;
  for (const StatusPart& part : layout.parts) texts.emplace_back(layout.TextOf(part));
  return texts;
}

TEST(StatusFieldsTest, DefaultListWithAnimationAtHalfZoom) {
  Subject s;
  std::vector<int32_t> fields(DefaultStatusFields(SettingsOwner::kViewer).begin(),
                              DefaultStatusFields(SettingsOwner::kViewer).end());
  fields.push_back(kModeField);
  StatusLayout layout = ComposeStatus(fields, s.subject, RefreshText);
  EXPECT_EQ(Texts(layout), (std::vector<std::string>{"3/10", "16 x 8 x 8 BPP", "Graphics Interchange Format", "50%",
                                                      "3 Frames", "1/1 Page", "Default", ""}));
  std::vector<int32_t> shown;
  // Fields without text are skipped, so a part's position doesn't tell its field; the field number
  // stored in the part does.
  for (const StatusPart& part : layout.parts) shown.push_back(part.field);
  EXPECT_EQ(shown, (std::vector<int32_t>{14, 0, 1, 2, 3, 4, 5, kModeField}));
}

struct FieldCase {
  const char* name;
  int32_t field;
  // Runs on a fresh Subject before the text is asked for, so cases can't influence one another.
  std::function<void(Subject&)> change;
  // No value expects the field to be left out of the bar.
  std::optional<std::string> text;
};

// A bitCode of 565 gives a 16-bit image with six bits of green, while 16 means five bits for each
// channel. The key is an index or a colour in the image's own format.
void Transparent(Subject& s, int32_t bitCode, int32_t kind, uint32_t key) {
  s.image.reset(CreateImage(4, 4, bitCode, nullptr, kCreateZeroFill));
  s.subject.frame = s.subject.root = s.image.get();
  SetTransparency(s.image.get(), kind);
  SetTransparentColor(s.image.get(), key);
}

// Channels of 16-bit keys are widened by shifting: in 0x7C1F red and blue are 31, and 31 * 8 =
// 248; in 0x07E0 green is 63, and 63 * 4 = 252. Zoom drops the fraction, so 1/3 gives 33%, and a
// zero denominator gives no text rather than a division by zero. Frame, page and directory indexes
// count from zero but are shown from one, so a file that isn't listed, at -1, shows as 0.
const FieldCase kFieldCases[] = {
    {"SizeOf565", kFieldImageSize, [](Subject& s) { Transparent(s, 565, 0, 0); }, "4 x 4 x 16 BPP"},
    {"NoImage", kFieldImageSize, [](Subject& s) { s.subject.frame = nullptr; }, std::nullopt},
    {"TypeFromClipboard", kFieldFileType, [](Subject& s) { s.subject.path = ""; }, "Clipboard"},
    {"TypeWithoutFormat", kFieldFileType, [](Subject& s) { SetFormat(s.image.get(), nullptr); }, std::nullopt},
    {"ZoomRoundsDown", kFieldZoom, [](Subject& s) { s.subject.zoomNumerator = 1; s.subject.zoomDenominator = 3; },
     "33%"},
    {"ZoomAboveHundred", kFieldZoom, [](Subject& s) { s.subject.zoomNumerator = 123; s.subject.zoomDenominator = 100; },
     "123%"},
    {"ZoomOfNothing", kFieldZoom, [](Subject& s) { s.subject.zoomDenominator = 0; }, std::nullopt},
    {"FrameShownWithNumber", kFieldFrameNumber,
     [](Subject& s) { s.subject.showFrameNumber = true; s.subject.frameIndex = 1; }, "2/3 Frames"},
    {"OneFrame", kFieldFrameNumber, [](Subject& s) { s.subject.frameCount = 1; }, "1 Frame"},
    {"Pages", kFieldPageNumber, [](Subject& s) { s.subject.pageIndex = 3; s.subject.pageCount = 12; }, "4/12 Pages"},
    {"NoMouseMode", kFieldMouseMode, [](Subject& s) { s.subject.mouseModeName = ""; }, std::nullopt},
    {"FileName", kFieldFileName, [](Subject&) {}, "walk.gif"},
    {"FileNameFromClipboard", kFieldFileName, [](Subject& s) { s.subject.path = ""; }, std::nullopt},
    {"Directory", kFieldDirectory, [](Subject&) {}, "C:\\pictures"},
    {"DriveRootKeepsBackslash", kFieldDirectory, [](Subject& s) { s.subject.path = "D:\\walk.gif"; }, "D:\\"},
    {"ShareFolder", kFieldDirectory, [](Subject& s) { s.subject.path = "\\\\server\\share\\a.gif"; },
     "\\\\server\\share"},
    {"NoDirectory", kFieldDirectory, [](Subject& s) { s.subject.path = ""; }, std::nullopt},
    {"DateNeedsTheSystem", kFieldFileDateTime, [](Subject&) {}, std::nullopt},
    {"MissingFileHasNoSize", kFieldFileSize, [](Subject&) {}, std::nullopt},
    {"CompressionAndFlags", kFieldCompression,
     [](Subject& s) { SetCompression(s.image.get(), kCompressionLzw); s.subject.infoFlags = 0x180; },
     "LZW, Progressive, Interlaced"},
    {"UnknownCompression", kFieldCompression, [](Subject& s) { SetCompression(s.image.get(), 99); }, "None"},
    {"KeyIndex", kFieldTransparency, [](Subject& s) { Transparent(s, 8, kTransparencyColorKey, 5); },
     "Color - Index: 5"},
    {"KeyOfTrueColour", kFieldTransparency, [](Subject& s) { Transparent(s, 24, kTransparencyColorKey, 0x102030); },
     "Color - RGB: (16,32,48)"},
    {"KeyOf555", kFieldTransparency, [](Subject& s) { Transparent(s, 16, kTransparencyColorKey, 0x7C1F); },
     "Color - RGB: (248,0,248)"},
    {"KeyOf565", kFieldTransparency, [](Subject& s) { Transparent(s, 565, kTransparencyColorKey, 0x07E0); },
     "Color - RGB: (0,252,0)"},
    {"MaskKind", kFieldTransparency, [](Subject& s) { Transparent(s, 8, kTransparencyMask, 0); }, "Mask"},
    {"AlphaKind", kFieldTransparency, [](Subject& s) { Transparent(s, 32, kTransparencyAlpha, 0); }, "Alpha blend"},
    {"Opaque", kFieldTransparency, [](Subject&) {}, std::nullopt},
    {"DelayGrouped", kFieldFrameDelay, [](Subject& s) { SetDelay(s.image.get(), 12500); }, "12,500 ms"},
    {"DelayOfStill", kFieldFrameDelay, [](Subject& s) { s.subject.frameCount = 1; }, std::nullopt},
    {"Exif", kFieldExif, [](Subject& s) { s.subject.hasExif = true; }, "EXIF"},
    {"NoExif", kFieldExif, [](Subject&) {}, std::nullopt},
    {"NoListingYet", kFieldDirectoryIndex, [](Subject& s) { s.subject.directoryCount = 0; }, std::nullopt},
    {"FileNotListed", kFieldDirectoryIndex, [](Subject& s) { s.subject.directoryIndex = -1; }, "0/10"},
    {"IndexWithoutFile", kFieldDirectoryIndex, [](Subject& s) { s.subject.path = ""; }, std::nullopt},
    {"Dpi",
     kFieldDpi,
     [](Subject& s) {
       Point resolution{72, 96};
       SetResolution(s.image.get(), &resolution);
     },
     "72 x 96 DPI"},
    {"NoDpi", kFieldDpi, [](Subject&) {}, std::nullopt},
    {"UnknownKind", 16, [](Subject&) {}, std::nullopt},
};

class StatusFieldTextTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StatusFieldTextTest, Text) {
  Subject s;
  GetParam().change(s);
  EXPECT_EQ(StatusFieldText(GetParam().field, s.subject), GetParam().text);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Fields, StatusFieldTextTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  uint64_t bytes;
  const char* text;
};

// Below 1024 the size is given in bytes. Above that two decimals are cut, not rounded: 1048575 /
// 1024 is 1023.999 and shows as 1023.99 KB. GB is the largest unit, so 2^62 bytes come out as 2^32
// GB.
TEST(StatusFieldsTest, SizeWithUnits) {
  const SizeCase cases[] = {
      {0, "0 bytes"},
      {1023, "1,023 bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1023.99 KB"},
      {5u << 20, "5.00 MB"},
      {(uint64_t{3} << 30) / 2, "1.50 GB"},
      // Sizes that would overflow a plain value * 100.
      {uint64_t{1} << 62, "4294967296.00 GB"},
      {~uint64_t{0}, "17179869183.99 GB"},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(SizeWithUnits(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(GroupThousands(1234567), "1,234,567");
  EXPECT_EQ(GroupThousands(999), "999");
}

TEST(StatusFieldsTest, FileSizeOfTheFileOnDisk) {
  test::TempDir dir;
  std::string path = dir.File("sized.bin");
  Subject s;
  s.subject.path = path.c_str();
  // The second round overwrites the same path with another size, so a text remembered from the
  // first round would fail.
  for (const SizeCase& c : {SizeCase{1536, "1.50 KB"}, SizeCase{1023, "1,023 bytes"}}) {
    test::WriteBytes(path, test::Bytes(c.bytes));
    EXPECT_EQ(StatusFieldText(kFieldFileSize, s.subject), c.text);
  }
}

TEST(StatusFieldsTest, ModeFieldTexts) {
  Subject s;
  EXPECT_EQ(ModeFieldText(kModeNone, s.subject, {}, {}), "");
  // Pixel (3, 2) has index 3 + 16 * 2 = 35, which is 23 in hexadecimal.
  EXPECT_EQ(ModeFieldText(kModeColorInformation, s.subject, {3, 2}, {}),
            "x,y: (3,2)   RGB: (35,35,35)   HTML: (#232323)   Index: 35");
  // x = 16 is one past the last column. Points outside the image give no text at all, while
  // kModeNone gives an empty one.
  EXPECT_EQ(ModeFieldText(kModeColorInformation, s.subject, {16, 0}, {}), std::nullopt);
  EXPECT_EQ(ModeFieldText(kModeColorInformation, s.subject, {0, -1}, {}), std::nullopt);
  EXPECT_EQ(ModeFieldText(kModeCrop, s.subject, {}, {1, 2, 10, 20}), "(1,2) - (10,20) : 10x19");
  // One past the last mode.
  EXPECT_EQ(ModeFieldText(kModeFieldCount, s.subject, {}, {}), std::nullopt);

  // A 24-bit image has no palette, so the text ends without an index.
  ImagePtr deep(CreateImage(2, 2, 24, nullptr, kCreateZeroFill));
  SetPixelColor(deep.get(), 1, 1, 0xA0B0C0);
  s.subject.frame = deep.get();
  EXPECT_EQ(ModeFieldText(kModeColorInformation, s.subject, {1, 1}, {}),
            "x,y: (1,1)   RGB: (160,176,192)   HTML: (#A0B0C0)");
}

TEST(StatusFieldsTest, FieldsBeyondTheTextBufferAreLeftOut) {
  Subject s;
  std::string path = "C:\\" + std::string(240, 'd') + "\\walk.gif";
  s.subject.path = path.c_str();
  s.subject.hasExif = true;
  // 243 bytes and a zero each: 16 directories fit in 4096 bytes, the 17th does not,
  // and nothing after it is shown.
  std::vector<int32_t> fields(20, kFieldDirectory);
  // EXIF would still fit in the bytes left over. Leaving it out shows that composing stops at the
  // first text that doesn't fit instead of looking for shorter ones.
  fields.push_back(kFieldExif);
  fields.push_back(kModeField);
  StatusLayout layout = ComposeStatus(fields, s.subject, RefreshText);
  ASSERT_EQ(layout.parts.size(), 16u);
  for (const StatusPart& part : layout.parts) EXPECT_EQ(layout.TextOf(part), path.substr(0, 243));
  const StatusPart& last = layout.parts.back();
  // The terminating zero must fit as well, hence the extra one.
  EXPECT_LE(last.offset + last.length + 1, kStatusTextCapacity);
}

TEST(StatusFieldsTest, RowsOfTheTable) {
  auto zoom = StatusFieldRowOf(kFieldZoom);
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->rightCommand, 40035);
  EXPECT_EQ(zoom->iconId, kZoomIcon);
  // The rows of the mode field are found by its number combined with the mode.
  auto crop = StatusFieldRowOf(kModeField | kModeCrop);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->titleId, 50074u);
  // Numbers without a row give an empty result, including -1, in which the bits of the mode field
  // are set too.
  EXPECT_FALSE(StatusFieldRowOf(kModeField | kModeFieldCount));
  EXPECT_FALSE(StatusFieldRowOf(-1));
}

}  // namespace
}  // namespace vistrel
