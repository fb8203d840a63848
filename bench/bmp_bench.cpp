// Reading and writing a 4000 x 3000 picture as BMP, plain and run-length coded.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/bmp.h"
#include "formats/formats.h"

namespace vistrel {
namespace {

using bench::Formats;

// A picture with long runs and busy stretches, like a screenshot.
ImagePtr Picture(int32_t bitCode) {
  ImagePtr image(CreateImage(4000, 3000, bitCode, nullptr, 0));
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  // Depths above 8 bits store colours directly, so the palette is left unused for them.
  if (bitCode <= 8) SetPalette(image.get(), palette);
  uint32_t seed = 1;
  for (int32_t y = 0; y < 3000; ++y)
    for (int32_t x = 0; x < 4000; ++x) {
      seed = seed * 1103515245 + 12345;
      // Cells of 64 x 48 pixels alternate between noise and a value that stays the same for 100
      // rows, so run-length coding meets both its good and its bad case.
      uint32_t value = (x / 64 + y / 48) % 2 ? (seed >> 8) : static_cast<uint32_t>(y / 100);
      // The remainder keeps an index within the palette of the depth: 8 bits allow 0 to 255. The
      // mask keeps a 24-bit value to its three bytes.
      SetPixelValue(image.get(), x, y, bitCode <= 8 ? value % (1u << bitCode) : value & 0xFFFFFF);
    }
  return image;
}

StreamPtr Encode(Image* image, bool rle) {
  SaveRequest request{};
  request.formatName = kBmpFormat.name;
  // BMP takes the run-length choice in slot 1; slot 0 stays zero from the initialiser.
  request.options[1] = rle;
  Encode(Formats(), image, &request, kSaveOptions);
  return StreamPtr(request.output);
}

void BM_BmpWrite(benchmark::State& state) {
  ImagePtr image = Picture(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image.get(), state.range(1)).get());
}

void BM_BmpRead(benchmark::State& state) {
  ImagePtr image = Picture(static_cast<int32_t>(state.range(0)));
  // Encoding happens once, ahead of the timing, with the same two arguments that name the case, so
  // the write and read results pair up.
  StreamPtr file = Encode(image.get(), state.range(1));
  for (auto _ : state) {
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), kBmpFormat.name);
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
    benchmark::DoNotOptimize(decoded.get());
  }
}

// Run-length coding is paired with 8 bits alone; the plain 8-bit case is there to compare it with.
BENCHMARK(BM_BmpWrite)->ArgNames({"bits", "rle"})->Args({24, 0})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpRead)->ArgNames({"bits", "rle"})->Args({24, 0})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
