// Icon libraries: the icon resources of 16-bit (NE) and 32-bit (PE) modules.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Icon Library": every icon resource becomes a page, read by "Windows
// Icon". Recognised only when the file's extension matched.
extern const FormatDescriptor kIclFormat;

}  // namespace vistrel
