// The core's start and stop inside a process: what Vistrel.dll (natively
// libVistrel.so) does when it is loaded and unloaded.
#pragma once

#include "plugin/interface.h"

namespace vistrel {

// The table the export hands out; constant for the life of the process.
const PluginInterface* PluginTable();

// Registers every built-in format, filter and quantiser in their fixed
// order, reads the settings beside the library, then loads the external
// plug-ins, whose formats are therefore probed after all built-in ones.
void AttachCore();
// Releases the external plug-ins, then the settings lists and language texts.
// Settings are never written here.
void DetachCore();

}  // namespace vistrel
