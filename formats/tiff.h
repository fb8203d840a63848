// Tagged Image File Format through libtiff, over memory.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Tagged Image File Format": every directory becomes a page. Load parameter
// (flag 0x01): `param` is the index of the first directory to read. Save
// options: "Compression" (choice, default "Packbits"), "JPEG Quality"
// (1..100, 75), "ZIP Level" (0..9, 6; used by "Adobe ZIP").
extern const FormatDescriptor kTiffFormat;

}  // namespace vistrel
