// The mouse on a viewer's surface: the current mouse mode's actions
// (drag-scrolling, the crop selection with auto-scroll, the context menu,
// colour information, commands), the selection's outline, and the edit
// commands that work on the selection. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer/viewer_state.h"

namespace vistrel {

constexpr UINT_PTR kAutoScrollTimer = 2;
constexpr UINT kAutoScrollInterval = 70;
constexpr int kDragCursor = 107;
constexpr int kCropCursor = 136;
constexpr int kColorCursor = 137;

// Makes mode `index` of the mode list current (nothing when there is none).
void ChooseMouseMode(ViewerState& state, size_t index);
// A mouse message of the surface (WM_MOUSEMOVE ... WM_MBUTTONDBLCLK, with
// the point in surface coordinates) or the viewer's WM_MOUSEWHEEL.
void MouseInput(ViewerState& state, UINT message, WPARAM wParam, LPARAM lParam);
// Timer 2 of the surface.
void ContinueAutoScroll(ViewerState& state);
// WM_CAPTURECHANGED of the surface: a drag that lost the mouse ends there.
void MouseCaptureLost(ViewerState& state);
// WM_SETCURSOR over the client area: false when the arrow is due.
bool SetSurfaceCursor(const ViewerState& state);
// The selection's inverted outline, drawn again to remove it.
void DrawSelectionOutline(const ViewerState& state, HDC dc);

// EditSelectAll, EditCut, ViewMouseModeNext and ViewMouseModePrevious.
int32_t MouseModeCommand(ViewerState& state, int32_t command, const char* argument);

}  // namespace vistrel
