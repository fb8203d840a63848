// The palette editor (dialog 111): a grid of 14 x 14 swatches, the selected
// entry's numbers, Edit through the colour dialog and Export to a palette
// file. In choose mode it is the palette picker of the tools.
#include "viewer/palette_editor_win.h"

#include <windowsx.h>

#include <array>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/file_types.h"
#include "core/render_win.h"
#include "core/texts.h"
#include "tools/save_dialog_win.h"
#include "tools/save_names.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/palette_grid.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kPaletteArea = 1064;
constexpr int kInformationLine = 1065;
constexpr int kEditButton = 1066;
constexpr int kExportButton = 1067;
constexpr uint32_t kChooseTitle = 50030;
constexpr char kDefaultPaletteExtension[] = "PAL";

// The fixed layout, in pixels of the client area.
constexpr SIZE kClientSize{317, 400};
constexpr RECT kAreaBox{10, 10, 302, 302};
constexpr RECT kLineBox{10, 312, 302, 330};
constexpr int kButtonTop = 340;
constexpr int kButtonGap = 10;

// The state of one open dialog. It lives on the stack of EditPalette for as long as the modal
// dialog runs, and its pens are freed with it. The table belongs to the caller and is changed in
// place.
struct PaletteEditor {
  ColorTable* table;
  const PaletteEditorRequest* request;
  int32_t selected = -1;
  int32_t marked = -1;
  uint32_t flags = 0;
  GdiPtr<HPEN> selectionPen{CreatePen(PS_SOLID, 1, RGB(255, 0, 0))};
  GdiPtr<HPEN> erasingPen{CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE))};
  GdiPtr<HPEN> markPen{CreatePen(PS_DOT, 1, RGB(0, 0, 0))};
  std::array<COLORREF, 16> customColors{};
  // The control's own window procedure, null until InitEditor replaces it; AreaProc passes on to
  // it the messages it does not handle.
  WNDPROC areaProcedure = nullptr;
};

PaletteEditor* EditorOf(HWND dialog) { return reinterpret_cast<PaletteEditor*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

COLORREF EntryColor(const PaletteEntry& entry) { return RGB(entry.red, entry.green, entry.blue); }

void Paint(HWND area, const PaletteEditor& editor) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(area, &paint);
  RECT client{};
  GetClientRect(area, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // With the null brush, Rectangle draws only the frame and leaves the swatch inside it visible.
  const HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const HGDIOBJ previousPen = SelectObject(dc, editor.erasingPen.get());
  // The dotted frame shows black dots on white.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 255));
  for (int32_t i = 0; i < editor.table->count; ++i) {
    const SwatchBox box = SwatchOf(i);
    HBRUSH brush = CreateSolidBrush(EntryColor(editor.table->colors[i]));
    const RECT swatch{box.left, box.top, box.right, box.bottom};
    FillRect(dc, &swatch, brush);
    DeleteObject(brush);
    // Selection wins over the mark, so an entry that is both gets the red frame. Each entry gets
    // some frame, which also replaces the one it had before.
    HPEN pen = i == editor.selected ? editor.selectionPen.get()
               : i == editor.marked ? editor.markPen.get()
                                    : editor.erasingPen.get();
    SelectObject(dc, pen);
    // The frame leaves a gap of one pixel around the swatch. For a swatch from 10 to 24, Rectangle
    // runs from 8 to 26 and, leaving out its right edge, draws lines at 8 and 25, while the swatch
    // fills 10 to 23.
    Rectangle(dc, box.left - 2, box.top - 2, box.right + 2, box.bottom + 2);
  }
  SelectObject(dc, previousPen);
  SelectObject(dc, previousBrush);
  EndPaint(area, &paint);
}

void Select(HWND dialog, PaletteEditor& editor, int32_t index) {
  // A miss in the grid arrives here as an index out of range and leaves the selection alone.
  if (index < 0 || index >= editor.table->count) return;
  editor.selected = index;
  // No erasing is needed, since Paint fills the whole area itself.
  InvalidateRect(GetDlgItem(dialog, kPaletteArea), nullptr, FALSE);
  SetDlgItemTextA(dialog, kInformationLine, PaletteSelectionLine(index, editor.table->colors[index]).c_str());
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  EnableWindow(GetDlgItem(dialog, kEditButton), TRUE);
}

void EditSelected(HWND dialog, PaletteEditor& editor) {
  if ((editor.flags & kPaletteChoose) || editor.selected < 0) return;
  // A reference into the caller's table: the change stays there even if the dialog is cancelled
  // later, so a caller that wants to undo it must pass a copy, as EditFramePalette does.
  PaletteEntry& entry = editor.table->colors[editor.selected];
  COLORREF color = EntryColor(entry);
  if (!PickColor(dialog, color, editor.customColors)) return;
  entry.red = GetRValue(color);
  entry.green = GetGValue(color);
  entry.blue = GetBValue(color);
  // Selecting the same entry again repaints the grid and renews the line with its numbers.
  Select(dialog, editor, editor.selected);
}

// The palette area: a static control that paints the grid and takes the
// mouse and the arrow keys.
LRESULT CALLBACK AreaProc(HWND area, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND dialog = GetParent(area);
  PaletteEditor* editor = EditorOf(dialog);
  if (!editor) return DefWindowProcA(area, message, wParam, lParam);
  // Computed for every message but used only by the mouse cases, the only ones where lParam holds
  // a point.
  const int32_t hit = PaletteHit(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), editor->table->count);
  switch (message) {
    // Without this answer the dialog would use the arrow keys to move the focus between its
    // controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: Paint(area, *editor); return 0;
    case WM_LBUTTONDOWN:
      SetFocus(area);
      SetCapture(area);
      Select(dialog, *editor, hit);
      return 0;
    case WM_MOUSEMOVE:
      // Thanks to the capture, a drag goes on selecting as it crosses the swatches; a repaint is
      // requested only when the swatch changes.
      if ((wParam & MK_LBUTTON) && hit != editor->selected) Select(dialog, *editor, hit);
      return 0;
    case WM_LBUTTONUP: ReleaseCapture(); return 0;
    case WM_LBUTTONDBLCLK:
      Select(dialog, *editor, hit);
      // The test keeps a double click beside the swatches from editing the entry selected earlier.
      if (hit >= 0) EditSelected(dialog, *editor);
      return 0;
    case WM_KEYDOWN: {
      PaletteKey key;
      switch (wParam) {
        case VK_LEFT: key = PaletteKey::kLeft; break;
        case VK_RIGHT: key = PaletteKey::kRight; break;
        case VK_UP: key = PaletteKey::kUp; break;
        case VK_DOWN: key = PaletteKey::kDown; break;
        default: return CallWindowProcA(editor->areaProcedure, area, message, wParam, lParam);
      }
      const int32_t moved = MovePaletteSelection(editor->selected, key, editor->table->count);
      if (moved != editor->selected) Select(dialog, *editor, moved);
      return 0;
    }
    default: return CallWindowProcA(editor->areaProcedure, area, message, wParam, lParam);
  }
}

void PlaceButton(HWND dialog, int id, int left) {
  SetWindowPos(GetDlgItem(dialog, id), nullptr, left, kButtonTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

int ButtonWidth(HWND dialog, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  return rect.right - rect.left;
}

void LayOut(HWND dialog) {
  // The client size is turned into a window size. AdjustWindowRectEx can move left and top below
  // zero, so width and height are taken as differences.
  RECT frame{0, 0, kClientSize.cx, kClientSize.cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
  MoveWindow(GetDlgItem(dialog, kPaletteArea), kAreaBox.left, kAreaBox.top, kAreaBox.right - kAreaBox.left,
             kAreaBox.bottom - kAreaBox.top, TRUE);
  MoveWindow(GetDlgItem(dialog, kInformationLine), kLineBox.left, kLineBox.top, kLineBox.right - kLineBox.left,
             kLineBox.bottom - kLineBox.top, TRUE);
  PlaceButton(dialog, kExportButton, kAreaBox.left);
  int right = kAreaBox.right;
  // The buttons are set from right to left. If each were 75 wide, Cancel would start at 302 - 75 =
  // 227, OK at 142 and Edit at 57. Edit comes last, so hiding it in choose mode leaves no hole
  // between the others.
  for (int id : {IDCANCEL, IDOK, kEditButton}) {
    right -= ButtonWidth(dialog, id);
    PlaceButton(dialog, id, right);
    right -= kButtonGap;
  }
}

void InitEditor(HWND dialog, PaletteEditor& editor) {
  LocalizeWindow(dialog, kPaletteEditorDialog);
  const PaletteEditorRequest* request = editor.request;
  // A null request gives no flags, and each later use of the request depends on a flag, so it is
  // never read through null.
  editor.flags = request ? request->flags : 0;
  editor.customColors.fill(RGB(255, 255, 255));
  if (editor.flags & kPaletteChoose) {
    SetWindowTextA(dialog, Text(kChooseTitle).c_str());
    ShowWindow(GetDlgItem(dialog, kEditButton), SW_HIDE);
  }
  // This runs after the localized and the choose titles are set, so a title from the request
  // replaces both.
  if ((editor.flags & kPaletteTitleGiven) && request->title) SetWindowTextA(dialog, request->title);
  if (editor.flags & kPaletteMarkShown) editor.marked = request->markedIndex;
  LayOut(dialog);
  HWND area = GetDlgItem(dialog, kPaletteArea);
  editor.areaProcedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(area, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AreaProc)));
  // Both buttons are disabled before the initial selection because Select enables them; in the
  // reverse order they would stay off. An initial index out of range leaves them disabled.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  EnableWindow(GetDlgItem(dialog, kEditButton), FALSE);
  if (editor.flags & kPaletteInitialSelected) Select(dialog, editor, request->initialIndex);
  SetFocus(area);
}

INT_PTR CALLBACK EditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* editor = DialogRecord<PaletteEditor>(dialog, message, lParam);
  if (!editor) return FALSE;
  switch (message) {
    case WM_INITDIALOG: InitEditor(dialog, *editor); return FALSE;  // the focus is set
    case WM_DESTROY:
      // The area control is destroyed after its parent gets WM_DESTROY, so its last messages go to
      // its own procedure again.
      if (editor->areaProcedure)
        SetWindowLongPtrA(GetDlgItem(dialog, kPaletteArea), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(editor->areaProcedure));
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kEditButton: EditSelected(dialog, *editor); return TRUE;
        // Exports the table as it stands, with the edits made so far.
        case kExportButton: ExportPalette(dialog, editor->table); return TRUE;
        case IDOK:
          // The index is the dialog's result. As 0 is a valid entry, cancelling is reported as -1.
          if (editor->selected >= 0) EndDialog(dialog, editor->selected);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, -1); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

// Takes the part before the first semicolon: "abc;def" gives "abc". A list without one is returned
// whole, and null gives an empty string.
std::string FirstExtension(const char* extensions) {
  const std::string_view list(extensions ? extensions : "");
  return std::string(list.substr(0, list.find(';')));
}

}  // namespace

int32_t EditPalette(HWND owner, ColorTable* table, const PaletteEditorRequest* request) {
  // The count is checked here because painting and selecting index the table's colours by it
  // without a further limit.
  if (!table || table->count > kMaxPaletteEntries || table->count < 0) return -1;
  PaletteEditor editor{table, request};
  const INT_PTR answer = DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kPaletteEditorDialog), owner, EditorProc,
                                         reinterpret_cast<LPARAM>(&editor));
  // Cancelling and a dialog that could not be created both end as -1.
  return answer >= 0 && answer < table->count ? static_cast<int32_t>(answer) : -1;
}

bool ExportPalette(HWND owner, const ColorTable* table) {
  if (!table) return false;
  std::vector<const PaletteFormatEntry*> formats;
  std::string filter;
  // The formats are gathered in the order of their filter rows, so that the row chosen in the
  // dialog can be mapped back to its format.
  AppendFormatFileTypes(Registries().palettes, kFilterWritable, nullptr, filter,
                        [&](const PaletteFormatEntry* entry) { formats.push_back(entry); });
  if (formats.empty()) return false;
  filter.push_back('\0');
  SaveDialogRequest request{nullptr, "", 1, OFN_OVERWRITEPROMPT, kDefaultPaletteExtension, false};
  const std::optional<SaveDialogAnswer> answer = RunSaveDialog(owner, filter.c_str(), request);
  // Filter rows count from 1: row 1 is formats[0]. An index outside the list is treated like a
  // cancelled dialog.
  if (!answer || answer->filterIndex < 1 || answer->filterIndex > formats.size()) return false;
  const PaletteFormatEntry* format = formats[answer->filterIndex - 1];
  // The chosen format's first extension is the default for the path, in line with the row the user
  // picked.
  const std::string path = WithDefaultExtension(answer->path, FirstExtension(format->descriptor.extensions));
  PaletteSaveRequest save{format->descriptor.name, nullptr, kErrorNone, 0};
  if (SavePaletteFile(&Registries().palettes, table, path.c_str(), &save, 0)) return true;
  const std::string message = "\"" + path + "\" - " + ErrorText(save.error);
  Prompt(owner, message.c_str(), nullptr, MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace vistrel
