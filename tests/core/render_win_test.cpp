// Drawing into 32-bit DIB sections whose pixels are read back, the clipboard
// through a window of the test, and display-compatible bitmaps.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/packed_dib.h"
#include "core/render_win.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using test::Canvas;
using test::CanvasShows;
using test::Inside;

constexpr Color kBackground = test::kCanvasBackground;

// Five-bit channels lose three low bits, so a channel read back from the canvas can differ by up
// to 7 from the shifted value, as 0xFF does from 0xF8. Other depths must match exactly.
int ToleranceFor(const Image* image) { return GetBitCount(image) == 16 ? 7 : 0; }

// ---- Plain drawing --------------------------------------------------------------------

class DrawAtDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(DrawAtDepth, CopiesARectangleOneToOne) {
  ImagePtr image = test::PatternImage(9, 7, GetParam());
  Canvas canvas(16, 12);
  ASSERT_TRUE(canvas.ok());
  // The arguments after the context are the target position (5, 4), the source position (2, 1) and
  // the size 4 x 3.
  EXPECT_NE(DrawImage(image.get(), canvas.dc(), 5, 4, 2, 1, 4, 3), 0);
  // RECT excludes its right and bottom edges, so 5 + 4 = 9 and 4 + 3 = 7 close the drawn area.
  const RECT placed{5, 4, 9, 7};
  EXPECT_TRUE(CanvasShows(
      canvas,
      [&](int32_t x, int32_t y) {
        return Inside(x, y, placed) ? GetPixelColor(image.get(), x - 5 + 2, y - 4 + 1) : kBackground;
      },
      ToleranceFor(image.get())));
}

TEST_P(DrawAtDepth, StretchesTheWholeImage) {
  ImagePtr image = test::PatternImage(3, 2, GetParam());
  Canvas canvas(12, 8);
  ASSERT_TRUE(canvas.ok());
  // The target is 9 x 4 for a 3 x 2 image. Whole factors of 3 and 2 turn each source pixel into a
  // solid block, so the expected colour follows from an integer division.
  const RECT target{2, 1, 11, 5};
  EXPECT_NE(StretchImage(image.get(), canvas.dc(), nullptr, &target), 0);
  EXPECT_TRUE(CanvasShows(
      canvas,
      [&](int32_t x, int32_t y) {
        return Inside(x, y, target) ? GetPixelColor(image.get(), (x - 2) / 3, (y - 1) / 2) : kBackground;
      },
      ToleranceFor(image.get())));
}

INSTANTIATE_TEST_SUITE_P(EveryBitCode, DrawAtDepth, ::testing::ValuesIn(kBitCodes));

TEST(Draw, SizeZeroMeansTheWholeImage) {
  ImagePtr image = test::PatternImage(5, 4, 24);
  Canvas canvas(8, 8);
  ASSERT_TRUE(canvas.ok());
  // A width of 0 and a height of -1 both select the full extent, so 5 x 4 pixels land at (2, 3).
  EXPECT_NE(DrawImage(image.get(), canvas.dc(), 2, 3, 0, 0, 0, -1), 0);
  const RECT placed{2, 3, 7, 7};
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    return Inside(x, y, placed) ? GetPixelColor(image.get(), x - 2, y - 3) : kBackground;
  }));
}

// Source rectangles count rows from the top although DIB rows are stored
// from the bottom.
TEST(Draw, StretchTakesTheSourceRectangleFromTheTop) {
  ImagePtr image = test::PatternImage(3, 3, 24);
  Canvas canvas(4, 4);
  ASSERT_TRUE(canvas.ok());
  // The 2 x 2 source takes columns 1 and 2 of rows 0 and 1. If the rows were counted from the
  // bottom, rows 1 and 2 would appear instead, and the pattern would show the difference.
  const RECT source{1, 0, 3, 2};
  const RECT target{0, 0, 4, 4};
  EXPECT_NE(StretchImage(image.get(), canvas.dc(), &source, &target), 0);
  EXPECT_TRUE(
      CanvasShows(canvas, [&](int32_t x, int32_t y) { return GetPixelColor(image.get(), 1 + x / 2, y / 2); }));
}

TEST(Draw, MissingRectanglesDrawTheImageAtTheOrigin) {
  ImagePtr image = test::PatternImage(4, 3, 8);
  Canvas canvas(6, 5);
  ASSERT_TRUE(canvas.ok());
  // Without rectangles the image keeps its own size, so no scaling blurs the comparison.
  EXPECT_NE(StretchImage(image.get(), canvas.dc(), nullptr, nullptr), 0);
  const RECT placed{0, 0, 4, 3};
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    return Inside(x, y, placed) ? GetPixelColor(image.get(), x, y) : kBackground;
  }));
}

// ---- Display palettes -----------------------------------------------------------------
// A metafile recorder keeps the palettes a drawing call creates and selects,
// so it shows what the call did to the target and in which order.

struct Recorded {
  // The record types in playing order, which is what lets the tests compare positions.
  std::vector<DWORD> types;
};

// Called by EnumEnhMetaFile for each record. The context carries the address of the Recorded being
// filled, and a non-zero result keeps the enumeration going.
int CALLBACK CollectRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM context) {
  auto* recorded = reinterpret_cast<Recorded*>(context);
  recorded->types.push_back(record->iType);
  return 1;
}

// Runs a drawing call against a metafile held in memory and returns the types of the records it
// left. If the recorder cannot be created the result is empty, and the callers then fail because
// the expected drawing record is absent.
template <class Drawing>
Recorded Record(Drawing draw) {
  Recorded recorded;
  HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  if (!recorder) return recorded;
  draw(recorder);
  // Closing ends the recording context and yields the metafile handle, which is the one to be
  // enumerated and deleted.
  HENHMETAFILE metafile = CloseEnhMetaFile(recorder);
  // No target context is needed, because the callback looks at the records without playing them.
  EnumEnhMetaFile(nullptr, metafile, CollectRecord, &recorded, nullptr);
  DeleteEnhMetaFile(metafile);
  return recorded;
}

size_t PositionOf(const Recorded& recorded, DWORD type) {
  for (size_t i = 0; i < recorded.types.size(); ++i)
    if (recorded.types[i] == type) return i;
  // An absent type gets the position past the end. That makes "position less than size" a test for
  // presence, and a missing palette record sorts after the drawing and fails the order check.
  return recorded.types.size();
}

ImagePtr ImageWithDisplayPalette() {
  // At 24 bits there is no colour table, so palette records can come from the display palette
  // alone.
  ImagePtr image = test::PatternImage(4, 4, 24);
  // Allocated zeroed, so the entries beyond the three filled in below stay zero.
  image->displayPalette = AllocZeroed<DisplayPalette>();
  image->displayPalette->count = 3;
  image->displayPalette->entries[0] = {10, 20, 30, 0x55};
  image->displayPalette->entries[1] = {200, 100, 0, 0};
  image->displayPalette->entries[2] = {1, 2, 3, 0};
  return image;
}

struct PaletteCase {
  const char* name;
  // The GDI record that proves the drawing itself took place and serves as the reference point for
  // the order.
  DWORD drawingRecord;
  int32_t (*draw)(const Image* image, HDC target);
};

class DisplayPaletteDrawing : public ::testing::TestWithParam<PaletteCase> {};

// Wine's recorder keeps no realisation, so only creation and selection are
// checked.
TEST_P(DisplayPaletteDrawing, IsSelectedFirst) {
  ImagePtr image = ImageWithDisplayPalette();
  const Recorded recorded = Record([&](HDC recorder) { GetParam().draw(image.get(), recorder); });
  const size_t drawing = PositionOf(recorded, GetParam().drawingRecord);
  // Checked first: without a drawing record its position would be the end of the list, and the
  // comparisons below would say nothing about order.
  ASSERT_LT(drawing, recorded.types.size()) << ::testing::PrintToString(recorded.types);
  EXPECT_LT(PositionOf(recorded, EMR_CREATEPALETTE), drawing);
  EXPECT_LT(PositionOf(recorded, EMR_SELECTPALETTE), drawing);
}

TEST_P(DisplayPaletteDrawing, IsLeftAloneWithoutOne) {
  ImagePtr image = test::PatternImage(4, 4, 24);
  const Recorded recorded = Record([&](HDC recorder) { GetParam().draw(image.get(), recorder); });
  EXPECT_LT(PositionOf(recorded, GetParam().drawingRecord), recorded.types.size());
  // A position equal to the size means that no palette was selected.
  EXPECT_EQ(PositionOf(recorded, EMR_SELECTPALETTE), recorded.types.size());
}

// The captureless lambdas bring three different signatures down to one function pointer type. The
// transparent call is expected to leave the same record as the plain one for this image.
INSTANTIATE_TEST_SUITE_P(
    Calls, DisplayPaletteDrawing,
    ::testing::Values(
        PaletteCase{"DrawImage", EMR_SETDIBITSTODEVICE,
                    [](const Image* image, HDC target) { return DrawImage(image, target, 0, 0, 0, 0, 0, 0); }},
        PaletteCase{"StretchImage", EMR_STRETCHDIBITS,
                    [](const Image* image, HDC target) { return StretchImage(image, target, nullptr, nullptr); }},
        PaletteCase{"DrawImageTransparent", EMR_SETDIBITSTODEVICE,
                    [](const Image* image, HDC target) {
                      return DrawImageTransparent(image, target, 0, 0, 0, 0, 0, 0);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Colour keys and masks --------------------------------------------------------------

// Distinct colours, none black; entry 0 is red.
void SetTestPalette(Image* image) {
  PaletteEntry palette[256];
  // Red falls as green rises and blue stays at 77, so no two entries are equal and none is black.
  // Entry 0 is (255, 0, 77).
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 77, 0};
  SetPalette(image, palette);
}

// 6 x 3 pixels cycling through the values 0..`values`-1 (colours for deep
// images), with a black pixel among them in deep images.
ImagePtr KeyedImage(int32_t bitCode, uint32_t key) {
  ImagePtr image(CreateImage(6, 3, bitCode, nullptr, kCreateZeroFill));
  const bool indexed = GetBitCount(image.get()) <= 8;
  if (indexed) SetTestPalette(image.get());
  // One-bit images have just two values; the others use seven, so a 4-bit image cycles through the
  // indices 0 to 6 and not through all 16.
  const uint32_t values = indexed ? std::min(1u << GetBitCount(image.get()), 7u) : 7;
  static const Color kColors[7] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x808080, 0x123400};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // The shift of two per row keeps rows from repeating when there are seven values: row 0
      // holds 0 to 5, row 1 holds 2 to 6 and then 0. With two values the shift vanishes and the
      // columns alternate.
      const uint32_t n = (x + 2 * y) % values;
      SetPixelValue(image.get(), x, y, indexed ? n : kColors[n]);
    }
  image->transparency = kTransparencyColorKey;
  // The key is compared as a raw pixel value: an index in palettised images, a colour in deep
  // ones.
  image->transparentColor = key;
  return image;
}

struct KeyCase {
  const char* name;
  int32_t bitCode;
  uint32_t key;
};

class ColorKeyDrawing : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ColorKeyDrawing, KeyPixelsShowTheBackground) {
  ImagePtr image = KeyedImage(GetParam().bitCode, GetParam().key);
  // The cache has to be built after the pixels, palette and key are in place, because the
  // transparent drawing relies on it. Without one the image is drawn opaque.
  ASSERT_EQ(RefreshDrawCache(image.get()), 1);
  Canvas canvas(8, 5);
  ASSERT_TRUE(canvas.ok());
  EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 1, 1, 0, 0, 0, 0), 0);
  const RECT placed{1, 1, 7, 4};
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    if (!Inside(x, y, placed)) return kBackground;
    const int32_t ix = x - 1, iy = y - 1;
    // Raw values decide what is hidden, while the visible pixels are compared as colours looked up
    // through the palette.
    return GetPixelValue(image.get(), ix, iy) == GetParam().key ? kBackground : GetPixelColor(image.get(), ix, iy);
  }));
}

TEST_P(ColorKeyDrawing, StretchedKeyPixelsShowTheBackground) {
  ImagePtr image = KeyedImage(GetParam().bitCode, GetParam().key);
  ASSERT_EQ(RefreshDrawCache(image.get()), 1);
  Canvas canvas(12, 6);
  ASSERT_TRUE(canvas.ok());
  // 12 x 6 is exactly twice the 6 x 3 image, so each source pixel covers a 2 x 2 block and the key
  // edges stay sharp.
  const RECT target{0, 0, 12, 6};
  EXPECT_NE(StretchImageTransparent(image.get(), canvas.dc(), nullptr, &target), 0);
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    const int32_t ix = x / 2, iy = y / 2;
    return GetPixelValue(image.get(), ix, iy) == GetParam().key ? kBackground : GetPixelColor(image.get(), ix, iy);
  }));
}

// Index 0 and other indices are both tried, since entry 0 is red here and not black. Black as a
// key is covered at 24 bits, where the image also contains other dark and light colours that must
// remain.
INSTANTIATE_TEST_SUITE_P(Keys, ColorKeyDrawing,
                         ::testing::Values(KeyCase{"Index0Of8Bits", 8, 0}, KeyCase{"Index5Of8Bits", 8, 5},
                                           KeyCase{"Index0Of4Bits", 4, 0}, KeyCase{"Index3Of4Bits", 4, 3},
                                           KeyCase{"Index0Of1Bit", 1, 0}, KeyCase{"Index1Of1Bit", 1, 1},
                                           KeyCase{"GreenOf24Bits", 24, 0x00FF00},
                                           KeyCase{"BlackOf24Bits", 24, 0x000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorKeyCache, WithoutACacheDrawsPlainly) {
  // KeyedImage sets the key but builds no cache, so even pixels with index 5 appear in their own
  // colour.
  ImagePtr image = KeyedImage(8, 5);
  Canvas canvas(6, 3);
  ASSERT_TRUE(canvas.ok());
  EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) { return GetPixelColor(image.get(), x, y); }));
}

// Mask value 1 is transparent; an opaque black pixel stays black. Palettes
// need no black entry 0: with entry 0 red, or (1 bit) every index showing a
// colour, hidden pixels still show the background.
TEST(MaskDrawing, MaskedPixelsShowTheBackground) {
  struct Case {
    int32_t bitCode;
    bool blackEntryZero;
  } cases[] = {{24, false}, {8, true}, {8, false}, {4, false}, {1, false}};
  for (const Case& c : cases) {
    const int32_t bitCode = c.bitCode;
    SCOPED_TRACE(testing::Message() << bitCode << (c.blackEntryZero ? " black entry 0" : ""));
    // The key passed here has no effect on the result, because the next line switches the image
    // from colour key to mask.
    ImagePtr image = KeyedImage(bitCode, 0);
    image->transparency = kTransparencyMask;
    image->mask = CreateMaskImage(6, 3);
    // The formula equals x * (y + 1) modulo 3: row 0 hides columns 1 and 4, row 1 hides columns 2
    // and 5, and row 2 hides nothing.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 6; ++x) SetPixelValue(image->mask, x, y, (x * y + x) % 3 == 1);
    // The palette change comes before the cache is refreshed, so the cache is built from the final
    // colours.
    if (c.blackEntryZero) {
      PaletteEntry palette[256];
      GetPalette(image.get(), palette);
      palette[0] = {0, 0, 0, 0};
      SetPalette(image.get(), palette);
    }
    ASSERT_EQ(RefreshDrawCache(image.get()), 1);
    Canvas canvas(6, 3);
    ASSERT_TRUE(canvas.ok());
    EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 0, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
      // Whether a pixel shows depends on the mask alone; its own value or colour plays no part.
      return GetPixelValue(image->mask, x, y) ? kBackground : GetPixelColor(image.get(), x, y);
    }));
  }
}

TEST(DrawCache, OnlyColourKeysAndMasksHaveOne) {
  ImagePtr image = KeyedImage(8, 5);
  ASSERT_EQ(RefreshDrawCache(image.get()), 1);
  EXPECT_TRUE(image->drawImage && image->drawMask);
  // For the other kinds the refresh answers 0, but it still drops the cache left from the colour
  // key. Otherwise a later draw could use outdated bitmaps.
  for (int32_t kind : {kTransparencyNone, kTransparencyAlpha}) {
    image->transparency = kind;
    EXPECT_EQ(RefreshDrawCache(image.get()), 0);
    EXPECT_FALSE(image->drawImage || image->drawMask) << "a stale cache stayed";
  }
}

// ---- Alpha --------------------------------------------------------------------------------

constexpr Color kAlphaBackground = 0x143C3C;  // red 20, green 60, blue 60

ImagePtr AlphaImage(int32_t width, int32_t height) {
  // The zero fill makes unset pixels fully transparent, since the alpha sits in the top byte.
  ImagePtr image(CreateImage(width, height, 32, nullptr, kCreateZeroFill));
  image->transparency = kTransparencyAlpha;
  return image;
}

struct AlphaCase {
  // From 0 to 255. The scaling maps 255 to 256, so an opaque pixel replaces the background exactly
  // instead of losing a step to rounding.
  uint32_t alpha;
  Color expected;  // red 200, green 100, blue 50 over the background, by h = a * 256 / 255
};

TEST(AlphaDrawing, BlendsEachPixelByItsAlpha) {
  // The weights are h for the pixel and 256 - h for the background, and the division truncates.
  // With alpha 1 the red channel gives (200 + 20 * 255) / 256 = 20, unchanged from the background,
  // and just blue drops from 60 to 59.
  const AlphaCase cases[] = {
      {0, kAlphaBackground},
      {255, 0xC86432},
      {128, 0x6E5037},  // h 128: (200 + 20) / 2, (100 + 60) / 2, (50 + 60) / 2
      {64, 0x414639},   // h 64: (200 * 64 + 20 * 192) / 256 = 65, 70, 57 (57.5 truncated)
      {1, 0x143C3B},    // h 1: (50 + 60 * 255) / 256 truncates blue to 59
  };
  const int32_t count = static_cast<int32_t>(std::size(cases));
  ImagePtr image = AlphaImage(count, 1);
  // One pixel per case, all of the same colour, so the alpha is the single thing that varies along
  // the row.
  for (int32_t i = 0; i < count; ++i) SetPixelValue(image.get(), i, 0, cases[i].alpha << 24 | 0xC86432);
  // The canvas leaves a border of one pixel around the row, where the background must survive.
  Canvas canvas(count + 2, 3, kAlphaBackground);
  ASSERT_TRUE(canvas.ok());
  EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 1, 1, 0, 0, 0, 0), 0);
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    return y == 1 && x >= 1 && x <= count ? cases[x - 1].expected : kAlphaBackground;
  }));
}

TEST(AlphaDrawing, DrawsTheSourceRectangleAtThePlace) {
  ImagePtr image = AlphaImage(4, 3);
  // The column is coded in red and the row in blue, so a wrong offset on either axis changes the
  // colour. The alpha is full, so no blending enters the comparison.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) SetPixelValue(image.get(), x, y, 0xFF000000u | (x * 60) << 16 | (y * 80));
  Canvas canvas(6, 5, kAlphaBackground);
  ASSERT_TRUE(canvas.ok());
  // Target position (3, 2), source position (1, 1), size 2 x 2.
  EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 3, 2, 1, 1, 2, 2), 0);
  const RECT placed{3, 2, 5, 4};
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    // GetPixelColor returns the alpha in the top byte of a 32-bit image, so it is cut off before
    // comparing with the canvas.
    return Inside(x, y, placed) ? GetPixelColor(image.get(), x - 3 + 1, y - 2 + 1) & 0xFFFFFF : kAlphaBackground;
  }));
}

// Nearest-pixel scaling by accumulators: target pixel j shows the source
// pixel at which the running sum of target extents first reaches
// (j + 1) source extents.
struct ScaleCase {
  const char* name;
  int32_t sourceSize;
  int32_t targetSize;
  // The source index expected at each target position. From 2 to 5 pixels, the sums of the target
  // extent are 5 and 10 and the thresholds are 2, 4, 6, 8, 10: the first two are reached at pixel
  // 0 and the rest at pixel 1, giving 0, 0, 1, 1, 1.
  std::vector<int32_t> picks;
};

class AlphaScaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(AlphaScaling, PicksSourcePixelsByAccumulator) {
  const ScaleCase& c = GetParam();
  ImagePtr image = AlphaImage(c.sourceSize, c.sourceSize);
  // Red depends on x alone and blue on y alone, so each axis can be checked independently. The
  // offset of 10 keeps index 0 apart from black.
  for (int32_t y = 0; y < c.sourceSize; ++y)
    for (int32_t x = 0; x < c.sourceSize; ++x)
      SetPixelValue(image.get(), x, y, 0xFF000000u | (x * 40 + 10) << 16 | (y * 40 + 10));
  Canvas canvas(c.targetSize, c.targetSize, kAlphaBackground);
  ASSERT_TRUE(canvas.ok());
  const RECT target{0, 0, c.targetSize, c.targetSize};
  EXPECT_NE(StretchImageTransparent(image.get(), canvas.dc(), nullptr, &target), 0);
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
    // Image and target are square, so the same table serves both axes.
    return static_cast<Color>((c.picks[x] * 40 + 10) << 16 | (c.picks[y] * 40 + 10));
  }));
}

// Covers growing and shrinking with uneven ratios. From 5 to 3, the sums 3, 6, 9, 12, 15 meet the
// thresholds 5, 10, 15 at pixels 1, 3 and 4.
INSTANTIATE_TEST_SUITE_P(Sizes, AlphaScaling,
                         ::testing::Values(ScaleCase{"TwoToFive", 2, 5, {0, 0, 1, 1, 1}},
                                           ScaleCase{"FourToTwo", 4, 2, {1, 3}},
                                           ScaleCase{"ThreeToFour", 3, 4, {0, 1, 2, 2}},
                                           ScaleCase{"FiveToThree", 5, 3, {1, 3, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 24-bit image has no alpha byte, so the alpha setting is ignored and the pixels replace the
// background.
TEST(AlphaDrawing, ShallowImagesDrawPlainly) {
  ImagePtr image = test::PatternImage(3, 2, 24);
  image->transparency = kTransparencyAlpha;
  Canvas canvas(3, 2);
  ASSERT_TRUE(canvas.ok());
  EXPECT_NE(DrawImageTransparent(image.get(), canvas.dc(), 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) { return GetPixelColor(image.get(), x, y); }));
}

// ---- Clipboard ------------------------------------------------------------------------------

class ClipboardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window without size or visible style is enough, since it serves as clipboard owner.
    window_ = CreateWindowA("STATIC", "vistrel clipboard test", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
  }
  // Empties the clipboard so that the next test does not see this one's data. The window is
  // destroyed last because opening the clipboard still needs it.
  void TearDown() override {
    if (OpenClipboard(window_)) {
      EmptyClipboard();
      CloseClipboard();
    }
    DestroyWindow(window_);
  }
  // Puts a block of bytes on the clipboard as CF_DIB.
  bool PutDib(const test::Bytes& bytes) {
    // SetClipboardData requires movable global memory, which has to be locked to obtain an address
    // for the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return false;
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    if (!OpenClipboard(window_)) return false;
    // Emptying the clipboard also makes this window its owner, and it has to happen before the
    // data is set.
    EmptyClipboard();
    const bool put = SetClipboardData(CF_DIB, block) != nullptr;
    CloseClipboard();
    // Once SetClipboardData succeeds the system owns the block, so it is freed here just when that
    // call failed.
    if (!put) GlobalFree(block);
    return put;
  }
  // The CF_DIB bytes on the clipboard.
  test::Bytes TakeDib() {
    test::Bytes bytes;
    if (!OpenClipboard(window_)) return bytes;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
      const auto* begin = static_cast<const uint8_t*>(GlobalLock(data));
      // The bytes are copied while the clipboard is open, because the handle belongs to the
      // clipboard and must be neither kept nor freed.
      bytes.assign(begin, begin + GlobalSize(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
  }
  HWND window_ = nullptr;
};

// Combines the clipboard window with a bit code parameter; WithParamInterface is used because the
// fixture already derives from Test.
class ClipboardDepth : public ClipboardWindow, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ClipboardDepth, RoundTripKeepsThePicture) {
  ImagePtr image = test::PatternImage(11, 4, GetParam());
  // The copy names the window as owner, and the paste opens the clipboard with the same window
  // afterwards.
  ASSERT_EQ(CopyImageToClipboard(image.get(), window_), 1);
  ImagePtr pasted(PasteImageFromClipboard(window_));
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(test::SamePixels(image.get(), pasted.get()));
}

INSTANTIATE_TEST_SUITE_P(EveryBitCode, ClipboardDepth, ::testing::ValuesIn(kBitCodes));

TEST_F(ClipboardWindow, CopyPutsInformationBlockAndPixels) {
  ImagePtr image = test::PatternImage(3, 1, 24);
  ASSERT_EQ(CopyImageToClipboard(image.get(), window_), 1);
  const test::Bytes dib = TakeDib();
  // Three pixels take 9 bytes, padded to a 12-byte row, after a 40-byte header. A CF_DIB block has
  // no file header in front.
  ASSERT_EQ(dib.size(), 40u + 12u);
  EXPECT_EQ(std::memcmp(dib.data(), image->info, 40), 0);
  EXPECT_EQ(std::memcmp(dib.data() + 40, image->bits, 12), 0);
}

TEST_F(ClipboardWindow, PastesA16BitBitFieldDibAs565) {
  ImagePtr image = test::PatternImage(4, 2, 565);
  test::Bytes dib(GetPackedSize(image.get()));
  std::memcpy(dib.data(), image->info, GetInfoSize(image.get()));
  // The pixels follow directly after the 52 bytes of header and masks, where a bit-field DIB is
  // expected to have them.
  std::memcpy(dib.data() + GetInfoSize(image.get()), image->bits, GetImageSize(image.get()));
  ASSERT_TRUE(PutDib(dib));
  ImagePtr pasted(PasteImageFromClipboard(window_));
  ASSERT_TRUE(pasted);
  EXPECT_EQ(GetBitCode(pasted.get()), 565);
  EXPECT_TRUE(test::SamePixels(image.get(), pasted.get()));
}

TEST_F(ClipboardWindow, RefusesATruncatedPixelArea) {
  ImagePtr image = test::PatternImage(4, 4, 24);
  // One byte less than the 40 + 48 bytes that the header announces. The pixel area is left zero,
  // since its size alone must cause the refusal.
  test::Bytes dib(GetPackedSize(image.get()) - 1);
  std::memcpy(dib.data(), image->info, GetInfoSize(image.get()));
  ASSERT_TRUE(PutDib(dib));
  // The wrapper frees the image if one is returned after all, so a failing test does not leak it.
  EXPECT_FALSE(ImagePtr(PasteImageFromClipboard(window_)));
}

TEST_F(ClipboardWindow, PasteWithoutABitmapAnswersNone) {
  ASSERT_TRUE(OpenClipboard(window_));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(ImagePtr(PasteImageFromClipboard(window_)));
}

// ---- Device bitmaps -------------------------------------------------------------------------

int32_t ScreenBitsPerPixel() {
  ScreenDc screen;
  // Colour depth is the product of both values, as a device may spread its bits over several
  // planes.
  return GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES);
}

// Left half red, right half blue, one green pixel at (1, 1).
DeviceBitmapPtr PaintedDeviceBitmap(int32_t width, int32_t height) {
  // Returns the record with its drawing context still open, which the callers either make use of
  // or close themselves. A failed step returns a null pointer.
  DeviceBitmapPtr record(CreateDeviceBitmap(width, height));
  if (!record) return record;
  HDC dc = OpenDeviceBitmapDC(record.get(), nullptr);
  if (!dc) return nullptr;
  // FillRect takes the brush as an argument without selecting it into the context, so the brushes
  // can be deleted when this function ends.
  GdiPtr<HBRUSH> red(CreateSolidBrush(RGB(255, 0, 0)));
  GdiPtr<HBRUSH> blue(CreateSolidBrush(RGB(0, 0, 255)));
  const RECT left{0, 0, width / 2, height}, right{width / 2, 0, width, height};
  FillRect(dc, &left, red.get());
  FillRect(dc, &right, blue.get());
  // A single pixel off the centre makes the picture asymmetric, so a flip in either direction is
  // noticed.
  SetPixel(dc, 1, 1, RGB(0, 255, 0));
  return record;
}

// The expected picture as a function. Its colours have red in the high byte, whereas the RGB macro
// used for painting puts red in the low byte.
Color PaintedColor(int32_t x, int32_t y, int32_t width) {
  if (x == 1 && y == 1) return 0x00FF00;
  return x < width / 2 ? 0xFF0000 : 0x0000FF;
}

TEST(DeviceBitmap, HasTheScreensDepth) {
  DeviceBitmapPtr record(CreateDeviceBitmap(10, 6));
  ASSERT_TRUE(record);
  int32_t width = 0, height = 0, bitsPerPixel = 0;
  ASSERT_EQ(GetDeviceBitmapSize(record.get(), &width, &height, &bitsPerPixel), 1);
  EXPECT_EQ(width, 10);
  EXPECT_EQ(height, 6);
  EXPECT_EQ(bitsPerPixel, ScreenBitsPerPixel());
}

TEST(DeviceBitmap, BecomesAnImageOfItsPixels) {
  DeviceBitmapPtr record = PaintedDeviceBitmap(10, 6);
  ASSERT_TRUE(record);
  // The context used for painting is closed before the pixels are converted.
  CloseDeviceBitmapDC(record.get());
  ImagePtr image(ImageFromDeviceBitmap(record.get()));
  ASSERT_TRUE(image);
  ASSERT_EQ(GetImageWidth(image.get()), 10);
  ASSERT_EQ(GetImageHeight(image.get()), 6);
  EXPECT_EQ(GetBitCount(image.get()), ScreenBitsPerPixel());
  // The top byte is ignored in the comparison, because on a 32-bit screen it carries no colour.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(GetPixelColor(image.get(), x, y) & 0xFFFFFF, PaintedColor(x, y, 10)) << x << "," << y;
}

TEST(DeviceBitmap, DrawsWithItsContextOpenOrClosed) {
  DeviceBitmapPtr record = PaintedDeviceBitmap(8, 4);
  ASSERT_TRUE(record);
  // The order matters: the record arrives with its context open, and the second round closes it
  // before drawing.
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (!open) CloseDeviceBitmapDC(record.get());
    Canvas canvas(12, 8);
    ASSERT_TRUE(canvas.ok());
    EXPECT_EQ(DrawDeviceBitmap(record.get(), canvas.dc(), 2, 3, 0, 0, 0, 0), 1);
    // A 2 x 2 part starting at the green pixel goes to (9, 0). It ends above row 3, where the
    // whole picture begins, so the two drawings do not overlap.
    EXPECT_EQ(DrawDeviceBitmap(record.get(), canvas.dc(), 9, 0, 1, 1, 2, 2), 1);
    const RECT whole{2, 3, 10, 7}, part{9, 0, 11, 2};
    EXPECT_TRUE(CanvasShows(canvas, [&](int32_t x, int32_t y) {
      if (Inside(x, y, part)) return PaintedColor(x - 9 + 1, y + 1, 8);
      return Inside(x, y, whole) ? PaintedColor(x - 2, y - 3, 8) : kBackground;
    }));
  }
}

}  // namespace
}  // namespace vistrel
