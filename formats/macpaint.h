// Apple MacPaint pictures: 576 × 720 black and white.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Apple Macintosh MacPaint": recognised during the extension pass only;
// writes 1-bit black-and-white images of exactly 576 × 720.
extern const FormatDescriptor kMacPaintFormat;

}  // namespace vistrel
