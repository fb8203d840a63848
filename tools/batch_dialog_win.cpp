/*
 * Runs the modal batch dialog, whose list view holds the job itself: one row per file, with its
 * path in one column and its status in the other. InitBatchDialog creates the list, fills the
 * controls and records the opening size before the first Layout; BatchDialogProc then passes
 * button presses to HandleCommand. Convert reads the destination, format and paths back from the
 * controls and handles the rows one after the other on the dialog's own thread, so it paints
 * progress explicitly. The BatchDialog record ties these steps together and lives as long as the
 * modal call.
 */
#include "tools/batch_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/file_types.h"
#include "core/texts.h"
#include "tools/batch_convert.h"
#include "tools/file_lists_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr int kFileListCaption = 1058;
constexpr int kFormatCaption = 1046;
constexpr int kDestinationCaption = 1045;
constexpr int kDialogIcon = 166;
constexpr uint32_t kStatusColumnText = 50107;
constexpr uint32_t kFileColumnText = 50025;
constexpr uint32_t kChooseDestinationText = 50055;
constexpr uint32_t kSuccessText = 50108;
constexpr uint32_t kFailureText = 50109;
constexpr uint32_t kConvertingText = 50110;
constexpr size_t kAddBufferSize = 0x41000;
constexpr int kStatusColumn = 0;
constexpr int kPathColumn = 1;
constexpr int kStatusColumnMargin = 80;
// Grid lines, and the list's other look of rows.
constexpr uintptr_t kBatchListFlags = 0x21;

// The list handle and the minimum size stay zero until InitBatchDialog sets them. BatchDialogProc
// tests both, because sizing messages can arrive before that.
struct BatchDialog {
  FileListParameter* parameter = nullptr;
  HWND list = nullptr;
  FileTypeList formats;  // the writable formats the format list shows
  SIZE minimum{};        // the size the dialog opened with
};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void SetCellText(HWND list, int row, int column, const std::string& text) {
  LVITEMA cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<char*>(text.c_str());
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

int RowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// A file already listed (in any letter case) is not added again.
void AddFile(HWND list, const std::string& path) {
  // Compares with the rows one by one, so the work for adding many files grows with the square of
  // their number.
  for (int row = 0; row < RowCount(list); ++row)
    if (lstrcmpiA(GetListViewExText(list, row, kPathColumn).c_str(), path.c_str()) == 0) return;
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = RowCount(list);
  // The row is inserted with an empty status, as that is column 0; the path is a subitem and can
  // be set only once the row exists.
  item.pszText = const_cast<char*>("");
  const auto row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row >= 0) SetCellText(list, row, kPathColumn, path);
}

RECT ClientRectOf(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // A null source window means screen coordinates, and the count of 2 converts the rectangle as
  // its two corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Moves a control to (x, y) with `width` and, unless given, its own height
// (a combo box's with its drop-down part); the bottom of what it shows.
int Place(HWND dialog, int id, int x, int y, int width, int height = -1) {
  HWND control = Item(dialog, id);
  if (height < 0) {
    RECT own = ClientRectOf(dialog, control);
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    // A combo box's window rectangle covers just the closed field, while SetWindowPos takes a
    // height that includes the drop-down part. Passing the closed height back would leave the
    // opened list no room.
    if (lstrcmpiA(className, "ComboBox") == 0)
      SendMessageA(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&own));
    // The combo's rectangle is in screen coordinates and the other in client ones, which does not
    // matter because just the difference is used.
    height = own.bottom - own.top;
  }
  SetWindowPos(control, nullptr, x, y, std::max(width, 0), height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Measured again after the move, since a combo box shows less than the height it was given; the
  // next control is placed from this value.
  return ClientRectOf(dialog, control).bottom;
}

// Stacks the controls from top to bottom, with y carrying the bottom of the last one placed. It
// needs the list to exist and measures the cell texts, so it runs again after files are added.
void Layout(HWND dialog, const BatchDialog& batch) {
  RECT client{};
  GetClientRect(dialog, &client);
  const int w = client.right;
  const int h = client.bottom;
  int y = Place(dialog, kFileListCaption, 10, 10, w - 20);
  // The list takes the height left after 140 pixels for the controls below it: with h = 400 and y
  // = 30 it gets 230. A very low window gives 0 instead of a negative height.
  y = Place(dialog, kBatchFileList, 10, y, w - 20, std::max(h - y - 140, 0));
  y = Place(dialog, kFormatCaption, 10, y + 10, w - 20);
  y = Place(dialog, kBatchFormatList, 10, y, w - 20);
  y = Place(dialog, kDestinationCaption, 10, y + 10, w - 20);
  const RECT browse = ClientRectOf(dialog, Item(dialog, kBatchBrowse));
  const int browseWidth = browse.right - browse.left;
  Place(dialog, kBatchBrowse, w - browseWidth - 10, y, browseWidth);
  // The 30 is three gaps of 10. With w = 400 and a browse button 80 wide, the edit field spans 10
  // to 300 and the button 310 to 390.
  y = Place(dialog, kBatchDestination, 10, y, w - browseWidth - 30) + 20;
  // Four buttons and five gaps of 10 share the width: w = 450 gives buttons of 100 at 10, 120, 230
  // and 340.
  const int buttonWidth = (w - 50) / 4;
  int x = 10;
  for (int id : {kBatchAdd, kBatchRemove, kBatchConvert, kBatchClose}) {
    Place(dialog, id, x, y, buttonWidth);
    x += buttonWidth + 10;
  }
  // Columns as wide as their contents, the status column with room to spare,
  // the path column filling what is left.
  HWND list = batch.list;
  SendMessageA(list, LVM_SETCOLUMNWIDTH, kStatusColumn, LVSCW_AUTOSIZE);
  SendMessageA(list, LVM_SETCOLUMNWIDTH, kPathColumn, LVSCW_AUTOSIZE);
  const auto status = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, kStatusColumn, 0)) + kStatusColumnMargin;
  SendMessageA(list, LVM_SETCOLUMNWIDTH, kStatusColumn, status);
  const auto path = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, kPathColumn, 0));
  RECT listClient{};
  GetClientRect(list, &listClient);
  // With a client width of 500, a status column of 90 and a path column of 300, the path column
  // grows to 410. Longer paths keep their width and the list scrolls sideways.
  if (status + path < listClient.right) SendMessageA(list, LVM_SETCOLUMNWIDTH, kPathColumn, listClient.right - status);
}

void InsertColumn(HWND list, int column, uint32_t textId) {
  const std::string text = Text(textId);
  LVCOLUMNA header{};
  // The width flag is set with a width of 0, so a column stays invisible until Layout sizes it.
  header.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  header.fmt = LVCFMT_LEFT;
  header.pszText = const_cast<char*>(text.c_str());
  header.iSubItem = column;
  SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header));
}

void FillFormatList(HWND combo, BatchDialog& batch) {
  BuildFileTypeList(nullptr, batch.formats, kFilterWritable, nullptr);
  for (const FormatEntry* format : batch.formats.formats) {
    const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(format->descriptor.name));
    // The entry's pointer travels as item data at the index the combo box returned, so Convert
    // finds the right format even if the box sorts its names.
    if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(format));
  }
  // With no writable format nothing gets selected, and Convert then returns at its first check.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

bool InitBatchDialog(HWND dialog, BatchDialog& batch) {
  batch.list = CreateListViewEx(WS_EX_CLIENTEDGE, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                LVS_SHOWSELALWAYS, 0, 0, 0, 0, dialog, kBatchFileList, CoreModule(),
                                kBatchListFlags);
  if (!batch.list) return false;
  // In the tab order after its caption.
  SetWindowPos(batch.list, Item(dialog, kFileListCaption), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  InsertColumn(batch.list, kStatusColumn, kStatusColumnText);
  InsertColumn(batch.list, kPathColumn, kFileColumnText);
  FillFormatList(Item(dialog, kBatchFormatList), batch);
  // Leaves one byte for the NUL in the kMaxPath buffer that Convert reads this field into.
  SendMessageA(Item(dialog, kBatchDestination), EM_LIMITTEXT, kMaxPath - 1, 0);
  if (batch.parameter->flags & kFileListGiven)
    for (const std::string& path : PackedFileNames(batch.parameter->files)) AddFile(batch.list, path);
  LocalizeWindow(dialog, kBatchDialog);
  if (HICON icon = LoadIconA(CoreModule(), MAKEINTRESOURCEA(kDialogIcon)))
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  // Taken before the record has a minimum, so the size the template gave the dialog becomes the
  // smallest the user can drag it to.
  RECT window{};
  GetWindowRect(dialog, &window);
  batch.minimum = {window.right - window.left, window.bottom - window.top};
  Layout(dialog, batch);
  return true;
}

void RemoveSelectedRows(HWND list) {
  for (;;) {
    // Searches from the top again after a deletion, because the rows below a deleted one move up
    // and a remembered index would skip one.
    const auto row = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return;
    SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
  }
}

void ShowRowStatus(HWND list, int row, uint32_t textId) {
  SetCellText(list, row, kStatusColumn, Text(textId));
  SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
  // The redraw request just marks the row as invalid. Convert does not return to the message loop
  // between rows, so the list must be painted here for the status to show.
  UpdateWindow(list);
}

struct DisabledControls {
  HWND list;
  std::vector<HWND> controls;
};

BOOL CALLBACK DisableControl(HWND child, LPARAM data) {
  auto& disabled = *reinterpret_cast<DisabledControls*>(data);
  char className[16] = {};
  GetClassNameA(child, className, sizeof className);
  // EnumChildWindows also visits children of children, such as the list's header; the parent test
  // keeps to the dialog's direct controls. Controls already disabled are not recorded, so they
  // stay disabled after the run.
  if (child == disabled.list || GetParent(child) != GetParent(disabled.list) ||
      lstrcmpiA(className, "Static") == 0 || !IsWindowEnabled(child))
    return TRUE;
  EnableWindow(child, FALSE);
  disabled.controls.push_back(child);
  return TRUE;
}

// Every child but the list and the captions, disabled while the rows are
// converted; the ones that were enabled.
std::vector<HWND> DisableControls(HWND dialog, HWND list) {
  DisabledControls disabled{list, {}};
  EnumChildWindows(dialog, DisableControl, reinterpret_cast<LPARAM>(&disabled));
  return disabled.controls;
}

void Repaint(HWND dialog) { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

void Convert(HWND dialog, const BatchDialog& batch) {
  char destination[kMaxPath] = {};
  GetDlgItemTextA(dialog, kBatchDestination, destination, sizeof destination);
  HWND formats = Item(dialog, kBatchFormatList);
  const LRESULT selected = SendMessageA(formats, CB_GETCURSEL, 0, 0);
  if (selected < 0) return;
  const auto* format = reinterpret_cast<const FormatEntry*>(SendMessageA(formats, CB_GETITEMDATA, selected, 0));
  // CB_GETITEMDATA reports failure as CB_ERR, which is -1 and not null, so both values are ruled
  // out before the pointer is used.
  if (!format || reinterpret_cast<LRESULT>(format) == CB_ERR) return;
  HWND list = batch.list;
  // Clears the results of an earlier run first, so a row without a status is one this run has not
  // reached.
  for (int row = 0; row < RowCount(list); ++row) SetCellText(list, row, kStatusColumn, "");

  // Remembered before the controls are disabled, since the button just pressed is among them and a
  // disabled window cannot hold the keyboard focus.
  HWND focus = GetFocus();
  const std::vector<HWND> disabled = DisableControls(dialog, list);
  Repaint(dialog);
  for (int row = 0; row < RowCount(list); ++row) {
    LVITEMA focused{};
    // The mask names just the focus state, so the user's selection of rows stays as it was while
    // the focus moves along.
    focused.stateMask = LVIS_FOCUSED;
    focused.state = LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&focused));
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    ShowRowStatus(list, row, kConvertingText);
    const std::string source = GetListViewExText(list, row, kPathColumn);
    const std::optional<std::string> output = BatchOutputPath(source, destination, format);
    // A path without a folder part gives no output name; the row then counts as failed and nothing
    // is loaded.
    const bool converted = output && ConvertImageFile(source.c_str(), output->c_str(), format) == 0;
    ShowRowStatus(list, row, converted ? kSuccessText : kFailureText);
  }
  // The controls must be enabled before the focus is given back, as a disabled window does not
  // accept it.
  for (HWND control : disabled) EnableWindow(control, TRUE);
  Repaint(dialog);
  if (focus && IsWindow(focus)) SetFocus(focus);
}

bool HandleCommand(HWND dialog, BatchDialog& batch, int id) {
  switch (id) {
    case kBatchAdd:
      for (const std::string& path : ChooseImageFiles(dialog, kAddBufferSize)) AddFile(batch.list, path);
      Layout(dialog, batch);
      return true;
    case kBatchRemove:
      RemoveSelectedRows(batch.list);
      return true;
    case kBatchBrowse:
      PickFolderInto(Item(dialog, kBatchDestination), Text(kChooseDestinationText).c_str());
      return true;
    case kBatchConvert:
      Convert(dialog, batch);
      return true;
    case kBatchClose:
    // The dialog manager sends IDCANCEL for Esc and the close box. Its value is positive, so
    // RunFileListDialog returns 1 for an ordinary close.
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK BatchDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* batch = DialogRecord<BatchDialog>(dialog, message, lParam);
  if (!batch) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      // RunFileListDialog turns the -1 into 0, so a list that could not be created is reported
      // like a dialog that could not.
      if (!InitBatchDialog(dialog, *batch)) EndDialog(dialog, -1);
      return TRUE;
    case WM_SIZE:
      if (batch->list) Layout(dialog, *batch);
      return TRUE;
    case WM_GETMINMAXINFO:
      if (batch->minimum.cx) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {batch->minimum.cx, batch->minimum.cy};
      return TRUE;
    case WM_MEASUREITEM:
      if (wParam != kBatchFileList) return FALSE;
      // Asked while the list is being made, before the record holds it.
      MeasureListViewExItem(GetDlgItem(dialog, kBatchFileList), *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      if (wParam != kBatchFileList) return FALSE;
      DrawListViewExItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      return HandleCommand(dialog, *batch, LOWORD(wParam)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t ShowBatchDialog(HWND owner, FileListParameter* parameter, uint32_t flags) {
  return RunFileListDialog<BatchDialog>(owner, kBatchDialog, BatchDialogProc, parameter, flags);
}

}  // namespace vistrel
