// Image information (dialog 110) and EXIF information (dialog 112).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "formats/exif.h"
#include "processing/depth.h"
#include "tools/image_dialogs_win.h"
#include "tools/image_facts.h"
#include "tools/image_window_win.h"
#include "tools/list_dialog_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/status_bar_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kCountButton = 1035;
constexpr int kExifButton = 1032;
constexpr int kMaskButton = 1039;
constexpr uint32_t kMaskTitle = 50012;

constexpr int kExifList = 1104;
constexpr int kCopyButton = 1068;
constexpr int kExifIcon = 164;
constexpr uint32_t kTagText = 50035;
constexpr uint32_t kValueText = 50036;
// In bytes; applied by ShownValue to ASCII values only.
constexpr size_t kLongestAscii = 251;
constexpr int kSortedCharacters = 63;
constexpr int kColumnPadding = 16;

// ---- Image information ------------------------------------------------------------------

bool HasExifSegment(const char* path) {
  if (!path || !path[0]) return false;
  // Only whether anything came back matters, so the result is released at once.
  ExifEntry* marker = ReadExif(path, nullptr, kExifPresenceOnly);
  FreeExif(marker);
  return marker != nullptr;
}

void InitInformation(HWND dialog, ViewerState& state) {
  LocalizeWindow(dialog, kInformationDialog);
  std::string modeName;
  const StatusSubject subject = ViewerStatusSubject(state, modeName);
  for (const InformationText& field : InformationTexts(subject, FileDateTimeText(state.path)))
    SetDlgItemTextA(dialog, field.field, field.text.c_str());
  // Left empty until the count button is pressed.
  SetDlgItemTextA(dialog, kInfoUniqueColors, "");
  // The EXIF button disappears when there is nothing to show, whereas the mask button stays
  // visible and is only disabled.
  ShowWindow(GetDlgItem(dialog, kExifButton), HasExifSegment(state.path) ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(dialog, kMaskButton), GetTransparency(state.frame) != kTransparencyNone);
}

// The mask belongs to this function and is freed on return. The image window borrows both it and
// the title, which works because that window is modal. Without a mask nothing opens.
void ShowMask(HWND dialog, const Image* frame) {
  ImagePtr mask = MaskPicture(frame);
  if (!mask) return;
  const std::string title = Text(kMaskTitle);
  ShowImageWindow(dialog, CoreModule(), mask.get(), title.c_str(), kImageWindowTitleGiven);
}

// The viewer state arrives with WM_INITDIALOG and is fetched again through DialogRecord for later
// messages. Without it the message is left to the dialog manager.
INT_PTR CALLBACK InformationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = DialogRecord<ViewerState>(dialog, message, lParam);
  if (!state) return FALSE;
  if (message == WM_INITDIALOG) {
    InitInformation(dialog, *state);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kCountButton: {
      // The longest 32-bit number takes 11 characters and the terminator, so 16 are enough.
      char text[16];
      // Counts the colours of `page`, while the mask button works on `frame`.
      std::snprintf(text, sizeof text, "%d", static_cast<int>(CountColors(state->page)));
      SetDlgItemTextA(dialog, kInfoUniqueColors, text);
      return TRUE;
    }
    case kExifButton: ShowExifInformation(dialog, state->path); return TRUE;
    case kMaskButton: ShowMask(dialog, state->frame); return TRUE;
    case IDOK:
    case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
    default: return FALSE;
  }
}

// ---- EXIF information ----------------------------------------------------------------------

struct ExifRow {
  std::string name;
  std::string value;
  // False for a tag without a name text: the row keeps its place in the vector but is neither
  // listed nor copied.
  bool named;
};

// The record behind one EXIF dialog. Sorting reorders only the list control; `rows` must keep its
// order while the dialog is open, because the items refer to it by index.
struct ExifView {
  std::vector<ExifRow> rows;  // one per entry, in list order; the items carry the position
  // Null until InitExif has run; WM_SIZE checks it.
  HWND list = nullptr;
  // -1 matches no column, so the first click sorts ascending.
  int sortedColumn = -1;
  bool ascending = true;
};

// Type 2 is ASCII in EXIF. Only such texts are cut, since they can be of any length; other types
// are shown as ExifValueText gives them.
std::string ShownValue(const ExifEntry* entry) {
  std::string text = ExifValueText(entry);
  if (entry->type == 2 && text.size() > kLongestAscii) text.resize(kLongestAscii);
  return text;
}

// The rows hold their own strings, so the entry list can be freed as soon as this returns.
std::vector<ExifRow> ExifRows(const ExifEntry* first) {
  std::vector<ExifRow> rows;
  for (const ExifEntry* entry = first; entry; entry = entry->next) {
    const uint32_t name = ExifTagName(entry->tag);
    rows.push_back({name ? Text(name) : std::string(), name ? ShownValue(entry) : std::string(), name != 0});
  }
  return rows;
}

// Autosizing measures the items' texts; the widths are then read back and padded. The second
// column also takes up any room left: with a client of 500 and measured widths of 120 and 200, the
// first becomes 136 and the second the larger of 216 and 364. Longer values keep their width and
// the list scrolls sideways.
void FitColumns(const ExifView& view) {
  SendMessageA(view.list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  SendMessageA(view.list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
  const auto first = static_cast<int>(SendMessageA(view.list, LVM_GETCOLUMNWIDTH, 0, 0)) + kColumnPadding;
  auto second = static_cast<int>(SendMessageA(view.list, LVM_GETCOLUMNWIDTH, 1, 0)) + kColumnPadding;
  RECT client{};
  GetClientRect(view.list, &client);
  second = std::max(second, static_cast<int>(client.right) - first);
  SendMessageA(view.list, LVM_SETCOLUMNWIDTH, 0, first);
  SendMessageA(view.list, LVM_SETCOLUMNWIDTH, 1, second);
}

void LayOutExif(HWND dialog, const ExifView& view) {
  LayOutListDialog(dialog, view.list, kCopyButton);
  FitColumns(view);
}

void InitExif(HWND dialog, ExifView& view) {
  LocalizeWindow(dialog, kExifDialog);
  if (HICON icon = LoadIconA(CoreModule(), MAKEINTRESOURCEA(kExifIcon)))
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  view.list = CreateDialogList(dialog, kExifList, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  // Starting widths only; the layout at the end fits the columns to their texts.
  const ListColumn columns[] = {{kTagText, 100}, {kValueText, 100}};
  AddListColumns(view.list, columns);
  for (size_t position = 0; position < view.rows.size(); ++position) {
    const ExifRow& row = view.rows[position];
    if (!row.named) continue;
    const std::array<std::string, 2> texts{row.name, row.value};
    // The item carries its index in `rows`, not its row in the list. The two differ once an
    // unnamed entry is skipped: with entry 1 unnamed, the second item carries 2.
    AddListRow(view.list, texts, static_cast<LPARAM>(position));
  }
  LayOutExif(dialog, view);
}

struct SortOrder {
  const ExifView* view;
  int column;
  bool ascending;
};

// The list passes the items' data, which are indices into `rows`. Cells compare as text without
// regard to case, so "100" comes before "20", and texts that agree in their first 63 characters
// count as equal.
int CALLBACK CompareExifRows(LPARAM first, LPARAM second, LPARAM order) {
  const auto& sort = *reinterpret_cast<const SortOrder*>(order);
  auto cell = [&](LPARAM position) {
    const ExifRow& row = sort.view->rows[static_cast<size_t>(position)];
    return (sort.column == 0 ? row.name : row.value).substr(0, kSortedCharacters);
  };
  const int compared = lstrcmpiA(cell(first).c_str(), cell(second).c_str());
  return sort.ascending ? compared : -compared;
}

// A second click on the same column reverses the order; another column starts ascending. `order`
// may live on the stack because the sort finishes before SendMessageA returns.
void SortByColumn(ExifView& view, int column) {
  view.ascending = column == view.sortedColumn ? !view.ascending : true;
  view.sortedColumn = column;
  SortOrder order{&view, column, view.ascending};
  SendMessageA(view.list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&order), reinterpret_cast<LPARAM>(CompareExifRows));
}

// One line per named entry, such as "Name - Value", in the order of `rows` however the list is
// sorted.
std::string ExifClipboardText(const std::vector<ExifRow>& rows) {
  std::string text;
  for (const ExifRow& row : rows)
    if (row.named) text.append(row.name).append(" - ").append(row.value).append("\r\n");
  return text;
}

void CopyTextToClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return;
  // Also makes `owner` the clipboard's owner, which must happen before data is set.
  EmptyClipboard();
  // The clipboard needs a movable block, and CF_TEXT needs the terminating zero, hence the extra
  // byte.
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    if (void* bytes = GlobalLock(block)) {
      std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char*>(bytes));
      GlobalUnlock(block);
      // Once the call succeeds the system owns the block, so it is freed here only on failure.
      if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

INT_PTR CALLBACK ExifProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Needs no record, so drawing requests are answered even before one is attached.
  if (ForwardListDrawing(dialog, message, lParam)) return TRUE;
  auto* view = DialogRecord<ExifView>(dialog, message, lParam);
  if (!view) return FALSE;
  switch (message) {
    case WM_INITDIALOG: InitExif(dialog, *view); return TRUE;
    case WM_SIZE:
      if (view->list) LayOutExif(dialog, *view);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Only the common header may be read until the sender and code are known; `iSubItem` is
      // valid for the column click alone.
      if (header->hdr.idFrom != kExifList || header->hdr.code != LVN_COLUMNCLICK) return FALSE;
      SortByColumn(*view, header->iSubItem);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCopyButton: CopyTextToClipboard(dialog, ExifClipboardText(view->rows)); return TRUE;
        case IDOK:
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

void ShowImageInformation(ViewerState& state) {
  if (!state.frame) return;
  DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kInformationDialog), state.window, InformationProc,
                  reinterpret_cast<LPARAM>(&state));
}

bool ShowExifInformation(HWND owner, const char* path) {
  if (!path || !path[0]) return false;
  ExifEntry* entries = ReadExif(path, nullptr, 0);
  if (!entries) return false;
  ExifView view;
  view.rows = ExifRows(entries);
  // The rows are copies, so the entries need not stay alive while the dialog is open.
  FreeExif(entries);
  DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kExifDialog), owner, ExifProc, reinterpret_cast<LPARAM>(&view));
  // Tells that entries were found; the dialog's own result is not used.
  return true;
}

}  // namespace vistrel
