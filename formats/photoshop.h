// Adobe Photoshop files: the merged picture only.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Adobe Photoshop": reads the merged picture of bitmap, grey, indexed,
// duotone and RGB files (CMYK converted to RGB); no writer.
extern const FormatDescriptor kPhotoshopFormat;

}  // namespace vistrel
