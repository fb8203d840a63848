// The hold of a host's plug-in (packer, lister) on the core library beside
// it. Any failure makes the plug-in's own load fail, so no export ever runs
// without the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugin/interface.h"

namespace vistrel::binding {

// `ownPath` with its file name replaced by `coreName`; none when the path has
// no folder part.
std::optional<std::string> CorePathBeside(std::string_view ownPath, std::string_view coreName, char separator);

bool BindCore();
void ReleaseCore();
// The table of the bound core; none only natively, when the library the
// loader found beside the packer is not a core.
const PluginInterface* Core();

}  // namespace vistrel::binding
