// Reading and writing a 4000 x 3000 RGB picture as TIFF with LZW, Deflate and
// JPEG, and reading a 100-page fax.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/tiff.h"

namespace vistrel {
namespace {

// "Compression" choices.
constexpr int kLzw = 1;
// Like the others here, passed to the writer in options[0].
constexpr int kJpeg = 3;
constexpr int kZip = 4;
constexpr int kFax4 = 8;

using bench::Formats;

// Smooth gradients with noisy patches, like a photograph with detail.
ImagePtr Photo() {
  ImagePtr image(CreateImage(4000, 3000, 24, nullptr, 0));
  uint32_t seed = 1;
  for (int32_t y = 0; y < 3000; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    for (int32_t x = 0; x < 4000; ++x) {
      seed = seed * 1103515245 + 12345;
      // Tiles of 200 x 150 pixels, of which each third one along a row is noisy: tile sums 0, 3, 6
      // get noise of 0 to 31, the others stay smooth.
      const uint32_t noise = (x / 200 + y / 150) % 3 == 0 ? (seed >> 24) & 31 : 0;
      row[3 * x] = static_cast<uint8_t>(x / 16 + noise);
      row[3 * x + 1] = static_cast<uint8_t>(y / 12 + noise);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) / 28);
    }
  }
  return image;
}

// Fax pages of 1728 x 2200 (200 dpi): lines of "text" on white.
ImagePtr FaxPages(int32_t count) {
  ImagePtr first;
  Image* last = nullptr;
  for (int32_t page = 0; page < count; ++page) {
    ImagePtr image(CreateImage(1728, 2200, 1, nullptr, kCreateZeroFill));
    // Index 1 is white, so a byte of 0xFF is eight white pixels.
    const PaletteEntry palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    SetPalette(image.get(), palette);
    for (int32_t y = 0; y < 2200; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      // 1728 pixels at 1 bit are 216 bytes, so the loop works on groups of eight pixels and fills
      // the whole row, margins included.
      for (int32_t x = 0; x < 216; ++x) {
        // A text line is 24 rows followed by 16 white ones. Bytes 0 to 20 and 196 to 215 are
        // margins, and each seventh group of 9 bytes, such as 63 to 71, is a gap between words.
        const bool text = y % 40 < 24 && x > 20 && x < 196 && (x / 9) % 7 != 0;
        const bool stroke = (x * 5 + y / 6 + page) % 7 < 3;
        // 0x3C is four set bits in the middle; shifted by 0 to 2 and inverted, they become four
        // black pixels. A shift of 1 gives 0x1E and the byte 0xE1.
        row[x] = text && stroke ? static_cast<uint8_t>(0xFF ^ (0x3C >> ((x + y / 8) % 3))) : 0xFF;
      }
    }
    // Kept before the release or move below, which both leave image empty.
    Image* current = image.get();
    if (last) InsertPageAfter(image.release(), last);
    else first = std::move(image);
    last = current;
  }
  return first;
}

StreamPtr EncodeTiff(Image* image, int compression) {
  SaveRequest request{};
  request.formatName = kTiffFormat.name;
  request.options[0] = compression;
  // Slots 1 and 2 are filled alike for each compression, so slot 0 is the one difference between
  // the cases.
  request.options[1] = 75;
  request.options[2] = 6;
  Encode(Formats(), image, &request, kSaveOptions);
  return StreamPtr(request.output);
}

void DecodeTiff(const MemoryStream* file) {
  LoadRequest request{};
  request.data = file->base;
  request.size = StreamLength(file);
  request.format = FindFormatByName(Formats(), kTiffFormat.name);
  ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
  benchmark::DoNotOptimize(decoded.get());
}

void BM_TiffWrite(benchmark::State& state) {
  ImagePtr image = Photo();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeTiff(image.get(), static_cast<int>(state.range(0))).get());
}

void BM_TiffRead(benchmark::State& state) {
  // The picture is a temporary that is freed at the end of this statement; the loop runs with just
  // the encoded file in memory.
  StreamPtr file = EncodeTiff(Photo().get(), static_cast<int>(state.range(0)));
  for (auto _ : state) DecodeTiff(file.get());
}

void BM_TiffReadFax(benchmark::State& state) {
  // The 100 pages hold 216 * 2200 * 100 bytes, about 47.5 million, and are likewise gone before
  // the timing starts.
  StreamPtr file = EncodeTiff(FaxPages(100).get(), kFax4);
  for (auto _ : state) DecodeTiff(file.get());
}

BENCHMARK(BM_TiffWrite)->ArgName("compression")->Arg(kLzw)->Arg(kZip)->Arg(kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffRead)->ArgName("compression")->Arg(kLzw)->Arg(kZip)->Arg(kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffReadFax)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
