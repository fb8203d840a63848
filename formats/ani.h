// Windows animated cursors: RIFF files whose frames are cursor files.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Windows Animated Cursor": frames with their delays, in the order of the
// "seq " chunk when there is one. Reading and writing go through the
// "Windows Cursor" format, whose option slots apply to every frame.
extern const FormatDescriptor kAniFormat;

}  // namespace vistrel
