/*
 * Exercises pixel-depth conversion, colour reduction and the palette and counting helpers around
 * them, then the save path that looks for a depth the writer accepts. Conversion tests build small
 * images, run ConvertDepth with one shared registry of built-in quantisers and read the result
 * back through the plain pixel accessors. ImagePtr owns a chain through its first image; further
 * frames and pages are raw pointers, released from their own ImagePtr before they are linked in.
 * The save tests register a fake writer and a fake confirmation, which find their shared log
 * through a user-data pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/registry.h"
#include "processing/depth.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Built once, on first use, and shared by the tests that follow, so a test that needs another set
// of quantisers makes its own registry.
QuantizerRegistry* Quantizers() {
  static QuantizerRegistry registry = [] {
    QuantizerRegistry made{};
    RegisterBuiltinQuantizers(&made);
    return made;
  }();
  return &registry;
}

// The value is stored as it is, not converted from a colour: an index at 8 bits and below, and
// with the alpha byte included at 32.
ImagePtr SolidImage(int32_t width, int32_t height, int32_t code, uint32_t value) {
  ImagePtr image(CreateImage(width, height, code, nullptr, kCreateZeroFill));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelValue(image.get(), x, y, value);
  return image;
}

// An 8-bit image whose pixels are the given indices, one row.
ImagePtr IndexRow(const std::vector<uint32_t>& indices) {
  ImagePtr image(CreateImage(static_cast<int32_t>(indices.size()), 1, 8, nullptr, kCreateZeroFill));
  for (size_t x = 0; x < indices.size(); ++x) SetPixelValue(image.get(), static_cast<int32_t>(x), 0, indices[x]);
  return image;
}

// Compares whole rows, padding included, so both images need defined padding. The sizes are
// compared first, which keeps memcmp within both buffers.
bool SameBytes(const Image* a, const Image* b) {
  return GetImageSize(a) == GetImageSize(b) && std::memcmp(a->bits, b->bits, GetImageSize(a)) == 0;
}

TEST(ConvertDepth, EveryWideningAndDirectPairMatchesThePerPixelAccessors) {
  // Odd width: packed tail bits and row padding on every depth.
  for (int32_t from : kBitCodes) {
    for (int32_t to : kBitCodes) {
      if (to <= 8 && to < from) continue;  // those go through the quantiser
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      // Seven pixels fill 7 bits of a byte at 1 bit and three and a half bytes at 4 bits, so a
      // loop that handles only whole bytes would go wrong.
      ImagePtr source = test::PatternImage(7, 3, from);
      ImagePtr converted(ConvertDepth(Quantizers(), source.get(), to, nullptr, 0));
      ASSERT_TRUE(converted);
      EXPECT_EQ(GetBitCode(converted.get()), to);

      // Zero-filled because the byte comparison below also covers the unused bits and the padding
      // that the accessors never touch.
      ImagePtr expected(CreateImage(7, 3, to, nullptr, kCreateZeroFill));
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) {
          // Indexed targets keep the index itself, as narrower indices fit unchanged; deeper
          // targets take the colour the pixel shows.
          if (to <= 8) SetPixelValue(expected.get(), x, y, GetPixelValue(source.get(), x, y));
          else SetPixelColor(expected.get(), x, y, GetPixelColor(source.get(), x, y));
        }
      EXPECT_TRUE(SameBytes(expected.get(), converted.get()));
    }
  }
}

TEST(ConvertDepth, RawValuesFlagCopiesValuesInsteadOfColours) {
  ImagePtr source = IndexRow({0, 7, 255});
  // Without the flag, index 7 would be looked up in the palette and its colour stored; with it,
  // the number 7 itself lands in the 32-bit pixel.
  ImagePtr wide(ConvertDepth(Quantizers(), source.get(), 32, nullptr, kConvertRawValues));
  ASSERT_TRUE(wide);
  EXPECT_EQ(GetPixelValue(wide.get(), 1, 0), 7u);
  EXPECT_EQ(GetPixelValue(wide.get(), 2, 0), 255u);
}

TEST(ConvertDepth, SameDepthDuplicatesWithTransparencyAndMask) {
  ImagePtr source = test::PatternImage(4, 4, 8);
  source->transparency = kTransparencyMask;
  source->mask = CreateMaskImage(4, 4);
  SetPixelValue(source->mask, 1, 1, 1);
  ImagePtr copy(ConvertDepth(Quantizers(), source.get(), 8, nullptr, 0));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->transparency, kTransparencyMask);
  ASSERT_TRUE(copy->mask);
  // The mask has to be a copy of its own. Were it shared, two images would hold the same one, and
  // changing or releasing either would affect the other.
  EXPECT_NE(copy->mask, source->mask);
  EXPECT_EQ(GetPixelValue(copy->mask, 1, 1), 1u);
  EXPECT_TRUE(SameBytes(source.get(), copy.get()));
}

// Going from 24 to 32 bits drops the colour key and the mask, while delay, compression, loop count
// and hot spot are carried over. Widening between indexed depths differs: there the key survives.
TEST(ConvertDepth, ConvertedFramesStartOpaqueAndKeepTheirAttributes) {
  ImagePtr source = test::PatternImage(3, 2, 24);
  source->transparency = kTransparencyColorKey;
  source->mask = CreateMaskImage(3, 2);
  source->delay = 70;
  source->compression = kCompressionLzw;
  source->loopCount = 3;
  Point spot{2, 1};
  SetHotSpot(source.get(), &spot);
  ImagePtr converted(ConvertDepth(Quantizers(), source.get(), 32, nullptr, 0));
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->transparency, kTransparencyNone);
  EXPECT_EQ(converted->mask, nullptr);
  EXPECT_EQ(converted->delay, 70);
  EXPECT_EQ(converted->compression, kCompressionLzw);
  EXPECT_EQ(converted->loopCount, 3);
  Point got{};
  ASSERT_EQ(GetHotSpot(converted.get(), &got), 1);
  EXPECT_EQ(got.x, 2);
  EXPECT_EQ(got.y, 1);
}

// Narrowing keeps what was transparent: pixels whose alpha is below one half
// take the last index, which becomes the colour key; the palette is made of
// the shown pixels only.
TEST(ConvertDepth, NarrowingAlphaReservesTheLastIndexAsColourKey) {
  struct Case {
    int32_t code;
    uint32_t key;
  } cases[] = {{8, 255}, {4, 15}, {1, 1}};
  // The key is the highest index each depth can hold: 255, 15 or 1. That leaves 255, 15 or a
  // single entry for the colours that are shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ImagePtr source(CreateImage(4, 2, 32, nullptr, kCreateZeroFill));
    source->transparency = kTransparencyAlpha;
    // Hidden pixels are red; were they counted, red would get an entry.
    const uint32_t pixels[8] = {0x00FF0000, 0xFF0000FF, 0x7FFF0000, 0x80FFFFFF,
                                0xFF0000FF, 0x10FF0000, 0xFFFFFFFF, 0x00FF0000};
    for (int32_t i = 0; i < 8; ++i) SetPixelValue(source.get(), i % 4, i / 4, pixels[i]);
    ImagePtr narrow(ConvertDepth(Quantizers(), source.get(), c.code, nullptr, 0));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(GetBitCode(narrow.get()), c.code);
    EXPECT_EQ(narrow->transparency, kTransparencyColorKey);
    EXPECT_EQ(narrow->transparentColor, c.key);
    for (int32_t i = 0; i < 8; ++i) {
      // The alpha is the top byte: 0x7F is 127 and counts as hidden, 0x80 is 128 and is shown. The
      // pixels include both values to pin the limit.
      const bool hidden = pixels[i] >> 24 < 128;
      const uint32_t value = GetPixelValue(narrow.get(), i % 4, i / 4);
      // Checked in both directions: a hidden pixel must take the key, and a shown pixel must never
      // take it, or it would vanish.
      EXPECT_EQ(value == c.key, hidden) << i;
      // At 1 bit only index 0 is left for both blue and white, so exact colours can be expected
      // only at the deeper targets.
      if (!hidden && c.code > 1) EXPECT_EQ(GetPixelColor(narrow.get(), i % 4, i / 4), pixels[i] & 0xFFFFFF) << i;
    }
    PaletteEntry palette[256];
    GetPalette(narrow.get(), palette);
    // Looks at the entries below the key only, since the key's own entry is not a colour that is
    // shown.
    for (uint32_t k = 0; k < c.key; ++k)
      EXPECT_FALSE(palette[k].red == 255 && palette[k].green == 0 && palette[k].blue == 0) << k;
  }
}

TEST(ConvertDepth, NarrowingMaskAndKeyedFramesKeepTheirTransparencyFrameByFrame) {
  // Frame 1: a 24-bit picture with a mask; frame 2: opaque alpha (no key
  // needed, the whole palette stays); frame 3: a 24-bit colour key.
  ImagePtr first = test::PatternImage(3, 2, 24);
  first->transparency = kTransparencyMask;
  first->mask = CreateMaskImage(3, 2);
  // A mask value of 1 marks a transparent pixel, so (2, 1) must come out as the key 255 and its
  // neighbour (1, 1) must not.
  SetPixelValue(first->mask, 2, 1, 1);
  Image* second = CreateImage(3, 2, 32, nullptr, kCreateZeroFill);
  second->transparency = kTransparencyAlpha;
  // Each alpha is 0xFF and only the low byte varies, 0x00, 0x40 and 0x80, so the frame is marked
  // as having alpha while nothing in it is hidden.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) SetPixelValue(second, x, y, 0xFF000000u | (0x40u * x));
  InsertFrameAfter(second, first.get());
  // Released because the chain takes the frame over; first then stands for all three.
  Image* third = SolidImage(3, 2, 24, 0x112233).release();
  SetPixelValue(third, 0, 0, 0x00FF00);
  third->transparency = kTransparencyColorKey;
  third->transparentColor = 0x00FF00;
  InsertFrameAfter(third, second);

  ImagePtr narrow(ConvertDepth(Quantizers(), first.get(), 8, nullptr, 0));
  ASSERT_TRUE(narrow);
  ASSERT_EQ(CountFrames(narrow.get()), 3);
  const Image* frames[3] = {narrow.get(), narrow->nextFrame, narrow->nextFrame->nextFrame};
  EXPECT_EQ(frames[0]->transparency, kTransparencyColorKey);
  EXPECT_EQ(GetPixelValue(frames[0], 2, 1), 255u);
  EXPECT_NE(GetPixelValue(frames[0], 1, 1), 255u);
  // Decided frame by frame: this one hides nothing, so no index is reserved although its
  // neighbours have a key.
  EXPECT_EQ(frames[1]->transparency, kTransparencyNone);
  EXPECT_EQ(frames[2]->transparency, kTransparencyColorKey);
  EXPECT_EQ(GetPixelValue(frames[2], 0, 0), 255u);
  // Reserving the key must not disturb the shown colour, which still reads back exactly.
  EXPECT_EQ(GetPixelColor(frames[2], 1, 0), 0x112233u);
}

// Going from 4 to 8 bits leaves the indices as they are, so key 9 still marks the same pixels and
// must not move to 255 as it would when narrowing.
TEST(ConvertDepth, WideningIndicesKeepsTheColourKey) {
  ImagePtr source(CreateImage(2, 1, 4, nullptr, kCreateZeroFill));
  SetPixelValue(source.get(), 1, 0, 9);
  source->transparency = kTransparencyColorKey;
  source->transparentColor = 9;
  ImagePtr wide(ConvertDepth(Quantizers(), source.get(), 8, nullptr, 0));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->transparency, kTransparencyColorKey);
  EXPECT_EQ(wide->transparentColor, 9u);
}

TEST(ConvertDepth, AWhollyTransparentFrameIsAllKey) {
  // Alpha is zero in each pixel, so there is no shown colour to build a palette from. The
  // conversion must still succeed.
  ImagePtr source = SolidImage(3, 3, 32, 0x00ABCDEF);
  source->transparency = kTransparencyAlpha;
  ImagePtr narrow(ConvertDepth(Quantizers(), source.get(), 8, nullptr, 0));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->transparency, kTransparencyColorKey);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(GetPixelValue(narrow.get(), x, y), 255u);
}

TEST(ConvertDepth, WhiteTo565IsAllOnes) {
  ImagePtr source = SolidImage(2, 1, 24, 0xFFFFFF);
  ImagePtr packed(ConvertDepth(Quantizers(), source.get(), 565, nullptr, 0));
  ASSERT_TRUE(packed);
  // The channels reach their maxima of 31, 63 and 31, which together fill all 16 bits. Scaling
  // that stopped short would leave white slightly dark.
  EXPECT_EQ(GetPixelValue(packed.get(), 0, 0), 0xFFFFu);
}

// 0x80123456 becomes 0x123456 at 24 bits, and widening again gives 0x00123456. The lost alpha is
// not made up as 0xFF.
TEST(ConvertDepth, AlphaIsDroppedAndComesBackZero) {
  ImagePtr source = SolidImage(2, 2, 32, 0x80123456);
  ImagePtr narrow(ConvertDepth(Quantizers(), source.get(), 24, nullptr, 0));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(GetPixelValue(narrow.get(), 1, 1), 0x123456u);
  ImagePtr wide(ConvertDepth(Quantizers(), narrow.get(), 32, nullptr, 0));
  ASSERT_TRUE(wide);
  EXPECT_EQ(GetPixelValue(wide.get(), 1, 1), 0x00123456u);
}

// Reducing to 1 bit picks colours from the picture and does not force black and white: the only
// colour present becomes entry 0 and the unused entry 1 stays black.
TEST(ConvertDepth, GreyTo1BitGivesTheGreyAndBlack) {
  ImagePtr source = SolidImage(5, 3, 24, 0x808080);
  ImagePtr bilevel(ConvertDepth(Quantizers(), source.get(), 1, nullptr, 0));
  ASSERT_TRUE(bilevel);
  EXPECT_EQ(GetBitCode(bilevel.get()), 1);
  PaletteEntry palette[256];
  ASSERT_EQ(GetPalette(bilevel.get(), palette), 1);
  EXPECT_EQ(palette[0].red, 128);
  EXPECT_EQ(palette[0].green, 128);
  EXPECT_EQ(palette[0].blue, 128);
  EXPECT_EQ(palette[1].red | palette[1].green | palette[1].blue, 0);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(GetPixelValue(bilevel.get(), x, y), 0u);
}

TEST(ConvertDepth, FourBitsWidenWithTheirSixteenEntriesAndBlackBeyond) {
  ImagePtr source = test::PatternImage(5, 2, 4);
  ImagePtr wide(ConvertDepth(Quantizers(), source.get(), 8, nullptr, 0));
  ASSERT_TRUE(wide);
  PaletteEntry expected[256], got[256];
  GetPalette(source.get(), expected);
  ASSERT_EQ(GetPalette(wide.get(), got), 1);
  // The first sixteen entries must match byte for byte, since the pixels keep their old indices;
  // entries 16 to 255 have no source and stay black.
  EXPECT_EQ(std::memcmp(expected, got, 16 * sizeof(PaletteEntry)), 0);
  for (int i = 16; i < 256; ++i) EXPECT_EQ(got[i].red | got[i].green | got[i].blue, 0) << i;
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(GetPixelValue(wide.get(), x, 1), GetPixelValue(source.get(), x, 1));
}

TEST(ConvertDepth, HeaderOnlyBuildsNoPixels) {
  // At 24 bits these pixels would take about 30 GB, so the test can pass only if neither the
  // source nor the result allocates them.
  ImagePtr source(CreateImage(100000, 100000, 24, nullptr, kCreateHeaderOnly));
  ImagePtr narrow(ConvertDepth(Quantizers(), source.get(), 8, nullptr, kConvertHeaderOnly));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(GetBitCode(narrow.get()), 8);
  EXPECT_EQ(narrow->bits, nullptr);
  ConvertRequest request{};
  // The same source without the header-only flag has no pixels to read, so the call must answer
  // null with an error.
  EXPECT_EQ(ConvertDepth(Quantizers(), source.get(), 32, &request, 0), nullptr) << "no pixels to convert";
  EXPECT_EQ(request.error, kErrorInvalidData);
}

TEST(ConvertDepth, UnknownTargetCodeFails) {
  ImagePtr source = test::PatternImage(2, 2, 8);
  ConvertRequest request{};
  // 2 is not one of the bit codes, and the request carries the reason for the null result.
  EXPECT_EQ(ConvertDepth(Quantizers(), source.get(), 2, &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorColorNotSupported);
}

// Records the reports of a conversion and can stop it: the report with index answerZeroAt is
// answered with 0. The default is never reached, so the conversion runs to its end.
struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  size_t answerZeroAt = SIZE_MAX;
};

int32_t VT_CALL LogProgress(ProgressInfo* info) {
  auto* log = static_cast<ProgressLog*>(info->userData);
  log->calls.emplace_back(info->row, info->lastRow);
  EXPECT_NE(info->image, nullptr);
  // The report has already been appended, so size() - 1 is its own index, counted from zero.
  return log->calls.size() - 1 == log->answerZeroAt ? 0 : 1;
}

ImagePtr ThreeFrames() {
  ImagePtr first = test::PatternImage(3, 3, 8);
  Image* last = first.get();
  for (int i = 0; i < 2; ++i) {
    // Released into the chain, with last moving on to the new frame so that the next one is
    // appended after it.
    Image* frame = test::PatternImage(3, 3, 8).release();
    InsertFrameAfter(frame, last);
    last = frame;
  }
  return first;
}

TEST(ConvertDepth, ReportsEachFrameAndStopsWhenAsked) {
  ImagePtr animation = ThreeFrames();
  ProgressLog log;
  ConvertRequest request{LogProgress, &log, -1};
  ImagePtr all(ConvertDepth(Quantizers(), animation.get(), 24, &request, kConvertProgress));
  ASSERT_TRUE(all);
  EXPECT_EQ(CountFrames(all.get()), 3);
  EXPECT_EQ(request.error, kErrorNone);
  // One report per frame, made of its index and the index of the last frame: three frames give 0,
  // 1 and 2 out of 2.
  EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 2}}));

  ImagePtr one(ConvertDepth(Quantizers(), animation.get(), 24, nullptr, kConvertFirstFrame));
  ASSERT_TRUE(one);
  EXPECT_EQ(CountFrames(one.get()), 1);

  ProgressLog stopping;
  stopping.answerZeroAt = 1;
  ConvertRequest aborted{LogProgress, &stopping, 0};
  // The second report is answered with 0, so the third is never made, and the frame already
  // converted is not handed out as a partial result.
  EXPECT_EQ(ConvertDepth(Quantizers(), animation.get(), 24, &aborted, kConvertProgress), nullptr);
  EXPECT_EQ(aborted.error, kErrorAborted);
  EXPECT_EQ(stopping.calls.size(), 2u);
}

TEST(Quantize, RefusesWithTheRightError) {
  ImagePtr image = test::PatternImage(4, 4, 24);
  QuantizerRegistry empty{};
  struct Case {
    QuantizerRegistry* registry;
    const char* name;
    int32_t colors;
    int32_t error;
  };
  // 300 and 0 colours lie on either side of the accepted range. A null name leaves the choice to
  // the registry, which fails when the registry is empty.
  for (Case c : {Case{Quantizers(), nullptr, 300, kErrorColorNotSupported},
                 Case{Quantizers(), nullptr, 0, kErrorColorNotSupported},
                 Case{Quantizers(), "No such quantiser", 16, kErrorUnsupportedType},
                 Case{&empty, nullptr, 16, kErrorUnsupportedType}}) {
    QuantizeRequest request{};
    request.name = c.name;
    request.colors = c.colors;
    EXPECT_EQ(Quantize(c.registry, image.get(), &request, 0), 0) << c.colors;
    EXPECT_EQ(request.error, c.error) << c.colors;
    // A failed call leaves no image behind that the caller would have to release.
    EXPECT_EQ(request.result, nullptr);
  }
  EXPECT_EQ(Quantize(Quantizers(), image.get(), nullptr, 0), 0) << "no request: nobody to take a result";
}

TEST(Quantize, UsesTheNamedQuantiserOnTheFirstFrameOnly) {
  ImagePtr animation = SolidImage(3, 2, 24, 0x204060);
  // White, unlike the first frame, so it would turn up in the palette if the quantiser looked
  // beyond frame one.
  InsertFrameAfter(SolidImage(3, 2, 24, 0xFFFFFF).release(), animation.get());
  PaletteEntry palette[256];
  QuantizeRequest request{};
  request.name = "Xiaolin Wu";
  request.colors = 2;
  request.palette = palette;
  ASSERT_EQ(Quantize(Quantizers(), animation.get(), &request, 0), 1);
  // The caller owns the image left in the request, so it is taken over at once.
  ImagePtr result(request.result);
  ASSERT_TRUE(result);
  EXPECT_EQ(CountFrames(result.get()), 1);
  EXPECT_EQ(GetImageWidth(result.get()), 3);
  // Two colours need only 1 bit, so the result has the smallest depth that holds the palette.
  EXPECT_EQ(GetBitCode(result.get()), 1);
  EXPECT_EQ(palette[0].red, 0x20);
  EXPECT_EQ(palette[0].green, 0x40);
  EXPECT_EQ(palette[0].blue, 0x60);
  EXPECT_EQ(palette[1].red | palette[1].green | palette[1].blue, 0) << "the white frame took no part";
}

TEST(FindFreeIndex, AnswersTheFirstGap) {
  std::vector<uint32_t> gapAtTen;
  for (uint32_t i = 0; i <= 9; ++i) gapAtTen.push_back(i);
  gapAtTen.push_back(11);
  std::vector<uint32_t> noZero, every;
  for (uint32_t i = 0; i < 256; ++i) {
    if (i) noZero.push_back(i);
    // Stored in descending order, so the search cannot rely on the pixels being sorted.
    every.push_back(255 - i);
  }
  uint32_t index = 99;
  EXPECT_EQ(FindFreeIndex(IndexRow(gapAtTen).get(), &index), 1);
  EXPECT_EQ(index, 10u);
  EXPECT_EQ(FindFreeIndex(IndexRow(noZero).get(), &index), 1);
  EXPECT_EQ(index, 0u);
  // The repeated 0 must not count twice: the values used are 0, 1 and 2, so the first free one is
  // 3.
  EXPECT_EQ(FindFreeIndex(IndexRow({0, 0, 1, 2}).get(), &index), 1);
  EXPECT_EQ(index, 3u);
  index = 99;
  EXPECT_EQ(FindFreeIndex(IndexRow(every).get(), &index), 0);
  // When all 256 indices are in use the call answers 0 and leaves the caller's variable as it was.
  EXPECT_EQ(index, 99u);
}

// Taken as a signed number, 0x80000000 would come before 0 and could pass for the start of the
// list. With 0 and 1 in use, the answer has to be 2.
TEST(FindFreeIndex, WordsWithTheTopBitSetDoNotHideUsedValues) {
  ImagePtr image(CreateImage(3, 1, 32, nullptr, 0));
  SetPixelValue(image.get(), 0, 0, 0x80000000);
  SetPixelValue(image.get(), 1, 0, 0);
  SetPixelValue(image.get(), 2, 0, 1);
  uint32_t index = 0;
  ASSERT_EQ(FindFreeIndex(image.get(), &index), 1);
  EXPECT_EQ(index, 2u);
}

TEST(CountColors, CountsColoursNotValues) {
  ImagePtr bilevel(CreateImage(9, 1, 1, nullptr, kCreateZeroFill));
  const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(bilevel.get(), blackWhite);
  // The ninth pixel lies in the second byte of the row and is the only white one, so a count that
  // stopped after the first byte would answer 1.
  SetPixelValue(bilevel.get(), 8, 0, 1);
  EXPECT_EQ(CountColors(bilevel.get()), 2);

  // Two indices of one colour count once.
  ImagePtr indexed = IndexRow({0, 1, 2, 2});
  PaletteEntry palette[256] = {};
  palette[0] = palette[1] = {10, 20, 30, 0};
  palette[2] = {1, 2, 3, 0};
  SetPalette(indexed.get(), palette);
  // Three indices are in use, but 0 and 1 show the same colour, so the answer is 2.
  EXPECT_EQ(CountColors(indexed.get()), 2);

  // The alpha byte takes part.
  ImagePtr alpha(CreateImage(2, 1, 32, nullptr, 0));
  SetPixelValue(alpha.get(), 0, 0, 0x00FFFFFF);
  SetPixelValue(alpha.get(), 1, 0, 0xFFFFFFFF);
  EXPECT_EQ(CountColors(alpha.get()), 2);
}

TEST(MakeDisplayPalette, GivesDeepImagesAPaletteAndLeavesThePixels) {
  ImagePtr image = test::PatternImage(16, 16, 24);
  // A copy of the pixels taken beforehand, as the image is changed in place and may gain only a
  // palette.
  std::vector<uint8_t> before(image->bits, image->bits + GetImageSize(image.get()));
  ASSERT_EQ(MakeDisplayPalette(Quantizers(), image.get(), 4), 1);
  PaletteEntry palette[256];
  ASSERT_EQ(GetPalette(image.get(), palette), 1);
  EXPECT_EQ(std::memcmp(before.data(), image->bits, before.size()), 0);
  // Depth 4 allows 16 entries, so those from 16 on must be black.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(palette[i].red | palette[i].green | palette[i].blue, 0) << i;

  ImagePtr indexed = test::PatternImage(4, 4, 8);
  EXPECT_EQ(MakeDisplayPalette(Quantizers(), indexed.get(), 4), 0) << "its colour table is its colours";
}

TEST(MakeGrayRamp, SpreadsBlackToWhite) {
  PaletteEntry two[2], sixteen[16];
  ASSERT_EQ(MakeGrayRamp(two, 2), 1);
  EXPECT_EQ(two[0].red, 0);
  EXPECT_EQ(two[1].green, 255);
  ASSERT_EQ(MakeGrayRamp(sixteen, 16), 1);
  // The step is 255 / 15 = 17, so entry 7 is 119 and entry 15 reaches 255.
  EXPECT_EQ(sixteen[1].blue, 17);
  EXPECT_EQ(sixteen[7].red, 119);
  EXPECT_EQ(sixteen[15].flags, 0);
  // One entry cannot run from black to white, so the call refuses it.
  EXPECT_EQ(MakeGrayRamp(two, 1), 0);
}

TEST(BitCodeForColors, PicksTheSmallestDepth) {
  // Each power of two is tested along with the number after it: 65536 colours still fit 16 bits,
  // 65537 need 24.
  const std::pair<int32_t, int32_t> cases[] = {{1, 1},     {2, 1},      {3, 4},        {16, 4},
                                               {17, 8},    {256, 8},    {257, 16},     {65536, 16},
                                               {65537, 24}, {16777216, 24}, {16777217, 32}};
  for (auto [colors, code] : cases) EXPECT_EQ(BitCodeForColors(colors), code) << colors;
}

// ---- Depth-adapting writer ------------------------------------------------------------

struct WriterLog {
  // Set by the test, like confirmAnswer: the depths the fake writer takes. The remaining fields
  // record what happened.
  std::vector<int32_t> acceptedCodes;
  std::vector<int32_t> asked;       // codes asked with the query flag
  std::vector<int32_t> pagesAsked;  // pages of each image asked about
  std::vector<int32_t> written;     // codes written
  std::vector<int32_t> confirmed;   // codes confirmReduce was asked about
  int32_t confirmAnswer = 1;
  bool sawPixelsWhenQueried = false;
};

// Plays a writer that takes only certain depths. With the query flag it answers whether it would
// take the image, without writing; otherwise it records a write. It finds its log in
// request->userData, so the adapting layer has to pass the test's own pointer through.
int32_t VT_CALL FakeWrite(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  auto* log = static_cast<WriterLog*>(request->userData);
  const int32_t code = GetBitCode(image);
  if (flags & kSaveQueryOnly) {
    log->asked.push_back(code);
    log->pagesAsked.push_back(CountPages(image));
    // Only the image itself, asked first, has pixels.
    if (log->asked.size() > 1 && image->bits) log->sawPixelsWhenQueried = true;
    for (int32_t accepted : log->acceptedCodes)
      if (accepted == code) return 1;
    // The reason is set on each refusal, so after a search without success the last one is what
    // the caller sees.
    request->error = kErrorColorNotSupported;
    return 0;
  }
  log->written.push_back(code);
  // Queries may work on headers alone, but a real write must get an image with pixels.
  EXPECT_NE(image->bits, nullptr);
  return 1;
}

// Stands in for the question put to the user before colours are lost. The image it gets has the
// proposed depth, and an answer of 0 declines.
int32_t VT_CALL FakeConfirm(ProgressInfo* info) {
  auto* log = static_cast<WriterLog*>(info->userData);
  log->confirmed.push_back(GetBitCode(info->image));
  return log->confirmAnswer;
}

class DepthAdaptingSave : public testing::Test {
 protected:
  // Only the write routine is given, as the tests save and never load in this format.
  void SetUp() override { RegisterFormat(&formats_, FormatDescriptor{nullptr, nullptr, FakeWrite, "Fake", "FAK", nullptr, nullptr}); }

  // Starts from a fresh request each time. The name and the user data are filled in before the
  // depth-adapting set-up works on the request, and the local confirm pair lives until Encode has
  // returned.
  int32_t Save(Image* image, bool withConfirm, uint32_t flags = kSaveOverride) {
    request_ = SaveRequest{};
    request_.formatName = "Fake";
    request_.userData = &log_;
    ConfirmPair confirm{FakeConfirm, &log_};
    SetupDepthAdaptingSave(Quantizers(), &request_, withConfirm ? &confirm : nullptr);
    return Encode(&formats_, image, &request_, flags);
  }

  FormatRegistry formats_{};
  SaveRequest request_{};
  WriterLog log_;
};

TEST_F(DepthAdaptingSave, ThirtyTwoBitsTurnDownToTwentyFourAndAsk) {
  log_.acceptedCodes = {24, 8};
  ImagePtr image = test::PatternImage(5, 4, 32);
  ASSERT_EQ(Save(image.get(), true), 1);
  // 24 is accepted at once, so 8 is never asked about although it would be accepted too.
  EXPECT_EQ(log_.asked, (std::vector<int32_t>{32, 24}));
  EXPECT_EQ(log_.confirmed, std::vector<int32_t>{24});
  EXPECT_EQ(log_.written, std::vector<int32_t>{24});
  EXPECT_FALSE(log_.sawPixelsWhenQueried) << "candidates are header-only";
  EXPECT_EQ(request_.error, kErrorNone);
}

TEST_F(DepthAdaptingSave, OneBitClimbsToTheFirstAcceptedDepthWithoutAsking) {
  log_.acceptedCodes = {24};
  ImagePtr image = test::PatternImage(5, 4, 1);
  ASSERT_EQ(Save(image.get(), true), 1);
  // Climbing from 1 bit loses no colours, so the six queries lead to a write without any
  // confirmation.
  EXPECT_EQ(log_.asked, (std::vector<int32_t>{1, 4, 8, 16, 565, 24}));
  EXPECT_TRUE(log_.confirmed.empty());
  EXPECT_EQ(log_.written, std::vector<int32_t>{24});
}

// No depth is accepted, so the whole order shows: 565 itself, then 24 and 32 upwards, then 16, 8,
// 4 and 1 downwards.
TEST_F(DepthAdaptingSave, VisitsOwnThenDeeperThenShallowerNearestFirst) {
  ImagePtr image = test::PatternImage(5, 4, 565);
  EXPECT_EQ(Save(image.get(), true), 0);
  EXPECT_EQ(log_.asked, (std::vector<int32_t>{565, 24, 32, 16, 8, 4, 1}));
  EXPECT_TRUE(log_.written.empty());
  EXPECT_EQ(request_.error, kErrorColorNotSupported) << "the writer's last refusal";
}

TEST_F(DepthAdaptingSave, ADeclinedReductionEndsTheSave) {
  log_.acceptedCodes = {8};
  log_.confirmAnswer = 0;
  ImagePtr image = test::PatternImage(5, 4, 24);
  EXPECT_EQ(Save(image.get(), true), 0);
  // The search ends with the declined 8; the shallower 4 and 1 are not tried, and the error says
  // aborted, not unsupported.
  EXPECT_EQ(log_.asked, (std::vector<int32_t>{24, 32, 565, 16, 8}));
  EXPECT_EQ(log_.confirmed, std::vector<int32_t>{8});
  EXPECT_TRUE(log_.written.empty());
  EXPECT_EQ(request_.error, kErrorAborted);
}

// With nobody to ask, the reduction from 24 to 4 bits goes ahead instead of being refused.
TEST_F(DepthAdaptingSave, ReductionWithoutConfirmQuantises) {
  log_.acceptedCodes = {4};
  ImagePtr image = test::PatternImage(6, 5, 24);
  ASSERT_EQ(Save(image.get(), false), 1);
  EXPECT_EQ(log_.asked, (std::vector<int32_t>{24, 32, 565, 16, 8, 4}));
  EXPECT_EQ(log_.written, std::vector<int32_t>{4});
}

TEST_F(DepthAdaptingSave, ForeignMasksFailAtOnce) {
  log_.acceptedCodes = {1, 4, 8, 16, 565, 24, 32};
  ImagePtr image(CreateImage(2, 2, 565, nullptr, kCreateZeroFill));
  // Replaces the first colour mask, 0xF800 in the 565 layout, so the image no longer matches a
  // known layout and its code reads as 0.
  reinterpret_cast<uint32_t*>(image->info->colors)[0] = 0x7C00;
  ASSERT_EQ(GetBitCode(image.get()), 0);
  EXPECT_EQ(Save(image.get(), true), 0);
  // The writer would take any depth, yet it is never asked: the save fails before the search
  // starts.
  EXPECT_TRUE(log_.asked.empty());
}

TEST_F(DepthAdaptingSave, ConvertedSavesKeepEveryPage) {
  log_.acceptedCodes = {24};
  ImagePtr image = test::PatternImage(3, 3, 32);
  InsertPageAfter(test::PatternImage(2, 2, 32).release(), image.get());
  ASSERT_EQ(Save(image.get(), false), 1);
  // Both the original and its 24-bit candidate show two pages, so the second page is there when
  // the writer decides, and one write covers the whole chain.
  EXPECT_EQ(log_.pagesAsked, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(log_.written, std::vector<int32_t>{24});
}

}  // namespace
}  // namespace vistrel
