// What the dialogs around one ListViewEx share (EXIF information, supported
// formats, installed plug-ins): the list with grid lines, its columns and
// rows, the layout that follows the dialog's size, and the owner drawing the
// list asks its dialog for. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace vistrel {

struct ListColumn {
  uint32_t titleId;  // text id of the header
  int width;
};

// A report ListViewEx with grid lines, bordered and tab-stopped, inside `dialog`.
HWND CreateDialogList(HWND dialog, int id, DWORD extraStyle);
void AddListColumns(HWND list, std::span<const ListColumn> columns);
// Appends a row of `texts` (one per column) carrying `data`; its index.
int AddListRow(HWND list, std::span<const std::string> texts, LPARAM data);
// The list at (10, 10) filling the client area but 10 pixels at the sides and
// 50 at the bottom; OK centred and the button `leftButton` (0: none) at x 10,
// both with their bottom 10 pixels above the client's.
void LayOutListDialog(HWND dialog, HWND list, int leftButton);
// Passes WM_DRAWITEM and WM_MEASUREITEM of list views to the list; true
// when the message was one of them.
bool ForwardListDrawing(HWND dialog, UINT message, LPARAM lParam);

}  // namespace vistrel
