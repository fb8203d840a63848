// The processing operations users wait for, on photo-sized images.
#include <benchmark/benchmark.h>

#include "core/image.h"
#include "processing/depth.h"
#include "processing/geometry.h"
#include "processing/pixel_ops.h"

namespace vistrel {
namespace {

constexpr int32_t kPhotoWidth = 4000;
constexpr int32_t kPhotoHeight = 3000;

// A smooth gradient with noise, so the colours spread over many cells as a
// photograph's do.
ImagePtr PhotoLike(int32_t width, int32_t height, int32_t code) {
  ImagePtr image(CreateImage(width, height, code, nullptr, kCreateZeroFill));
  // The three shifts below turn zero into zero, so the seed must not be zero or the noise would
  // vanish.
  uint32_t seed = 2463534242u;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const uint32_t noise = seed & 15;
      // The mask wraps instead of clamping: at x = 3999 the ramp is 254, and noise 15 makes 269,
      // stored as 13. Near the right edge bright and dark reds therefore mix.
      const uint32_t red = (x * 255 / width + noise) & 255;
      const uint32_t green = (y * 255 / height + (noise >> 1)) & 255;
      const uint32_t blue = ((x + y) * 255 / (width + height) + noise) & 255;
      SetPixelColor(image.get(), x, y, red << 16 | green << 8 | blue);
    }
  }
  return image;
}

QuantizerRegistry* Quantizers() {
  // The initialiser runs once, on the first call, so later calls get the same registry without
  // registering the quantizers again.
  static QuantizerRegistry registry = [] {
    QuantizerRegistry made{};
    RegisterBuiltinQuantizers(&made);
    return made;
  }();
  return &registry;
}

void SetPixelCount(benchmark::State& state, int64_t pixels) {
  // Called after the timing loop, when iterations() is the final count. 64 bits are needed:
  // 12,000,000 pixels times 179 iterations already pass the 32-bit signed limit.
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_QuantizePhotoTo256(benchmark::State& state) {
  ImagePtr photo = PhotoLike(kPhotoWidth, kPhotoHeight, 24);
  for (auto _ : state) {
    // Owned inside the loop, so each result is freed before the next is made; memory stays level,
    // and the freeing is part of the time.
    ImagePtr palettised(ConvertDepth(Quantizers(), photo.get(), 8, nullptr, 0));
    benchmark::DoNotOptimize(palettised.get());
  }
  SetPixelCount(state, int64_t{kPhotoWidth} * kPhotoHeight);
}
BENCHMARK(BM_QuantizePhotoTo256)->Unit(benchmark::kMillisecond);

void BM_RotateRightPhoto(benchmark::State& state) {
  ImagePtr photo = PhotoLike(kPhotoWidth, kPhotoHeight, 24);
  for (auto _ : state) {
    ImagePtr turned(RotateRight(photo.get(), 0));
    benchmark::DoNotOptimize(turned.get());
  }
  SetPixelCount(state, int64_t{kPhotoWidth} * kPhotoHeight);
}
BENCHMARK(BM_RotateRightPhoto)->Unit(benchmark::kMillisecond);

void BM_ConvertDepth(benchmark::State& state) {
  const auto from = static_cast<int32_t>(state.range(0));
  const auto to = static_cast<int32_t>(state.range(1));
  ImagePtr photo = PhotoLike(kPhotoWidth, kPhotoHeight, from);
  for (auto _ : state) {
    ImagePtr converted(ConvertDepth(Quantizers(), photo.get(), to, nullptr, 0));
    benchmark::DoNotOptimize(converted.get());
  }
  SetPixelCount(state, int64_t{kPhotoWidth} * kPhotoHeight);
}
BENCHMARK(BM_ConvertDepth)->Args({24, 32})->Args({32, 24})->Unit(benchmark::kMillisecond);

void BM_EqualizeAnimation(benchmark::State& state) {
  constexpr int32_t kFrames = 50, kSide = 500;
  ImagePtr first;
  Image* last = nullptr;
  for (int32_t i = 0; i < kFrames; ++i) {
    // Each frame a little smaller and further in, as animations store changes.
    const int32_t inset = i % 10;
    // An inset of 3 gives a frame of 494 x 494 with its hot spot at (-3, -3), which leaves a
    // margin of 3 on each side of the 500 x 500 area.
    Image* frame = PhotoLike(kSide - 2 * inset, kSide - 2 * inset, 8).release();
    Point spot{-inset, -inset};
    SetHotSpot(frame, &spot);
    InsertFrameAfter(frame, last);
    // first takes the head alone. The later frames were released from their ImagePtr and belong to
    // the chain, so giving them a second owner would free them twice.
    if (!first) first.reset(frame);
    last = frame;
  }
  for (auto _ : state) {
    ImagePtr equal(EqualizeFrames(first.get(), nullptr, 0));
    benchmark::DoNotOptimize(equal.get());
  }
  // Counts the full 500 x 500 area for each frame, 12,500,000 pixels per pass, though the inset
  // source frames are smaller.
  SetPixelCount(state, int64_t{kFrames} * kSide * kSide);
}
BENCHMARK(BM_EqualizeAnimation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
