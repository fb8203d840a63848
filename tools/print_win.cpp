/*
 * Prints an image in two dialogs: the system's one yields a printer context, the second sets the
 * layout against a live preview. The preview and the printed page go through the same
 * DrawPrintPage, which reads the layout from the global settings on each call. The dialog
 * therefore writes a choice to the settings at once and repaints. PrintOnPrinter remembers the
 * earlier values and puts them back unless a page was printed.
 */
#include "tools/print_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>

#include "core/core_module_win.h"
#include "core/render_win.h"
#include "core/texts.h"
#include "tools/paint_subclass_win.h"
#include "tools/print_layout.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kPrintText = 50052;
// In the order of PrintMethod, because the list index is stored as the method.
constexpr uint32_t kMethodTexts[kPrintMethodCount] = {50106, 50082, 50083, 50084};

void PaintPreview(HWND preview, HDC dc, const void* data);

// One print: what it shows and the layout settings as they were before it.
struct PrintJob {
  const Image* image = nullptr;
  HDC printer = nullptr;
  int32_t method = 0;
  int32_t center = 0;
  int32_t defaultDpi = 0;
  // Holds the job's own address, so the job must stay where it is while the preview can paint. It
  // is a local of PrintOnPrinter, which outlasts the modal dialog.
  ControlPainter painter{PaintPreview, this};
};

SIZE PageOf(HDC printer) { return {GetDeviceCaps(printer, HORZRES), GetDeviceCaps(printer, VERTRES)}; }

// The page's shape fitted into the preview group, as the page is laid out.
void PlacePreview(HWND dialog, const PrintJob& job) {
  HWND group = GetDlgItem(dialog, kPrintPreviewGroup);
  RECT box{};
  GetWindowRect(group, &box);
  // Maps the rectangle's two corners from screen to dialog coordinates, which SetWindowPos expects
  // for a child control.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  // Leaves 10 pixels on the left and right, 16 above for the group's caption and 14 below.
  const int32_t roomWidth = box.right - box.left - 20, roomHeight = box.bottom - box.top - 30;
  const SIZE page = PageOf(job.printer);
  // The page plays the picture here and the room plays the page; best fit ignores the resolutions.
  // A room of 200 x 300 and a page of 4800 x 6000 give 200 x 250, moved down by 25.
  const PrintRect fitted = LayOutPrint({roomWidth, roomHeight, 1, 1}, {page.cx, page.cy, false, 0, 0},
                                       PrintMethod::kBestFit, true, 0);
  SetWindowPos(GetDlgItem(dialog, kPrintPreview), nullptr, box.left + 10 + fitted.left, box.top + 16 + fitted.top,
               fitted.right - fitted.left, fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The page scaled to the preview, on white.
void PaintPreview(HWND preview, HDC dc, const void* data) {
  const auto& job = *static_cast<const PrintJob*>(data);
  RECT client{};
  GetClientRect(preview, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const SIZE viewport{client.right, client.bottom};
  DrawPrintPage(dc, job.printer, job.image, &viewport);
}

void InitPrintDialog(HWND dialog, PrintJob& job) {
  HWND methods = GetDlgItem(dialog, kPrintMethodList);
  for (uint32_t text : kMethodTexts)
    SendMessageA(methods, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(text).c_str()));
  // A stored method outside the list leaves nothing selected, while DrawPrintPage lays such a
  // value out as original size.
  SendMessageA(methods, CB_SETCURSEL, static_cast<WPARAM>(GetSetting(Setting::kPrintMethod)), 0);
  CheckDlgButton(dialog, kPrintCenterCheck, GetSetting(Setting::kPrintCenterImage) == 1 ? BST_CHECKED : BST_UNCHECKED);
  PlacePreview(dialog, job);
  PaintControlWith(GetDlgItem(dialog, kPrintPreview), &job.painter);
  LocalizeWindow(dialog, kPrintDialog);
}

INT_PTR CALLBACK PrintDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* job = DialogRecord<PrintJob>(dialog, message, lParam);
  // Messages that arrive before the record is available get the default handling.
  if (!job) return FALSE;
  if (message == WM_INITDIALOG) {
    InitPrintDialog(dialog, *job);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  HWND preview = GetDlgItem(dialog, kPrintPreview);
  switch (LOWORD(wParam)) {
    case kPrintMethodList: {
      if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
      const LRESULT chosen = SendDlgItemMessageA(dialog, kPrintMethodList, CB_GETCURSEL, 0, 0);
      if (chosen < 0 || chosen >= kPrintMethodCount) return TRUE;
      SetSetting(Setting::kPrintMethod, static_cast<int32_t>(chosen));
      // No erase is needed, since PaintPreview fills the whole client area with white first.
      InvalidateRect(preview, nullptr, FALSE);
      return TRUE;
    }
    case kPrintCenterCheck:
      SetSetting(Setting::kPrintCenterImage, IsDlgButtonChecked(dialog, kPrintCenterCheck) == BST_CHECKED ? 1 : 0);
      InvalidateRect(preview, nullptr, FALSE);
      return TRUE;
    case kPrintSaveOptions:
      WriteSettingsGroup(SettingsGroup::kPrint);
      return TRUE;
    case IDOK:
    case IDCANCEL:
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// One page sent once; false when the document or the page could not start.
bool SendPage(const PrintJob& job, const char* fileName) {
  std::string name = std::string("Vistrel ") + Text(kPrintText);
  if (fileName && *fileName) name.append(" - ").append(fileName);
  DOCINFOA document{};
  document.cbSize = sizeof document;
  document.lpszDocName = name.c_str();
  // Once the document has started, EndDoc runs on each path below, even when the page could not
  // start. Success is reported only if EndPage accepted the page.
  if (StartDocA(job.printer, &document) <= 0) return false;
  bool printed = false;
  if (StartPage(job.printer) > 0) {
    // Without a viewport the mapping is one to one, so the layout's units are the printer's
    // pixels.
    DrawPrintPage(job.printer, job.printer, job.image, nullptr);
    printed = EndPage(job.printer) > 0;
  }
  EndDoc(job.printer);
  return printed;
}

}  // namespace

void DrawPrintPage(HDC target, HDC printer, const Image* image, const SIZE* viewport) {
  if (!image) return;
  const SIZE page = PageOf(printer);
  // The mode comes first, because the fixed modes ignore calls that set extents. One logical unit
  // is then one printer pixel: a page 4800 wide in a preview 240 wide draws 20 units to each
  // screen pixel, and the layout needs no scaling of its own.
  SetMapMode(target, MM_ANISOTROPIC);
  SetWindowExtEx(target, page.cx, page.cy, nullptr);
  SetViewportExtEx(target, viewport ? viewport->cx : page.cx, viewport ? viewport->cy : page.cy, nullptr);
  Point resolution{};
  const bool hasResolution = GetResolution(image, &resolution) != 0;
  const int32_t method = GetSetting(Setting::kPrintMethod);
  const PrintRect place = LayOutPrint(
      {page.cx, page.cy, GetDeviceCaps(printer, LOGPIXELSX), GetDeviceCaps(printer, LOGPIXELSY)},
      {GetImageWidth(image), GetImageHeight(image), hasResolution, resolution.x, resolution.y},
      static_cast<PrintMethod>(method >= 0 && method < kPrintMethodCount ? method : 0),
      GetSetting(Setting::kPrintCenterImage) == 1, GetSetting(Setting::kPrintDefaultDpi));
  if (!SetStretchBltMode(target, HALFTONE)) SetStretchBltMode(target, COLORONCOLOR);
  // After HALFTONE is set, Windows requires the brush origin to be set again, or the brush pattern
  // can be misaligned.
  SetBrushOrgEx(target, 0, 0, nullptr);
  const RECT destination{place.left, place.top, place.right, place.bottom};
  StretchImage(image, target, nullptr, &destination);
}

int32_t PrintOnPrinter(HWND owner, const Image* image, const char* fileName, HDC printer) {
  if (!image || !printer) return 0;
  // Takes the settings before the dialog can change them. They are put back after a cancel, after
  // a dialog that could not be created and after a failed print; a printed page keeps the new
  // choices.
  PrintJob job{image, printer, GetSetting(Setting::kPrintMethod), GetSetting(Setting::kPrintCenterImage),
               GetSetting(Setting::kPrintDefaultDpi)};
  const INT_PTR answer =
      DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kPrintDialog), owner, PrintDialogProc, reinterpret_cast<LPARAM>(&job));
  const bool printed = answer == IDOK && SendPage(job, fileName);
  if (!printed) {
    SetSetting(Setting::kPrintMethod, job.method);
    SetSetting(Setting::kPrintCenterImage, job.center);
    SetSetting(Setting::kPrintDefaultDpi, job.defaultDpi);
  }
  return printed ? 1 : 0;
}

int32_t PrintImage(HWND owner, const Image* image, const char* fileName) {
  if (!image) {
    const ViewerState* viewer = ViewerOf(owner);
    if (!viewer || !viewer->frame) return 0;
    // The viewer's path replaces whatever file name was passed, so the document's name belongs to
    // the frame being printed.
    image = viewer->frame;
    fileName = viewer->path;
  }
  PRINTDLGA choice{};
  choice.lStructSize = sizeof choice;
  choice.hwndOwner = owner;
  choice.hInstance = CoreModule();
  choice.Flags = PD_RETURNDC;
  // Equal bounds leave no page range to choose, as there is just one page.
  choice.nFromPage = choice.nToPage = choice.nMinPage = choice.nMaxPage = 1;
  choice.nCopies = 1;
  const bool chosen = PrintDlgA(&choice) && choice.hDC;
  // PrintDlgA allocates both blocks and leaves them to the caller. They are freed before the
  // result is tested so that the early return does not leak them; the context does not depend on
  // them.
  if (choice.hDevMode) GlobalFree(choice.hDevMode);
  if (choice.hDevNames) GlobalFree(choice.hDevNames);
  if (!chosen) return 0;
  const int32_t printed = PrintOnPrinter(owner, image, fileName, choice.hDC);
  DeleteDC(choice.hDC);
  return printed;
}

}  // namespace vistrel
