// IFF interleaved bitmaps: planar ILBM and chunky PBM forms.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "IFF Interleaved Bitmap". Options: "Type" (0 ILBM, 1 LBM: the chunky PBM
// form, 8-bit images only), "RLE" (ByteRun1, on by default); save option
// slot 3 (not in the list): the BMHD transparent colour.
extern const FormatDescriptor kIffFormat;

}  // namespace vistrel
