// Autodesk Animator PIC and CEL pictures.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Autodesk Animator PIC": 8-bit pictures with a 6-bit palette.
extern const FormatDescriptor kAutodeskPicFormat;

}  // namespace vistrel
