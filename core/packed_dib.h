// Images from packed DIBs (header, colour table and pixels in one block), as
// the clipboard and scanners hand them over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/image.h"

namespace vistrel {

// A new image, or none when the block is not a complete uncompressed DIB with
// a 40-byte header. 16-bit bit-field DIBs become 5:6:5 images unless their
// masks are the 5:5:5 ones.
Image* ImageFromPackedDIB(const uint8_t* data, size_t size);

}  // namespace vistrel
