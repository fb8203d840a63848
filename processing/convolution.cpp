/*
 * Applies square integer kernels to 24- and 32-bit images and runs registered filters by name. A
 * named call goes through the registry to the filter's own routine, and the built-in routines wrap
 * their kernel in a KernelRequest and end in ApplyKernel. That function reduces the matrix to its
 * non-zero taps, works out the range their sums can reach and picks the narrowest integer type for
 * Convolve. Convolve builds the output row by row from a ring of padded source rows, and Finish
 * defines how a sum becomes a byte.
 */
#include "processing/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/errors.h"
#include "core/memory.h"
#include "platform/platform.h"

namespace vistrel {

namespace {

// ---- Built-in filters -------------------------------------------------------------

struct BuiltinFilter {
  const char* name;
  Kernel kernel;
};

constexpr int32_t kBlur[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int32_t kEdge[] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
constexpr int32_t kEmboss[] = {0, 0, -1, 0, 0, 0, 1, 0, 0};
constexpr int32_t kGaussian3[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int32_t kGaussian5[] = {
    0, 1, 2, 1, 0,  //
    1, 3, 4, 3, 1,  //
    2, 4, 8, 4, 2,  //
    1, 3, 4, 3, 1,  //
    0, 1, 2, 1, 0,
};
constexpr int32_t kSharpen[] = {-1, -1, -1, -1, 15, -1, -1, -1, -1};
constexpr int32_t kSoften[] = {1, 1, 1, 1, 8, 1, 1, 1, 1};

// Where the divisor equals the sum of the weights, flat areas keep their brightness: Sharpen has
// 15 - 8 = 7. The weights of Edge and Emboss add up to 0, so flat areas come out as the bias, 255
// or 127.
constexpr BuiltinFilter kBuiltins[] = {
    {"Blur", {kBlur, 3, 9, 0}},
    {"Edge", {kEdge, 3, -1, 255}},
    {"Emboss", {kEmboss, 3, 0, 127}},
    {"Gaussian 3x3", {kGaussian3, 3, 16, 0}},
    {"Gaussian 5x5", {kGaussian5, 5, 52, 0}},
    {"Sharpen", {kSharpen, 3, 7, 0}},
    {"Soften", {kSoften, 3, 16, 0}},
};

// A descriptor holds a plain function pointer that cannot carry a kernel, so each table index gets
// its own instantiation. A null request is accepted; the error code is then dropped.
template <size_t Index>
Image* VT_CALL ApplyBuiltin(ConvolutionRegistry* filters, const Image* image, FilterRequest* request, uint32_t flags) {
  KernelRequest kernelRequest{&kBuiltins[Index].kernel, kErrorNone};
  Image* result = ApplyKernel(filters, image, &kernelRequest, flags);
  if (request) request->error = kernelRequest.error;
  return result;
}

// The registry entry of a built-in filter: its kernel and its own routine.
template <size_t Index>
ConvolutionFilterDescriptor DescriptorOf() {
  const BuiltinFilter& filter = kBuiltins[Index];
  return {filter.kernel.matrix, filter.kernel.size,  filter.kernel.divisor,
          filter.kernel.bias,   ApplyBuiltin<Index>, filter.name};
}

// The comma fold runs left to right, so the filters are registered in the order of kBuiltins.
template <size_t... Index>
void RegisterBuiltins(ConvolutionRegistry* filters, std::index_sequence<Index...>) {
  (RegisterConvolutionFilter(filters, DescriptorOf<Index>()), ...);
}

// ---- Convolution ------------------------------------------------------------------

// Blue, green and red are filtered; a 32-bit pixel's fourth byte comes out 0.
constexpr int kChannels = 3;
// Quotients of sums below this in magnitude come out of a double division
// exactly as from an integer one.
constexpr double kExactInDouble = 9007199254740992.0;

// One non-zero matrix entry.
struct Tap {
  int32_t row;
  int32_t column;
  int32_t weight;
};

// Source rows widened by the kernel's reach with their edge pixels repeated,
// so no tap needs clamping. A ring of `size` rows holds what one output row
// reads; rows above and below the image repeat the edge rows.
class PaddedRows {
 public:
  bool Allocate(const Image* image, int32_t size) {
    image_ = image;
    size_ = size;
    half_ = size / 2;
    pixelBytes_ = static_cast<size_t>(GetBitCount(image) / 8);
    // Each padded row has size - 1 extra pixels: 10 pixels at 24 bits with a 3x3 kernel take (10 +
    // 3 - 1) * 3 = 36 bytes, and the ring 108.
    const uint64_t bytes =
        (static_cast<uint64_t>(GetImageWidth(image)) + static_cast<uint64_t>(size) - 1) * pixelBytes_;
    bytes_ = static_cast<size_t>(bytes);
    return ring_.Allocate(bytes * static_cast<uint64_t>(size));
  }

  // `y` may lie outside the image.
  void Load(int64_t y) {
    const size_t width = static_cast<size_t>(GetImageWidth(image_));
    const int32_t last = GetImageHeight(image_) - 1;
    const uint8_t* source = GetRowAddress(image_, static_cast<int32_t>(std::clamp<int64_t>(y, 0, last)));
    uint8_t* out = Slot(y);
    for (int32_t i = 0; i < half_; ++i, out += pixelBytes_) std::memcpy(out, source, pixelBytes_);
    std::memcpy(out, source, width * pixelBytes_);
    out += width * pixelBytes_;
    // Starting at half_ + 1 gives an even kernel one pixel less on the right: size 4 pads 2 left
    // and 1 right, which adds up to size - 1.
    for (int32_t i = half_ + 1; i < size_; ++i, out += pixelBytes_)
      std::memcpy(out, source + (width - 1) * pixelBytes_, pixelBytes_);
  }

  const uint8_t* Row(int64_t y) { return Slot(y); }

 private:
  // Needs y >= -half_, or the remainder turns negative. With size 3, rows -1, 0 and 1 use slots 0,
  // 1 and 2, and row 2 then overwrites row -1.
  uint8_t* Slot(int64_t y) { return &ring_[static_cast<size_t>((y + half_) % size_) * bytes_]; }

  const Image* image_ = nullptr;
  int32_t size_ = 0;
  int32_t half_ = 0;
  size_t pixelBytes_ = 0;
  size_t bytes_ = 0;
  HeapBuffer<uint8_t> ring_;
};

// Divides towards zero, adds the bias, then clamps. A Blur sum of 1000 gives 1000 / 9 = 111; an
// Edge sum of 300 gives -300 + 255 = -45, stored as 0.
uint8_t Finish(int64_t sum, const Kernel& kernel) {
  // The double quotient truncates like integer division for these sums.
  int64_t value = kernel.divisor ? static_cast<int64_t>(static_cast<double>(sum) / kernel.divisor) : sum;
  value += kernel.bias;
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// Every sum, and every partial sum, of the taps lies in this range.
struct SumRange {
  int64_t lowest;
  int64_t highest;
};

template <class Sum>
bool Holds(SumRange range) {
  return range.lowest >= std::numeric_limits<Sum>::min() && range.highest <= std::numeric_limits<Sum>::max();
}

// Sums within this many values of each other are finished through a table.
constexpr int64_t kTableSpan = 1 << 16;

// `Sum` is the narrowest type that holds the range: the built-in kernels fit
// 16 bits, which lets the compiler do eight samples per instruction. Every
// byte of a pixel is summed, which keeps rows contiguous; only the colour
// channels are kept.
template <class Sum>
bool Convolve(const Image* image, Image* target, const Kernel& kernel, std::span<const Tap> taps, SumRange range) {
  const int32_t height = GetImageHeight(image);
  const int32_t half = kernel.size / 2;
  const size_t pixelBytes = static_cast<size_t>(GetBitCount(image) / 8);
  const size_t samples = static_cast<size_t>(GetImageWidth(image)) * pixelBytes;
  const size_t stride = GetStride(target);
  // A range that fits 16 bits spans at most 65535, so the int16_t case is tabled every time; wider
  // types use the table only when their range happens to be short.
  const bool tabled = range.highest - range.lowest < kTableSpan;
  PaddedRows rows;
  HeapBuffer<Sum> sums;
  HeapBuffer<uint8_t> finished;
  if (!rows.Allocate(image, kernel.size) || !sums.Allocate(samples) ||
      (tabled && !finished.Allocate(static_cast<size_t>(range.highest - range.lowest + 1))))
    return false;
  // The table starts at the lowest sum, so lookups subtract it: for Sharpen, with a lowest sum of
  // -2040, sum 0 is entry 2040.
  if (tabled)
    for (int64_t sum = range.lowest; sum <= range.highest; ++sum)
      finished[static_cast<size_t>(sum - range.lowest)] = Finish(sum, kernel);

  // Loads all but the last row that output row 0 reads; the main loop adds one row per step. For
  // size 3 this loads rows -1 and 0, and the loop then starts with row 1.
  for (int64_t y = -half; y < kernel.size - half - 1; ++y) rows.Load(y);
  for (int32_t y = 0; y < height; ++y) {
    rows.Load(static_cast<int64_t>(y) + kernel.size - half - 1);
    std::fill_n(sums.data(), samples, Sum{0});
    for (const Tap& tap : taps) {
      // A padded row begins half a kernel left of the image, so the tap's column can be used as an
      // offset directly, and column `half` lands on the output pixel itself.
      const uint8_t* in = rows.Row(static_cast<int64_t>(y) - half + tap.row) + tap.column * pixelBytes;
      const Sum weight = static_cast<Sum>(tap.weight);
      // The arithmetic may be promoted to int; narrowing it back loses nothing because ApplyKernel
      // chose Sum to hold every partial sum.
      for (size_t k = 0; k < samples; ++k) sums[k] = static_cast<Sum>(sums[k] + weight * in[k]);
    }
    uint8_t* const out = GetRowAddress(target, y);
    for (size_t k = 0; k < samples; k += pixelBytes) {
      for (size_t c = 0; c < kChannels; ++c)
        out[k + c] = tabled ? finished[static_cast<size_t>(sums[k + c] - range.lowest)] : Finish(sums[k + c], kernel);
      std::fill(out + k + kChannels, out + k + pixelBytes, uint8_t{0});
    }
    std::fill(out + samples, out + stride, uint8_t{0});
  }
  return true;
}

Image* Refuse(int32_t* error, int32_t code) {
  *error = code;
  return nullptr;
}

}  // namespace

ConvolutionFilterEntry* RegisterConvolutionFilter(ConvolutionRegistry* filters,
                                                  const ConvolutionFilterDescriptor& filter) {
  return RegisterEntry(filters, filter);
}

void RegisterBuiltinConvolutionFilters(ConvolutionRegistry* filters) {
  RegisterBuiltins(filters, std::make_index_sequence<std::size(kBuiltins)>());
}

ConvolutionFilterEntry* FindConvolutionFilter(const ConvolutionRegistry* filters, const char* name) {
  return FindEntryByName(filters, name);
}

Image* ApplyConvolutionFilter(ConvolutionRegistry* filters, const Image* image, FilterRequest* request,
                              uint32_t flags) {
  if (!request) return nullptr;
  const ConvolutionFilterEntry* entry = FindConvolutionFilter(filters, request->name);
  if (!entry || !entry->descriptor.apply) return Refuse(&request->error, kErrorUnsupportedType);
  request->error = kErrorNone;
  Image* result = nullptr;
  // The error is cleared beforehand, so a filter that reports nothing leaves kErrorNone. A fault
  // inside the filter ends as kErrorInvalidData with no image.
  if (!platform::Guarded([&] { result = entry->descriptor.apply(filters, image, request, flags); }))
    return Refuse(&request->error, kErrorInvalidData);
  return result;
}

// The error is written only on refusal, so callers set it to kErrorNone first, as ApplyBuiltin
// does.
Image* ApplyKernel(ConvolutionRegistry*, const Image* image, KernelRequest* request, uint32_t) {
  if (!request) return nullptr;
  if (!image || !image->bits) return Refuse(&request->error, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  if (bitCount != 24 && bitCount != 32) return Refuse(&request->error, kErrorColorNotSupported);
  const Kernel* kernel = request->kernel;
  if (!kernel || !kernel->matrix || kernel->size < 1) return Refuse(&request->error, kErrorInvalidData);

  const uint64_t entries = static_cast<uint64_t>(kernel->size) * static_cast<uint64_t>(kernel->size);
  HeapBuffer<Tap> taps;
  if (!taps.Allocate(entries)) return Refuse(&request->error, kErrorOutOfMemory);
  size_t tapCount = 0;
  // The bounds assume samples of 255 under the positive weights and 0 under the negative ones, and
  // the reverse. Sharpen gives -8 * 255 = -2040 and 15 * 255 = 3825. Doubles keep a huge kernel
  // from overflowing the running totals.
  double lowest = 0.0, highest = 0.0;
  for (uint64_t index = 0; index < entries; ++index) {
    const int32_t weight = kernel->matrix[index];
    if (weight == 0) continue;
    taps[tapCount++] = {static_cast<int32_t>(index / static_cast<uint64_t>(kernel->size)),
                        static_cast<int32_t>(index % static_cast<uint64_t>(kernel->size)), weight};
    (weight < 0 ? lowest : highest) += 255.0 * weight;
  }
  // Must come before the bounds are cast to int64_t: below this limit they are exact whole
  // numbers, and Finish can divide in double.
  if (highest - lowest >= kExactInDouble) return Refuse(&request->error, kErrorInvalidData);

  int32_t error = kErrorNone;
  ImagePtr target(CreateImage(GetImageWidth(image), GetImageHeight(image), bitCount, &error, 0));
  if (!target) return Refuse(&request->error, error);
  const std::span<const Tap> used(taps.data(), tapCount);
  const SumRange range{static_cast<int64_t>(lowest), static_cast<int64_t>(highest)};
  const bool done = Holds<int16_t>(range)   ? Convolve<int16_t>(image, target.get(), *kernel, used, range)
                    : Holds<int32_t>(range) ? Convolve<int32_t>(image, target.get(), *kernel, used, range)
                                            : Convolve<int64_t>(image, target.get(), *kernel, used, range);
  // Convolve fails only when one of its buffers cannot be allocated; the unfinished target is
  // freed on return.
  if (!done) return Refuse(&request->error, kErrorOutOfMemory);
  return target.release();
}

}  // namespace vistrel
