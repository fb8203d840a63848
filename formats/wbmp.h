// Wireless bitmaps (WBMP type 0): 1-bit pictures with 1 for white.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Wireless Bitmap". Recognised by extension only, with a first byte of 0.
// Writes 1-bit images; a palette whose first entry is the brighter is
// written inverted, so the file shows the same picture.
extern const FormatDescriptor kWbmpFormat;

}  // namespace vistrel
