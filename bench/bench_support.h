// Shared subjects of the benchmarks.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel::bench {

// The built-in formats, registered on first use.
FormatRegistry* Formats();

// Smooth colour fields with grain of the given amplitude, so coders see both
// flat and busy areas as in a photograph.
ImagePtr WavyPhoto(int32_t width, int32_t height, int grainAmplitude);

}  // namespace vistrel::bench
