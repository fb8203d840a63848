/*
 * Supplies the format registry and the synthetic photograph that several benchmarks share. The
 * registry is filled on the first call and reused; the picture starts from a fixed seed, so equal
 * arguments give equal pixels.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "formats/formats.h"

namespace vistrel::bench {

FormatRegistry* Formats() {
  static FormatRegistry registry{};
  if (!registry.first) RegisterBuiltinFormats(&registry);
  return &registry;
}

ImagePtr WavyPhoto(int32_t width, int32_t height, int grainAmplitude) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  uint32_t seed = 1;
  // The amplitude must be at least 1. For 8, 2 * 8 - 1 = 15 needs 4 bits, so seed >> 28 is 0 to 15
  // and the grain runs from -8 to 7.
  const int grainBits = std::bit_width(static_cast<unsigned>(2 * grainAmplitude - 1));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      const int grain = static_cast<int>(seed >> (32 - grainBits)) - grainAmplitude;
      const double wave = std::sin(x / 180.0) * std::cos(y / 140.0);
      row[3 * x] = static_cast<uint8_t>(std::clamp(int(128 + 90 * wave) + grain, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(x * 255 / width + grain, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(y * 255 / height + grain, 0, 255));
    }
  }
  return image;
}

}  // namespace vistrel::bench
