/*
 * Resizes an image through a filter picked by name from a registry. ResizeImage finds the entry
 * and runs its function inside platform::Guarded; the built-in functions are ResizeNearest, which
 * copies raw pixel values, and instances of ResizeFiltered, which average the bytes of 24- and
 * 32-bit images. A filtered resize runs a horizontal and a vertical pass through an intermediate
 * plane, and a pass that changes its dimension first builds a ContributionTable of source samples
 * and weights. Failures give a null image, with the code in the request if there is one.
 */
#include "processing/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "core/errors.h"
#include "core/memory.h"
#include "platform/platform.h"

namespace vistrel {

namespace {

// ---- Kernels ----------------------------------------------------------------------

using KernelFunction = double (*)(double);

// A weighting curve and its reach to either side. Build looks for samples only within `support`,
// so a value below the kernel's real reach would cut weights off.
struct ResampleFilter {
  double support;
  KernelFunction kernel;
};

constexpr double kPi = std::numbers::pi;

double Sinc(double x) {
  // Avoids 0 / 0 at the centre, where the limit is 1.
  if (x == 0.0) return 1.0;
  return std::sin(kPi * x) / (kPi * x);
}

// Negative between 1 and 2, so sharp edges can overshoot and RoundToByte has to clamp.
double Lanczos3(double x) { return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0; }

// Weighs 8/9 at 0 and 1/18 at 1, so even a sampling point that falls on a pixel takes in a little
// of its neighbours.
double MitchellNetravali(double x) {
  x = std::fabs(x);
  if (x < 1.0) return 7.0 / 6.0 * x * x * x - 2.0 * x * x + 8.0 / 9.0;
  if (x < 2.0) return -7.0 / 18.0 * x * x * x + 2.0 * x * x - 10.0 / 3.0 * x + 16.0 / 9.0;
  return 0.0;
}

double Triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The curve is one sample wide in all, so enlarging normally gives an output pixel its single
// nearest sample, with weight 1 once Build has divided by the sum.
double Blackman(double x) {
  if (std::fabs(x) > 0.5) return 0.0;
  return 0.42 + 0.5 * std::cos(2.0 * kPi * x) + 0.08 * std::cos(4.0 * kPi * x);
}

double Box(double x) { return std::fabs(x) <= 1.0 ? 1.0 : 0.0; }

// Never negative, so it cannot overshoot, but it smooths: 2/3 at 0 and 1/6 at 1.
double CubicBSpline(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (3.0 * x * x * x - 6.0 * x * x + 4.0) / 6.0;
  if (x < 2.0) return (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
  return 0.0;
}

// 1 at 0 and 0 at 1, so a sampling point that falls on a pixel keeps its value; the curve dips to
// -1/16 at 1.5.
double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (3.0 * x * x * x - 5.0 * x * x + 2.0) / 2.0;
  if (x < 2.0) return (-x * x * x + 5.0 * x * x - 8.0 * x + 4.0) / 2.0;
  return 0.0;
}

constexpr ResampleFilter kLanczos3{3.0, Lanczos3};
constexpr ResampleFilter kBicubic{2.0, MitchellNetravali};
constexpr ResampleFilter kBilinear{1.0, Triangle};
constexpr ResampleFilter kBlackman{0.5, Blackman};
constexpr ResampleFilter kBox{1.0, Box};
constexpr ResampleFilter kBSpline{2.0, CubicBSpline};
constexpr ResampleFilter kCatmullRom{2.0, CatmullRom};

Image* Refuse(ResizeRequest* request, int32_t code) {
  if (request) request->error = code;
  return nullptr;
}

// ---- "Nearest" ----------------------------------------------------------------------

// Source index of every target index: each source index is emitted each time
// an accumulator of the new size reaches the old one.
bool NearestMap(int32_t from, int32_t to, HeapBuffer<int32_t>& map) {
  if (!map.Allocate(static_cast<size_t>(to))) return false;
  // 64 bits, because the sum can come close to from + to. Going from 2 to 5 pixels gives 0 0 1 1
  // 1, from 5 to 2 gives 2 4. The amounts added total from * to, so exactly `to` entries are
  // written.
  int64_t accumulator = 0;
  size_t emitted = 0;
  for (int32_t index = 0; index < from; ++index) {
    accumulator += to;
    for (; accumulator >= from; accumulator -= from) map[emitted++] = index;
  }
  return true;
}

// Pixels are copied raw, so the colour table they index goes with them.
bool CopyPalette(const Image* source, Image* target) {
  target->info->header.clrUsed = source->info->header.clrUsed;
  target->info->header.clrImportant = source->info->header.clrImportant;
  std::memcpy(target->info->colors, source->info->colors, sizeof target->info->colors);
  if (!source->displayPalette) return true;
  target->displayPalette = AllocZeroed<DisplayPalette>();
  if (!target->displayPalette) return false;
  *target->displayPalette = *source->displayPalette;
  return true;
}

Image* VT_CALL ResizeNearest(const Image* image, int32_t width, int32_t height, ResizeRequest* request, uint32_t) {
  if (!image || !image->bits) return Refuse(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // The bit code, unlike the bit count, tells the two 16-bit layouts apart, so the copied raw
  // values keep their meaning.
  ImagePtr target(CreateImage(width, height, GetBitCode(image), &error, kCreateZeroFill));
  if (!target) return Refuse(request, error);
  HeapBuffer<int32_t> rows, columns;
  if (!CopyPalette(image, target.get()) || !NearestMap(GetImageHeight(image), height, rows) ||
      !NearestMap(GetImageWidth(image), width, columns))
    return Refuse(request, kErrorOutOfMemory);

  const size_t stride = GetStride(target.get());
  for (int32_t y = 0; y < height; ++y) {
    // The map never decreases, so repeats of a source row stand together, and copying the finished
    // row above saves the per-pixel calls.
    if (y > 0 && rows[y] == rows[y - 1]) {
      std::memcpy(GetRowAddress(target.get(), y), GetRowAddress(target.get(), y - 1), stride);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) SetPixelValue(target.get(), x, y, GetPixelValue(image, columns[x], rows[y]));
  }
  return target.release();
}

// ---- Separable filters ----------------------------------------------------------------

// Interleaved 8-bit samples, row 0 at the top; `step` is negative for the
// bottom-up rows of an image.
struct Plane {
  uint8_t* origin;
  ptrdiff_t step;
  int32_t width;
  int32_t height;
  uint8_t* Row(int32_t y) const { return origin + y * step; }
};

// The origin is writable even for a const image; the passes write only through their `to` plane.
Plane PlaneOf(const Image* image) {
  return {GetRowAddress(image, 0), -static_cast<ptrdiff_t>(GetStride(image)), GetImageWidth(image),
          GetImageHeight(image)};
}

// The integer part of sum + 0.5, clamped to a byte.
uint8_t RoundToByte(double sum) { return static_cast<uint8_t>(std::min(std::max(sum + 0.5, 0.0), 255.0)); }

// Which input samples make each output sample of one pass, and how much.
class ContributionTable {
 public:
  // Fills one row of weights per output sample; false means memory ran out. When reducing, the
  // kernel is stretched by 1 / scale: Lanczos3 at a quarter of the size reaches 12 samples to each
  // side instead of 3, so the source samples between output points count too.
  bool Build(const ResampleFilter& filter, int32_t from, int32_t to) {
    const double scale = static_cast<double>(to) / static_cast<double>(from);
    double width = filter.support;
    double factor = 1.0;
    if (scale < 1.0) {
      width = filter.support / scale;
      factor = scale;
    }
    const int64_t window = 2 * static_cast<int64_t>(std::ceil(width)) + 1;
    // No output needs more than `from` weights, because left and right are clamped to the source.
    stride_ = static_cast<size_t>(std::min<int64_t>(window, from));
    if (!spans_.Allocate(static_cast<uint64_t>(to)) ||
        !weights_.Allocate(static_cast<uint64_t>(to) * stride_))
      return false;

    for (int32_t i = 0; i < to; ++i) {
      const double centre = i / scale;
      // With a width of 3, centre 4.5 spans samples 1 to 8, eight against a window of 7, so left
      // moves to 2 and the count fits the table's row.
      int64_t left = std::max<int64_t>(static_cast<int64_t>(std::floor(centre - width)), 0);
      const int64_t right = std::min<int64_t>(static_cast<int64_t>(std::ceil(centre + width)), from - 1);
      // left < from always holds (centre < from), so only left needs moving.
      if (right - left + 1 > window) ++left;
      const int32_t count = static_cast<int32_t>(right - left + 1);
      spans_[i] = {static_cast<int32_t>(left), count};

      double* weights = &weights_[i * stride_];
      double sum = 0.0;
      for (int32_t t = 0; t < count; ++t) {
        // Measures between pixel centres: output i lies at (i + 0.5) / scale - 0.5 among the
        // source indices. Halving 4 samples with Triangle puts output 0 at 0.5 and weighs samples
        // 0, 1 and 2 by 0.375, 0.375 and 0.125.
        const double distance = centre - static_cast<double>(left + t) + 0.5 / scale - 0.5;
        weights[t] = factor * filter.kernel(distance * factor);
        sum += weights[t];
      }
      // Dividing by the sum makes the weights add up to 1, in that example 3/7, 3/7 and 1/7, so
      // flat areas keep their brightness even where the image edge cuts the kernel short.
      if (sum > 0.0) {
        if (sum != 1.0)
          for (int32_t t = 0; t < count; ++t) weights[t] /= sum;
      } else {
        // Nothing to normalise (Blackman exactly midway between two samples
        // weighs both at 0): the sample nearest the centre stands alone
        // rather than the output turning black.
        const int64_t nearest = std::clamp(static_cast<int64_t>(std::floor(centre + 0.5 / scale)), left, right);
        std::fill_n(weights, count, 0.0);
        weights[nearest - left] = 1.0;
      }
    }
    return true;
  }

  int32_t First(int32_t i) const { return spans_[i].first; }
  // Only the first `count` slots of a table row are written, so the span leaves out the rest.
  std::span<const double> Weights(int32_t i) const {
    return {&weights_[i * stride_], static_cast<size_t>(spans_[i].count)};
  }

 private:
  struct Span {
    int32_t first;
    int32_t count;
  };
  HeapBuffer<Span> spans_;
  HeapBuffer<double> weights_;
  size_t stride_ = 0;
};

void CopyRows(const Plane& from, const Plane& to, int32_t channels) {
  const size_t bytes = static_cast<size_t>(from.width) * static_cast<size_t>(channels);
  for (int32_t y = 0; y < from.height; ++y) std::memcpy(to.Row(y), from.Row(y), bytes);
}

// Rows resampled across at once, so that every tap is one run of
// independent sums the compiler can vectorise.
constexpr int32_t kRowBlock = 8;

// Each sample keeps its own sum, added in the table's order, so the result
// is the same as resampling the channels one after another and row by row.
template <int Channels>
bool HorizontalPass(const ResampleFilter& filter, Plane from, Plane to) {
  // Equal widths skip the kernel, so B-Spline and Bicubic, which would blur even at scale 1, leave
  // this axis untouched.
  if (from.width == to.width) {
    CopyRows(from, to, Channels);
    return true;
  }
  // One column of a block of rows: kRowBlock pixels, top to bottom.
  constexpr size_t kColumn = static_cast<size_t>(kRowBlock) * Channels;
  ContributionTable table;
  HeapBuffer<double> columns;
  if (!table.Build(filter, from.width, to.width) ||
      !columns.Allocate(static_cast<uint64_t>(from.width) * kColumn))
    return false;
  for (int32_t top = 0; top < from.height; top += kRowBlock) {
    const int32_t rows = std::min(kRowBlock, from.height - top);
    // A short last block repeats its last row; those sums are not stored.
    const uint8_t* in[kRowBlock];
    for (int32_t r = 0; r < kRowBlock; ++r) in[r] = from.Row(top + std::min(r, rows - 1));
    // Reorders the block so that one pixel column of 8 rows is contiguous: with 3 channels, column
    // x starts at x * 24. The weight loop below then moves from one source column to the next by
    // adding kColumn.
    double* column = columns.data();
    for (int32_t x = 0; x < from.width; ++x)
      for (int32_t r = 0; r < kRowBlock; ++r)
        for (int c = 0; c < Channels; ++c) *column++ = in[r][static_cast<size_t>(x) * Channels + c];

    for (int32_t x = 0; x < to.width; ++x) {
      const double* samples = &columns[static_cast<size_t>(table.First(x)) * kColumn];
      double sums[kColumn] = {};
      for (double weight : table.Weights(x)) {
        for (size_t j = 0; j < kColumn; ++j) sums[j] += weight * samples[j];
        samples += kColumn;
      }
      for (int32_t r = 0; r < rows; ++r)
        for (int c = 0; c < Channels; ++c)
          to.Row(top + r)[static_cast<size_t>(x) * Channels + c] = RoundToByte(sums[r * Channels + c]);
    }
  }
  return true;
}

template <int Channels>
bool VerticalPass(const ResampleFilter& filter, Plane from, Plane to) {
  if (from.height == to.height) {
    CopyRows(from, to, Channels);
    return true;
  }
  const size_t samples = static_cast<size_t>(from.width) * Channels;
  ContributionTable table;
  HeapBuffer<double> sums;
  if (!table.Build(filter, from.height, to.height) || !sums.Allocate(samples)) return false;
  for (int32_t y = 0; y < to.height; ++y) {
    // Source rows are added whole, so memory is read along rows, not down columns; the sums must
    // restart at 0 for each output row.
    std::fill_n(sums.data(), samples, 0.0);
    int32_t row = table.First(y);
    for (double weight : table.Weights(y)) {
      const uint8_t* in = from.Row(row++);
      for (size_t k = 0; k < samples; ++k) sums[k] += weight * in[k];
    }
    uint8_t* out = to.Row(y);
    for (size_t k = 0; k < samples; ++k) out[k] = RoundToByte(sums[k]);
  }
  return true;
}

// Both passes go through an 8-bit intermediate, the smaller of W x H' and
// W' x H.
template <int Channels>
bool ResizeSeparable(const ResampleFilter& filter, Plane source, Plane target) {
  // 400 x 300 to 100 x 200 would need 80000 pixels vertical first but 30000 horizontal first, so
  // it goes horizontal first, as ties do.
  const bool verticalFirst = static_cast<uint64_t>(target.height) * static_cast<uint64_t>(source.width) <
                             static_cast<uint64_t>(target.width) * static_cast<uint64_t>(source.height);
  const int32_t width = verticalFirst ? source.width : target.width;
  const int32_t height = verticalFirst ? target.height : source.height;
  HeapBuffer<uint8_t> samples;
  if (!samples.Allocate(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * Channels)) return false;
  const Plane middle{samples.data(), static_cast<ptrdiff_t>(width) * Channels, width, height};
  if (verticalFirst)
    return VerticalPass<Channels>(filter, source, middle) && HorizontalPass<Channels>(filter, middle, target);
  return HorizontalPass<Channels>(filter, source, middle) && VerticalPass<Channels>(filter, middle, target);
}

template <const ResampleFilter& kFilter>
Image* VT_CALL ResizeFiltered(const Image* image, int32_t width, int32_t height, ResizeRequest* request, uint32_t) {
  if (!image || !image->bits) return Refuse(request, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  // The passes average single bytes, which has no meaning for palette indices or packed 16-bit
  // fields.
  if (bitCount != 24 && bitCount != 32) return Refuse(request, kErrorColorNotSupported);
  int32_t error = kErrorNone;
  ImagePtr target(CreateImage(width, height, bitCount, &error, kCreateZeroFill));
  if (!target) return Refuse(request, error);
  const Plane source = PlaneOf(image);
  const Plane result = PlaneOf(target.get());
  // The fourth byte of 32-bit pixels is filtered like the colours and independently of them. A
  // pass fails only when an allocation does.
  const bool done =
      bitCount == 32 ? ResizeSeparable<4>(kFilter, source, result) : ResizeSeparable<3>(kFilter, source, result);
  if (!done) return Refuse(request, kErrorOutOfMemory);
  return target.release();
}

}  // namespace

ResamplingFilterEntry* RegisterResampleFilter(ResamplingRegistry* filters, const ResamplingFilterDescriptor& filter) {
  return RegisterEntry(filters, filter);
}

void RegisterBuiltinResamplingFilters(ResamplingRegistry* filters) {
  const ResamplingFilterDescriptor builtins[] = {
      {ResizeFiltered<kLanczos3>, "Lanczos3"},
      {ResizeFiltered<kBicubic>, "Bicubic"},
      {ResizeFiltered<kBilinear>, "Bilinear"},
      {ResizeFiltered<kBlackman>, "Blackman"},
      {ResizeFiltered<kBox>, "Box"},
      {ResizeFiltered<kBSpline>, "B-Spline"},
      {ResizeFiltered<kCatmullRom>, "Catmull-Rom"},
      {ResizeNearest, "Nearest"},
  };
  for (const ResamplingFilterDescriptor& filter : builtins) RegisterResampleFilter(filters, filter);
}

Image* ResizeImage(const ResamplingRegistry* filters, const Image* image, int32_t width, int32_t height,
                   ResizeRequest* request, uint32_t flags) {
  // A name that finds no entry is refused, not replaced by the default filter.
  const ResamplingFilterEntry* entry =
      request && request->name ? FindEntryByName(filters, request->name) : filters->first;
  if (!entry || !entry->descriptor.resize) return Refuse(request, kErrorUnsupportedType);
  // Cleared beforehand, since the built-in filters set the error only on failure.
  if (request) request->error = kErrorNone;
  Image* result = nullptr;
  const bool returned =
      platform::Guarded([&] { result = entry->descriptor.resize(image, width, height, request, flags); });
  // When Guarded reports that the call did not return, `result` is ignored.
  if (!returned) return Refuse(request, kErrorInvalidData);
  return result;
}

}  // namespace vistrel
