// Reading and writing a 4000 x 3000 picture as raw PPM, run-length coded SGI
// and run-length coded Sun raster.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/netpbm.h"
#include "formats/sgi.h"
#include "formats/sun_raster.h"

namespace vistrel {
namespace {

using bench::Formats;

const FormatDescriptor* const kFormats[] = {&kPpmFormat, &kSgiFormat, &kSunRasterFormat};

// A picture with flat areas and busy stretches, like a screenshot.
ImagePtr Picture() {
  ImagePtr image(CreateImage(4000, 3000, 24, nullptr, 0));
  uint32_t seed = 1;
  for (int32_t y = 0; y < 3000; ++y)
    for (int32_t x = 0; x < 4000; ++x) {
      seed = seed * 1103515245 + 12345;
      const uint32_t flat = static_cast<uint32_t>(y / 100) * 0x030507u;
      SetPixelValue(image.get(), x, y, (x / 64 + y / 48) % 2 ? (seed >> 8) & 0xFFFFFF : flat);
    }
  return image;
}

// Each format's writer with its defaults: raw PPM, run-length SGI and Sun.
StreamPtr Encode(Image* image, const FormatDescriptor& format) {
  SaveRequest request{};
  request.formatName = format.name;
  Encode(Formats(), image, &request, 0);
  return StreamPtr(request.output);
}

void BM_RasterWrite(benchmark::State& state) {
  const FormatDescriptor& format = *kFormats[state.range(0)];
  ImagePtr image = Picture();
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image.get(), format).get());
  state.SetLabel(format.name);
}

void BM_RasterRead(benchmark::State& state) {
  const FormatDescriptor& format = *kFormats[state.range(0)];
  ImagePtr image = Picture();
  StreamPtr file = Encode(image.get(), format);
  for (auto _ : state) {
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), format.name);
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
    benchmark::DoNotOptimize(decoded.get());
  }
  state.SetLabel(format.name);
}

BENCHMARK(BM_RasterWrite)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterRead)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
