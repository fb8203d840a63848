/*
 * Checks the mouse logic that needs no window, mostly with tables of inputs and expected results:
 * turning a message and its key flags into a stroke, moving the edges of a crop selection,
 * measuring how far a point lies outside the visible part, and placing the outline on the surface.
 * The selection tests pass one CropSelection through StartSelection, then MoveSelectionEdges for
 * each pointer position, then FinishSelection where the end of the drag matters. Its edges are
 * inclusive pixel positions, so a whole 30 x 20 frame runs from 0,0 to 29,19.
 */
#include "viewer/mouse_modes.h"

#include <vector>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// The delta goes into the high word and the keys into the low one, as WM_MOUSEWHEEL carries them.
// Casting to uint16_t first keeps a negative delta from spreading its sign over the upper bits:
// -120 becomes 0xFF88 and the result 0xFF880000.
uintptr_t Wheel(int16_t delta, uint32_t keys = 0) { return uintptr_t{static_cast<uint16_t>(delta)} << 16 | keys; }

TEST(MouseModes, MessagesGiveInputEventAndModifier) {
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    std::optional<MouseStroke> stroke;
  };
  // Control wins over Shift when both are held. A move with two buttons down reports left before
  // right and middle before right, and a move with no button gives no stroke. A wheel delta of -60
  // still counts as up, -120 as down.
  const Case cases[] = {
      {kMessageLeftDown, kKeyLeftButton, MouseStroke{kMouseLeft, kModifierNone, kMouseEventDown}},
      {kMessageLeftUp, 0, MouseStroke{kMouseLeft, kModifierNone, kMouseEventUp}},
      {kMessageLeftDoubleClick, kKeyShift, MouseStroke{kMouseLeft, kModifierShift, kMouseEventDoubleClick}},
      {kMessageRightDown, kKeyControl | kKeyShift, MouseStroke{kMouseRight, kModifierCtrl, kMouseEventDown}},
      {kMessageRightDoubleClick, 0, MouseStroke{kMouseRight, kModifierNone, kMouseEventDoubleClick}},
      {kMessageMiddleDown, 0, MouseStroke{kMouseMiddle, kModifierNone, kMouseEventDown}},
      {kMessageMiddleUp, kKeyControl, MouseStroke{kMouseMiddle, kModifierCtrl, kMouseEventUp}},
      {kMessageMouseMove, kKeyLeftButton | kKeyRightButton, MouseStroke{kMouseLeft, kModifierNone, kMouseEventMove}},
      {kMessageMouseMove, kKeyMiddleButton | kKeyRightButton, MouseStroke{kMouseMiddle, kModifierNone, kMouseEventMove}},
      {kMessageMouseMove, kKeyRightButton | kKeyShift, MouseStroke{kMouseRight, kModifierShift, kMouseEventMove}},
      {kMessageMouseMove, kKeyShift, std::nullopt},
      {kMessageWheel, Wheel(120), MouseStroke{kMouseWheelUp, kModifierNone, kMouseEventWheel}},
      {kMessageWheel, Wheel(-240, kKeyControl), MouseStroke{kMouseWheelDown, kModifierCtrl, kMouseEventWheel}},
      {kMessageWheel, Wheel(-60), MouseStroke{kMouseWheelUp, kModifierNone, kMouseEventWheel}},
      {kMessageWheel, Wheel(-120), MouseStroke{kMouseWheelDown, kModifierNone, kMouseEventWheel}},
      {0x0100, 0, std::nullopt},
      {0x020B, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<MouseStroke> stroke = StrokeOf(c.message, c.wParam);
    ASSERT_EQ(stroke.has_value(), c.stroke.has_value()) << std::hex << c.message << " " << c.wParam;
    // The assertion above has shown that both sides are empty here; the comparisons below read
    // both strokes and need them present.
    if (!stroke) continue;
    EXPECT_EQ(stroke->input, c.stroke->input) << std::hex << c.message << " " << c.wParam;
    EXPECT_EQ(stroke->modifier, c.stroke->modifier) << std::hex << c.message << " " << c.wParam;
    EXPECT_EQ(stroke->event, c.stroke->event) << std::hex << c.message << " " << c.wParam;
  }
}

struct Box {
  int32_t left, top, right, bottom;
  bool operator==(const Box&) const = default;
};
Box BoxOf(const CropSelection& s) { return {s.left, s.top, s.right, s.bottom}; }

TEST(MouseModes, DraggingPastAnEdgeFlipsIt) {
  const Extent frame{100, 80};
  struct Case {
    Point start;
    std::vector<Point> moves;
    Box box;
    int32_t moving;
  };
  // A flag in `moving` means the right or bottom edge follows the pointer; without it the left or
  // top edge does. In the fourth case, (20,20) makes left and top move, then x = 70 passes the
  // fixed edge at 50, so left becomes 50, right 70, and kMovingRight is set.
  const Case cases[] = {
      {{10, 10}, {{30, 40}}, {10, 10, 30, 40}, kMovingRight | kMovingBottom},
      {{50, 50}, {{20, 60}}, {20, 50, 50, 60}, kMovingBottom},
      {{50, 50}, {{20, 20}}, {20, 20, 50, 50}, 0},
      {{50, 50}, {{20, 20}, {70, 10}}, {50, 10, 70, 50}, kMovingRight},
      {{50, 50}, {{-30, 500}}, {0, 50, 50, 79}, kMovingBottom},  // clamped into the frame
      {{500, -5}, {{98, 3}}, {98, 0, 99, 3}, kMovingBottom},
  };
  for (const Case& c : cases) {
    CropSelection selection;
    StartSelection(selection, c.start, frame);
    for (Point move : c.moves) MoveSelectionEdges(selection, move, frame);
    EXPECT_EQ(BoxOf(selection), c.box) << c.start.x << "," << c.start.y;
    EXPECT_EQ(selection.moving, c.moving) << c.start.x << "," << c.start.y;
    EXPECT_LE(selection.left, selection.right);
    EXPECT_LE(selection.top, selection.bottom);
  }
}

TEST(MouseModes, ASinglePixelReleaseClearsTheSelection) {
  const Extent frame{10, 10};
  CropSelection click;
  StartSelection(click, {4, 4}, frame);
  EXPECT_FALSE(FinishSelection(click));
  EXPECT_EQ(click.state, kSelectionNone);

  // One pixel wide but three high, rows 4 to 6, which is enough to be kept.
  CropSelection line;
  StartSelection(line, {4, 4}, frame);
  MoveSelectionEdges(line, {4, 6}, frame);
  EXPECT_TRUE(FinishSelection(line));
  EXPECT_EQ(line.state, kSelectionDone);

  CropSelection all;
  SelectWholeFrame(all, {30, 20});
  EXPECT_EQ(BoxOf(all), (Box{0, 0, 29, 19}));
  EXPECT_EQ(all.state, kSelectionDone);
}

TEST(MouseModes, AutoScrollDistanceOutsideTheVisiblePart) {
  const Point origin{100, 50};
  const Extent size{200, 100};
  struct Case {
    Point point;
    Point distance;
  };
  // The visible part covers x 100 to 299 and y 50 to 149. Distances count from the nearest visible
  // pixel, so x = 300 gives 1, 320 gives 21 and 90 gives -10.
  const Case cases[] = {
      {{150, 70}, {0, 0}},   {{299, 70}, {0, 0}},    {{300, 70}, {1, 0}},  {{320, 70}, {21, 0}},
      {{90, 70}, {-10, 0}},  {{150, 40}, {0, -10}},  {{350, 170}, {51, 21}}, {{100, 50}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Point d = AutoScrollDistance(c.point, origin, size);
    EXPECT_EQ(d.x, c.distance.x) << c.point.x << "," << c.point.y;
    EXPECT_EQ(d.y, c.distance.y) << c.point.x << "," << c.point.y;
  }
}

TEST(MouseModes, OutlineIsScaledScrolledAndCentred) {
  CropSelection selection;
  StartSelection(selection, {10, 20}, {100, 100});
  MoveSelectionEdges(selection, {19, 29}, {100, 100});
  ViewLayout layout{};
  layout.offset = {7, 3};
  layout.source = {4, 8};
  const SurfaceBox box = OutlineOnSurface(selection, layout, {200, 100});
  // Each edge is (position - source) * 2 + offset, the 2 coming from 200 over 100. Right and
  // bottom start from 20 and 30, one past the inclusive 19 and 29, so the box is 19, 27, 39, 47.
  EXPECT_EQ(box.left, (10 - 4) * 2 + 7);
  EXPECT_EQ(box.top, (20 - 8) * 2 + 3);
  EXPECT_EQ(box.right, (20 - 4) * 2 + 7);
  EXPECT_EQ(box.bottom, (30 - 8) * 2 + 3);
}

}  // namespace
}  // namespace vistrel
