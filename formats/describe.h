// What a file holds (sizes, depths, attributes, pages and frames) for tools
// that only report it.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

// The file's chain as `LoadFile` with load flag 0x10 would give it, except
// that formats whose header pass carries every attribute give header-only
// images without decoding pixels (multi-page ones one header pass per page).
// Other formats are decoded whole, since only that counts their frames.
// `request` gets the error and `infoFlags` of the pass that answered.
Image* DescribeFile(FormatRegistry* registry, const char* path, LoadRequest* request);

}  // namespace vistrel
