// Cosmigo Pro Motion sprite animations.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Pro Motion Animation". The file has a three-byte signature only, so its
// probe answers only for files whose extension matched first.
extern const FormatDescriptor kProMotionFormat;

}  // namespace vistrel
