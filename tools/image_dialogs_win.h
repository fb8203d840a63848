// The viewer's image dialogs: information (110), EXIF information (112),
// resize (126), free rotation (109) and rename (130). Each is modal and acts
// on the viewer that opens it. Windows only.
#pragma once

#include <windows.h>

#include "viewer/viewer_state.h"

namespace vistrel {

constexpr int kInformationDialog = 110;
constexpr int kExifDialog = 112;
constexpr int kResizeDialog = 126;
constexpr int kRotateDialog = 109;
constexpr int kRenameDialog = 130;

// Information on the viewer's file and current frame; nothing without an image.
void ShowImageInformation(ViewerState& state);

// The EXIF entries of the file at `path`; false (and nothing opens) when it
// has none.
bool ShowExifInformation(HWND owner, const char* path);

// The resize dialog; true when the current page was replaced.
bool ResizeCurrentPage(ViewerState& state);

// The free-rotation dialog; true when the current page was replaced.
bool RotateCurrentPage(ViewerState& state);

// Asks for a new name of `path` (its file-name part is offered); false when
// cancelled or left empty.
bool AskNewFileName(HWND owner, const char* path, char (&name)[kMaxPath]);
// The rename dialog for the viewer's file, then the move; true when moved.
bool RenameViewerFile(ViewerState& state);

}  // namespace vistrel
