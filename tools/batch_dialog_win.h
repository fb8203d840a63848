// The batch conversion dialog (165): a list of files converted into one
// chosen format, beside each file or into one folder. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tools/file_lists.h"

namespace vistrel {

constexpr int kBatchDialog = 165;
constexpr int kBatchFileList = 1150;
constexpr int kBatchFormatList = 1210;
constexpr int kBatchDestination = 1025;
constexpr int kBatchBrowse = 1041;
constexpr int kBatchAdd = 1095;
constexpr int kBatchRemove = 1084;
constexpr int kBatchConvert = 1211;
constexpr int kBatchClose = 1152;

// Runs the dialog modally. `parameter` may be none (the dialog then uses a
// zeroed pair of its own); `flags` is stored into the pair first, and with
// kFileListGiven the pair's files are listed as the dialog opens. Non-zero
// unless the dialog could not be created.
int32_t ShowBatchDialog(HWND owner, FileListParameter* parameter, uint32_t flags);

}  // namespace vistrel
