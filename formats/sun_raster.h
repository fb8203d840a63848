// Sun raster images: uncompressed or run-length coded, 1 to 32 bits.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Sun Raster Image". Reads depths 1, 8, 24 and 32, of types 0 to 3 (3:
// colours in red, green, blue order) and 0xFFFF; 1- and 8-bit files without
// a colour map show white-black and a grey ramp. 32-bit pixels are alpha
// and the colour bytes in the file and read with alpha transparency.
// Option "RLE" (slot 1, default on). Writes 8-, 24- and 32-bit images; the
// alpha of 32-bit images without alpha transparency is written opaque.
extern const FormatDescriptor kSunRasterFormat;

}  // namespace vistrel
