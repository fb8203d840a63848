/*
 * Turns mouse messages into strokes and does the arithmetic of the crop selection. A drag starts
 * with StartSelection, goes on through MoveSelectionEdges and ends in FinishSelection; all three
 * work on one CropSelection in image pixels, clamped to the frame. AutoScrollDistance and
 * OutlineOnSurface relate those pixels to the visible part and to the surface.
 */
#include "viewer/mouse_modes.h"

#include <algorithm>

namespace vistrel {

MouseModifier ModifierOf(uint32_t keyFlags) {
  if (keyFlags & kKeyControl) return kModifierCtrl;
  if (keyFlags & kKeyShift) return kModifierShift;
  return kModifierNone;
}

std::optional<MouseStroke> StrokeOf(uint32_t message, uintptr_t wParam) {
  const auto keys = static_cast<uint32_t>(wParam & 0xFFFF);
  const MouseModifier modifier = ModifierOf(keys);
  switch (message) {
    case kMessageMouseMove: {
      // With several buttons held, left wins over middle and middle over right.
      if (keys & kKeyLeftButton) return MouseStroke{kMouseLeft, modifier, kMouseEventMove};
      if (keys & kKeyMiddleButton) return MouseStroke{kMouseMiddle, modifier, kMouseEventMove};
      if (keys & kKeyRightButton) return MouseStroke{kMouseRight, modifier, kMouseEventMove};
      return std::nullopt;
    }
    case kMessageWheel: {
      const auto delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
      // Notches are whole multiples of 120: a smaller turn down counts as up.
      return MouseStroke{delta / 120 < 0 ? kMouseWheelDown : kMouseWheelUp, modifier, kMouseEventWheel};
    }
    default:
      break;
  }
  if (message < kMessageLeftDown || message > kMessageMiddleDoubleClick) return std::nullopt;
  // The button messages run in threes (down, up, double click) for left, right and middle. Middle
  // up, 0x0208, has offset 7: 7 / 3 = 2 is the middle button, 7 % 3 = 1 is up.
  const uint32_t offset = message - kMessageLeftDown;
  constexpr MouseInput kInputs[] = {kMouseLeft, kMouseRight, kMouseMiddle};
  return MouseStroke{kInputs[offset / 3], modifier, static_cast<MouseEvent>(offset % 3)};
}

Point ClampToFrame(Point point, Extent frame) {
  // An empty frame would give an upper bound of -1, below the lower one, which std::clamp does not
  // allow; the point becomes 0 instead.
  return {std::clamp(point.x, 0, std::max(frame.width - 1, 0)), std::clamp(point.y, 0, std::max(frame.height - 1, 0))};
}

void StartSelection(CropSelection& selection, Point point, Extent frame) {
  const Point at = ClampToFrame(point, frame);
  selection.dx = selection.dy = 0;
  selection.left = selection.right = at.x;
  selection.top = selection.bottom = at.y;
  selection.point = at;
  selection.moving = kMovingRight | kMovingBottom;
  selection.state = kSelectionDragged;
}

namespace {

// One axis: `low` <= `high`, `movingHigh` says which of them follows the pointer.
void MoveEdge(int32_t& low, int32_t& high, bool& movingHigh, int32_t to) {
  // The edge that stood still remains the anchor. With 10..20 and the high edge moving, a pointer
  // at 5 gives 5..10 with the low edge moving; going on to 30 gives 10..30.
  if (movingHigh && to < low) {
    high = low;
    movingHigh = false;
  } else if (!movingHigh && to > high) {
    low = high;
    movingHigh = true;
  }
  (movingHigh ? high : low) = to;
}

}  // namespace

void MoveSelectionEdges(CropSelection& selection, Point point, Extent frame) {
  selection.point = ClampToFrame(point, frame);
  bool right = (selection.moving & kMovingRight) != 0;
  bool bottom = (selection.moving & kMovingBottom) != 0;
  MoveEdge(selection.left, selection.right, right, selection.point.x);
  MoveEdge(selection.top, selection.bottom, bottom, selection.point.y);
  selection.moving = (right ? kMovingRight : 0) | (bottom ? kMovingBottom : 0);
}

bool FinishSelection(CropSelection& selection) {
  selection.dx = selection.dy = 0;
  // Calling it again changes no state and only reports whether a finished selection exists.
  if (selection.state != kSelectionDragged) return selection.state == kSelectionDone;
  if (selection.left == selection.right && selection.top == selection.bottom) {
    selection.state = kSelectionNone;
    return false;
  }
  selection.state = kSelectionDone;
  return true;
}

void SelectWholeFrame(CropSelection& selection, Extent frame) {
  StartSelection(selection, {0, 0}, frame);
  // The last pixel is width - 1 because edges are inclusive. A frame of one pixel ends without a
  // selection, as FinishSelection clears it.
  MoveSelectionEdges(selection, {frame.width - 1, frame.height - 1}, frame);
  FinishSelection(selection);
}

Point AutoScrollDistance(Point point, Point visibleOrigin, Extent visibleSize) {
  // From the last visible pixel, so that the image's last column and row
  // can still be scrolled into view.
  auto axis = [](int32_t at, int32_t low, int32_t size) {
    // With low 100 and size 50 the last visible pixel is 149: a point at 155 gives 6, one at 90
    // gives -10.
    const int32_t high = low + size - 1;
    if (at > high) return at - high;
    if (at < low) return at - low;
    return 0;
  };
  return {axis(point.x, visibleOrigin.x, visibleSize.width), axis(point.y, visibleOrigin.y, visibleSize.height)};
}

SurfaceBox OutlineOnSurface(const CropSelection& selection, const ViewLayout& layout, Zoom zoom) {
  auto map = [&](int32_t at, int32_t scroll, int32_t offset) {
    return Scaled(int64_t{at} - scroll, zoom) + offset;
  };
  // The inclusive right and bottom edges get 1 added before scaling, so that the box takes in the
  // whole last pixel at any zoom. Pixels 10 to 19 with scroll 5 scale the edges 5 and 15.
  return {map(selection.left, layout.source.x, layout.offset.x), map(selection.top, layout.source.y, layout.offset.y),
          map(selection.right + 1, layout.source.x, layout.offset.x),
          map(selection.bottom + 1, layout.source.y, layout.offset.y)};
}

}  // namespace vistrel
