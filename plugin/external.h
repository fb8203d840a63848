// External plug-ins: the libraries of the Plugin folder beside the core that
// export VistrelPluginGetInfoA. Found once when the core starts, kept until
// it stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/interface.h"

namespace vistrel {

constexpr size_t kPluginCapacity = 16;

// Hands every registry the table, then loads each plug-in of the Plugin
// folder beside `corePath` (the core library's full path) and calls its
// init with the table. Libraries that do not qualify are unloaded again.
void LoadPlugins(CoreRegistries& registries, const PluginInterface* table, std::string_view corePath);
// Unloads every installed plug-in; what they registered stays registered.
void UnloadPlugins();
// The index-th installed plug-in, the last one found first; entries past the
// installed ones have no module and an empty file name. None outside 0..15.
const PluginInfo* GetPlugin(int32_t index);

}  // namespace vistrel
