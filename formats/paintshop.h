// Paint Shop Pro images: one page per layer.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Paint Shop Pro Image": reads the layers (uncompressed, RLE or LZ77
// channels); no writer.
extern const FormatDescriptor kPaintShopFormat;

}  // namespace vistrel
