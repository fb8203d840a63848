// Decoding and encoding a 4000 x 3000 JPEG (quality 75), in full and reduced
// toward 800 x 600.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/jpeg.h"

namespace vistrel {
namespace {

using bench::Formats;

StreamPtr Encode(Image* image, bool progressive) {
  SaveRequest request{};
  request.formatName = kJpegFormat.name;
  request.options[0] = progressive;
  // The quality is fixed, so progressive is the one setting that differs between encoding runs.
  request.options[1] = 75;
  Encode(Formats(), image, &request, kSaveOptions);
  return StreamPtr(request.output);
}

void BM_JpegEncode(benchmark::State& state) {
  // Amplitude 8 gives a grain of -8 to 7 on each channel.
  ImagePtr image = bench::WavyPhoto(4000, 3000, 8);
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image.get(), state.range(0)).get());
}

// Arguments: progressive file, wanted width and height (0: full size).
void BM_JpegDecode(benchmark::State& state) {
  ImagePtr image = bench::WavyPhoto(4000, 3000, 8);
  StreamPtr file = Encode(image.get(), state.range(0));
  // The wanted width alone decides whether the reduced size is asked for, so a case that sets a
  // height must set a width too.
  const bool reduced = state.range(1) > 0;
  for (auto _ : state) {
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), kJpegFormat.name);
    request.wantWidth = static_cast<int32_t>(state.range(1));
    request.wantHeight = static_cast<int32_t>(state.range(2));
    // Without the flag both wanted sizes are 0. The flag is converted to uint32_t so that both
    // arms of the choice have the same unsigned type.
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat | (reduced ? uint32_t{kLoadReducedSize} : 0u)));
    benchmark::DoNotOptimize(decoded.get());
  }
}

BENCHMARK(BM_JpegEncode)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The reduced case reads the baseline file, so its time compares with {0, 0, 0}, not with the
// progressive one.
BENCHMARK(BM_JpegDecode)
    ->ArgNames({"progressive", "wantW", "wantH"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 800, 600})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
