// GIMP XCF files: every level of every layer.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "GIMP Bitmap": one page per layer level that has tiles; no writer.
extern const FormatDescriptor kGimpFormat;

}  // namespace vistrel
