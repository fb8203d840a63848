// The image window: a modal, resizable window that shows an image at 1:1
// with scroll bars, keys and the mouse wheel. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"

namespace vistrel {

constexpr char kImageViewClass[] = "DIBWindowView";
constexpr int kImageViewId = 1000;
constexpr uint32_t kImageWindowTitleGiven = 0x01;
// Scroll steps: a line, and a page as a part of the visible extent.
constexpr int kImageViewLine = 48;
constexpr int kImageViewPageDivisor = 3;

// Shows `image` until Esc or the window is closed. `title` counts with
// kImageWindowTitleGiven in `flags`.
void ShowImageWindow(HWND owner, HINSTANCE instance, const Image* image, const char* title, uint32_t flags);

}  // namespace vistrel
