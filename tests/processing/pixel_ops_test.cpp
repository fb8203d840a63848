/*
 * Exercises channel swaps, negation, greyscale, filling, frame equalising, draw pairs and
 * transparency conversion on tiny images whose results can be worked out by hand. Small builders
 * make an image and hand it over in an ImagePtr; a test then sets transparency, mask or hot spot
 * fields, runs one operation and reads pixels back. GetPixelValue shows the stored index or bits,
 * while GetPixelColor resolves an index through the palette, so the two together tell a moved
 * index from a changed colour. Operations that return new images have their results wrapped in an
 * ImagePtr of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "processing/depth.h"
#include "processing/pixel_ops.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// The registry is filled once, on the first call, and the pointer stays valid for the rest of the
// run because it refers to a function-local static. The ConvertTransparency tests share it.
QuantizerRegistry* Quantizers() {
  static QuantizerRegistry registry = [] {
    QuantizerRegistry made{};
    RegisterBuiltinQuantizers(&made);
    return made;
  }();
  return &registry;
}

// The value is the raw pixel in the layout named by code, not a colour to be converted: 0xFFFF
// with code 565 sets all sixteen bits.
ImagePtr OnePixel(int32_t code, uint32_t value) {
  ImagePtr image(CreateImage(1, 1, code, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 0, 0, value);
  return image;
}

// An 8-bit row of the given indices over a palette whose entry i is
// (i, 255 - i, 2i) with flags i.
ImagePtr IndexRow(const std::vector<uint32_t>& indices) {
  ImagePtr image(CreateImage(static_cast<int32_t>(indices.size()), 1, 8, nullptr, kCreateZeroFill));
  PaletteEntry palette[256];
  // Blue wraps modulo 256, so entry 200 is (200, 55, 144). No entry is black: red is zero only in
  // entry 0, whose green is 255. The masking tests depend on that.
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(2 * i),
                  static_cast<uint8_t>(i)};
  SetPalette(image.get(), palette);
  for (size_t x = 0; x < indices.size(); ++x) SetPixelValue(image.get(), static_cast<int32_t>(x), 0, indices[x]);
  return image;
}

// Sizes are compared first so that memcmp cannot run past the smaller buffer. Comparing stored
// bytes also catches changes that reading pixels back would not show.
bool SameBuffers(const Image* a, const Image* b) {
  return GetImageSize(a) == GetImageSize(b) && std::memcmp(a->bits, b->bits, GetImageSize(a)) == 0;
}

TEST(SwapChannels, PermutesTheBytesOfDeepPixels) {
  // (R, G, B) = (1, 2, 3), after each kind.
  const uint32_t expected[5] = {0x030201, 0x010302, 0x020103, 0x030102, 0x020301};
  // Kind 0 exchanges red and blue, 1 green and blue, 2 red and green. Kinds 3 and 4 rotate: 3 puts
  // old blue in red, old red in green and old green in blue, and 4 goes the other way round.
  for (int32_t kind = 0; kind < 5; ++kind) {
    ImagePtr deep = OnePixel(24, 0x010203);
    EXPECT_EQ(SwapChannels(deep.get(), kind), 1);
    EXPECT_EQ(GetPixelValue(deep.get(), 0, 0), expected[kind]) << kind;
    // With 32-bit pixels the top byte must stay where it is while the lower three are permuted as
    // in the 24-bit case.
    ImagePtr alpha = OnePixel(32, 0x80010203);
    SwapChannels(alpha.get(), kind);
    EXPECT_EQ(GetPixelValue(alpha.get(), 0, 0), 0x80000000u | expected[kind]) << kind;
  }
}

TEST(SwapChannels, MovesSixteenBitFieldsBitForBit) {
  // 5:5:5 with bit 15 set: red 1, green 2, blue 3; kind 0 exchanges red and blue.
  ImagePtr wide = OnePixel(16, 0x8000 | 1 << 10 | 2 << 5 | 3);
  SwapChannels(wide.get(), kSwapRgbToBgr);
  // 0x8443 becomes 0x8C41: the outer five-bit fields trade places and bit 15 survives.
  EXPECT_EQ(GetPixelValue(wide.get(), 0, 0), 0x8000u | 3 << 10 | 2 << 5 | 1);
  // 5:6:5 red 31, green 0b100101, blue 1; kind 2 exchanges red and green:
  // red keeps green's low five bits, green gets red in its low five.
  ImagePtr packed = OnePixel(565, 31u << 11 | 0x25u << 5 | 1);
  SwapChannels(packed.get(), kSwapRgbToGrb);
  // Fields are moved without rescaling. Green 37 loses its sixth bit and arrives in red as 5,
  // while red 31 arrives in green as 31, not as the full-scale 63.
  EXPECT_EQ(GetPixelValue(packed.get(), 0, 0), 0x05u << 11 | 31u << 5 | 1);
}

TEST(SwapChannels, PermutesThePaletteOfIndexedImages) {
  ImagePtr image = IndexRow({4, 9});
  ASSERT_EQ(SwapChannels(image.get(), kSwapRgbToGbr), 1);
  // The stored index must not change, since the swap is done in the palette alone.
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 9u);
  PaletteEntry palette[256];
  ASSERT_EQ(GetPalette(image.get(), palette), 1);
  // Entry 9 was (9, 246, 18): new red = old green, green = old blue, blue = old red.
  EXPECT_EQ(palette[9].red, 246);
  EXPECT_EQ(palette[9].green, 18);
  EXPECT_EQ(palette[9].blue, 9);
  EXPECT_EQ(palette[9].flags, 9);
  // The resolved colour carries the entry's flags in its top byte, then red 0xF6, green 0x12 and
  // blue 0x09.
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0x09F61209u);
}

TEST(SwapChannels, RefusesAnUnknownKind) {
  ImagePtr image = OnePixel(24, 0x010203);
  // Valid kinds are 0 to 4, so 5 is the first value past the end. The call must return 0 and leave
  // the pixel as it was.
  EXPECT_EQ(SwapChannels(image.get(), 5), 0);
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 0x010203u);
}

TEST(Negative, InvertsColoursButNotAlpha) {
  struct Case {
    int32_t code;
    uint32_t before, after;
  };
  // 24-bit 0x12, 0x34, 0x56 become 0xED, 0xCB, 0xA9, and the 32-bit case keeps its 0x80 on top.
  // For code 16 all sixteen bits flip, bit 15 included: 0x1234 becomes 0xEDCB.
  for (Case c : {Case{24, 0x123456, 0xEDCBA9}, Case{32, 0x80123456, 0x80EDCBA9}, Case{565, 0x0000, 0xFFFF},
                 Case{16, 0x1234, 0xEDCB}}) {
    ImagePtr image = OnePixel(c.code, c.before);
    EXPECT_EQ(Negative(image.get()), 1);
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), c.after) << c.code;
  }
  ImagePtr indexed = IndexRow({3});
  Negative(indexed.get());
  PaletteEntry palette[256];
  GetPalette(indexed.get(), palette);
  // Entry 3 starts as (3, 252, 6), so its inverse is (252, 3, 249). The flags and the pixel's
  // index stay at 3.
  EXPECT_EQ(palette[3].red, 252);
  EXPECT_EQ(palette[3].green, 3);
  EXPECT_EQ(palette[3].blue, 249);
  EXPECT_EQ(palette[3].flags, 3);
  EXPECT_EQ(GetPixelValue(indexed.get(), 0, 0), 3u);
}

TEST(Negative, TwiceRestoresEveryDepth) {
  for (int32_t code : kBitCodes) {
    ImagePtr image = test::PatternImage(7, 3, code);
    // The copy has to be taken before the first call because Negative works in place.
    ImagePtr original(DuplicateImage(image.get()));
    Negative(image.get());
    Negative(image.get());
    EXPECT_TRUE(SameBuffers(original.get(), image.get())) << code;
    EXPECT_TRUE(test::SamePixels(original.get(), image.get())) << code;
  }
}

TEST(ToGrayscale, WeighsGreenMostAndUsesTheRamp) {
  // Levels are (30 R + 59 G + 11 B) / 100, rounded down: pure red gives 7650 / 100 = 76, green 150
  // and blue 28. The weights add up to 100, so white stays 255.
  const std::pair<uint32_t, uint32_t> cases[] = {{0xFF0000, 76}, {0x00FF00, 150}, {0x0000FF, 28}, {0xFFFFFF, 255}};
  for (auto [color, level] : cases) {
    // The temporary source image is destroyed at the end of this statement, so the checks below
    // also need the result to stand on its own.
    ImagePtr gray(ToGrayscale(OnePixel(24, color).get()));
    ASSERT_TRUE(gray);
    EXPECT_EQ(GetBitCode(gray.get()), 8);
    EXPECT_EQ(GetPixelValue(gray.get(), 0, 0), level) << std::hex << color;
    EXPECT_EQ(GetPixelColor(gray.get(), 0, 0), level * 0x010101) << "entry i is grey i";
  }
  // Colours, not raw values: white in 5:6:5 is (248, 252, 248).
  ImagePtr fromPacked(ToGrayscale(OnePixel(565, 0xFFFF).get()));
  // The sum is 25036, which gives level 250 rather than 255, because the packed fields expand to
  // 248 and 252.
  EXPECT_EQ(GetPixelValue(fromPacked.get(), 0, 0), (59u * 252 + 30 * 248 + 11 * 248) / 100);
}

TEST(FillImage, SetsEveryPixelAndNothingElse) {
  for (int32_t code : kBitCodes) {
    SCOPED_TRACE(code);
    ImagePtr filled(CreateImage(7, 3, code, nullptr, 0));
    ImagePtr expected(CreateImage(7, 3, code, nullptr, 0));
    // Both buffers start with the same non-zero pattern, so a fill that touched bytes or bits
    // outside the pixels would make them differ. That is also why no zero fill is requested above.
    std::memset(filled->bits, 0xA5, GetImageSize(filled.get()));
    std::memset(expected->bits, 0xA5, GetImageSize(expected.get()));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 7; ++x) SetPixelValue(expected.get(), x, y, 0x12345679);
    // The value is wider than the shallow formats, so FillImage must cut it down just as
    // SetPixelValue does; at 8 bits, for example, 0x79 remains.
    EXPECT_EQ(FillImage(filled.get(), 0x12345679), 1);
    EXPECT_TRUE(SameBuffers(expected.get(), filled.get()));
  }
}

// Frames of `size` x `size` filled with `value`, at the given hot spots.
ImagePtr Frames(int32_t size, const std::vector<Point>& spots, int32_t code = 8) {
  // The returned pointer holds the head of the chain; later frames are reached through nextFrame.
  ImagePtr first;
  Image* last = nullptr;
  uint32_t value = 1;
  for (Point spot : spots) {
    Image* frame = CreateImage(size, size, code, nullptr, kCreateZeroFill);
    FillImage(frame, value++);
    SetHotSpot(frame, &spot);
    // Fill values count up from 1, so with the two or three frames used here 9 never equals a
    // frame's own pixels and marks uncovered area clearly.
    frame->transparentColor = 9;
    frame->delay = 30;
    InsertFrameAfter(frame, last);
    if (!first) first.reset(frame);
    last = frame;
  }
  return first;
}

TEST(EqualizeFrames, LeavesFramesThatShareOneRectangle) {
  ImagePtr frames = Frames(10, {{2, 3}, {2, 3}, {2, 3}});
  // The error starts at -1 to prove that the call writes it. A null result together with
  // kErrorNone means there was nothing to do, which callers must tell apart from failure.
  EqualizeRequest request{nullptr, nullptr, -1};
  EXPECT_EQ(EqualizeFrames(frames.get(), &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorNone);
}

TEST(EqualizeFrames, PlacesEachFrameAtItsOffsetInTheUnion) {
  // A frame lies at minus its hot spot: the first covers x 0 to 9, the second x 5 to 14, so the
  // union is 15 wide and 10 high.
  ImagePtr frames = Frames(10, {{0, 0}, {-5, 0}});
  ImagePtr equal(EqualizeFrames(frames.get(), nullptr, 0));
  ASSERT_TRUE(equal);
  ASSERT_EQ(CountFrames(equal.get()), 2);
  for (Image* frame = equal.get(); frame; frame = frame->nextFrame) {
    EXPECT_EQ(GetImageWidth(frame), 15);
    EXPECT_EQ(GetImageHeight(frame), 10);
    // The offset is now part of the pixels, so keeping the hot spot would shift the frame a second
    // time.
    EXPECT_EQ(frame->hasHotSpot, 0);
    EXPECT_EQ(frame->delay, 30);
    EXPECT_EQ(frame->transparentColor, 9u);
  }
  Image* second = equal->nextFrame;
  // Columns a frame does not cover take its transparent colour: 10 to 14 in the first frame, 0 to
  // 4 in the second.
  for (int32_t x = 0; x < 15; ++x) {
    EXPECT_EQ(GetPixelValue(equal.get(), x, 4), x < 10 ? 1u : 9u) << x;
    EXPECT_EQ(GetPixelValue(second, x, 4), x < 5 ? 9u : 2u) << x;
  }
}

TEST(EqualizeFrames, MasksGrowWithTheirFrames) {
  ImagePtr frames = Frames(4, {{0, 0}, {0, -2}}, 24);
  frames->nextFrame->mask = CreateMaskImage(4, 4);
  // Hot spot (0, -2) puts the second frame two rows down in a union six rows high, so this mask
  // pixel must reappear at (0, 2). A mask value of 1 means hidden.
  SetPixelValue(frames->nextFrame->mask, 0, 0, 1);
  ImagePtr equal(EqualizeFrames(frames.get(), nullptr, 0));
  ASSERT_TRUE(equal);
  const Image* mask = equal->nextFrame->mask;
  ASSERT_TRUE(mask);
  ASSERT_EQ(GetImageHeight(mask), 6);
  EXPECT_EQ(GetPixelValue(mask, 0, 0), 1u) << "above the frame: not covered";
  EXPECT_EQ(GetPixelValue(mask, 0, 2), 1u) << "the frame's own transparent pixel";
  EXPECT_EQ(GetPixelValue(mask, 1, 2), 0u);
  EXPECT_EQ(GetPixelValue(mask, 3, 5), 0u);
}

TEST(EqualizeFrames, RefusesUnionsNoImageCanHold) {
  struct Case {
    Point farSpot;
    int32_t error;
  };
  // INT32_MIN negates to 2147483648, so the union would be 2147483649 pixels across and not fit in
  // int32_t. The third case ends exactly at INT32_MAX: the extent is representable, and a
  // different error is expected.
  for (Case c : {Case{{INT32_MIN, 0}, kErrorSizeNotSupported}, Case{{0, INT32_MIN}, kErrorSizeNotSupported},
                 Case{{-(INT32_MAX - 1), 0}, kErrorInvalidData}}) {
    ImagePtr frames = Frames(1, {{0, 0}, c.farSpot});
    EqualizeRequest request{nullptr, nullptr, 0};
    EXPECT_EQ(EqualizeFrames(frames.get(), &request, 0), nullptr);
    EXPECT_EQ(request.error, c.error) << c.farSpot.x << "," << c.farSpot.y;
  }
}

// Records the progress calls and holds the reply given to the second one, so a test can stop the
// work midway.
struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  int32_t answer = 1;
};

int32_t VT_CALL LogProgress(ProgressInfo* info) {
  // userData is the pointer stored in the request, here the log itself.
  auto* log = static_cast<ProgressLog*>(info->userData);
  log->calls.emplace_back(info->row, info->lastRow);
  return log->calls.size() == 2 ? log->answer : 1;
}

TEST(EqualizeFrames, ReportsFramesAndStopsWhenAsked) {
  ImagePtr frames = Frames(4, {{0, 0}, {1, 1}, {2, 2}});
  ProgressLog log;
  // The hot spots differ on purpose; with equal ones the call would return null without a result
  // to check. The second number reported is the index of the last frame, 2 of three.
  EqualizeRequest request{LogProgress, &log, 0};
  ImagePtr equal(EqualizeFrames(frames.get(), &request, kEqualizeProgress));
  ASSERT_TRUE(equal);
  EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 2}}));

  ProgressLog stopping;
  // A reply of 0 on the second call must end the work with a null result and kErrorAborted.
  stopping.answer = 0;
  EqualizeRequest aborted{LogProgress, &stopping, 0};
  EXPECT_EQ(EqualizeFrames(frames.get(), &aborted, kEqualizeProgress), nullptr);
  EXPECT_EQ(aborted.error, kErrorAborted);
}

TEST(BuildDrawPair, ColourKeyZeroHidesPixelsOfIndexZero) {
  ImagePtr image = IndexRow({0, 3, 0});
  image->transparency = kTransparencyColorKey;
  image->transparentColor = 0;
  DrawPair pair{};
  ASSERT_EQ(BuildDrawPair(image.get(), &pair), 1);
  // The caller owns both images of the pair, so they are wrapped at once.
  ImagePtr drawn(pair.drawImage), mask(pair.drawMask);
  EXPECT_EQ(GetBitCode(mask.get()), 1);
  const uint32_t hidden[3] = {1, 0, 1};
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(GetPixelValue(mask.get(), x, 0), hidden[x]) << x;
  // Entry 0 was green in the source; hidden pixels must resolve to black, flags included.
  EXPECT_EQ(GetPixelColor(drawn.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelColor(drawn.get(), 1, 0), GetPixelColor(image.get(), 1, 0));
}

TEST(BuildDrawPair, ColourKeyFiveMovesIndexZeroThere) {
  ImagePtr image = IndexRow({0, 5, 7});
  image->transparency = kTransparencyColorKey;
  image->transparentColor = 5;
  DrawPair pair{};
  ASSERT_EQ(BuildDrawPair(image.get(), &pair), 1);
  ImagePtr drawn(pair.drawImage), mask(pair.drawMask);
  // Indices 0 and 5 trade places. Visible pixels of index 0 move to 5, which takes over the old
  // colour of entry 0, and hidden pixels move to 0, which turns black. Index 7 is not involved.
  EXPECT_EQ(GetPixelValue(drawn.get(), 0, 0), 5u);
  EXPECT_EQ(GetPixelColor(drawn.get(), 0, 0), GetPixelColor(image.get(), 0, 0)) << "drawn through entry 5";
  EXPECT_EQ(GetPixelValue(drawn.get(), 1, 0), 0u);
  EXPECT_EQ(GetPixelColor(drawn.get(), 1, 0), 0u) << "entry 0 is black";
  EXPECT_EQ(GetPixelValue(drawn.get(), 2, 0), 7u);
  EXPECT_EQ(GetPixelValue(mask.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelValue(mask.get(), 1, 0), 1u);
  EXPECT_EQ(GetPixelValue(mask.get(), 2, 0), 0u);
}

TEST(BuildDrawPair, ColourKeyOnDeepPixelsAndOutOfRangeKeys) {
  ImagePtr deep(CreateImage(2, 1, 24, nullptr, kCreateZeroFill));
  SetPixelValue(deep.get(), 0, 0, 0x00FF00);
  SetPixelValue(deep.get(), 1, 0, 0x123456);
  deep->transparency = kTransparencyColorKey;
  deep->transparentColor = 0x00FF00;
  DrawPair pair{};
  ASSERT_EQ(BuildDrawPair(deep.get(), &pair), 1);
  ImagePtr drawn(pair.drawImage), mask(pair.drawMask);
  // Without a palette the hidden pixel itself is set to zero, and its neighbour is left alone.
  EXPECT_EQ(GetPixelValue(drawn.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelValue(drawn.get(), 1, 0), 0x123456u);
  EXPECT_EQ(GetPixelValue(mask.get(), 0, 0), 1u);

  // A key no index can hold hides nothing and leaves every colour.
  ImagePtr indexed = IndexRow({0, 1});
  indexed->transparency = kTransparencyColorKey;
  indexed->transparentColor = 300;
  // The pair can be reused because drawn and mask already own the images from the first call.
  ASSERT_EQ(BuildDrawPair(indexed.get(), &pair), 1);
  ImagePtr drawnIndexed(pair.drawImage), maskIndexed(pair.drawMask);
  for (int32_t x = 0; x < 2; ++x) {
    EXPECT_EQ(GetPixelColor(drawnIndexed.get(), x, 0), GetPixelColor(indexed.get(), x, 0));
    EXPECT_EQ(GetPixelValue(maskIndexed.get(), x, 0), 0u);
  }
}

TEST(BuildDrawPair, MaskBlacksOutHiddenColouredPixels) {
  ImagePtr image = IndexRow({5, 0, 6, 7});
  PaletteEntry palette[256];
  GetPalette(image.get(), palette);
  // Gives the palette a black entry, which IndexRow never supplies, at an index that a hidden
  // pixel already uses.
  palette[6] = {0, 0, 0, 0};
  SetPalette(image.get(), palette);
  image->transparency = kTransparencyMask;
  image->mask = CreateMaskImage(4, 1);
  for (int32_t x = 0; x < 3; ++x) SetPixelValue(image->mask, x, 0, 1);
  DrawPair pair{};
  ASSERT_EQ(BuildDrawPair(image.get(), &pair), 1);
  ImagePtr drawn(pair.drawImage), mask(pair.drawMask);
  // Entry 0 is green here: hidden pixels take the black entry 6 instead.
  const uint32_t values[4] = {6, 6, 6, 7};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GetPixelValue(drawn.get(), x, 0), values[x]) << x;
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(GetPixelColor(drawn.get(), x, 0), 0u) << x;
  // The pair's mask must be a separate image, since the source keeps its own and the test releases
  // both.
  EXPECT_NE(mask.get(), image->mask);
  EXPECT_EQ(GetPixelValue(mask.get(), 2, 0), 1u);
  EXPECT_EQ(GetPixelValue(mask.get(), 3, 0), 0u);
}

TEST(BuildDrawPair, MaskedPixelsDrawBlackWhateverThePaletteHolds) {
  // No black entry, but unused indices: one of them is made black.
  ImagePtr spare = IndexRow({5, 1, 7});
  spare->transparency = kTransparencyMask;
  spare->mask = CreateMaskImage(3, 1);
  SetPixelValue(spare->mask, 0, 0, 1);
  DrawPair pair{};
  ASSERT_EQ(BuildDrawPair(spare.get(), &pair), 1);
  ImagePtr drawn(pair.drawImage), mask(pair.drawMask);
  // Colours are checked rather than indices, so the test does not fix which unused entry turns
  // black. The visible pixels must keep their colours.
  EXPECT_EQ(GetPixelColor(drawn.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelColor(drawn.get(), 1, 0), GetPixelColor(spare.get(), 1, 0));
  EXPECT_EQ(GetPixelColor(drawn.get(), 2, 0), GetPixelColor(spare.get(), 2, 0));

  // Every index in use and none black: the pair is drawn in direct colours.
  ImagePtr full(CreateImage(2, 1, 1, nullptr, kCreateZeroFill));
  // Red and white take both indices a 1-bit pixel can hold. The remaining entries are zero, hence
  // black, but no pixel of this image can refer to them.
  PaletteEntry entries[256] = {{255, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(full.get(), entries);
  SetPixelValue(full.get(), 1, 0, 1);
  full->transparency = kTransparencyMask;
  full->mask = CreateMaskImage(2, 1);
  SetPixelValue(full->mask, 0, 0, 1);
  ASSERT_EQ(BuildDrawPair(full.get(), &pair), 1);
  ImagePtr drawnFull(pair.drawImage), maskFull(pair.drawMask);
  // More than 8 bits shows that the palette was given up, which lets the hidden pixel be black
  // while the visible one stays white.
  EXPECT_GT(GetBitCount(drawnFull.get()), 8);
  EXPECT_EQ(GetPixelColor(drawnFull.get(), 0, 0), 0u);
  EXPECT_EQ(GetPixelColor(drawnFull.get(), 1, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixelValue(maskFull.get(), 0, 0), 1u);
  EXPECT_EQ(GetPixelValue(maskFull.get(), 1, 0), 0u);
}

TEST(BuildDrawPair, RefusesAMaskOfAnotherSize) {
  ImagePtr image = IndexRow({1, 2});
  image->transparency = kTransparencyMask;
  image->mask = CreateMaskImage(1, 1);
  DrawPair pair{};
  EXPECT_EQ(BuildDrawPair(image.get(), &pair), 0);
  // After a refusal the pair still holds null, so there is nothing to release.
  EXPECT_EQ(pair.drawImage, nullptr);
}

TEST(ConvertTransparency, RefusesKindsItCannotMake) {
  ImagePtr image = IndexRow({1, 2});
  image->transparency = kTransparencyColorKey;
  EXPECT_EQ(ConvertTransparency(Quantizers(), image.get(), 0), nullptr);
  EXPECT_EQ(ConvertTransparency(Quantizers(), image.get(), 3), nullptr);
  EXPECT_EQ(ConvertTransparency(Quantizers(), image.get(), 1), nullptr) << "already kind 1";
  // With no transparency set there is nothing to turn into a colour key, so the same target is
  // refused for a different reason.
  image->transparency = kTransparencyNone;
  EXPECT_EQ(ConvertTransparency(Quantizers(), image.get(), 1), nullptr) << "no mask";
}

TEST(ConvertTransparency, ColourKeyToMaskKeepsWhatShows) {
  ImagePtr image = IndexRow({0, 5, 7});
  image->transparency = kTransparencyColorKey;
  image->transparentColor = 5;
  image->delay = 80;
  ImagePtr masked(ConvertTransparency(Quantizers(), image.get(), kTransparencyMask));
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->transparency, kTransparencyMask);
  EXPECT_EQ(masked->delay, 80);
  ASSERT_TRUE(masked->mask);
  EXPECT_EQ(GetPixelValue(masked->mask, 1, 0), 1u);
  // Visible pixels are compared by colour, which leaves the conversion free to renumber indices.
  for (int32_t x : {0, 2}) {
    EXPECT_EQ(GetPixelValue(masked->mask, x, 0), 0u);
    EXPECT_EQ(GetPixelColor(masked.get(), x, 0), GetPixelColor(image.get(), x, 0));
  }
}

TEST(ConvertTransparency, MaskToColourKeyUsesAFreeIndex) {
  // Uses indices 0 to 9 and 11, leaving 10 as the lowest free one. From x = 10 on, position and
  // index differ.
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i <= 11; ++i)
    if (i != 10) indices.push_back(i);
  ImagePtr image = IndexRow(indices);
  image->transparency = kTransparencyMask;
  image->mask = CreateMaskImage(11, 1);
  SetPixelValue(image->mask, 3, 0, 1);
  Point spot{2, 0};
  SetHotSpot(image.get(), &spot);
  ImagePtr keyed(ConvertTransparency(Quantizers(), image.get(), kTransparencyColorKey));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->transparency, kTransparencyColorKey);
  // Index 3 occurs only under the mask, yet the key is 10 and not 3, so hidden pixels count as
  // using their index.
  EXPECT_EQ(keyed->transparentColor, 10u);
  EXPECT_EQ(keyed->mask, nullptr);
  EXPECT_EQ(keyed->hasHotSpot, 1);
  for (int32_t x = 0; x < 11; ++x)
    EXPECT_EQ(GetPixelValue(keyed.get(), x, 0), x == 3 ? 10u : indices[static_cast<size_t>(x)]) << x;
  EXPECT_EQ(GetPixelColor(keyed.get(), 4, 0), GetPixelColor(image.get(), 4, 0));
}

TEST(ConvertTransparency, EveryIndexUsedQuantisesToFreeTheLast) {
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < 256; ++i) indices.push_back(i);
  ImagePtr image = IndexRow(indices);
  image->transparency = kTransparencyMask;
  image->mask = CreateMaskImage(256, 1);
  SetPixelValue(image->mask, 17, 0, 1);
  ImagePtr keyed(ConvertTransparency(Quantizers(), image.get(), kTransparencyColorKey));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(GetBitCode(keyed.get()), 8);
  // All 256 indices are taken, so the colours are reduced to entries 0 to 254 and 255 becomes the
  // key.
  EXPECT_EQ(keyed->transparentColor, 255u);
  for (int32_t x = 0; x < 256; ++x) {
    // Only the masked pixel may hold 255; a visible pixel quantised to it would vanish.
    if (x == 17) EXPECT_EQ(GetPixelValue(keyed.get(), x, 0), 255u);
    else EXPECT_LT(GetPixelValue(keyed.get(), x, 0), 255u) << x;
  }
}

}  // namespace
}  // namespace vistrel
