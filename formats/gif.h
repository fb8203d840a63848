// Graphics Interchange Format: still images and animations.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Graphics Interchange Format". Reads every frame composed onto the ones
// before it; writes a frame list with per-frame changed rectangles. Option
// slot 0 "Interlaced".
extern const FormatDescriptor kGifFormat;

// What a writer query answers for images of 8 bits or fewer.
constexpr uint32_t kGifCapabilities = 0x88;

}  // namespace vistrel
