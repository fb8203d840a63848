// The rename dialog (130): a new name for the viewer's file.
#include <windows.h>

#include <string_view>

#include "core/core_module_win.h"
#include "tools/image_dialogs_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kNameEdit = 1148;

// Passed by address through DialogBoxParamA. The name is a reference to the caller's buffer, so OK
// writes the result straight there.
struct RenameDialog {
  const char* path;
  char (&name)[kMaxPath];
};

// Cuts at the last backslash only: "C:\a\b.jpg" gives "b.jpg", and a path without one is returned
// whole.
std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* rename = DialogRecord<RenameDialog>(dialog, message, lParam);
  if (!rename) return FALSE;
  if (message == WM_INITDIALOG) {
    LocalizeWindow(dialog, kRenameDialog);
    // One less than the buffer leaves room for the terminator when OK reads the text.
    SendDlgItemMessageA(dialog, kNameEdit, EM_LIMITTEXT, kMaxPath - 1, 0);
    SetDlgItemTextA(dialog, kNameEdit, std::string(FileNamePart(rename->path)).c_str());
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, kNameEdit, rename->name, kMaxPath);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

bool AskNewFileName(HWND owner, const char* path, char (&name)[kMaxPath]) {
  // Emptied first, so the caller finds an empty name after a cancel or a missing path. OK on an
  // empty edit also counts as no answer.
  name[0] = '\0';
  if (!path || !path[0]) return false;
  RenameDialog rename{path, name};
  return DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kRenameDialog), owner, RenameProc,
                         reinterpret_cast<LPARAM>(&rename)) == IDOK &&
         name[0] != '\0';
}

bool RenameViewerFile(ViewerState& state) {
  char name[kMaxPath];
  // The move is tried only after a name was given.
  return AskNewFileName(state.window, state.path, name) && MoveViewerFile(state, name);
}

}  // namespace vistrel
