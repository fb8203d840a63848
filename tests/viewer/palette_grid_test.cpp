#include "viewer/palette_grid.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(PaletteGrid, PointsHitTheEntryWhoseCellHoldsThem) {
  struct {
    int32_t x, y, count, index;
  } cases[] = {
      {4, 4, 256, 0},          // inside swatch 0
      {18, 10, 256, 0},        // the gap right of swatch 0 is still its cell
      {20, 10, 256, 1},        // ... up to where cell 1 starts
      {10, 21, 256, 16},       // the gap below row 0 belongs to row 1
      {289, 289, 256, 255},    // the last cell's far corner
      {290, 10, 256, -1},      // right of the last column, not the next row
      {10, 290, 256, -1},      // below the last row
      {1, 10, 256, -1},        // the margin before the first cell
      {40, 4, 2, -1},          // entry 2 of a two-entry table
      {22, 4, 2, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(PaletteHit(c.x, c.y, c.count), c.index) << c.x << "," << c.y;
}

TEST(PaletteGrid, SwatchesSitEighteenPixelsApartBehindTheOrigin) {
  const SwatchBox first = SwatchOf(0), last = SwatchOf(255), second = SwatchOf(17);
  EXPECT_EQ(first.left, 4);
  EXPECT_EQ(first.right, 18);
  EXPECT_EQ(second.left, 22);
  EXPECT_EQ(second.top, 22);
  EXPECT_EQ(last.right, 4 + 18 * 15 + 14);
  EXPECT_EQ(last.bottom, 4 + 18 * 15 + 14);
  for (int32_t i : {0, 17, 255}) {
    const SwatchBox box = SwatchOf(i);
    EXPECT_EQ(PaletteHit(box.left, box.top, 256), i);
    EXPECT_EQ(PaletteHit(box.right - 1, box.bottom - 1, 256), i);
  }
}

TEST(PaletteGrid, ArrowKeysMoveWithinTheTableOnly) {
  struct {
    int32_t selected;
    PaletteKey key;
    int32_t count, moved;
  } cases[] = {
      {250, PaletteKey::kDown, 256, 250}, {10, PaletteKey::kDown, 256, 26}, {10, PaletteKey::kUp, 256, 10},
      {20, PaletteKey::kUp, 256, 4},      {0, PaletteKey::kLeft, 256, 0},   {5, PaletteKey::kLeft, 256, 4},
      {15, PaletteKey::kRight, 16, 15},   {15, PaletteKey::kRight, 256, 16}, {-1, PaletteKey::kRight, 256, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MovePaletteSelection(c.selected, c.key, c.count), c.moved) << c.selected << " of " << c.count;
}

TEST(PaletteGrid, SelectionLineShowsIndexAndChannels) {
  EXPECT_EQ(PaletteSelectionLine(7, {255, 8, 40, 0}), "Index:   7\tColor:  R: 255, G:   8, B:  40");
}

}  // namespace
}  // namespace vistrel
