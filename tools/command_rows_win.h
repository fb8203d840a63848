// The owner-drawn command rows of the shortcut, toolbar and mouse pages:
// each command with its toolbar icon and its keyword. Windows only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <type_traits>

namespace vistrel {

struct ImageListDeleter {
  void operator()(HIMAGELIST list) const { ImageList_Destroy(list); }
};
using ImageListPtr = std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter>;

// The toolbar's icon strip, one square cell per command.
ImageListPtr LoadCommandIcons();
// The commands the viewer handles, in id order, as item data of `list`.
void FillCommandRows(HWND list);
// Rows as high as the strip.
void MeasureCommandRow(MEASUREITEMSTRUCT& item);
// Item data: a command id (its icon and keyword) or another text id (its
// text, no icon); selection in the system highlight colours.
void DrawCommandRow(const DRAWITEMSTRUCT& item, HIMAGELIST icons);
// WM_MEASUREITEM and WM_DRAWITEM of a page whose owner-drawn lists are all
// command rows; true when `message` was one, with the answer in `result`.
bool CommandRowMessage(UINT message, LPARAM lParam, HIMAGELIST icons, INT_PTR& result);

}  // namespace vistrel
