/*
 * Hands a control's WM_PAINT to a caller's routine through a window subclass; the painter's
 * address travels as the subclass reference data, so the procedure keeps no state of its own.
 */
#include "tools/paint_subclass_win.h"

#include <commctrl.h>

namespace vistrel {

namespace {

constexpr UINT_PTR kPainterSubclass = 1;

LRESULT CALLBACK PaintedProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  switch (message) {
    case WM_PAINT: {
      const auto& painter = *reinterpret_cast<const ControlPainter*>(data);
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(control, &paint);
      painter.paint(control, dc, painter.data);
      EndPaint(control, &paint);
      return 0;
    }
    // Reports the background as erased, so the painter must cover the invalid area itself.
    case WM_ERASEBKGND:
      return 1;
    // Detaches while the handle is still valid, then lets the message go on.
    case WM_NCDESTROY:
      RemoveWindowSubclass(control, PaintedProc, kPainterSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

bool PaintControlWith(HWND control, const ControlPainter* painter) {
  return control && SetWindowSubclass(control, PaintedProc, kPainterSubclass, reinterpret_cast<DWORD_PTR>(painter));
}

}  // namespace vistrel
