// DeluxePaint Animation (large page file) animations.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "DeluxePaint Animation": reader only.
extern const FormatDescriptor kDeluxePaintFormat;

}  // namespace vistrel
