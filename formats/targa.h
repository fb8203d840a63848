// Truevision Targa pictures.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Truevision Targa". Colour maps of 15, 16 and 32-bit entries are read as
// well as the usual 24-bit ones.
extern const FormatDescriptor kTargaFormat;

}  // namespace vistrel
