/*
 * Fills and paints owner-drawn list boxes whose rows carry a command or text id as item data
 * instead of a string. FillCommandRows stores the ids, and DrawCommandRow later turns an id into
 * its icon and text, so the rows follow the current texts. The icon list from LoadCommandIcons
 * belongs to the caller and must outlive the drawing.
 */
#include "tools/command_rows_win.h"

#include <string>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "viewer/command_keywords.h"
#include "viewer/commands.h"

namespace vistrel {

namespace {

constexpr int kIconStrip = 118;
constexpr int kIconSize = 16;
// Pixels of this magenta in the strip become transparent.
constexpr COLORREF kStripBackground = RGB(255, 0, 255);

}  // namespace

ImageListPtr LoadCommandIcons() {
  return ImageListPtr(ImageList_LoadImageA(CoreModule(), MAKEINTRESOURCEA(kIconStrip), kIconSize, 0, kStripBackground, IMAGE_BITMAP,
                              LR_CREATEDIBSECTION));
}

void FillCommandRows(HWND list) {
  for (uint32_t command = kFirstCommand; command < kUninstall; ++command) {
    if (!ViewerHandlesCommand(command)) continue;
    // A list box that is owner-drawn and keeps no strings takes this argument as item data, not as
    // a pointer to text.
    const auto index = SendMessageA(list, LB_ADDSTRING, 0, static_cast<LPARAM>(command));
    if (index >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(command));
  }
}

// 16 + 2 gives 18 pixels: one free line above and one below the icon.
void MeasureCommandRow(MEASUREITEMSTRUCT& item) { item.itemHeight = kIconSize + 2; }

void DrawCommandRow(const DRAWITEMSTRUCT& item, HIMAGELIST icons) {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // Windows passes -1 when an empty list box has the focus; there is no id to draw then, just the
  // background and the focus frame.
  if (item.itemID != static_cast<UINT>(-1)) {
    const auto id = static_cast<uint32_t>(item.itemData);
    const char* keyword = CommandKeyword(id);
    if (keyword && icons)
      ImageList_Draw(icons, static_cast<int>(id - kFirstCommand), item.hDC, item.rcItem.left + 1, item.rcItem.top + 1,
                     ILD_TRANSPARENT);
    const std::string text = keyword ? keyword : Text(id);
    RECT textArea = item.rcItem;
    // The text starts 22 pixels in, even for rows without an icon, so that all texts line up.
    textArea.left += kIconSize + 6;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextA(item.hDC, text.c_str(), -1, &textArea, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}

bool CommandRowMessage(UINT message, LPARAM lParam, HIMAGELIST icons, INT_PTR& result) {
  if (message == WM_MEASUREITEM) MeasureCommandRow(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
  else if (message == WM_DRAWITEM) DrawCommandRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), icons);
  else return false;
  result = TRUE;
  return true;
}

}  // namespace vistrel
