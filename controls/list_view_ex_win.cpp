// "ListViewEx": an owner-drawn report list view with optional grid lines and
// check boxes that a click anywhere on the row toggles.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <array>
#include <cstdint>
#include <string>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"
#include "core/render_win.h"

namespace vistrel {

namespace {

controls::Superclass listViewEx{WC_LISTVIEWA, "ListViewEx"};

constexpr int kBoxSize = 14;
constexpr int kBoxHeight = 13;
constexpr int kCheckedRowHeight = 17;

// The two box images side by side, 28 x 13, one bit a pixel, white clear.
GdiPtr<HBITMAP> CreateBoxStrip() {
  constexpr int kWidth = 2 * kBoxSize;
  constexpr int kStride = 4;  // 28 bits in 16-bit words
  std::array<uint8_t, kStride * kBoxHeight> bits;
  bits.fill(0xFF);
  auto setBlack = [&](int x, int y) { bits[y * kStride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8))); };
  for (int box = 0; box < 2; ++box) {
    const int left = box * kBoxSize;
    for (int y = 0; y < kBoxHeight; ++y)
      for (int x = 0; x < kBoxHeight; ++x)
        if (x < 2 || y < 2 || x >= kBoxHeight - 2 || y >= kBoxHeight - 2) setBlack(left + x, y);
  }
  // The tick: down from (3, 5) to (5, 8), then up to (9, 3), two pixels thick.
  constexpr std::array<std::array<int, 2>, 7> kTick{{{3, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 5}, {8, 4}, {9, 3}}};
  for (auto [x, y] : kTick) {
    setBlack(kBoxSize + x, y);
    setBlack(kBoxSize + x, y + 1);
  }
  static_assert(kWidth <= kStride * 8);
  return GdiPtr<HBITMAP>(CreateBitmap(kWidth, kBoxHeight, 1, 1, bits.data()));
}

uintptr_t FlagsOf(HWND listView) { return static_cast<uintptr_t>(GetWindowLongPtrA(listView, GWLP_USERDATA)); }

bool HasCheckBoxes(HWND listView) { return (FlagsOf(listView) & kListViewCheckBoxes) != 0; }

// The row under a client point, whatever column it is in; -1 for none.
int RowAt(HWND listView, int y) {
  const auto top = static_cast<int>(SendMessageA(listView, LVM_GETTOPINDEX, 0, 0));
  RECT first{};
  first.left = LVIR_BOUNDS;
  if (!SendMessageA(listView, LVM_GETITEMRECT, top, reinterpret_cast<LPARAM>(&first))) return -1;
  const int height = first.bottom - first.top;
  if (height <= 0 || y < first.top) return -1;
  const int row = top + (y - first.top) / height;
  return row < SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0) ? row : -1;
}

void Toggle(HWND listView, int item) {
  if (item >= 0) SetListViewExCheck(listView, item, !GetListViewExCheck(listView, item));
}

LRESULT CALLBACK ListViewExProc(HWND listView, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto& creation = *reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(listView, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation.lpCreateParams));
      break;
    }
    case WM_CREATE: {
      const LRESULT created = listViewEx.CallBase(listView, message, wParam, lParam);
      if (created != -1 && HasCheckBoxes(listView)) {
        HIMAGELIST boxes = ImageList_Create(kBoxSize, kBoxHeight, ILC_COLOR24 | ILC_MASK, 2, 0);
        GdiPtr<HBITMAP> strip = CreateBoxStrip();
        if (boxes && strip) ImageList_AddMasked(boxes, strip.get(), RGB(255, 255, 255));
        if (boxes) SendMessageA(listView, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(boxes));
      }
      return created;
    }
    case WM_LBUTTONDOWN:
      if (HasCheckBoxes(listView)) Toggle(listView, RowAt(listView, GET_Y_LPARAM(lParam)));
      break;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && HasCheckBoxes(listView))
        Toggle(listView, static_cast<int>(SendMessageA(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)));
      break;
    default:
      break;
  }
  return listViewEx.CallBase(listView, message, wParam, lParam);
}

}  // namespace

HWND CreateListViewEx(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                      HWND parent, int id, HINSTANCE instance, uintptr_t parameter) {
  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&classes);
  return controls::CreateSuperclassWindow(listViewEx, ListViewExProc, WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED,
                                          extendedStyle, text, style, x, y, width, height, parent, id, instance,
                                          reinterpret_cast<void*>(parameter));
}

std::string GetListViewExText(HWND listView, int item, int column) {
  char text[512] = {};
  LVITEMA cell{};
  cell.iSubItem = column;
  cell.pszText = text;
  cell.cchTextMax = sizeof text;
  SendMessageA(listView, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&cell));
  return text;
}

void MeasureListViewExItem(HWND listView, MEASUREITEMSTRUCT& item) {
  if (HasCheckBoxes(listView)) item.itemHeight = kCheckedRowHeight;
}

void DrawListViewExItem(const DRAWITEMSTRUCT& item) {
  HWND listView = item.hwndItem;
  HDC dc = item.hDC;
  const uintptr_t flags = FlagsOf(listView);
  const bool checkBoxes = (flags & kListViewCheckBoxes) != 0;
  const bool gridLines = (flags & kListViewGridLines) != 0;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const int row = static_cast<int>(item.itemID);
  RECT client;
  GetClientRect(listView, &client);
  RECT bounds = item.rcItem;
  FillRect(dc, &bounds, GetSysColorBrush(COLOR_WINDOW));
  if (gridLines) {
    RECT line{client.left, bounds.bottom - 1, client.right, bounds.bottom};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
  }
  SIZE blank{};
  GetTextExtentPoint32A(dc, " ", 1, &blank);
  const int margin = 2 * blank.cx;
  const COLORREF previousColor = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const int previousMode = SetBkMode(dc, TRANSPARENT);
  auto header = reinterpret_cast<HWND>(SendMessageA(listView, LVM_GETHEADER, 0, 0));
  const auto columns = static_cast<int>(header ? SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 1);
  int cellLeft = bounds.left;
  for (int column = 0; column < columns; ++column) {
    const auto width = static_cast<int>(SendMessageA(listView, LVM_GETCOLUMNWIDTH, column, 0));
    RECT cell{cellLeft, bounds.top, cellLeft + width, bounds.bottom - (gridLines ? 1 : 0)};
    int textLeft = cell.left + margin;
    if (column == 0 && checkBoxes) {
      auto boxes = reinterpret_cast<HIMAGELIST>(SendMessageA(listView, LVM_GETIMAGELIST, LVSIL_STATE, 0));
      if (boxes)
        ImageList_Draw(boxes, GetListViewExCheck(listView, row) ? 1 : 0, dc, cell.left + margin,
                       cell.top + (cell.bottom - cell.top - kBoxHeight) / 2, ILD_TRANSPARENT);
      textLeft += kBoxSize + margin;
    }
    if (column == 0 && selected) {
      RECT highlight{checkBoxes ? textLeft - 4 : bounds.left, bounds.top, bounds.right, cell.bottom};
      FillRect(dc, &highlight, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    if (gridLines) {
      RECT line{cell.right - 1, bounds.top, cell.right, bounds.bottom};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
    }
    const std::string text = GetListViewExText(listView, row, column);
    RECT textRect{textLeft, cell.top, cell.right - margin, cell.bottom};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    cellLeft += width;
  }
  SetBkMode(dc, previousMode);
  SetTextColor(dc, previousColor);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &bounds);
}

bool GetListViewExCheck(HWND listView, int item) {
  const auto state = static_cast<UINT>(SendMessageA(listView, LVM_GETITEMSTATE, item, LVIS_STATEIMAGEMASK));
  return (state >> 12) == 1;
}

void SetListViewExCheck(HWND listView, int item, bool checked) {
  LVITEMA change{};
  change.stateMask = LVIS_STATEIMAGEMASK;
  change.state = INDEXTOSTATEIMAGEMASK(checked ? 1 : 0);
  SendMessageA(listView, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&change));
}

}  // namespace vistrel
