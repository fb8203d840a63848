// Portable Network Graphics through libpng.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace vistrel {

// "Portable Network Graphics": one image per file. Load parameter (flag
// 0x01, `param` non-zero): the data starts right after the signature. Save
// options: "Level" (zlib level 0..9, default 6) and "Interlaced" (Adam7).
extern const FormatDescriptor kPngFormat;

// Pixel bytes a PNG reader may claim per byte of input: deflate expands at
// most 1032-fold, and a decoded row takes at most twice its filtered bytes
// (a one-pixel 2-bit row widened to a padded 4-bit one).
constexpr uint64_t kPngMaxExpansion = 2 * 1032;

}  // namespace vistrel
