// Metafiles recorded with GDI in the test, read through our readers and
// compared with what GDI draws; our writers' metafiles played by GDI.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/errors.h"
#include "formats/metafile.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using test::Bytes;
using test::Canvas;
using test::CanvasShows;

constexpr Color kWhite = 0xFFFFFF;
// DrawScene's background fills exactly this area and so fixes the bounds GDI records; the readers'
// picture sizes are checked against it.
constexpr int32_t kSceneWidth = 40;
constexpr int32_t kSceneHeight = 30;

// ---- Recording ------------------------------------------------------------------------

Bytes RecordEnhanced(const std::function<void(HDC)>& draw) {
  // Without a reference device GDI records against the display, and without a file name it keeps
  // the metafile in memory.
  HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  if (!recorder) return {};
  draw(recorder);
  HENHMETAFILE metafile = CloseEnhMetaFile(recorder);
  // The call with a null buffer only returns the size; the second call fills the bytes. The copy
  // is complete before the handle is deleted, so callers own plain data.
  Bytes bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
  GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteEnhMetaFile(metafile);
  return bytes;
}

// Takes the same steps as RecordEnhanced for the older record format. Such a recording carries no
// bounds of its own, which is why HalvesMetafile sets a window and Placeable can add a box.
Bytes RecordWindows(const std::function<void(HDC)>& draw) {
  HDC recorder = CreateMetaFileA(nullptr);
  if (!recorder) return {};
  draw(recorder);
  HMETAFILE metafile = CloseMetaFile(recorder);
  Bytes bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteMetaFile(metafile);
  return bytes;
}

// FillRect leaves out the right and bottom edges: the box {4, 3, 18, 14} colours columns 4 to 17
// and rows 3 to 13.
void Fill(HDC dc, const RECT& rect, COLORREF color) {
  GdiPtr<HBRUSH> brush(CreateSolidBrush(color));
  FillRect(dc, &rect, brush.get());
}

// Fills, a line and a bitmap, all inside 40 x 30 pixels from the origin.
void DrawScene(HDC dc) {
  Fill(dc, {0, 0, kSceneWidth, kSceneHeight}, RGB(200, 220, 240));
  Fill(dc, {4, 3, 18, 14}, RGB(255, 0, 0));
  GdiPtr<HPEN> pen(CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
  HGDIOBJ previous = SelectObject(dc, pen.get());
  MoveToEx(dc, 2, 27, nullptr);
  LineTo(dc, 37, 5);
  // The earlier pen goes back before ours is released at the end of the scope, because GDI does
  // not delete a pen that is still selected into a device context.
  SelectObject(dc, previous);
  ImagePtr bitmap = test::PatternImage(9, 7, 24);
  // Copies the seven scan lines one to one to columns 26 to 34 and rows 18 to 24. This call never
  // stretches, so a scaled picture shows the bitmap at its own size.
  SetDIBitsToDevice(dc, 26, 18, 9, 7, 0, 0, 0, 7, bitmap->bits, reinterpret_cast<const BITMAPINFO*>(bitmap->info),
                    DIB_RGB_COLORS);
}

// A placeable header for a picture of left..right x top..bottom units.
Bytes Placeable(const Bytes& metafile, int16_t right, int16_t bottom, uint16_t unitsPerInch) {
  // The words are the two halves of the key, low half first, the handle, left, top, right, bottom,
  // the units per inch, two reserved words and the place of the checksum. Left and top are zero,
  // so right and bottom are also the width and height.
  const uint16_t words[11] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(right), static_cast<uint16_t>(bottom),
                              unitsPerInch, 0, 0, 0};
  Bytes bytes(22 + metafile.size());
  std::memcpy(bytes.data(), words, 22);
  // The checksum is the exclusive or of the ten words before it and goes to byte 20, the eleventh
  // word. It has to be computed after the box and the units are filled in.
  uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= words[i];
  std::memcpy(bytes.data() + 20, &checksum, 2);
  std::copy(metafile.begin(), metafile.end(), bytes.begin() + 22);
  return bytes;
}

// A Windows metafile whose window is `width` x `height` units: the left
// half red, the right half blue.
Bytes HalvesMetafile(int32_t width, int32_t height) {
  return RecordWindows([&](HDC dc) {
    SetWindowOrgEx(dc, 0, 0, nullptr);
    // No mapping mode is recorded, so whoever plays the file decides how these units are
    // stretched. With a width of 1440, red covers units 0 to 719 and blue starts at 720.
    SetWindowExtEx(dc, width, height, nullptr);
    Fill(dc, {0, 0, width / 2, height}, RGB(255, 0, 0));
    Fill(dc, {width / 2, 0, width, height}, RGB(0, 0, 255));
  });
}

// ---- Reading --------------------------------------------------------------------------

struct Read {
  ImagePtr image;
  int32_t error;
  uint32_t infoFlags;
};

// Looks the format up by name and adds kLoadUseFormat, so that the named reader gets the bytes
// whatever they look like. param and the scale take effect through their own flags, kLoadParams
// and kLoadScale, which the caller passes.
Read ReadWith(const FormatRegistry* registry, const char* formatName, const Bytes& bytes, uint32_t flags,
              intptr_t param = 0, int32_t scaleNum = 0, int32_t scaleDen = 0) {
  LoadRequest request{};
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  request.param = param;
  request.scaleNum = scaleNum;
  request.scaleDen = scaleDen;
  request.format = FindFormatByName(registry, formatName);
  Image* image = Decode(const_cast<FormatRegistry*>(registry), &request, flags | kLoadUseFormat);
  return {ImagePtr(image), request.error, request.infoFlags};
}

Read ReadMetafile(const char* formatName, const Bytes& bytes, uint32_t flags = 0) {
  return ReadWith(test::BuiltinRegistry(), formatName, bytes, flags);
}

// Masks off the top byte, so that 32-bit pixels compare by colour alone. Red is the high byte
// here, 0xFF0000, whereas a GDI COLORREF keeps it in the low byte.
Color ImageColor(const Image* image, int32_t x, int32_t y) { return GetPixelColor(image, x, y) & 0xFFFFFF; }

// Picture size in pixels of the screen for a length in 0.01 mm.
int32_t ScreenPixels(int32_t hundredthsOfMm, bool horizontal) {
  ScreenDc screen;
  const int32_t pixels = GetDeviceCaps(screen.get(), horizontal ? HORZRES : VERTRES);
  const int32_t millimetres = GetDeviceCaps(screen.get(), horizontal ? HORZSIZE : VERTSIZE);
  // The product is formed in 64 bits and divided last, rounding down; the 100 turns hundredths
  // into whole millimetres. On a screen of 1920 pixels over 480 mm, 2540 gives 4876800 / 48000 =
  // 101.
  return static_cast<int32_t>(int64_t{hundredthsOfMm} * pixels / (100 * int64_t{millimetres}));
}

TEST(EmfReader, ShowsWhatGdiDrew) {
  // DrawScene runs twice, into the recorder and later straight onto a canvas, so GDI itself
  // supplies the expected pixels and no reference picture has to be stored.
  const Bytes emf = RecordEnhanced(DrawScene);
  ASSERT_FALSE(emf.empty());
  Read read = ReadMetafile(kEmfFormatName, emf);
  ASSERT_TRUE(read.image) << read.error;
  // The sizes are asserted rather than expected because the comparison below looks up canvas
  // coordinates in the image.
  ASSERT_EQ(GetImageWidth(read.image.get()), kSceneWidth);
  ASSERT_EQ(GetImageHeight(read.image.get()), kSceneHeight);
  Canvas drawn(kSceneWidth, kSceneHeight, kWhite);
  ASSERT_TRUE(drawn.ok());
  DrawScene(drawn.dc());
  EXPECT_TRUE(CanvasShows(drawn, [&](int32_t x, int32_t y) { return ImageColor(read.image.get(), x, y); }));
}

TEST(EmfReader, PictureAwayFromTheOriginIsNotCutOff) {
  const Bytes emf = RecordEnhanced([](HDC dc) {
    // The shift puts the scene at columns 10 to 49 and rows 8 to 37 of the device. The comparison
    // canvas has no shift, so the reader must move the left and top of the bounds to the image's
    // origin; taking the origin as zero would lose part of the scene.
    SetViewportOrgEx(dc, 10, 8, nullptr);
    DrawScene(dc);
  });
  Read read = ReadMetafile(kEmfFormatName, emf);
  ASSERT_TRUE(read.image) << read.error;
  ASSERT_EQ(GetImageWidth(read.image.get()), kSceneWidth);
  ASSERT_EQ(GetImageHeight(read.image.get()), kSceneHeight);
  Canvas drawn(kSceneWidth, kSceneHeight, kWhite);
  ASSERT_TRUE(drawn.ok());
  DrawScene(drawn.dc());
  EXPECT_TRUE(CanvasShows(drawn, [&](int32_t x, int32_t y) { return ImageColor(read.image.get(), x, y); }));
}

// Sizes are multiplied before they are divided: 40 x 4 / 3 is 53, not 52.
struct ScaleCase {
  const char* name;
  int32_t numerator, denominator;
};

class EmfScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(EmfScale, SizesThePictureByTheRatio) {
  const ScaleCase& c = GetParam();
  Read read = ReadWith(test::BuiltinRegistry(), kEmfFormatName, RecordEnhanced(DrawScene), kLoadScale, 0,
                       c.numerator, c.denominator);
  ASSERT_TRUE(read.image) << read.error;
  // Evaluated from left to right, so the product comes before the truncating division: the height
  // 30 becomes 40 at 4/3 and 15 at 1/2.
  const auto scaled = [&](int32_t length) { return length * c.numerator / c.denominator; };
  EXPECT_EQ(GetImageWidth(read.image.get()), scaled(kSceneWidth));
  EXPECT_EQ(GetImageHeight(read.image.get()), scaled(kSceneHeight));
  // Inside the red box and the light background, away from their edges and
  // from the bitmap, whose size GDI does not scale.
  EXPECT_EQ(ImageColor(read.image.get(), scaled(10), scaled(6)), 0xFF0000u);
  // 0xC8DCF0 is RGB(200, 220, 240), the scene's background. The point lies at 4,4 when doubled, at
  // 1,1 when halved and at 2,2 for 4/3, outside the red box each time.
  EXPECT_EQ(ImageColor(read.image.get(), scaled(2), scaled(2)), 0xC8DCF0u);
}

// The case name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ratios, EmfScale,
                         ::testing::Values(ScaleCase{"Double", 2, 1}, ScaleCase{"Half", 1, 2},
                                           ScaleCase{"FourThirds", 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmfReader, RefusesAZeroScaleDenominator) {
  // The flag is what makes the ratio count: ReadMetafile passes 0 / 0 without kLoadScale and the
  // picture still decodes.
  Read read = ReadWith(test::BuiltinRegistry(), kEmfFormatName, RecordEnhanced(DrawScene), kLoadScale, 0, 1, 0);
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorSizeNotSupported);
}

TEST(EmfReader, RefusesARenderingNoFileSizeJustifies) {
  // A picture of a few hundred bytes whose bounds say 400000 x 300000 pixels.
  Bytes emf = RecordEnhanced(DrawScene);
  // The bounds take bytes 8 to 23 of the header as left, top, right and bottom, so the edits below
  // need 24 bytes.
  ASSERT_GE(emf.size(), 24u);
  // The bounds include their last pixel, hence the - 1. The area claimed is 120,000,000,000
  // pixels, more than 32 bits can count, so a size check must not multiply in 32 bits.
  const int32_t right = 400000 - 1;
  const int32_t bottom = 300000 - 1;
  std::memcpy(emf.data() + 8, "\0\0\0\0\0\0\0\0", 8);
  std::memcpy(emf.data() + 16, &right, 4);
  std::memcpy(emf.data() + 20, &bottom, 4);
  Read read = ReadWith(test::BuiltinRegistry(), kEmfFormatName, emf, 0);
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorSizeNotSupported);
}

TEST(EmfReader, TakesOverAHandleInTheParameter) {
  const Bytes emf = RecordEnhanced(DrawScene);
  HENHMETAFILE handle = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_TRUE(handle);
  // The byte buffer is empty, so the picture can come only from the handle in param. The reader
  // takes ownership of that handle, which is why the test never deletes it after the read.
  Read read = ReadWith(test::BuiltinRegistry(), kEmfFormatName, Bytes{}, kLoadParams,
                       reinterpret_cast<intptr_t>(handle));
  ASSERT_TRUE(read.image) << read.error;
  EXPECT_EQ(GetImageWidth(read.image.get()), kSceneWidth);
  ENHMETAHEADER header{};
  // GDI returns 0 for a handle that no longer names a metafile, which shows that the reader
  // deleted it.
  EXPECT_EQ(GetEnhMetaFileHeader(handle, sizeof header, &header), 0u) << "the reader left the handle open";
}

TEST(EmfReader, RefusesBytesGdiCannotUse) {
  Bytes emf = RecordEnhanced(DrawScene);
  // The first 100 bytes keep the signature at byte 40 but lose the drawing records, so the data
  // starts like an enhanced metafile and still gives GDI nothing it can play.
  emf.resize(100);
  Read read = ReadMetafile(kEmfFormatName, emf);
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorUnsupportedType);
}

// ---- Windows metafiles ------------------------------------------------------------------

// A placeable picture fills the extent its box gives in 0.01 mm
// ((right - left) * 2540 / units per inch); a plain one 1000 x 1000.
struct ExtentCase {
  const char* name;
  int16_t right, bottom;
  uint16_t unitsPerInch;  // 0: a plain metafile
  // The expected extent in 0.01 mm, written out rather than computed in the test: 576 units at 288
  // per inch are two inches, 576 * 2540 / 288 = 5080.
  int32_t extentX, extentY;
};

class WmfExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(WmfExtent, GivesThePictureItsSize) {
  const ExtentCase& c = GetParam();
  // A plain file has no box, so its window is set to 1440 x 720 here. The picture is nevertheless
  // expected to be 1000 x 1000, which shows that the window does not decide the size.
  const Bytes plain = HalvesMetafile(c.unitsPerInch ? c.right : 1440, c.unitsPerInch ? c.bottom : 720);
  const Bytes file = c.unitsPerInch ? Placeable(plain, c.right, c.bottom, c.unitsPerInch) : plain;
  Read read = ReadMetafile(kWmfFormatName, file);
  ASSERT_TRUE(read.image) << read.error;
  const int32_t width = GetImageWidth(read.image.get());
  const int32_t height = GetImageHeight(read.image.get());
  // The bounds GDI records may take in the pixels on the picture's edges.
  EXPECT_NEAR(width, ScreenPixels(c.extentX, true), 2);
  EXPECT_NEAR(height, ScreenPixels(c.extentY, false), 2);
  // The quarter points lie well inside their halves, so the two pixels of tolerance in the size
  // cannot move them across the seam in the middle.
  EXPECT_EQ(ImageColor(read.image.get(), width / 4, height / 2), 0xFF0000u);
  EXPECT_EQ(ImageColor(read.image.get(), 3 * width / 4, height / 2), 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WmfExtent,
                         ::testing::Values(ExtentCase{"Inch1440ByHalf", 1440, 720, 1440, 2540, 1270},
                                           ExtentCase{"TwoInches576By1", 576, 288, 288, 5080, 2540},
                                           ExtentCase{"Plain", 0, 0, 0, 1000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WmfReader, PassesTheScaleOn) {
  const Bytes file = Placeable(HalvesMetafile(1440, 720), 1440, 720, 1440);
  Read own = ReadMetafile(kWmfFormatName, file);
  // The doubled picture is compared with the reader's own unscaled result instead of ScreenPixels,
  // so the sizes can be required to match exactly on any screen.
  Read doubled = ReadWith(test::BuiltinRegistry(), kWmfFormatName, file, kLoadScale, 0, 2, 1);
  ASSERT_TRUE(own.image) << own.error;
  ASSERT_TRUE(doubled.image) << doubled.error;
  EXPECT_EQ(GetImageWidth(doubled.image.get()), 2 * GetImageWidth(own.image.get()));
  EXPECT_EQ(GetImageHeight(doubled.image.get()), 2 * GetImageHeight(own.image.get()));
}

TEST(WmfReader, NeedsTheEnhancedMetafileFormat) {
  // This registry holds the Windows metafile format alone. Its reader relies on the enhanced
  // format being registered beside it and must report the absence rather than fail in some other
  // way.
  FormatRegistry alone{};
  RegisterFormat(&alone, kWmfFormat);
  Read read = ReadWith(&alone, kWmfFormatName, HalvesMetafile(100, 100), 0);
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorOtherComponentsRequired);
}

TEST(WmfReader, RefusesPlaceableFileWithoutUnits) {
  // The units per inch divide the box when the extent is worked out, so zero has to be refused
  // before that division.
  Read read = ReadMetafile(kWmfFormatName, Placeable(HalvesMetafile(100, 100), 100, 100, 0));
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorInvalidData);
}

TEST(WmfReader, RefusesWhatIsNoMetafile) {
  Read read = ReadMetafile(kWmfFormatName, Bytes(64, 0x41));
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorUnsupportedType);
}

// ---- Both readers -----------------------------------------------------------------------

struct SourceCase {
  const char* name;
  const char* format;
  // A function instead of ready bytes, so GDI records when a test asks for the file and not while
  // the table is being initialised. The lambdas capture nothing, which lets them convert to this
  // pointer type.
  Bytes (*make)();
};

const SourceCase kSources[] = {
    {"Emf", kEmfFormatName, [] { return RecordEnhanced(DrawScene); }},
    {"PlaceableWmf", kWmfFormatName, [] { return Placeable(HalvesMetafile(1440, 720), 1440, 720, 1440); }},
    {"PlainWmf", kWmfFormatName, [] { return HalvesMetafile(1440, 720); }},
};

class MetafileSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(MetafileSource, ReportsAVectorSource) {
  Read read = ReadMetafile(GetParam().format, GetParam().make());
  ASSERT_TRUE(read.image) << read.error;
  // Only the vector bit is compared, so other information flags may be set beside it.
  EXPECT_EQ(read.infoFlags & kInfoVectorSource, kInfoVectorSource);
}

TEST_P(MetafileSource, HeaderOnlyCannotGetInformation) {
  Read read = ReadMetafile(GetParam().format, GetParam().make(), kLoadHeaderOnly);
  EXPECT_FALSE(read.image);
  EXPECT_EQ(read.error, kErrorCannotGetInformation);
  // The flag must be set even though no image comes back, so a caller still learns what kind of
  // source it has.
  EXPECT_EQ(read.infoFlags & kInfoVectorSource, kInfoVectorSource);
}

INSTANTIATE_TEST_SUITE_P(Sources, MetafileSource, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Probes -----------------------------------------------------------------------------

int32_t Probe(const char* formatName, const Bytes& bytes) {
  // Calls the format's probe directly instead of going through Decode, which makes the score
  // itself visible. The name must be that of a registered format, because the lookup's result is
  // used at once.
  LoadRequest request{};
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  return FindFormatByName(test::BuiltinRegistry(), formatName)->descriptor.probe(test::BuiltinRegistry(), &request, 0);
}

TEST(MetafileProbes, TellTheKinds) {
  const Bytes emf = RecordEnhanced(DrawScene);
  const Bytes plain = HalvesMetafile(100, 100);
  const Bytes placeable = Placeable(plain, 100, 100, 1440);
  // Scores are graded: 0 means not this format, 1 a plain Windows or an enhanced metafile, and 2 a
  // placeable file.
  EXPECT_EQ(Probe(kEmfFormatName, emf), 1);
  EXPECT_EQ(Probe(kEmfFormatName, plain), 0);
  EXPECT_EQ(Probe(kWmfFormatName, placeable), 2);
  EXPECT_EQ(Probe(kWmfFormatName, plain), 1);
  EXPECT_EQ(Probe(kWmfFormatName, emf), 0);

  Bytes badSignature = emf;
  // Each change from here on touches one header field and leaves the rest as recorded. Byte 40
  // starts the signature of the enhanced header.
  badSignature[40] ^= 1;
  EXPECT_EQ(Probe(kEmfFormatName, badSignature), 0);
  Bytes reservedSet = emf;
  // Bytes 58 and 59 are the reserved word, which must be zero.
  reservedSet[58] = 1;
  EXPECT_EQ(Probe(kEmfFormatName, reservedSet), 0);
  Bytes handleSet = placeable;
  // Sets the handle word to 1; the checksum, left as it was, no longer matches the header either.
  handleSet[4] = 1;
  EXPECT_EQ(Probe(kWmfFormatName, handleSet), 0);
  Bytes otherVersion = plain;
  // Byte 5 is the high byte of the version word in the Windows metafile header.
  otherVersion[5] = 1;
  EXPECT_EQ(Probe(kWmfFormatName, otherVersion), 0);
  // 59 bytes end in the middle of the reserved word at 58, one byte short of what the probe has to
  // look at.
  EXPECT_EQ(Probe(kEmfFormatName, Bytes(emf.begin(), emf.begin() + 59)), 0);
}

// ---- Writing ----------------------------------------------------------------------------

struct WriterCase {
  const char* name;
  int32_t bitCode;
  int32_t transparency;
};

// The pattern image of a case, 7 x 5 pixels. The writers copy pixels as they
// are, so the 32-bit pattern, whose alpha bytes vary, shows its colours
// unblended even when it is marked as having alpha.
ImagePtr WriterImage(const WriterCase& c) {
  ImagePtr image = test::PatternImage(7, 5, c.bitCode);
  // The mark is set after the pixels are made, so Bits32 and Bits32Alpha hold the same pixels and
  // differ in this field only.
  if (image) image->transparency = c.transparency;
  return image;
}

// Five-bit channels can be widened to eight bits in more than one way: 31 becomes 248 by shifting
// and 255 by repeating its high bits, 7 apart. Other depths must match exactly. The bit count is
// asked for because the code 565 also means 16 bits.
int ToleranceOf(const Image* image) { return GetBitCount(image) == 16 ? 7 : 0; }

class MetafileWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(MetafileWriter, EnhancedMetafileReadsBackAsTheImage) {
  ImagePtr image = WriterImage(GetParam());
  ASSERT_TRUE(image);
  int32_t error = 0;
  const Bytes emf = test::EncodeImage(image.get(), kEmfFormatName, nullptr, &error);
  ASSERT_FALSE(emf.empty()) << error;
  Read read = ReadMetafile(kEmfFormatName, emf);
  ASSERT_TRUE(read.image) << read.error;
  ASSERT_EQ(GetImageWidth(read.image.get()), 7);
  ASSERT_EQ(GetImageHeight(read.image.get()), 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_TRUE(test::CloseColors(ImageColor(read.image.get(), x, y), ImageColor(image.get(), x, y),
                                    ToleranceOf(image.get())))
          << x << "," << y;
}

TEST_P(MetafileWriter, WindowsMetafilePlaysAsTheImage) {
  ImagePtr image = WriterImage(GetParam());
  ASSERT_TRUE(image);
  int32_t error = 0;
  const Bytes wmf = test::EncodeImage(image.get(), kWmfFormatName, nullptr, &error);
  ASSERT_FALSE(wmf.empty()) << error;
  // SetMetaFileBitsEx takes bare metafile data, so success also shows that the writer puts no
  // placeable header in front.
  HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data());
  ASSERT_TRUE(metafile);
  // Two columns and two rows more than the image: they must keep the background colour, which
  // shows that the picture is drawn neither too large nor shifted.
  Canvas played(9, 7);
  ASSERT_TRUE(played.ok());
  // The canvas gets no mapping beforehand, so the file's own records must place the image at 7 x 5
  // pixels from the origin.
  PlayMetaFile(played.dc(), metafile);
  DeleteMetaFile(metafile);
  const RECT placed{0, 0, 7, 5};
  EXPECT_TRUE(CanvasShows(
      played,
      [&](int32_t x, int32_t y) {
        return test::Inside(x, y, placed) ? ImageColor(image.get(), x, y) : test::kCanvasBackground;
      },
      ToleranceOf(image.get())));
}

INSTANTIATE_TEST_SUITE_P(Depths, MetafileWriter,
                         ::testing::Values(WriterCase{"Bits1", 1, kTransparencyNone},
                                           WriterCase{"Bits4", 4, kTransparencyNone},
                                           WriterCase{"Bits8", 8, kTransparencyNone},
                                           WriterCase{"Bits16", 16, kTransparencyNone},
                                           WriterCase{"Bits565", 565, kTransparencyNone},
                                           WriterCase{"Bits24", 24, kTransparencyNone},
                                           WriterCase{"Bits32", 32, kTransparencyNone},
                                           WriterCase{"Bits32Alpha", 32, kTransparencyAlpha}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MetafileQuery, IsAnswered) {
  ImagePtr image = test::PatternImage(3, 3, 32);
  for (const char* name : {kEmfFormatName, kWmfFormatName}) {
    SaveRequest request{};
    request.formatName = name;
    // With kSaveQueryOnly the answer 1 says that the image can be saved; output must stay null
    // because nothing is written.
    EXPECT_EQ(Encode(test::BuiltinRegistry(), image.get(), &request, kSaveQueryOnly), 1) << name;
    EXPECT_EQ(request.output, nullptr) << name;
  }
}

}  // namespace
}  // namespace vistrel
