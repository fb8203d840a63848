// Choosing image files for the batch and multi-page dialogs: the open dialog
// with preview and multiple selection. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vistrel {

// The readable formats' file types, initial directory ".", a name buffer of
// `bufferSize` bytes; the chosen files as full paths in selection order,
// none when cancelled.
std::vector<std::string> ChooseImageFiles(HWND owner, size_t bufferSize);

}  // namespace vistrel
