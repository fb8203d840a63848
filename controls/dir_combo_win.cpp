// "DirCombo": an owner-drawn combo box of paths, each with its small shell icon.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"

namespace vistrel {

namespace {

controls::Superclass dirCombo{"COMBOBOX", "DirCombo"};
// The system's small-icon list, shared by every directory combo box.
HIMAGELIST systemIcons = nullptr;

LRESULT CALLBACK DirComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  return dirCombo.CallBase(combo, message, wParam, lParam);
}

}  // namespace

HWND CreateDirCombo(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                    HWND parent, int id, HINSTANCE instance, void* parameter) {
  return controls::CreateSuperclassWindow(dirCombo, DirComboProc,
                                          WS_CHILD | WS_VSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                                          extendedStyle, text, style, x, y, width, height, parent, id, instance,
                                          parameter);
}

LRESULT AddDirComboPath(HWND combo, const char* path, int index) {
  SHFILEINFOA info{};
  auto list = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (list && !systemIcons) systemIcons = list;
  const LRESULT item = SendMessageA(combo, index < 0 ? CB_ADDSTRING : CB_INSERTSTRING, index < 0 ? 0 : index,
                                    reinterpret_cast<LPARAM>(path));
  if (item >= 0) SendMessageA(combo, CB_SETITEMDATA, item, list ? info.iIcon : -1);
  return item;
}

void DrawDirComboItem(const DRAWITEMSTRUCT& item) {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT row = item.rcItem;
  FillRect(item.hDC, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item.itemID == static_cast<UINT>(-1)) return;
  int textLeft = row.left + 1;
  const auto icon = static_cast<int>(static_cast<INT_PTR>(item.itemData));
  int iconWidth = 0, iconHeight = 0;
  if (systemIcons && icon >= 0 && ImageList_GetIconSize(systemIcons, &iconWidth, &iconHeight)) {
    ImageList_Draw(systemIcons, icon, item.hDC, row.left + 1, row.top + (row.bottom - row.top - iconHeight) / 2,
                   ILD_TRANSPARENT);
    textLeft += iconWidth + 4;
  }
  const LRESULT length = SendMessageA(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    const COLORREF textColor = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF previousColor = SetTextColor(item.hDC, selected ? (~textColor & 0xFFFFFF) : textColor);
    const int previousMode = SetBkMode(item.hDC, TRANSPARENT);
    RECT textRect{textLeft, row.top, row.right, row.bottom};
    DrawTextA(item.hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SetBkMode(item.hDC, previousMode);
    SetTextColor(item.hDC, previousColor);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &row);
}

bool GetDirComboText(HWND combo, int index, std::span<char> text) {
  if (text.empty()) return false;
  text[0] = '\0';
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, index, 0);
  if (length < 0 || static_cast<size_t>(length) >= text.size()) return false;
  return SendMessageA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())) >= 0;
}

void DeleteDirComboItem(HWND combo, int index) { SendMessageA(combo, CB_DELETESTRING, index, 0); }

LRESULT FindDirComboPath(HWND combo, const char* path) {
  return SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(path));
}

}  // namespace vistrel
