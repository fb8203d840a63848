// Walking the directory of the viewer's file: the directory thread that
// lists and watches it, next/previous/first/last, and copying, moving and
// deleting the current file. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer/file_list.h"
#include "viewer/viewer_state.h"

namespace vistrel {

// Dialog 127, the destination of a copy or move.
constexpr int kFileOperationDialog = 127;
constexpr int kDestinationEdit = 1024;
constexpr int kDestinationBrowseButton = 1041;

// On the viewer's MSG_OPENED: starts the thread when a file is open and
// none was started yet, else asks it to look at the current directory.
void StartWatch(ViewerState& state);
// At destruction: ends the thread (at most 10 s, then it is terminated)
// and frees the lists.
void StopWatch(ViewerState& state);
// The thread's MSG_DIRRESCAN: it waits again.
void AnswerRescan(ViewerState& state);
// The thread's MSG_DIRLISTED; `list` is a FileList* or 0.
void AdoptFileList(ViewerState& state, LPARAM list);

// Position (1-based, 0 when not listed) and count of the current file;
// none when no file is open or the list is empty.
std::optional<ListPosition> CurrentIndex(const ViewerState& state);

// FileNext, FilePrevious, FileFirst, FileLast, FileCopy, FileMove, FileDelete
// and FileDeleteDirectly.
int32_t FileListCommand(ViewerState& state, int32_t command, const char* argument);

}  // namespace vistrel
