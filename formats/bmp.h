// Windows and OS/2 device-independent bitmaps.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Windows or OS/2 Bitmap". Load parameter (flag 0x01, `param` non-zero):
// the data is a packed DIB without the file header. Save option slot 3
// (not in the option list) non-zero: write a packed DIB.
extern const FormatDescriptor kBmpFormat;

}  // namespace vistrel
