// The colour-depth dialog (113) and the conversion of the page it chooses.
#include <windows.h>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "processing/depth.h"
#include "viewer/language_win.h"
#include "viewer/viewer_dialogs_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kFirstDepthButton = 1069;  // one per code of kBitCodes, in order
constexpr uint32_t kTitle = 50037;

// The dialog's result is the chosen bit code itself, with 0 for cancel. The caller passes the
// page's current code in lParam, and button ids map to kBitCodes by offset, so id 1070 stands for
// kBitCodes[1].
INT_PTR CALLBACK DepthProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LocalizeWindow(dialog, kColorDepthDialog);
    SetWindowTextA(dialog, Text(kTitle).c_str());
    const auto current = static_cast<int32_t>(lParam);
    for (size_t i = 0; i < std::size(kBitCodes); ++i)
      if (kBitCodes[i] == current) SetFocus(GetDlgItem(dialog, kFirstDepthButton + static_cast<int>(i)));
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id >= kFirstDepthButton && id < kFirstDepthButton + static_cast<int>(std::size(kBitCodes))) {
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    return TRUE;
  }
  if (id == IDOK) {
    // EndDialog only marks the dialog for closing, so the loop runs on to its end. With no button
    // checked nothing ends the dialog and it stays open.
    for (size_t i = 0; i < std::size(kBitCodes); ++i)
      if (IsDlgButtonChecked(dialog, kFirstDepthButton + static_cast<int>(i)) == BST_CHECKED)
        EndDialog(dialog, kBitCodes[i]);
    return TRUE;
  }
  if (id == IDCANCEL) EndDialog(dialog, 0);
  return id == IDCANCEL;
}

}  // namespace

bool ChangeColorDepth(ViewerState& state) {
  if (!state.frame || !state.page) return false;
  const INT_PTR code = DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kColorDepthDialog), state.window, DepthProc,
                                       GetBitCode(state.frame));
  // Cancel gives 0 and a dialog that could not be created gives -1, so both stop here before
  // anything is converted.
  if (code <= 0 || !IsBitCode(static_cast<int32_t>(code))) return false;
  // The lambda captures the code by reference, so it must run before this function returns. A
  // result of 0 from the rebuild is reported as false.
  return RebuildCurrentPage(state, [&](const Image* frame) {
           ConvertRequest request{};
           return ConvertDepth(&Registries().quantizers, frame, static_cast<int32_t>(code), &request,
                               kConvertFirstFrame);
         }) != 0;
}

}  // namespace vistrel
