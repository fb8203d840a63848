/*
 * Shows the open dialog for the readable formats and hands its raw name buffer to ChosenFiles,
 * which makes full paths of it.
 */
#include "tools/file_lists_win.h"

#include <commdlg.h>

#include "core/file_types.h"
#include "tools/file_lists.h"
#include "tools/open_preview_win.h"

namespace vistrel {

std::vector<std::string> ChooseImageFiles(HWND owner, size_t bufferSize) {
  FileTypeList fileTypes;
  if (!BuildFileTypeList(nullptr, fileTypes, kFilterReadable, nullptr)) return {};
  std::vector<char> names(bufferSize, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  // Points into fileTypes, which therefore must live until the dialog closes.
  dialog.lpstrFilter = fileTypes.filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.lpstrInitialDir = ".";
  dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  AttachOpenPreview(dialog);
  // Also false when the chosen names do not fit the buffer, so that case gives an empty list too.
  if (!GetOpenFileNameA(&dialog)) return {};
  return ChosenFiles(names, dialog.nFileOffset);
}

}  // namespace vistrel
