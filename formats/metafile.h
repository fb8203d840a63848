// Windows metafiles, played and recorded by GDI. Without GDI the formats are
// listed by name only.
#pragma once

#include "core/registry.h"

namespace vistrel {

constexpr const char* kWmfFormatName = "Windows Metafile";
constexpr const char* kEmfFormatName = "Windows Enhanced Metafile";

// "Windows Metafile": placeable and plain metafiles, converted to enhanced
// ones and read through "Windows Enhanced Metafile".
extern const FormatDescriptor kWmfFormat;
// "Windows Enhanced Metafile". Load parameter (flag 0x01): `param` is an
// enhanced-metafile handle that the reader takes over.
extern const FormatDescriptor kEmfFormat;

}  // namespace vistrel
