// What the mouse does on a viewer's surface, apart from the window system:
// which input and modifier a mouse message is, and the geometry of the crop
// selection (edges, flipping, auto-scroll, the outline on the surface).
#pragma once

#include <cstdint>
#include <optional>

#include "core/image.h"
#include "viewer/settings.h"
#include "viewer/view_geometry.h"

namespace vistrel {

// The mouse messages and key flags, with the values the window system gives them.
enum MouseMessage : uint32_t {
  kMessageMouseMove = 0x0200,
  kMessageLeftDown = 0x0201,
  kMessageLeftUp = 0x0202,
  kMessageLeftDoubleClick = 0x0203,
  kMessageRightDown = 0x0204,
  kMessageRightUp = 0x0205,
  kMessageRightDoubleClick = 0x0206,
  kMessageMiddleDown = 0x0207,
  kMessageMiddleUp = 0x0208,
  kMessageMiddleDoubleClick = 0x0209,
  kMessageWheel = 0x020A,
};
enum MouseKeyFlags : uint32_t {
  kKeyLeftButton = 0x01,
  kKeyRightButton = 0x02,
  kKeyShift = 0x04,
  kKeyControl = 0x08,
  kKeyMiddleButton = 0x10,
};

enum MouseEvent : int32_t {
  kMouseEventWheel = -1,
  kMouseEventDown = 0,
  kMouseEventUp = 1,
  kMouseEventDoubleClick = 2,
  kMouseEventMove = 3,
};

struct MouseStroke {
  MouseInput input;
  MouseModifier modifier;
  MouseEvent event;
};

// Ctrl wins over Shift.
MouseModifier ModifierOf(uint32_t keyFlags);
// The stroke of a mouse message; `wParam` carries the key flags in its low
// word and, for the wheel, the delta in its high word. None for other
// messages and for moves without a button.
std::optional<MouseStroke> StrokeOf(uint32_t message, uintptr_t wParam);

// ---- Crop selection -------------------------------------------------------------------

enum SelectionState : int32_t { kSelectionNone = 0, kSelectionDragged = 1, kSelectionDone = 2 };
enum MovingEdges : int32_t { kMovingRight = 1, kMovingBottom = 2 };

struct CropSelection {
  int32_t state = kSelectionNone;
  int32_t moving = 0;  // MovingEdges: otherwise the left and the top edge move
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // image pixels, inclusive
  Point point{};  // the pointer, in image pixels
  int32_t dx = 0, dy = 0;  // pending auto-scroll
};

Point ClampToFrame(Point point, Extent frame);
// A dragged selection of the one clamped pixel under the pointer.
void StartSelection(CropSelection& selection, Point point, Extent frame);
// Stores the clamped point and moves the moving edges to it; an edge that
// the point passes hands the movement to the opposite edge, so that left
// stays <= right and top <= bottom.
void MoveSelectionEdges(CropSelection& selection, Point point, Extent frame);
// Ends a drag: a single pixel clears the selection (answers false), any
// other rectangle is done.
bool FinishSelection(CropSelection& selection);
// The whole frame.
void SelectWholeFrame(CropSelection& selection, Extent frame);

// How far a point in image pixels lies beyond the first or last visible
// pixel of the image (`visibleOrigin` and `visibleSize` in image pixels): 0
// on an axis where it is visible.
Point AutoScrollDistance(Point point, Point visibleOrigin, Extent visibleSize);

// The pixel that colour information last showed.
struct ColorSample {
  int32_t x, y;
  int32_t bitCount;
  uint32_t color;  // COLORREF, 0x00BBGGRR
  uint32_t index;  // the raw pixel value, for up to 8 bits per pixel
};

struct SurfaceBox {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};
// The outline of the selection on the surface.
SurfaceBox OutlineOnSurface(const CropSelection& selection, const ViewLayout& layout, Zoom zoom);

}  // namespace vistrel
