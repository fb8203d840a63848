// The viewer slots of the plug-in table: 78 CreateViewerWindow, 80
// CopyToClipboard and 81 ApplyViewerParams. Builds without a window system
// answer none and 0.
#pragma once

#include <cstdint>

#include "plugin/interface.h"

namespace vistrel {

WindowHandle VT_CALL CreateViewerWindowSlot(WindowHandle parent, const char* path, uint32_t flags);
int32_t VT_CALL CopyToClipboardSlot(WindowHandle viewer);
int32_t VT_CALL ApplyViewerParamsSlot(WindowHandle viewer, int32_t fit);

}  // namespace vistrel
