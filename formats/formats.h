// The built-in format modules and their registration list.
#pragma once

#include "core/registry.h"

namespace vistrel {

// Registers the built-in image formats in their fixed order, which is also
// the order in which files are probed.
void RegisterBuiltinFormats(FormatRegistry* registry);
void RegisterBuiltinPaletteFormats(PaletteRegistry* registry);

}  // namespace vistrel
