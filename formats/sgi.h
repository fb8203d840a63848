// Silicon Graphics images: planar channels, uncompressed or run-length coded.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Silicon Graphics Image". Reads 1 to 4 channels of 8 or 16 bits (16-bit
// samples scaled to 8): grey (8-bit with the grey ramp), grey with alpha
// (32-bit), red-green-blue (24-bit) and with alpha (32-bit); alpha channels
// set alpha transparency. Option "RLE" (slot 1, default on). Writes 24-bit
// images and 8-bit images with the grey ramp, at most 65535 pixels a side.
extern const FormatDescriptor kSgiFormat;

}  // namespace vistrel
