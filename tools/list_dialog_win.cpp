/*
 * Provides the shared parts of dialogs built around one owner-drawn list view. A caller creates
 * the list, adds columns and then rows, and lays the dialog out, repeating the layout when its
 * size changes. Nothing is stored here: positions are computed afresh from the client area, and
 * drawing requests, which Windows sends to the list's parent, are handed back to the list's own
 * routines.
 */
#include "tools/list_dialog_win.h"

#include <commctrl.h>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/texts.h"

namespace vistrel {

namespace {

constexpr int kMargin = 10;
constexpr int kBottomBand = 50;

// Window rectangles are in screen coordinates; mapping both corners turns them into the dialog's
// client coordinates.
RECT ChildRect(HWND dialog, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Moves without resizing: in a client 300 high, a button 25 high gets its top at 265. A missing
// button is skipped.
void PlaceButton(HWND dialog, HWND button, int x, int clientBottom) {
  if (!button) return;
  const RECT rect = ChildRect(dialog, button);
  const int height = rect.bottom - rect.top;
  SetWindowPos(button, nullptr, x, clientBottom - kMargin - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

HWND CreateDialogList(HWND dialog, int id, DWORD extraStyle) {
  // The size of 100 by 100 holds only until LayOutListDialog runs.
  return CreateListViewEx(WS_EX_CLIENTEDGE, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | extraStyle, kMargin,
                          kMargin, 100, 100, dialog, id, CoreModule(), kListViewGridLines);
}

void AddListColumns(HWND list, std::span<const ListColumn> columns) {
  int index = 0;
  for (const ListColumn& column : columns) {
    // The structure wants a writable pointer, hence the local string; the control copies the text
    // on insertion.
    std::string title = Text(column.titleId);
    LVCOLUMNA item{};
    item.mask = LVCF_TEXT | LVCF_WIDTH;
    item.pszText = title.data();
    item.cx = column.width;
    SendMessageA(list, LVM_INSERTCOLUMNA, index++, reinterpret_cast<LPARAM>(&item));
  }
}

int AddListRow(HWND list, std::span<const std::string> texts, LPARAM data) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // The current count as index appends the row.
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(texts.empty() ? "" : texts[0].c_str());
  item.lParam = data;
  const auto row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return row;
  // The first text belongs to the item itself, so the subitems start at 1.
  for (size_t column = 1; column < texts.size(); ++column) {
    LVITEMA sub{};
    sub.iSubItem = static_cast<int>(column);
    sub.pszText = const_cast<char*>(texts[column].c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&sub));
  }
  return row;
}

void LayOutListDialog(HWND dialog, HWND list, int leftButton) {
  RECT client{};
  GetClientRect(dialog, &client);
  // A client of 400 by 300 gives a list of 380 by 240, ending at 250 and leaving 50 for the
  // buttons.
  MoveWindow(list, kMargin, kMargin, client.right - 2 * kMargin, client.bottom - kMargin - kBottomBand, TRUE);
  if (HWND ok = GetDlgItem(dialog, IDOK)) {
    const RECT rect = ChildRect(dialog, ok);
    PlaceButton(dialog, ok, (client.right - (rect.right - rect.left)) / 2, client.bottom);
  }
  if (leftButton) PlaceButton(dialog, GetDlgItem(dialog, leftButton), kMargin, client.bottom);
  InvalidateRect(dialog, nullptr, TRUE);
}

bool ForwardListDrawing(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_DRAWITEM) {
    const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item.CtlType != ODT_LISTVIEW) return false;
    DrawListViewExItem(item);
    return true;
  }
  if (message == WM_MEASUREITEM) {
    auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (item.CtlType != ODT_LISTVIEW) return false;
    // The measuring request names its control only by id, unlike the drawing one, so the window is
    // looked up.
    MeasureListViewExItem(GetDlgItem(dialog, static_cast<int>(item.CtlID)), item);
    return true;
  }
  return false;
}

}  // namespace vistrel
