// Encoding and decoding a 4000 x 3000 PNG at compression level 6.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/png.h"

namespace vistrel {
namespace {

using bench::Formats;

StreamPtr Encode(Image* image) {
  SaveRequest request{};
  request.formatName = kPngFormat.name;
  // Slot 0 is the compression level. It is fixed, so both benchmarks work with files of the same
  // kind.
  request.options[0] = 6;
  Encode(Formats(), image, &request, kSaveOptions);
  return StreamPtr(request.output);
}

void BM_PngEncode(benchmark::State& state) {
  // Amplitude 2 gives a grain of just -2 to 1. Lossless coding has to keep all of it, so stronger
  // grain would leave less for the coder to find.
  ImagePtr image = bench::WavyPhoto(4000, 3000, 2);
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image.get()).get());
}

void BM_PngDecode(benchmark::State& state) {
  ImagePtr image = bench::WavyPhoto(4000, 3000, 2);
  StreamPtr file = Encode(image.get());
  for (auto _ : state) {
    // A fresh request for each pass, so nothing a previous Decode() stored in it carries over.
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), kPngFormat.name);
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
    benchmark::DoNotOptimize(decoded.get());
  }
}

BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
