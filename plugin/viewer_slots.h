// The viewer slots of the plug-in table: 78 CreateViewerWindow, 79
// CreateMainWindow, 80 CopyToClipboard, 81 ApplyViewerParams and 84
// GetMainWindowPlacement; 82 MakeThumbnail. Builds without a window system answer none and 0.
#pragma once

#include <cstdint>

#include "plugin/interface.h"

namespace vistrel {

WindowHandle VT_CALL CreateViewerWindowSlot(WindowHandle parent, const char* path, uint32_t flags);
WindowHandle VT_CALL CreateMainWindowSlot(void* unused, const char* commandLine, void* unused2, uint32_t flags);
int32_t VT_CALL CopyToClipboardSlot(WindowHandle viewer);
int32_t VT_CALL ApplyViewerParamsSlot(WindowHandle viewer, int32_t fit);
void* VT_CALL GetMainWindowPlacementSlot(WindowHandle mainWindow);
BitmapHandle VT_CALL MakeThumbnailSlot(const char* path, int32_t width, int32_t height);

}  // namespace vistrel
