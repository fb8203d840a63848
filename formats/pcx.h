// ZSoft Paintbrush pictures and their multi-page container.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Zsoft Paintbrush". The writer appends to the request's output stream
// when it already has one.
extern const FormatDescriptor kPcxFormat;
// "Zsoft Multi-Page Paintbrush": PCX pages behind a table of offsets. Load
// parameter (flag 0x01): the index of the first page to read.
extern const FormatDescriptor kDcxFormat;

}  // namespace vistrel
