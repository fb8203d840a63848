// A static control that the tools paint themselves (the previews of the
// multi-page and print dialogs): its paints go to a routine, its background
// is never erased on its own. Windows only.
#pragma once

#include <windows.h>

namespace vistrel {

struct ControlPainter {
  // Called with the control, its paint context and `data`.
  void (*paint)(HWND control, HDC dc, const void* data);
  const void* data;
};

// Until the control is destroyed; `painter` stays the caller's and must
// outlive the control. False when the control cannot be subclassed.
bool PaintControlWith(HWND control, const ControlPainter* painter);

}  // namespace vistrel
