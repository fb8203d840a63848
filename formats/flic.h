// Autodesk Animator FLI and Animator Pro FLC animations.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Autodesk Flic Animation". Save option slots 2 and 3 (not in the option
// list) are written as the header's creator and updater words.
extern const FormatDescriptor kFlicFormat;

}  // namespace vistrel
