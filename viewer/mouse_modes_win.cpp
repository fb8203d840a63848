/*
 * Turns mouse messages on the viewer's surface into scrolling, cropping, colour sampling, a
 * context menu or commands. MouseInput finds the current mode's binding for the stroke's input and
 * modifier, and RunAction picks a handler from the action and the event. The handlers share
 * ViewerState: the drag anchor, the crop selection, the last sample and the cursor. The outline is
 * drawn by inversion, so ExtendCrop and ContinueAutoScroll draw it once before and once after they
 * move the selection. A press takes the mouse capture, and losing it ends a drag through
 * MouseCaptureLost.
 */
#include "viewer/mouse_modes_win.h"

#include <windowsx.h>

#include <string>

#include "core/core_module_win.h"
#include "core/render_win.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
#include "viewer/status_bar_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

// Callers check state.frame first; Sample substitutes an empty extent when there is none.
Extent FrameExtent(const ViewerState& state) { return {GetImageWidth(state.frame), GetImageHeight(state.frame)}; }

// The result can lie outside the frame or its visible part: Sample tests for the first, AutoScroll
// acts on the second.
Point ImagePointOf(const ViewerState& state, Point surface) {
  return SurfaceToImage(surface, SurfaceLayout(state), SurfaceZoom(state));
}

// Resource 0 ends a mode's cursor: state.cursor becomes null, so SetSurfaceCursor answers false
// from then on. The cursor is also set at once, because Windows sends no WM_SETCURSOR while the
// mouse is captured.
void UseCursor(ViewerState& state, int resource) {
  state.cursor = resource ? LoadCursorA(CoreModule(), MAKEINTRESOURCEA(resource)) : nullptr;
  SetCursor(state.cursor ? state.cursor : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

void RefreshModeStatus(ViewerState& state, int32_t mode) {
  if (!state.statusBar) return;
  std::string modeName;
  const StatusSubject subject = ViewerStatusSubject(state, modeName);
  const CropSelection& selection = state.selection;
  // Both points are in image pixels: the last sampled pixel for colour information, otherwise the
  // selection's moving point.
  const POINT point = mode == kModeColorInformation ? POINT{state.sample.x, state.sample.y}
                                                     : POINT{selection.point.x, selection.point.y};
  RefreshModeField(state.statusBar, mode, subject, point,
                   RECT{selection.left, selection.top, selection.right, selection.bottom});
}

// Draws outside WM_PAINT. A second call with unchanged selection and layout removes what the first
// one drew.
void DrawOutlineNow(const ViewerState& state) {
  if (HDC dc = GetDC(state.surface)) {
    DrawSelectionOutline(state, dc);
    ReleaseDC(state.surface, dc);
  }
}

// ---- Drag-scrolling -------------------------------------------------------------------

void StartDragScroll(ViewerState& state, Point point) {
  if (!state.frame) return;
  state.dragAnchor = point;
  InvalidateRect(state.surface, nullptr, FALSE);
  UseCursor(state, kDragCursor);
}

void DragScroll(ViewerState& state, Point point) {
  if (!state.frame) return;
  // Surface pixels are applied to the position, which counts image pixels.
  ScrollBy(state, SB_HORZ, state.dragAnchor.x - point.x);
  ScrollBy(state, SB_VERT, state.dragAnchor.y - point.y);
  // Moving the anchor makes each step relative to the previous event: a drag from x 100 to 90 and
  // on to 85 scrolls by 10 and then by 5.
  state.dragAnchor = point;
  UseCursor(state, kDragCursor);
}

// ---- Crop selection -------------------------------------------------------------------------

// Scrolls toward a stored point outside the visible part and extends the
// selection with the view; keeps timer 2 running while there is distance.
void AutoScroll(ViewerState& state) {
  CropSelection& selection = state.selection;
  const ViewLayout layout = SurfaceLayout(state);
  // The distance is kept in dx and dy, where a value other than zero also tells ExtendCrop that
  // the timer is already scrolling.
  const Point distance = AutoScrollDistance(selection.point, layout.source, layout.sourceSize);
  selection.dx = distance.x;
  selection.dy = distance.y;
  if (!distance.x && !distance.y) {
    KillTimer(state.surface, kAutoScrollTimer);
    return;
  }
  ScrollBy(state, SB_HORZ, distance.x);
  ScrollBy(state, SB_VERT, distance.y);
  // The stored point advances by the same distance as the view, so the selection goes on growing
  // while the mouse is held still.
  MoveSelectionEdges(selection, {selection.point.x + distance.x, selection.point.y + distance.y}, FrameExtent(state));
  // Setting a timer with the same window and id replaces the running one, so repeated calls never
  // pile up timers.
  SetTimer(state.surface, kAutoScrollTimer, kAutoScrollInterval, nullptr);
}

void BeginCrop(ViewerState& state, Point point) {
  if (!state.frame) return;
  // The old outline goes with a repaint before the new one is drawn.
  state.selection.state = kSelectionNone;
  KillTimer(state.surface, kAutoScrollTimer);
  Redraw(state, false);
  // The paint has to happen now, while the state is still none and DrawSelectionOutline therefore
  // draws nothing.
  UpdateWindow(state.surface);
  StartSelection(state.selection, ImagePointOf(state, point), FrameExtent(state));
  DrawOutlineNow(state);
  RefreshModeStatus(state, kModeCrop);
  UseCursor(state, kCropCursor);
}

void ExtendCrop(ViewerState& state, Point point) {
  if (state.selection.state != kSelectionDragged || !state.frame) return;
  // Removes the outline at its old edges. Once the edges have moved, that position is lost and the
  // old lines would stay on the surface.
  DrawOutlineNow(state);
  MoveSelectionEdges(state.selection, ImagePointOf(state, point), FrameExtent(state));
  // While a distance is pending, the timer does the scrolling and a mouse move only updates the
  // point it works from. Otherwise each move would add a scroll step of its own.
  if (!state.selection.dx && !state.selection.dy) AutoScroll(state);
  DrawOutlineNow(state);
  RefreshModeStatus(state, kModeCrop);
  UseCursor(state, kCropCursor);
}

void EndCrop(ViewerState& state) {
  UseCursor(state, 0);
  KillTimer(state.surface, kAutoScrollTimer);
  // The cursor and the timer are reset in any case, but only a selection still being dragged is
  // finished.
  if (state.selection.state != kSelectionDragged) return;
  if (!FinishSelection(state.selection)) Redraw(state, false);
}

// ---- Colour information -----------------------------------------------------------------------

void Sample(ViewerState& state, Point point) {
  const Point at = ImagePointOf(state, point);
  // Without a frame the extent is zero, so no point passes the next test and the pixel calls never
  // get a null frame.
  const Extent frame = state.frame ? FrameExtent(state) : Extent{};
  if (at.x < 0 || at.y < 0 || at.x >= frame.width || at.y >= frame.height) return UseCursor(state, 0);
  const Color color = GetPixelColor(state.frame, at.x, at.y);
  const int32_t bits = GetBitCount(state.frame);
  // Color keeps red in bits 16 to 23 and blue in the lowest byte, while RGB puts red lowest:
  // 0x112233 becomes the COLORREF 0x332211. The raw pixel value is read only up to 8 bits and is 0
  // for deeper frames.
  state.sample = {at.x, at.y, bits, RGB(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF),
                  bits <= 8 ? GetPixelValue(state.frame, at.x, at.y) : 0};
  RefreshModeStatus(state, kModeColorInformation);
  UseCursor(state, kColorCursor);
}

// ---- Dispatch -------------------------------------------------------------------------------

void RunAction(ViewerState& state, const MouseBinding& binding, MouseEvent event, Point point) {
  switch (binding.action) {
    case kMouseScroll:
      if (event == kMouseEventDown) StartDragScroll(state, point);
      else if (event == kMouseEventMove) DragScroll(state, point);
      else if (event == kMouseEventUp) UseCursor(state, 0);
      return;
    case kMouseCrop:
      if (event == kMouseEventDown) BeginCrop(state, point);
      else if (event == kMouseEventMove) ExtendCrop(state, point);
      else if (event == kMouseEventUp) EndCrop(state);
      return;
    case kMouseContextMenu:
      if (event == kMouseEventDown) {
        POINT screen{point.x, point.y};
        ClientToScreen(state.surface, &screen);
        ShowContextMenu(state, screen);
      }
      return;
    case kMouseColorInformation:
      if (event == kMouseEventDown || event == kMouseEventMove) Sample(state, point);
      else if (event == kMouseEventUp) UseCursor(state, 0);
      return;
    case kMouseCommand:
      // Windows sends a double click in place of the second press, so a command must answer both
      // to run on every click.
      if (event == kMouseEventDown || event == kMouseEventDoubleClick || event == kMouseEventWheel)
        Dispatch(state, binding.command, nullptr, false);
      return;
    default:
      return;
  }
}

}  // namespace

void ChooseMouseMode(ViewerState& state, size_t index) {
  const std::span<const MouseMode> modes = MouseModes();
  // An index past the end leaves the current mode as it is.
  if (index >= modes.size()) return;
  state.mouseModeIndex = index;
  state.mouseMode = modes[index];
}

void MouseInput(ViewerState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::optional<MouseStroke> stroke = StrokeOf(message, wParam);
  if (!stroke) return;
  // The binding is copied because a command can change the mode or close the viewer, and
  // binding.action is read again after RunAction.
  const MouseBinding binding = state.mouseMode.bindings[stroke->input][stroke->modifier];
  if (binding.action == kMouseNone) return;
  // The handle is saved before the action runs, so that the check below need not read a state that
  // may be gone.
  HWND window = state.window;
  // The signed macros matter under capture, when a point left of the surface has a negative x.
  // WM_MOUSEWHEEL gives screen coordinates, but a wheel event only has an effect in kMouseCommand,
  // which ignores the point.
  RunAction(state, binding, stroke->event, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  // A command may have closed the viewer.
  if (ViewerOf(window) != &state) return;
  // With the capture, moves and the release still arrive when the mouse is outside the surface,
  // which auto-scrolling depends on.
  if (stroke->event == kMouseEventDown) {
    UpdateCommandStates(state);
    // The context menu's own loop took the release.
    if (binding.action != kMouseContextMenu) SetCapture(state.surface);
  } else if (stroke->event == kMouseEventUp) {
    UpdateCommandStates(state);
    if (GetCapture() == state.surface) ReleaseCapture();
  }
}

void ContinueAutoScroll(ViewerState& state) {
  // Stops the timer if a tick arrives after the drag has ended or the frame has gone.
  if (state.selection.state != kSelectionDragged || !state.frame) {
    KillTimer(state.surface, kAutoScrollTimer);
    return;
  }
  // The outline goes before scrolling, because its place is computed from the current layout and
  // could not be found again afterwards.
  DrawOutlineNow(state);
  AutoScroll(state);
  DrawOutlineNow(state);
  RefreshModeStatus(state, kModeCrop);
}

void MouseCaptureLost(ViewerState& state) {
  // A crop in progress ends as on a button release; for other modes only a leftover cursor is
  // reset.
  if (state.selection.state == kSelectionDragged) EndCrop(state);
  else if (state.cursor) UseCursor(state, 0);
}

bool SetSurfaceCursor(const ViewerState& state) {
  if (!state.cursor) return false;
  SetCursor(state.cursor);
  return true;
}

void DrawSelectionOutline(const ViewerState& state, HDC dc) {
  if (state.selection.state == kSelectionNone || !state.frame) return;
  const SurfaceBox box = OutlineOnSurface(state.selection, SurfaceLayout(state), SurfaceZoom(state));
  // With a black pen this mode inverts the pixels below: 0xFF becomes 0x00, and a second pass
  // brings back 0xFF. The null brush leaves the inside untouched.
  const int previousMode = SetROP2(dc, R2_NOTXORPEN);
  HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, box.left, box.top, box.right, box.bottom);
  SelectObject(dc, previousBrush);
  SelectObject(dc, previousPen);
  SetROP2(dc, previousMode);
}

// ---- Selection and the edit commands --------------------------------------------------------

void ClearSelection(ViewerState& state) {
  state.selection.state = kSelectionNone;
  if (state.surface) KillTimer(state.surface, kAutoScrollTimer);
}

bool CopySelectionToClipboard(ViewerState& state) {
  if (!state.frame || state.loading) return false;
  const CropSelection& selection = state.selection;
  if (selection.state == kSelectionNone) return CopyImageToClipboard(state.frame, state.window) != 0;
  // The right and bottom edges belong to the selection: left 10 and right 19 make a width of 10.
  const int32_t width = selection.right - selection.left + 1;
  const int32_t height = selection.bottom - selection.top + 1;
  ImagePtr part(CreateImage(width, height, GetBitCode(state.frame), nullptr, 0));
  if (!part) return false;
  PaletteEntry palette[256];
  if (GetPalette(state.frame, palette)) SetPalette(part.get(), palette);
  if (!CopyRect(state.frame, part.get(), selection.left, selection.top, 0, 0, width, height)) return false;
  return CopyImageToClipboard(part.get(), state.window) != 0;
}

namespace {

bool CutSelection(ViewerState& state) {
  const CropSelection& selection = state.selection;
  if (selection.state == kSelectionNone || !state.frame) return false;
  // Writes the raw value 0, which in a frame with a palette means entry 0, whatever its colour.
  // The edges are inclusive, and the selection may be cleared only after the loops since they read
  // it by reference.
  for (int32_t y = selection.top; y <= selection.bottom; ++y)
    for (int32_t x = selection.left; x <= selection.right; ++x) SetPixelValue(state.frame, x, y, 0);
  RefreshDrawCache(state.frame);
  ClearSelection(state);
  Redraw(state, false);
  return true;
}

void SelectAll(ViewerState& state) {
  if (!state.frame) return;
  SelectWholeFrame(state.selection, FrameExtent(state));
  Redraw(state, false);
}

void StepMouseMode(ViewerState& state, bool previous) {
  const size_t count = MouseModes().size();
  if (!count) return;
  // The remainder brings a stale index back into range. Adding count - 1 steps back without going
  // below zero: with 4 modes, 0 leads to 3, and the next step from 3 leads to 0.
  const size_t current = state.mouseModeIndex % count;
  ChooseMouseMode(state, previous ? (current + count - 1) % count : (current + 1) % count);
  RefreshStatusBar(state);
}

}  // namespace

int32_t MouseModeCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kEditSelectAll:
      SelectAll(state);
      return 1;
    case kEditCut:
      return CutSelection(state) ? 1 : 0;
    default:
      // Every command other than the two edit commands and kViewMouseModePrevious steps forward.
      StepMouseMode(state, command == kViewMouseModePrevious);
      return 1;
  }
}

}  // namespace vistrel
