// Utah Raster Toolkit run-length images.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Utah RLE". Reads 8-bit samples in one channel (8-bit, palette from the
// colour map or a grey ramp) or three (24-bit); alpha samples are dropped.
// Writes 8-bit images (with their palette as the colour map) and 24-bit
// images, at most 65535 pixels a side.
extern const FormatDescriptor kUtahRleFormat;

}  // namespace vistrel
