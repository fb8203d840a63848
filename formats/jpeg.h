// JPEG through libjpeg (version-62 interface), rows exchanged in
// blue-green-red order.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "JPEG - JFIF Compliant". Options: "Progressive" (on/off, 0) and "Quality"
// (1..100, 75). The reader decodes at 1/2, 1/4 or 1/8 of the size with load
// flag 0x200 and marks progressive files with info flag 0x100; the writer
// takes 24-bit images and 8-bit images with the grey ramp as their palette.
extern const FormatDescriptor kJpegFormat;

}  // namespace vistrel
