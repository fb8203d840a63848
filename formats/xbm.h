// X10 and X11 bitmaps: C source holding a 1-bit picture.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "X10/X11 Bitmap". Recognised by extension only. Option "Type" (slot 1):
// 0 "X10" writes 16-bit values, 1 "X11" bytes. Writes 1-bit images whose
// palette is black, white.
extern const FormatDescriptor kXbmFormat;

}  // namespace vistrel
