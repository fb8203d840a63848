// The owner-drawn command rows of the shortcut, toolbar and mouse pages:
// each command with its toolbar icon and its keyword. Windows only.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace vistrel {

// The toolbar's icon strip, one square cell per command; freed with the page.
HIMAGELIST LoadCommandIcons();
// The commands the viewer handles, in id order, as item data of `list`.
void FillCommandRows(HWND list);
// Rows as high as the strip.
void MeasureCommandRow(MEASUREITEMSTRUCT& item);
// Item data: a command id (its icon and keyword) or another text id (its
// text, no icon); selection in the system highlight colours.
void DrawCommandRow(const DRAWITEMSTRUCT& item, HIMAGELIST icons);

}  // namespace vistrel
