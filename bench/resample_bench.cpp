/*
 * Times each built-in resampling filter on a reduction to 800 x 600 and each built-in convolution
 * filter at full size. The initialiser of registered fills both registries before main and makes
 * one benchmark per entry, so a newly registered filter is measured without a change here. All of
 * them read one shared picture, built on first use and handed out as const.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/image.h"
#include "processing/convolution.h"
#include "processing/resample.h"

namespace vistrel {
namespace {

// A 4000 x 3000 24-bit photo-sized image with varied content.
const Image* LargeImage() {
  static const ImagePtr image = [] {
    ImagePtr made(CreateImage(4000, 3000, 24, nullptr, 0));
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 3000; ++y) {
      uint8_t* row = GetRowAddress(made.get(), y);
      for (int32_t x = 0; x < 4000 * 3; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // x / 3 is the pixel, so its three bytes share one ramp, and seed >> 29 adds 0 to 7. The
        // sum passes 255 and wraps: (3999 + 2999) / 16 = 437 is stored as 181 before noise.
        row[x] = static_cast<uint8_t>((x / 3 + y) / 16 + (seed >> 29));
      }
    }
    return made;
  }();
  return image.get();
}

void Resize(benchmark::State& state, const ResamplingRegistry* filters, const char* name) {
  const Image* source = LargeImage();
  for (auto _ : state) {
    ResizeRequest request{name, 0};
    ImagePtr result(ResizeImage(filters, source, 800, 600, &request, 0));
    if (!result) state.SkipWithError("resize failed");
    benchmark::DoNotOptimize(result.get());
  }
}

void Convolve(benchmark::State& state, ConvolutionRegistry* filters, const char* name) {
  const Image* source = LargeImage();
  for (auto _ : state) {
    FilterRequest request{name, 0};
    ImagePtr result(ApplyConvolutionFilter(filters, source, &request, 0));
    if (!result) state.SkipWithError("filter failed");
    benchmark::DoNotOptimize(result.get());
  }
}

const bool registered = [] {
  // Static because the benchmarks run long after this lambda has returned and still use the
  // pointers to the registries given to them below.
  static ResamplingRegistry resampling{};
  static ConvolutionRegistry convolution{};
  RegisterBuiltinResamplingFilters(&resampling);
  RegisterBuiltinConvolutionFilters(&convolution);
  for (auto* entry = resampling.first; entry; entry = entry->next)
    benchmark::RegisterBenchmark((std::string("Resize4000x3000To800x600/") + entry->descriptor.name).c_str(), Resize,
                                 &resampling, entry->descriptor.name)
        ->Unit(benchmark::kMillisecond);
  for (auto* entry = convolution.first; entry; entry = entry->next)
    benchmark::RegisterBenchmark((std::string("Convolve4000x3000/") + entry->descriptor.name).c_str(), Convolve,
                                 &convolution, entry->descriptor.name)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace vistrel
