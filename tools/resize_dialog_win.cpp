// The resize dialog (126): the new size in pixels or per cent, preserving
// the aspect ratio, then every frame of the current page resized.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/texts.h"
#include "processing/depth.h"
#include "processing/resample.h"
#include "tools/image_dialogs_win.h"
#include "tools/resize_rules.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kWidthEdit = 1118;
constexpr int kHeightEdit = 1119;
constexpr int kFilterCombo = 1120;
constexpr int kWidthSpin = 1131;
constexpr int kHeightSpin = 1132;
constexpr int kPreserveCheck = 1133;
constexpr int kHalfButton = 1134;
constexpr int kDoubleButton = 1135;
constexpr int kWidthUnit = 1136;
constexpr int kHeightUnit = 1137;
constexpr int kUnitCombo = 1138;
constexpr int kStandardCombo = 1140;
constexpr int kDesktopButton = 1141;
constexpr int kCurrentSize = 1142;
constexpr int kNewSize = 1143;
// The order is also that of the unit list, whose index goes to ChangeUnit and is set from the
// record's unit, so the unit constants must equal these positions.
constexpr uint32_t kUnitTexts[] = {50016, 50068};  // Pixels, Percentage
constexpr int kSpinRange = 0x7FFF;

// The form holds the numbers and sizes, and the controls only mirror it. Input changes the form
// through the functions of resize_rules.h, then ShowForm writes everything back.
struct ResizeDialog {
  ResizeForm form;
  bool writing = false;  // the dialog writes the edits: their changes are no typing
};

void ShowForm(HWND dialog, ResizeDialog& resize) {
  // SetDlgItemInt makes the edit send EN_CHANGE before it returns. Without the flag, Command would
  // take that as typing and call ShowForm again, without end.
  resize.writing = true;
  SetDlgItemInt(dialog, kWidthEdit, static_cast<UINT>(resize.form.widthNumber), TRUE);
  SetDlgItemInt(dialog, kHeightEdit, static_cast<UINT>(resize.form.heightNumber), TRUE);
  resize.writing = false;
  const std::string unit = Text(kUnitTexts[resize.form.record.unit == kResizePercentage ? 1 : 0]);
  SetDlgItemTextA(dialog, kWidthUnit, unit.c_str());
  SetDlgItemTextA(dialog, kHeightUnit, unit.c_str());
  SendDlgItemMessageA(dialog, kUnitCombo, CB_SETCURSEL, resize.form.record.unit, 0);
  const ResizeRecord& r = resize.form.record;
  SetDlgItemTextA(dialog, kCurrentSize, PixelSizeText(r.currentWidth, r.currentHeight).c_str());
  SetDlgItemTextA(dialog, kNewSize, PixelSizeText(r.newWidth, r.newHeight).c_str());
}

void AddItem(HWND combo, const std::string& text, LPARAM data) {
  const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // The index returned by the insertion is used because a sorted list may put the text anywhere. A
  // negative index means the item was not added and has no data to set.
  if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, index, data);
}

void InitResize(HWND dialog, ResizeDialog& resize) {
  LocalizeWindow(dialog, kResizeDialog);
  HWND filters = GetDlgItem(dialog, kFilterCombo);
  // Entries without a name are left out, so a list index need not match a registry position. Each
  // item carries its entry's pointer instead, which SelectedFilter reads back.
  for (const auto* entry = Registries().resamplingFilters.first; entry; entry = entry->next)
    if (entry->descriptor.name) AddItem(filters, entry->descriptor.name, reinterpret_cast<LPARAM>(entry));
  SendMessageA(filters, CB_SETCURSEL, 0, 0);
  HWND standard = GetDlgItem(dialog, kStandardCombo);
  for (const StandardSize& size : kStandardSizes) {
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(size.width), static_cast<int>(size.height));
    AddItem(standard, text, 0);
  }
  for (uint32_t unit : kUnitTexts) AddItem(GetDlgItem(dialog, kUnitCombo), Text(unit), 0);
  // Agrees with the form from StartResize, which begins with preserving on.
  CheckDlgButton(dialog, kPreserveCheck, BST_CHECKED);
  for (int spin : {kWidthSpin, kHeightSpin}) {
    SendDlgItemMessageA(dialog, spin, UDM_SETRANGE32, 0, kSpinRange);
    // The middle, 16383, keeps the bar away from both ends, so either arrow can report a step. The
    // bar serves only as a pair of buttons; the numbers live in the form.
    SendDlgItemMessageA(dialog, spin, UDM_SETPOS32, 0, kSpinRange / 2);
  }
  // Comes last, since it selects in the unit list, which must already be filled.
  ShowForm(dialog, resize);
}

int64_t EditNumber(HWND dialog, int edit) {
  BOOL read = FALSE;
  const int number = static_cast<int>(GetDlgItemInt(dialog, edit, &read, TRUE));
  // An empty edit or text that is not a number counts as 0. The new size then becomes 0, which
  // ResizeWanted turns down.
  return read ? number : 0;
}

const char* SelectedFilter(HWND dialog) {
  const LRESULT index = SendDlgItemMessageA(dialog, kFilterCombo, CB_GETCURSEL, 0, 0);
  if (index < 0) return nullptr;
  const LRESULT data = SendDlgItemMessageA(dialog, kFilterCombo, CB_GETITEMDATA, index, 0);
  const auto* entry = reinterpret_cast<const ResamplingFilterEntry*>(data);
  // Gives no name when nothing is selected or the item has no data. The name comes from the
  // registry entry and not from the control, so it can be used after the dialog has closed.
  return data == CB_ERR || !entry ? nullptr : entry->descriptor.name;
}

// Returns whether the message was handled. Cases that change the form break out to the common
// ShowForm; those that end the dialog or change nothing return directly.
bool Command(HWND dialog, ResizeDialog& resize, int id, int code) {
  ResizeForm& form = resize.form;
  switch (id) {
    case kWidthEdit:
    case kHeightEdit:
      if (code != EN_CHANGE || resize.writing) return false;
      if (id == kWidthEdit) EditWidth(form, EditNumber(dialog, id));
      else EditHeight(form, EditNumber(dialog, id));
      break;
    case kUnitCombo: {
      if (code != CBN_SELCHANGE) return false;
      // With no selection the index is -1, which ChangeUnit treats as pixels.
      ChangeUnit(form, static_cast<int32_t>(SendDlgItemMessageA(dialog, kUnitCombo, CB_GETCURSEL, 0, 0)));
      break;
    }
    case kStandardCombo: {
      if (code != CBN_SELCHANGE) return false;
      const LRESULT index = SendDlgItemMessageA(dialog, kStandardCombo, CB_GETCURSEL, 0, 0);
      if (index < 0 || static_cast<size_t>(index) >= std::size(kStandardSizes)) return true;
      FitStandardSize(form, kStandardSizes[index].width, kStandardSizes[index].height);
      break;
    }
    case kDesktopButton: FitStandardSize(form, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)); break;
    // Changes only the rule for later edits; the sizes stand until the next one.
    case kPreserveCheck: form.record.preserveAspect = IsDlgButtonChecked(dialog, kPreserveCheck) == BST_CHECKED; break;
    case kHalfButton: HalveSize(form); break;
    case kDoubleButton: DoubleSize(form); break;
    case IDOK:
      // Read while the list still exists. The sizes need no reading here, because each edit has
      // already put them into the record.
      form.record.filter = SelectedFilter(dialog);
      EndDialog(dialog, IDOK);
      return true;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return true;
    default: return false;
  }
  ShowForm(dialog, resize);
  return true;
}

INT_PTR CALLBACK ResizeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* resize = DialogRecord<ResizeDialog>(dialog, message, lParam);
  if (!resize) return FALSE;
  switch (message) {
    case WM_INITDIALOG: InitResize(dialog, *resize); return TRUE;
    case WM_COMMAND: return Command(dialog, *resize, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
      const auto* spin = reinterpret_cast<const NMUPDOWN*>(lParam);
      if (spin->hdr.code != UDN_DELTAPOS || (spin->hdr.idFrom != kWidthSpin && spin->hdr.idFrom != kHeightSpin))
        return FALSE;
      // Only the direction counts: a held arrow may report larger steps, but each notification
      // moves the number by one.
      const int32_t step = spin->iDelta > 0 ? 1 : -1;
      if (spin->hdr.idFrom == kWidthSpin) StepWidth(resize->form, step);
      else StepHeight(resize->form, step);
      ShowForm(dialog, *resize);
      // A dialog procedure passes its answer to a notification through this slot, as its return
      // value only says that the message was handled. TRUE refuses the change of position.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);  // the bar keeps its own position
      return TRUE;
    }
    default: return FALSE;
  }
}

// A frame at the new size; a depth the filter cannot take goes through a
// 24-bit copy.
Image* ResizedFrame(const Image* frame, const ResizeRecord& record) {
  ResizeRequest request{record.filter, kErrorNone};
  const ResamplingRegistry* filters = &Registries().resamplingFilters;
  Image* resized = ResizeImage(filters, frame, record.newWidth, record.newHeight, &request, 0);
  // Only an unsupported colour depth is worth a second try; any other failure returns null at
  // once.
  if (resized || request.error != kErrorColorNotSupported) return resized;
  ConvertRequest convert{};
  ImagePtr copy(ConvertDepth(&Registries().quantizers, frame, 24, &convert, kConvertFirstFrame));
  if (!copy) return nullptr;
  // Cleared so that the second attempt does not start with the first one's error. The 24-bit copy
  // is released on return, after the resized image has been made from it.
  request.error = kErrorNone;
  return ResizeImage(filters, copy.get(), record.newWidth, record.newHeight, &request, 0);
}

}  // namespace

bool ResizeCurrentPage(ViewerState& state) {
  if (!state.page) return false;
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_UPDOWN_CLASS};
  // Registers the up-down class before the dialog is created; a template naming an unregistered
  // class makes creation fail.
  InitCommonControlsEx(&classes);
  ResizeDialog resize{StartResize(GetImageWidth(state.page), GetImageHeight(state.page))};
  if (DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kResizeDialog), state.window, ResizeProc,
                      reinterpret_cast<LPARAM>(&resize)) != IDOK ||
      !ResizeWanted(resize.form.record))
    return false;
  // Any end but OK, a size of 0 or an unchanged size has returned by now, so the frames are
  // rebuilt only for a real change.
  const ResizeRecord record = resize.form.record;
  return RebuildCurrentPage(state, [&](const Image* frame) { return ResizedFrame(frame, record); }) != 0;
}

}  // namespace vistrel
