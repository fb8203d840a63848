// Printing one image on one page: the system's print dialog, then the
// "Print" dialog (139) with the layout methods and a live preview of the
// page. Windows only; the layout rule itself is print_layout.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"

namespace vistrel {

constexpr int kPrintDialog = 139;
constexpr int kPrintMethodList = 1183;
constexpr int kPrintCenterCheck = 1006;
constexpr int kPrintPreviewGroup = 1125;
constexpr int kPrintPreview = 1124;
constexpr int kPrintSaveOptions = 1181;

// `image` none: `owner` is a viewer and its current frame and file are
// printed. 1 when a page was printed; otherwise the layout settings changed
// in the dialog are put back.
int32_t PrintImage(HWND owner, const Image* image, const char* fileName);

// The same on a printer context the caller chose (and deletes).
int32_t PrintOnPrinter(HWND owner, const Image* image, const char* fileName, HDC printer);

// Draws the page of `printer` with `image` laid out by the current settings
// on `target`: the printer itself, or a window `viewport` pixels large that
// shows the page scaled.
void DrawPrintPage(HDC target, HDC printer, const Image* image, const SIZE* viewport);

}  // namespace vistrel
