/*
 * Checks quarter turns, flips, mirroring, free rotation and orientation tags by tracing pixels
 * back to where they came from. Most expected results come from a function that maps a target
 * position to its source position, applied with the per-pixel accessors and compared with what the
 * library call produced. Turns and free rotation return a new image, flip and mirror change the
 * image in place, and ApplyOrientation takes over the image it is given. Masks, hot spots, frames
 * and pages are checked along with the pixels, since they have to follow the same movement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/errors.h"
#include "processing/geometry.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// A 24-bit image whose pixel (x, y) holds x << 8 | y, so every value says
// where it came from.
ImagePtr Numbered(int32_t width, int32_t height) {
  // The values are distinct as long as y stays below 256, because a larger y would run into the
  // bits of x. Pixel (2, 1), for example, holds 0x0201.
  ImagePtr image(CreateImage(width, height, 24, nullptr, kCreateZeroFill));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelValue(image.get(), x, y, static_cast<uint32_t>(x << 8 | y));
  return image;
}

// Padding and unused bits count as well, so the images compared must agree outside the visible
// pixels too. Checking the size first keeps memcmp within both buffers.
bool SameBuffers(const Image* a, const Image* b) {
  return GetImageSize(a) == GetImageSize(b) && std::memcmp(a->bits, b->bits, GetImageSize(a)) == 0;
}

using Turn = Image* (*)(const Image*, uint32_t);
// Where target (x, y) of a W x H source's turn comes from.
using SourceOf = std::function<std::pair<int32_t, int32_t>(int32_t x, int32_t y, int32_t w, int32_t h)>;

// For each target pixel the case's function names the source pixel. In a left turn of the 131 x 70
// image, target (0, 0) comes from (130, 0), the top-right corner; in a right turn it comes from
// (0, 69), the bottom-left corner.
TEST(QuarterTurns, MovePixelsAsRawValuesAtEveryDepth) {
  struct Case {
    const char* name;
    Turn turn;
    bool swapsSides;
    SourceOf from;
  };
  const Case cases[] = {
      {"left", RotateLeft, true, [](int32_t x, int32_t y, int32_t w, int32_t) { return std::pair{w - 1 - y, x}; }},
      {"right", RotateRight, true, [](int32_t x, int32_t y, int32_t, int32_t h) { return std::pair{y, h - 1 - x}; }},
      {"180", Rotate180, false,
       [](int32_t x, int32_t y, int32_t w, int32_t h) { return std::pair{w - 1 - x, h - 1 - y}; }},
  };
  // Larger than one tile with ragged edges, and odd widths for packed tails.
  for (const Case& c : cases) {
    for (int32_t code : kBitCodes) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << code);
      // At 1 bit, 131 pixels leave 3 in the last byte, and after a quarter turn the new width of
      // 70 leaves 6. Both the reading and the writing side therefore meet a partly used byte.
      const int32_t w = 131, h = 70;
      ImagePtr source = test::PatternImage(w, h, code);
      ImagePtr turned(c.turn(source.get(), 0));
      ASSERT_TRUE(turned);
      ASSERT_EQ(GetImageWidth(turned.get()), c.swapsSides ? h : w);
      ASSERT_EQ(GetImageHeight(turned.get()), c.swapsSides ? w : h);
      ASSERT_EQ(GetBitCode(turned.get()), code);
      ImagePtr expected(CreateImage(GetImageWidth(turned.get()), GetImageHeight(turned.get()), code, nullptr,
                                    kCreateZeroFill));
      for (int32_t y = 0; y < GetImageHeight(expected.get()); ++y)
        for (int32_t x = 0; x < GetImageWidth(expected.get()); ++x) {
          auto [sx, sy] = c.from(x, y, w, h);
          // Raw values are copied without going through colours, so two palette entries of equal
          // colour still count as different.
          SetPixelValue(expected.get(), x, y, GetPixelValue(source.get(), sx, sy));
        }
      EXPECT_TRUE(SameBuffers(expected.get(), turned.get()));
      if (code <= 8) {
        PaletteEntry before[256], after[256];
        ASSERT_EQ(GetPalette(source.get(), before), 1);
        ASSERT_EQ(GetPalette(turned.get(), after), 1);
        // Limits the comparison to the entries that the source depth has.
        EXPECT_EQ(std::memcmp(before, after, PaletteSizeOf(source.get()) * sizeof(PaletteEntry)), 0);
      }
    }
  }
}

TEST(QuarterTurns, LeftTurnOfThreeByTwo) {
  ImagePtr source = Numbered(3, 2);
  Point spot{1, 0};
  SetHotSpot(source.get(), &spot);
  ImagePtr turned(RotateLeft(source.get(), 0));
  ASSERT_TRUE(turned);
  EXPECT_EQ(GetImageWidth(turned.get()), 2);
  EXPECT_EQ(GetImageHeight(turned.get()), 3);
  EXPECT_EQ(GetPixelValue(turned.get(), 0, 0), GetPixelValue(source.get(), 2, 0)) << "top-right goes top-left";
  Point moved{};
  ASSERT_EQ(GetHotSpot(turned.get(), &moved), 1);
  // A hot spot turns by W - x, without the extra 1 that pixel positions take off. Here 3 - 1 gives
  // 2, while the pixel at (1, 0) itself moves to row 1.
  EXPECT_EQ(moved.x, 0);
  EXPECT_EQ(moved.y, 2);
}

TEST(QuarterTurns, HotSpotsFollowTheirTurn) {
  ImagePtr source = Numbered(5, 4);
  Point spot{1, 3};
  SetHotSpot(source.get(), &spot);
  struct Case {
    Turn turn;
    Point expected;
  };
  // The expected points use the same rule: a right turn gives (H - y, x) and a half turn gives (W
  // - x, H - y), with W = 5 and H = 4.
  for (Case c : {Case{RotateRight, {4 - 3, 1}}, Case{Rotate180, {5 - 1, 4 - 3}}}) {
    ImagePtr turned(c.turn(source.get(), 0));
    Point moved{};
    ASSERT_EQ(GetHotSpot(turned.get(), &moved), 1);
    EXPECT_EQ(moved.x, c.expected.x);
    EXPECT_EQ(moved.y, c.expected.y);
  }
}

// Two half turns, or a left turn followed by a right one, must give back the same buffer at each
// depth. The unequal sides of 13 and 6 would expose a mix-up of width and height on the way back.
TEST(QuarterTurns, RoundTripsRestoreThePixels) {
  for (int32_t code : kBitCodes) {
    SCOPED_TRACE(code);
    ImagePtr source = test::PatternImage(13, 6, code);
    ImagePtr half(Rotate180(source.get(), 0));
    ImagePtr whole(Rotate180(half.get(), 0));
    EXPECT_TRUE(SameBuffers(source.get(), whole.get()));
    ImagePtr left(RotateLeft(source.get(), 0));
    ImagePtr back(RotateRight(left.get(), 0));
    EXPECT_TRUE(SameBuffers(source.get(), back.get()));
  }
}

TEST(QuarterTurns, CarryAttributesAndTurnTheMask) {
  ImagePtr source = Numbered(4, 2);
  source->transparency = kTransparencyMask;
  source->transparentColor = 7;
  source->delay = 40;
  source->mask = CreateMaskImage(4, 2);
  // One marked pixel in a corner is enough to follow the mask. After the turn, (1, 3) must be set
  // and its neighbour (0, 3), which comes from the unmarked (3, 1), must be clear.
  SetPixelValue(source->mask, 3, 0, 1);
  ImagePtr turned(RotateRight(source.get(), 0));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->transparency, kTransparencyMask);
  EXPECT_EQ(turned->transparentColor, 7u);
  EXPECT_EQ(turned->delay, 40);
  ASSERT_TRUE(turned->mask);
  EXPECT_EQ(GetImageWidth(turned->mask), 2);
  EXPECT_EQ(GetPixelValue(turned->mask, 1, 3), 1u) << "(3, 0) turns right to (H - 1 - 0, 3)";
  EXPECT_EQ(GetPixelValue(turned->mask, 0, 3), 0u);
}

TEST(QuarterTurns, WholeChainOrOneFrame) {
  ImagePtr chain = Numbered(3, 2);
  InsertFrameAfter(Numbered(3, 2).release(), chain.get());
  ImagePtr all(RotateLeft(chain.get(), 0));
  // The flag limits the turn to the image passed in. With flags of 0 the frames linked behind it
  // are turned as well.
  ImagePtr one(RotateLeft(chain.get(), kRotateOneFrame));
  EXPECT_EQ(CountFrames(all.get()), 2);
  EXPECT_EQ(CountFrames(one.get()), 1);
}

TEST(FlipVertical, ReversesRowsWithTheMaskAndLeavesOneRowAlone) {
  ImagePtr single = Numbered(4, 1);
  ImagePtr untouched = Numbered(4, 1);
  // One row has nothing to swap, so the call answers 0 and the pixels must equal those of an
  // identical image that was not flipped.
  EXPECT_EQ(FlipVertical(single.get()), 0);
  EXPECT_TRUE(SameBuffers(untouched.get(), single.get()));

  ImagePtr image = Numbered(3, 5);
  image->mask = CreateMaskImage(3, 5);
  SetPixelValue(image->mask, 2, 0, 1);
  ASSERT_EQ(FlipVertical(image.get()), 1);
  // Row y now holds what was in row 4 - y, so in column 1 the top row reads 0x0104 and the bottom
  // row 0x0100.
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(GetPixelValue(image.get(), 1, y), static_cast<uint32_t>(1 << 8 | (4 - y)));
  EXPECT_EQ(GetPixelValue(image->mask, 2, 4), 1u);
  EXPECT_EQ(GetPixelValue(image->mask, 2, 0), 0u);
}

TEST(Mirror, SwapsRawValuesAndKeepsTheMiddleAndPadding) {
  for (int32_t code : kBitCodes) {
    SCOPED_TRACE(code);
    ImagePtr image = test::PatternImage(5, 2, code);
    ImagePtr original(DuplicateImage(image.get()));
    // Row padding and unused bits must come through untouched.
    std::memset(image->bits, 0xA5, GetImageSize(image.get()));
    // Both buffers start with the same pattern, so any padding byte that Mirror changes shows up
    // as a difference. Clearing the padding to 0 would also be caught.
    std::memset(original->bits, 0xA5, GetImageSize(original.get()));
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        // The same value goes to x in one image and to 4 - x in the other, so the second is the
        // mirrored result written by hand. The values run from 1 to 14, which fits in 4 bits, and
        // column 2 is the middle that stays in place.
        SetPixelValue(image.get(), x, y, static_cast<uint32_t>(x * 3 + y + 1));
        SetPixelValue(original.get(), 4 - x, y, static_cast<uint32_t>(x * 3 + y + 1));
      }
    EXPECT_EQ(Mirror(image.get()), 1);
    EXPECT_TRUE(SameBuffers(original.get(), image.get()));
  }
}

TEST(Mirror, MirrorsTheMaskToo) {
  ImagePtr image = Numbered(3, 1);
  image->mask = CreateMaskImage(3, 1);
  SetPixelValue(image->mask, 0, 0, 1);
  Mirror(image.get());
  // Pixel 0 now holds the value that was at x = 2, and the mask bit moves the opposite way, from 0
  // to 2.
  EXPECT_EQ(GetPixelValue(image.get(), 0, 0), 2u << 8);
  EXPECT_EQ(GetPixelValue(image->mask, 2, 0), 1u);
  EXPECT_EQ(GetPixelValue(image->mask, 0, 0), 0u);
}

TEST(RotateFree, ZeroDegreesShiftsByHalfAPixel) {
  ImagePtr source = Numbered(5, 3);
  // The request may be null, in which case no background or error is exchanged with the caller.
  ImagePtr turned(RotateFree(source.get(), 0, nullptr, 0));
  ASSERT_TRUE(turned);
  ASSERT_EQ(GetImageWidth(turned.get()), 5);
  ASSERT_EQ(GetImageHeight(turned.get()), 3);
  // -0.5 then truncation toward zero: column and row 0 repeat, the last ones drop out.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(GetPixelValue(turned.get(), x, y), GetPixelValue(source.get(), std::max(x - 1, 0), std::max(y - 1, 0)))
          << x << "," << y;
}

TEST(RotateFree, NinetyDegreesSwapsTheSides) {
  ImagePtr source = Numbered(4, 2);
  ImagePtr turned(RotateFree(source.get(), 90, nullptr, 0));
  ASSERT_TRUE(turned);
  EXPECT_EQ(GetImageWidth(turned.get()), 2);
  EXPECT_EQ(GetImageHeight(turned.get()), 4);
}

// A square of 20 turned by 45 degrees needs about 28 pixels a side, so the corners of the result
// have no source pixel. The source values go no higher than 0x1313, which means 0xABCDEF can come
// only from the background.
TEST(RotateFree, UncoveredCornersGetTheBackgroundAndTheMaskTurnsAlong) {
  ImagePtr source = Numbered(20, 20);
  source->mask = CreateMaskImage(20, 20);
  source->transparency = kTransparencyMask;
  Point spot{3, 4};
  SetHotSpot(source.get(), &spot);
  RotateRequest request{0xABCDEF, 0};
  ImagePtr turned(RotateFree(source.get(), 45, &request, 0));
  ASSERT_TRUE(turned);
  EXPECT_GT(GetImageWidth(turned.get()), 20);
  EXPECT_EQ(GetPixelValue(turned.get(), 0, 0), 0xABCDEFu);
  const int32_t w = GetImageWidth(turned.get()), h = GetImageHeight(turned.get());
  EXPECT_NE(GetPixelValue(turned.get(), w / 2, h / 2), 0xABCDEFu);
  ASSERT_TRUE(turned->mask);
  EXPECT_EQ(GetImageWidth(turned->mask), w);
  // The mask is filled with the same background value, and of 0xABCDEF a 1-bit pixel keeps the
  // lowest bit, which is 1.
  EXPECT_EQ(GetPixelValue(turned->mask, 0, 0), 1u) << "the background value, as the mask's depth holds it";
  EXPECT_EQ(GetPixelValue(turned->mask, w / 2, h / 2), 0u);
  Point kept{};
  ASSERT_EQ(GetHotSpot(turned.get(), &kept), 1);
  // Free rotation copies the hot spot as it is, unlike the quarter turns, which move it.
  EXPECT_EQ(kept.x, 3);
  EXPECT_EQ(kept.y, 4);
}

TEST(RotateFree, ATurnedAwayImageReportsItsSizeError) {
  ImagePtr dot = Numbered(1, 1);
  RotateRequest request{0, 0};
  EXPECT_EQ(RotateFree(dot.get(), 45, &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorSizeNotSupported);
}

TEST(RotateFree, ALongLineTurnedCornerwiseIsTooBigToMake) {
  // The source takes about 1 MB, but its length of 1048576 times 0.7071 gives a square of roughly
  // 741000 a side, or some 550 GB at one byte a pixel. The call has to fail cleanly with an error.
  ImagePtr line(CreateImage(1 << 20, 1, 8, nullptr, kCreateZeroFill));
  RotateRequest request{0, 0};
  EXPECT_EQ(RotateFree(line.get(), 45, &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorInvalidData) << "about 741000 x 741000 pixels";
}

// Each row maps a target position to its source for one tag. Tags 6 and 8 use the same formulas as
// the right and left turns above, 5 and 7 reflect across the two diagonals, and 9, which lies
// outside the range 1 to 8, leaves the image as it is.
TEST(ApplyOrientation, TurnsUprightByTheTag) {
  const int32_t w = 4, h = 3;
  struct Case {
    int32_t orientation;
    bool swapsSides;
    SourceOf from;
  };
  const Case cases[] = {
      {1, false, [](int32_t x, int32_t y, int32_t, int32_t) { return std::pair{x, y}; }},
      {2, false, [](int32_t x, int32_t y, int32_t w, int32_t) { return std::pair{w - 1 - x, y}; }},
      {3, false, [](int32_t x, int32_t y, int32_t w, int32_t h) { return std::pair{w - 1 - x, h - 1 - y}; }},
      {4, false, [](int32_t x, int32_t y, int32_t, int32_t h) { return std::pair{x, h - 1 - y}; }},
      {5, true, [](int32_t x, int32_t y, int32_t, int32_t) { return std::pair{y, x}; }},
      {6, true, [](int32_t x, int32_t y, int32_t, int32_t h) { return std::pair{y, h - 1 - x}; }},
      {7, true, [](int32_t x, int32_t y, int32_t w, int32_t h) { return std::pair{w - 1 - y, h - 1 - x}; }},
      {8, true, [](int32_t x, int32_t y, int32_t w, int32_t) { return std::pair{w - 1 - y, x}; }},
      {9, false, [](int32_t x, int32_t y, int32_t, int32_t) { return std::pair{x, y}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    ImagePtr reference = Numbered(w, h);
    // The input is released because ApplyOrientation takes it over and may return a different
    // image. The comparison therefore needs a second copy, built separately.
    ImagePtr upright(ApplyOrientation(Numbered(w, h).release(), c.orientation));
    ASSERT_TRUE(upright);
    ASSERT_EQ(GetImageWidth(upright.get()), c.swapsSides ? h : w);
    for (int32_t y = 0; y < GetImageHeight(upright.get()); ++y)
      for (int32_t x = 0; x < GetImageWidth(upright.get()); ++x) {
        auto [sx, sy] = c.from(x, y, w, h);
        EXPECT_EQ(GetPixelValue(upright.get(), x, y), GetPixelValue(reference.get(), sx, sy)) << x << "," << y;
      }
  }
}

TEST(ApplyOrientation, SixReadsTheLeftColumnBottomUpAcrossTheTop) {
  ImagePtr upright(ApplyOrientation(Numbered(4, 3).release(), 6));
  ASSERT_EQ(GetImageWidth(upright.get()), 3);
  ASSERT_EQ(GetImageHeight(upright.get()), 4);
  // Target (x, 0) comes from source (0, 2 - x), and since column 0 adds nothing to the value, the
  // top row reads 2, 1, 0.
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(GetPixelValue(upright.get(), x, 0), static_cast<uint32_t>(2 - x));
}

TEST(ApplyOrientation, ATurnedChainKeepsItsFramesAndPages) {
  // Held as a raw pointer because ownership passes to ApplyOrientation below. After that call only
  // the returned image may be used.
  Image* first = Numbered(4, 3).release();
  InsertFrameAfter(Numbered(4, 3).release(), first);
  InsertPageAfter(Numbered(2, 2).release(), first);
  ImagePtr upright(ApplyOrientation(first, 8));
  ASSERT_TRUE(upright);
  EXPECT_EQ(CountFrames(upright.get()), 2);
  ASSERT_EQ(CountPages(upright.get()), 2);
  // The turned image takes the place of the first page, so the next page's back link must point to
  // the new image and not to the one handed in.
  EXPECT_EQ(upright->nextPage->prevPage, upright.get());
  // Identifies the page by its width. Being square, it would be 2 wide whether or not it was
  // turned.
  EXPECT_EQ(GetImageWidth(upright->nextPage), 2);
}

TEST(OrientedSize, SwapsForFiveToEight) {
  // The loop includes 0 and 9, which lie outside the tag range and must leave the size alone. The
  // swapped range matches the tags whose turns exchange the sides in ApplyOrientation.
  for (int32_t orientation = 0; orientation <= 9; ++orientation) {
    Point size{640, 480};
    OrientedSize(&size, orientation);
    const bool swapped = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(size.x, swapped ? 480 : 640) << orientation;
    EXPECT_EQ(size.y, swapped ? 640 : 480) << orientation;
  }
}

}  // namespace
}  // namespace vistrel
