// Wavefront RLA images: run-length coded scanlines of planar channels.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Wavefront Raster Image". Recognised by extension only, after header
// checks. Reads 1 (grey), 3 or 4 colour channels of 8 bits; matte and
// auxiliary channels are ignored. Writes 24-bit images at most 32768 pixels
// a side.
extern const FormatDescriptor kRlaFormat;

}  // namespace vistrel
