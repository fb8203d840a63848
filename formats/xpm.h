// X11 pixmaps: C source holding a palette picture as strings of colour codes.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "X11 Pixmap". Recognised by extension only. Reads up to 4 characters per
// pixel; colours "#RRGGBB" (and the 12-digit "#RRRRGGGGBBBB"), eight names
// and "None", whose pixels read as index 0 (black in 24-bit images) without
// transparency. Writes images of 8 bits or fewer.
extern const FormatDescriptor kXpmFormat;

}  // namespace vistrel
