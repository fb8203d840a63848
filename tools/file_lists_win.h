// Choosing image files for the batch and multi-page dialogs: the open dialog
// with preview and multiple selection. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "tools/file_lists.h"

namespace vistrel {

// The readable formats' file types, initial directory ".", a name buffer of
// `bufferSize` bytes; the chosen files as full paths in selection order,
// none when cancelled.
std::vector<std::string> ChooseImageFiles(HWND owner, size_t bufferSize);

// Runs dialog `dialogId` of the core's module on a new `Record` whose
// `parameter` is the caller's pair, or a zeroed one of its own when there is
// none; `flags` is stored into the pair first. Non-zero unless the dialog
// could not be created.
template <class Record>
int32_t RunFileListDialog(HWND owner, int dialogId, DLGPROC procedure, FileListParameter* parameter, uint32_t flags) {
  FileListParameter own{};
  Record record;
  record.parameter = parameter ? parameter : &own;
  record.parameter->flags = flags;
  const INT_PTR answer = DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(dialogId), owner, procedure,
                                         reinterpret_cast<LPARAM>(&record));
  return answer > 0 ? 1 : 0;
}

}  // namespace vistrel
