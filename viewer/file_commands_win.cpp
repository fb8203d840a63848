/*
 * Runs the viewer's file commands that need a system dialog or another process: choosing a file,
 * editing and starting the open-with programs, showing help and the properties sheet.
 * ConfigureOpenWithPrograms hands an OpenWithEditor to OpenWithDialogProc, where ShowProgram and
 * KeepEdits move one entry at a time between the editor and the two edit fields. The caller's
 * entries and the stored settings change only after OK. ChooseExistingFile serves both the open
 * command, with a preview, and the dialog's browse button, without one.
 */
#include "viewer/file_commands_win.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/core_module_win.h"
#include "core/file_types.h"
#include "core/texts.h"
#include "platform/platform.h"
#include "tools/open_preview_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr char kHelpFileName[] = "Vistrel.HLP";
constexpr uint32_t kExecutableFilesText = 50081;

std::string ExecutableFileTypes() {
  std::string fileTypes;
  AppendFileType(fileTypes, Text(kExecutableFilesText), "*.EXE");
  // The open dialog recognises the end of its filter by an empty string, which this extra zero
  // supplies.
  fileTypes.push_back('\0');
  return fileTypes;
}

// The dialog edits a copy, so Cancel leaves the caller's entries alone.
struct OpenWithEditor {
  std::array<OpenWithProgram, kOpenWithProgramCount> programs;
  // Index of the entry now in the edit fields, below kOpenWithProgramCount; KeepEdits overwrites
  // exactly this one.
  size_t shown;
};

void ShowProgram(HWND dialog, const OpenWithEditor& editor) {
  const OpenWithProgram& program = editor.programs[editor.shown];
  SetDlgItemTextA(dialog, kOpenWithNameEdit, program.name);
  SetDlgItemTextA(dialog, kOpenWithPathEdit, program.path);
}

void KeepEdits(HWND dialog, OpenWithEditor& editor) {
  OpenWithProgram& program = editor.programs[editor.shown];
  GetDlgItemTextA(dialog, kOpenWithNameEdit, program.name, sizeof program.name);
  GetDlgItemTextA(dialog, kOpenWithPathEdit, program.path, sizeof program.path);
}

void InitOpenWithDialog(HWND dialog, OpenWithEditor& editor) {
  LocalizeWindow(dialog, kOpenWithDialog);
  HWND combo = GetDlgItem(dialog, kOpenWithProgramCombo);
  // The items are added in entry order, so a position in the combo box is also the entry's index
  // and can be stored in `shown` as it is.
  for (size_t i = 1; i <= kOpenWithProgramCount; ++i)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(i).c_str()));
  SendMessageA(combo, CB_SETCURSEL, editor.shown, 0);
  // The limits leave room for the terminating zero, so KeepEdits does not cut off text that the
  // user could type.
  SendDlgItemMessageA(dialog, kOpenWithNameEdit, EM_LIMITTEXT, sizeof OpenWithProgram::name - 1, 0);
  SendDlgItemMessageA(dialog, kOpenWithPathEdit, EM_LIMITTEXT, sizeof OpenWithProgram::path - 1, 0);
  ShowProgram(dialog, editor);
}

INT_PTR CALLBACK OpenWithDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT, which is why `editor`
  // is tested below.
  auto* editor = DialogRecord<OpenWithEditor>(dialog, message, lParam);
  if (editor && message == WM_INITDIALOG) {
    InitOpenWithDialog(dialog, *editor);
    return TRUE;
  }
  if (message != WM_COMMAND || !editor) return FALSE;
  switch (LOWORD(wParam)) {
    case kOpenWithProgramCombo: {
      if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
      LRESULT selected = SendDlgItemMessageA(dialog, kOpenWithProgramCombo, CB_GETCURSEL, 0, 0);
      // CB_GETCURSEL answers -1 when nothing is selected; the entry on display then stays as it
      // is.
      if (selected < 0 || static_cast<size_t>(selected) >= kOpenWithProgramCount) return TRUE;
      // The fields still belong to the old entry, so they are saved before `shown` moves. Going
      // from program 1 to 3 stores the text in entry 0, sets `shown` to 2 and loads entry 2; with
      // `shown` moved first, entry 2 would be overwritten by the text of entry 0.
      KeepEdits(dialog, *editor);
      editor->shown = static_cast<size_t>(selected);
      ShowProgram(dialog, *editor);
      return TRUE;
    }
    case kOpenWithBrowseButton: {
      char path[kMaxPath];
      // The choice goes into the edit field only and reaches the entry with the next KeepEdits, so
      // Cancel still discards it.
      if (ChooseExistingFile(dialog, ExecutableFileTypes(), path, false)) SetDlgItemTextA(dialog, kOpenWithPathEdit, path);
      return TRUE;
    }
    case IDOK:
      // Fields are otherwise saved only on a change of selection, so the entry on display has to
      // be taken over here.
      KeepEdits(dialog, *editor);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ChooseExistingFile(HWND owner, const std::string& fileTypes, std::span<char> path, bool preview) {
  // The dialog reads this buffer as the proposed file name, so it must start out empty. `path`
  // needs at least one element.
  path[0] = '\0';
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = fileTypes.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = ".";
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;
  if (preview) AttachOpenPreview(dialog);
  return GetOpenFileNameA(&dialog) != FALSE;
}

bool ChooseFileToOpen(HWND owner, char (&path)[kMaxPath]) {
  FileTypeList fileTypes;
  if (!BuildFileTypeList(nullptr, fileTypes, kFilterReadable, nullptr)) return false;
  return ChooseExistingFile(owner, fileTypes.filter, path, true);
}

bool ConfigureOpenWithPrograms(HWND owner, std::span<OpenWithProgram, kOpenWithProgramCount> programs) {
  OpenWithEditor editor{};
  std::copy(programs.begin(), programs.end(), editor.programs.begin());
  INT_PTR answer = DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kOpenWithDialog), owner, OpenWithDialogProc,
                                   reinterpret_cast<LPARAM>(&editor));
  // DialogBoxParamA answers -1 when the dialog could not be created; that ends like Cancel, with
  // nothing copied or written.
  if (answer != IDOK) return false;
  std::copy(editor.programs.begin(), editor.programs.end(), programs.begin());
  WriteOpenWithPrograms(programs);
  return true;
}

bool RunOpenWithProgram(const OpenWithProgram& program, const char* file) {
  if (program.path[0] == '\0' || !file) return false;
  std::string commandLine;
  // The quotes keep paths with spaces whole: C:\My Tools\edit.exe and D:\a b.bmp become "C:\My
  // Tools\edit.exe" "D:\a b.bmp". CreateProcessA gets no separate application name, so it takes
  // the program from the first quoted part.
  commandLine.append("\"").append(ExpandEnvironmentPath(program.path)).append("\" \"").append(file).append("\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // Closing the handles does not end the program; it runs on by itself and nobody waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool ShowHelpIndex(HWND owner) {
  char modulePath[kMaxPath];
  DWORD length = GetModuleFileNameA(CoreModule(), modulePath, sizeof modulePath);
  // A length equal to the buffer size means the path was cut off, so the directory taken from it
  // could be wrong.
  if (length == 0 || length >= sizeof modulePath) return false;
  std::string helpPath(modulePath, length);
  helpPath.erase(helpPath.find_last_of('\\') + 1);
  helpPath += kHelpFileName;
  // The help program answers a missing file with a message box while the
  // caller still waits for it, which would freeze the viewer.
  if (!platform::FileExists(helpPath.c_str())) return false;
  return WinHelpA(owner, helpPath.c_str(), HELP_CONTENTS, 0) != FALSE;
}

bool ShowFileProperties(HWND owner, const char* path) {
  SHELLEXECUTEINFOA properties{};
  properties.cbSize = sizeof properties;
  // "properties" is a verb of the file's shortcut menu, and the shell looks there only with this
  // mask.
  properties.fMask = SEE_MASK_INVOKEIDLIST;
  properties.hwnd = owner;
  properties.lpVerb = "properties";
  properties.lpFile = path;
  properties.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&properties) != FALSE;
}

}  // namespace vistrel
