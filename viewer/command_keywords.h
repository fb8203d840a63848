// The keyword names of the commands (40001-40104), shown in the shortcut and
// toolbar editors and never translated.
#pragma once

#include <cstdint>

namespace vistrel {

// None for ids without a keyword (40105 and ids outside the command set).
const char* CommandKeyword(uint32_t command);

// The viewer's handler table serves every command but the browser's own
// (ViewMoveToParent, ViewReread, ViewCaptionBar, ViewSupportedFilesOnly,
// ViewDirectory) and the command-line-only Uninstall.
bool ViewerHandlesCommand(uint32_t command);

}  // namespace vistrel
