// Multiple-image Network Graphics: the PNG streams inside an MNG file.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Multiple-image Network Graphics": every embedded PNG stream becomes a
// page, read by the registry's "Portable Network Graphics" module. Frame
// timing, positions and delta images are not supported; no writer.
extern const FormatDescriptor kMngFormat;

}  // namespace vistrel
