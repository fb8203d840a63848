// CorelDRAW drawings and CMX files: the preview bitmap stored in them.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "CorelDRAW Drawing": reads the preview through "Windows or OS/2 Bitmap";
// no writer.
extern const FormatDescriptor kCorelDrawFormat;

}  // namespace vistrel
