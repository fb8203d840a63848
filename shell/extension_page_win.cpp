/*
 * Runs a property sheet page that lists the readable formats with check boxes and turns the ticks
 * into file associations. WM_INITDIALOG allocates the page's record and builds, fills and lays out
 * the list; later messages fetch that record and work on its list. The ticks are read from the
 * registry once, while the rows are filled, and then live only in the list until PSN_APPLY has
 * Apply write them back. The record is freed at WM_DESTROY.
 */
#include "shell/extension_page_win.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/registry.h"
#include "core/texts.h"
#include "shell/associations_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kExtensionColumnText = 50008;
constexpr uint32_t kDescriptionColumnText = 50027;
constexpr int kExtensionColumnWidth = 160;
constexpr int kColumnPadding = 16;
constexpr int kMargin = 10;
constexpr int kBottomSpace = 50;
// Grid lines and check boxes.
constexpr uintptr_t kListFlags = 0x25;

struct ExtensionPage {
  HWND list = nullptr;
  std::string launcher;  // empty: applying changes nothing
  bool shown = false;    // the rows' first check marks are no change
};

std::string LauncherOf(const PROPSHEETPAGEA* sheetPage) {
  if (sheetPage && sheetPage->lParam) return reinterpret_cast<const char*>(sheetPage->lParam);
  if (!IsProductLauncher(GetModuleHandleA(nullptr))) return {};
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length && length < sizeof path ? std::string(path, length) : std::string();
}

void InsertColumn(HWND list, int index, uint32_t textId, int width) {
  // The column only points into this string, so it must live until the message below has been
  // handled.
  const std::string text = Text(textId);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<char*>(text.c_str());
  SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
}

// Every format with a name and a reader, by its extension list.
std::vector<const FormatEntry*> ReadableFormats() {
  std::vector<const FormatEntry*> formats;
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next)
    if (entry->descriptor.name && entry->descriptor.read) formats.push_back(entry);
  // Formats with equal extension lists keep their registry order, and one without a list compares
  // as empty text, which sorts first.
  std::stable_sort(formats.begin(), formats.end(), [](const FormatEntry* a, const FormatEntry* b) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a->descriptor.extensions ? a->descriptor.extensions : "",
                          -1, b->descriptor.extensions ? b->descriptor.extensions : "", -1) == CSTR_LESS_THAN;
  });
  return formats;
}

void FillRows(HWND list) {
  int row = 0;
  for (const FormatEntry* format : ReadableFormats()) {
    std::string extensions = format->descriptor.extensions ? format->descriptor.extensions : "";
    // A list such as "tif;tiff" is shown as "tif,tiff"; the format's own text stays as it is.
    std::replace(extensions.begin(), extensions.end(), ';', ',');
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = extensions.data();
    // The row carries its format, so Apply needs neither the sort order nor the shown text to find
    // it again.
    item.lParam = reinterpret_cast<LPARAM>(format);
    const auto index = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A failed insertion leaves the row number unchanged, so the next format takes the place and
    // no gap arises.
    if (index < 0) continue;
    LVITEMA description{};
    description.iSubItem = 1;
    description.pszText = const_cast<char*>(format->descriptor.name);
    SendMessageA(list, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&description));
    SetListViewExCheck(list, index, IsAssociated(format));
    ++row;
  }
}

void LayOut(HWND page, const ExtensionPage& state) {
  RECT client{};
  GetClientRect(page, &client);
  // In a client area of 400 by 300 the list becomes 380 by 250 and ends at 260, which leaves a
  // strip of 40 pixels for the buttons.
  MoveWindow(state.list, kMargin, kMargin, client.right - 2 * kMargin, client.bottom - kBottomSpace, TRUE);
  int widths = 0;
  for (int column = 0; column < 2; ++column) {
    SendMessageA(state.list, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE);
    const auto width = static_cast<int>(SendMessageA(state.list, LVM_GETCOLUMNWIDTH, column, 0)) + kColumnPadding;
    SendMessageA(state.list, LVM_SETCOLUMNWIDTH, column, width);
    widths += width;
  }
  RECT inside{};
  GetClientRect(state.list, &inside);
  // When both columns together are narrower than the list, the second takes the rest: with 380
  // inside and a first column of 150 it becomes 230 wide. Wider columns keep their size and the
  // list scrolls.
  if (widths < inside.right) {
    const auto first = static_cast<int>(SendMessageA(state.list, LVM_GETCOLUMNWIDTH, 0, 0));
    SendMessageA(state.list, LVM_SETCOLUMNWIDTH, 1, inside.right - first);
  }
  HWND selectAll = GetDlgItem(page, kSelectAllButton), clearAll = GetDlgItem(page, kClearAllButton);
  RECT button{};
  // The rectangle is in screen coordinates, but only its differences are used, so it needs no
  // conversion to the page.
  GetWindowRect(selectAll, &button);
  const int width = button.right - button.left, height = button.bottom - button.top;
  SetWindowPos(selectAll, nullptr, kMargin, client.bottom - kMargin - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // With a button 75 wide, the first covers 10 to 85 and this one starts at 95, one margin further
  // on. The first button's size places both.
  SetWindowPos(clearAll, nullptr, width + 2 * kMargin, client.bottom - kMargin - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CheckEveryRow(HWND page, const ExtensionPage& state, bool checked) {
  const auto rows = static_cast<int>(SendMessageA(state.list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) SetListViewExCheck(state.list, row, checked);
  // Marks the page as changed even when every row already had the wanted tick.
  PropSheet_Changed(GetParent(page), page);
}

// Handles every row, not only those whose tick changed: ticked formats are associated afresh and
// unticked ones removed.
void Apply(const ExtensionPage& state) {
  if (state.launcher.empty()) return;
  const AssociationMode mode = CurrentAssociationMode();
  const auto rows = static_cast<int>(SendMessageA(state.list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(state.list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) continue;
    AssociateFormat(reinterpret_cast<const FormatEntry*>(item.lParam), GetListViewExCheck(state.list, row),
                    state.launcher, mode);
  }
  // Explorer is told once after the loop instead of once for each format.
  NotifyAssociationsChanged();
}

BOOL Create(HWND page, ExtensionPage& state) {
  // The list starts with no size, as LayOut places it once the columns and rows exist to be
  // measured.
  state.list = CreateListViewEx(WS_EX_CLIENTEDGE, "", WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                                         LVS_SHOWSELALWAYS,
                                0, 0, 0, 0, page, kExtensionList, CoreModule(), kListFlags);
  InsertColumn(state.list, 0, kExtensionColumnText, kExtensionColumnWidth);
  InsertColumn(state.list, 1, kDescriptionColumnText, 0);
  FillRows(state.list);
  LocalizeWindow(page, 0);
  LayOut(page, state);
  // Set last, so that the ticks FillRows puts in do not mark the page as changed.
  state.shown = true;
  return TRUE;
}

bool IsCheckChange(const NMHDR& header, LPARAM lParam) {
  if (header.code != LVN_ITEMCHANGED) return false;
  const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
  // The check mark is kept in the state image bits. Going from image 1 to 2 turns 0x1000 into
  // 0x2000, and the XOR leaves 0x3000 under the mask; a mere change of selection or focus leaves 0
  // there.
  return (change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK);
}

}  // namespace

INT_PTR CALLBACK ExtensionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The page owns its record until WM_DESTROY.
    auto owned = std::make_unique<ExtensionPage>();
    owned->launcher = LauncherOf(reinterpret_cast<const PROPSHEETPAGEA*>(lParam));
    ExtensionPage* state = DialogRecord<ExtensionPage>(page, message, reinterpret_cast<LPARAM>(owned.release()));
    return Create(page, *state);
  }
  ExtensionPage* state = DialogRecord<ExtensionPage>(page, message, lParam);
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when the page has no record yet.
  if (!state) return FALSE;
  switch (message) {
    case WM_SIZE:
      LayOut(page, *state);
      return TRUE;
    case WM_MEASUREITEM: {
      auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item.CtlType != ODT_LISTVIEW) return FALSE;
      MeasureListViewExItem(state->list, item);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlType != ODT_LISTVIEW) return FALSE;
      DrawListViewExItem(item);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kSelectAllButton || LOWORD(wParam) == kClearAllButton) {
        CheckEveryRow(page, *state, LOWORD(wParam) == kSelectAllButton);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (header.code == PSN_APPLY) {
        Apply(*state);
        // A dialog procedure hands the result of a notification over in DWLP_MSGRESULT, and
        // returning TRUE makes it count.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      if (state->shown && header.hwndFrom == state->list && IsCheckChange(header, lParam))
        PropSheet_Changed(GetParent(page), page);
      return FALSE;
    }
    case WM_DESTROY: {
      // The pointer is cleared before the record is freed, because the window still gets messages
      // after WM_DESTROY, WM_NCDESTROY among them.
      SetWindowLongPtrA(page, DWLP_USER, 0);
      std::unique_ptr<ExtensionPage> released(state);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace vistrel
