// The multi-page creation dialog (131): image files collected into an
// ordered list, previewed, and all their pages saved into one file of a
// format that holds several pages. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tools/file_lists.h"

namespace vistrel {

constexpr int kMultiPageDialog = 131;
constexpr int kMultiPageList = 1150;
constexpr int kMultiPagePreview = 1108;
constexpr int kMultiPageAdd = 1095;
constexpr int kMultiPageRemove = 1084;
constexpr int kMultiPageUp = 1098;
constexpr int kMultiPageDown = 1099;
constexpr int kMultiPageSave = 1151;
constexpr int kMultiPageClose = 1152;

// Runs the dialog modally; `parameter` and `flags` as for the batch dialog
// (kFileListGiven lists the pair's files as it opens). Non-zero unless the
// dialog could not be created.
int32_t ShowMultiPageDialog(HWND owner, FileListParameter* parameter, uint32_t flags);

}  // namespace vistrel
