// The built-in format modules and their registration list.
#pragma once

#include "core/registry.h"

namespace vistrel {

// Registers the built-in image formats in their fixed order, which is also
// the order in which files are probed.
void RegisterBuiltinFormats(FormatRegistry* registry);
void RegisterBuiltinPaletteFormats(PaletteRegistry* registry);

// Fills every registry with what the library has built in, in the library's
// order: image formats, palette formats, convolution filters, the quantiser,
// resampling filters.
void RegisterBuiltins(CoreRegistries* registries);

}  // namespace vistrel
