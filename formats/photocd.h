// Kodak PhotoCD image packs.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Kodak PhotoCD": one picture. Load parameter (flag 0x01): 0 Base
// (768 × 512, also without the flag), 1 Base/16 (192 × 128), 2 Base/4
// (384 × 256). No writer.
extern const FormatDescriptor kPhotoCdFormat;

}  // namespace vistrel
