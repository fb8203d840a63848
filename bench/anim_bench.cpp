// Writing and reading run-length coded pictures and animations: PCX and
// Targa at 2000 x 1500, a 30-frame 640 x 480 FLIC animation; and a 100-frame
// 500 x 500 GIF animation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

#include "bench/bench_support.h"
#include "core/registry.h"
#include "formats/formats.h"

namespace vistrel {
namespace {

using bench::Formats;

// One benchmark line. Picture() shapes the frames from bitCode, width, height and frames, while
// Encode() hands rle to the writer as options[0]; an added line is measured for both writing and
// reading.
struct Subject {
  const char* format;
  int32_t bitCode;
  int32_t width;
  int32_t height;
  int32_t frames;
  intptr_t rle;
};

// Reported by index: subject 0 is the first line.
constexpr Subject kSubjects[] = {
    {"Zsoft Paintbrush", 8, 2000, 1500, 1, 1},       {"Zsoft Paintbrush", 24, 2000, 1500, 1, 1},
    {"Truevision Targa", 24, 2000, 1500, 1, 1},      {"Truevision Targa", 32, 2000, 1500, 1, 0},
    {"Autodesk Flic Animation", 8, 640, 480, 30, 1}, {"Autodesk Flic Animation", 8, 640, 480, 30, 0},
};

// Frames with flat areas and noise, each a little different from the last.
ImagePtr Picture(const Subject& subject) {
  // first owns the head of the frame chain; last merely points at its newest frame, so the next
  // one can be linked there.
  ImagePtr first;
  Image* last = nullptr;
  uint32_t seed = 1;
  for (int32_t frame = 0; frame < subject.frames; ++frame) {
    ImagePtr image(CreateImage(subject.width, subject.height, subject.bitCode, nullptr, 0));
    PaletteEntry palette[256];
    // The uint8_t conversion wraps: entry 40 gets 40 * 7 = 280, stored as 24.
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    if (subject.bitCode <= 8) SetPalette(image.get(), palette);
    for (int32_t y = 0; y < subject.height; ++y)
      for (int32_t x = 0; x < subject.width; ++x) {
        seed = seed * 1103515245 + 12345;
        // A checkerboard of 64 x 48 cells that slides 8 pixels left per frame: the edge at x = 64
        // in frame 0 is at x = 56 in frame 1, as (56 + 8) / 64 = 1.
        const bool busy = ((x + frame * 8) / 64 + y / 48) % 2;
        // The low bits of this generator repeat after short periods, so they are shifted out. Flat
        // cells hold one value for 100 rows, which gives the coder long runs.
        const uint32_t value = busy ? seed >> 8 : static_cast<uint32_t>(y / 100);
        SetPixelValue(image.get(), x, y, subject.bitCode <= 8 ? value & 0xFF : value);
      }
    InsertFrameAfter(image.get(), last);
    // Taken before image is released or moved from, since image.get() is null after either. Frames
    // after the first are released because they now belong to the chain; otherwise ImagePtr would
    // destroy a linked frame at the end of this pass.
    last = image.get();
    if (first)
      image.release();
    else
      first = std::move(image);
  }
  return first;
}

StreamPtr Encode(Image* image, const Subject& subject) {
  SaveRequest request{};
  request.formatName = subject.format;
  request.options[0] = subject.rle;
  Encode(Formats(), image, &request, kSaveOptions);
  // The caller owns the encoded bytes through the StreamPtr, so each result is freed when that
  // goes.
  return StreamPtr(request.output);
}

void BM_RunLengthWrite(benchmark::State& state) {
  const Subject& subject = kSubjects[state.range(0)];
  ImagePtr image = Picture(subject);
  // The picture is built before the loop and stays out of the timing. The temporary StreamPtr dies
  // with the statement, so freeing the output is timed along with the encoding.
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image.get(), subject).get());
}

void BM_RunLengthRead(benchmark::State& state) {
  const Subject& subject = kSubjects[state.range(0)];
  ImagePtr image = Picture(subject);
  // Encoded once; each pass decodes these same bytes. request.data points into this stream, so it
  // has to outlive the loop.
  StreamPtr file = Encode(image.get(), subject);
  for (auto _ : state) {
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), subject.format);
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
    benchmark::DoNotOptimize(decoded.get());
  }
}

void Subjects(benchmark::internal::Benchmark* benchmark) {
  // DenseRange includes both ends, hence the - 1: six subjects give the arguments 0 to 5.
  benchmark->ArgName("subject")->DenseRange(0, std::size(kSubjects) - 1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RunLengthWrite)->Apply(Subjects);
BENCHMARK(BM_RunLengthRead)->Apply(Subjects);

// ---- GIF ------------------------------------------------------------------------

constexpr const char* kGif = "Graphics Interchange Format";

// Diagonal bands that drift by a few pixels per frame under a noisy square
// that wanders across them, as in a small cartoon: every frame changes, some
// parts much more than others.
ImagePtr Cartoon() {
  constexpr int32_t kSide = 500;
  ImagePtr first;
  Image* last = nullptr;
  uint32_t seed = 1;
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
  for (int32_t frame = 0; frame < 100; ++frame) {
    ImagePtr image(CreateImage(kSide, kSide, 8, nullptr, 0));
    SetPalette(image.get(), palette);
    // The remainder keeps the 120-pixel square inside the picture: squareX is at most 379, so its
    // last column is at most 498 + 1 = 499. At frame 55, 385 % 380 = 5 and the square jumps back
    // to the left.
    const int32_t squareX = (frame * 7) % (kSide - 120), squareY = (frame * 4) % (kSide - 120);
    for (int32_t y = 0; y < kSide; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      for (int32_t x = 0; x < kSide; ++x) {
        seed = seed * 1103515245 + 12345;
        const bool inSquare = x >= squareX && x < squareX + 120 && y >= squareY && y < squareY + 120;
        // seed >> 26 leaves 6 bits, so the square uses indices 192 to 255 and the bands 0 to 47;
        // the two never share a colour. A band is 24 pixels wide and moves 3 per frame, so after 8
        // frames each pixel has moved on by one index.
        row[x] = static_cast<uint8_t>(inSquare ? 192 + (seed >> 26) : ((x + y + 3 * frame) / 24) % 48);
      }
    }
    image->delay = 40;
    InsertFrameAfter(image.get(), last);
    last = image.get();
    if (first)
      image.release();
    else
      first = std::move(image);
  }
  return first;
}

StreamPtr EncodeGif(Image* image) {
  SaveRequest request{};
  request.formatName = kGif;
  // No option slots are filled, so the flags are 0 rather than kSaveOptions as in Encode() above.
  Encode(Formats(), image, &request, 0);
  return StreamPtr(request.output);
}

void BM_GifWrite(benchmark::State& state) {
  ImagePtr image = Cartoon();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeGif(image.get()).get());
}

void BM_GifRead(benchmark::State& state) {
  ImagePtr image = Cartoon();
  StreamPtr file = EncodeGif(image.get());
  for (auto _ : state) {
    LoadRequest request{};
    request.data = file->base;
    request.size = StreamLength(file.get());
    request.format = FindFormatByName(Formats(), kGif);
    ImagePtr decoded(Decode(Formats(), &request, kLoadUseFormat));
    benchmark::DoNotOptimize(decoded.get());
  }
}

BENCHMARK(BM_GifWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
