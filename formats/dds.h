// DirectDraw Surfaces: uncompressed layouts and DXT1, DXT3 and DXT5 blocks.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "DirectDraw Surface": one page per mip level (each flagged sizeVariant);
// no writer.
extern const FormatDescriptor kDdsFormat;

}  // namespace vistrel
