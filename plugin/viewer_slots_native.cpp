/*
 * Answers the viewer slots where there is no window system: null for windows, placement and
 * thumbnail, 0 for the rest, so the table needs no empty entries.
 */
#include "plugin/viewer_slots.h"

namespace vistrel {

WindowHandle VT_CALL CreateViewerWindowSlot(WindowHandle, const char*, uint32_t) { return nullptr; }
WindowHandle VT_CALL CreateMainWindowSlot(void*, const char*, void*, uint32_t) { return nullptr; }
int32_t VT_CALL CopyToClipboardSlot(WindowHandle) { return 0; }
int32_t VT_CALL ApplyViewerParamsSlot(WindowHandle, int32_t) { return 0; }
void* VT_CALL GetMainWindowPlacementSlot(WindowHandle) { return nullptr; }

BitmapHandle VT_CALL MakeThumbnailSlot(const char*, int32_t, int32_t) { return nullptr; }

}  // namespace vistrel
