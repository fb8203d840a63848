/*
 * Checks image resizing in three ways: against bytes worked out by hand, against a plain reference
 * resizer written in double precision, and, for "Nearest", against an exact index formula. Resize
 * runs the code under test with a filter chosen by name from a shared registry and passes back the
 * error code. The reference splits a 24- or 32-bit image into byte channels and resamples one axis
 * after the other, rounding to bytes in between, so the order of the two passes affects the
 * result. Other tests cover registration, refused input and a filter that faults.
 */
#include "processing/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// The lambda runs once, so the filters are not registered twice, and the registry is a static
// object that outlives the tests using it.
const ResamplingRegistry* Builtins() {
  static const ResamplingRegistry* filters = [] {
    static ResamplingRegistry instance{};
    RegisterBuiltinResamplingFilters(&instance);
    return &instance;
  }();
  return filters;
}

// "Nearest" is left out because it copies raw values at every depth, while these seven compute
// weighted sums and accept only 24 and 32 bits.
const char* const kSeparable[] = {"Lanczos3", "Bicubic", "Bilinear", "Blackman", "Box", "B-Spline", "Catmull-Rom"};

ImagePtr Resize(const Image* image, int32_t width, int32_t height, const char* name, int32_t* error = nullptr) {
  // The error starts at -1, so a test that expects kErrorNone also proves that ResizeImage wrote
  // it.
  ResizeRequest request{name, -1};
  ImagePtr result(ResizeImage(Builtins(), image, width, height, &request, 0));
  if (error) *error = request.error;
  return result;
}

// ---- Reference: the resizer as described, one channel at a time ----------------------

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// The support is the distance from the centre, in source samples, beyond which the kernel counts
// as 0. ReferencePass widens it when shrinking.
struct ReferenceFilter {
  std::string name;
  double support;
  double (*kernel)(double);
};

const ReferenceFilter kReferenceFilters[] = {
    {"Lanczos3", 3.0, [](double x) { return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0; }},
    {"Bicubic", 2.0,
     [](double x) {
       // This is the Mitchell-Netravali cubic with B = C = 1/3. Both branches give 1/18 at a = 1,
       // so the curve has no jump. At 0 it is 8/9 rather than 1, so it smooths even at the sample
       // points.
       double a = std::fabs(x);
       if (a < 1.0) return 7.0 / 6.0 * a * a * a - 2.0 * a * a + 8.0 / 9.0;
       if (a < 2.0) return -7.0 / 18.0 * a * a * a + 2.0 * a * a - 10.0 / 3.0 * a + 16.0 / 9.0;
       return 0.0;
     }},
    {"Bilinear", 1.0, [](double x) { return std::fabs(x) < 1.0 ? 1.0 - std::fabs(x) : 0.0; }},
    {"Blackman", 0.5,
     [](double x) {
       // The window falls to 0.42 - 0.5 + 0.08 = 0 at its ends, so a position halfway between two
       // samples gets no usable weight from either. ReferencePass has a fallback for that.
       return std::fabs(x) <= 0.5
                  ? 0.42 + 0.5 * std::cos(2.0 * std::numbers::pi * x) + 0.08 * std::cos(4.0 * std::numbers::pi * x)
                  : 0.0;
     }},
    {"Box", 1.0, [](double x) { return std::fabs(x) <= 1.0 ? 1.0 : 0.0; }},
    {"B-Spline", 2.0,
     [](double x) {
       double a = std::fabs(x);
       // The weights at distances 0 and 1 are 4/6 and 1/6, so a sample blends with its neighbours
       // even when it is hit exactly.
       if (a < 1.0) return (3.0 * a * a * a - 6.0 * a * a + 4.0) / 6.0;
       if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
       return 0.0;
     }},
    {"Catmull-Rom", 2.0,
     [](double x) {
       double a = std::fabs(x);
       // The value is 1 at distance 0 and 0 at 1, so samples that are hit exactly pass through.
       // Between 1 and 2 it is negative, for instance -0.0625 at 1.5, which is why results can
       // leave the range 0 to 255.
       if (a < 1.0) return (3.0 * a * a * a - 5.0 * a * a + 2.0) / 2.0;
       if (a < 2.0) return (-a * a * a + 5.0 * a * a - 8.0 * a + 4.0) / 2.0;
       return 0.0;
     }},
};

const ReferenceFilter& ReferenceFor(const std::string& name) {
  // The result is dereferenced without a check, so the name must be one of the seven in the table;
  // "Nearest" is not.
  return *std::find_if(std::begin(kReferenceFilters), std::end(kReferenceFilters),
                       [&](const ReferenceFilter& f) { return f.name == name; });
}

// One 8-bit channel, row by row.
struct Channel {
  int width, height;
  std::vector<uint8_t> samples;
  uint8_t& at(int x, int y) { return samples[static_cast<size_t>(y) * width + x]; }
};

// Resamples every line across the chosen axis from n to n' samples.
Channel ReferencePass(const ReferenceFilter& filter, Channel in, int newSize, bool horizontal) {
  const int n = horizontal ? in.width : in.height;
  // An axis that keeps its size is skipped, not filtered, because Bicubic and B-Spline would
  // otherwise blur it.
  if (n == newSize) return in;
  Channel out{horizontal ? newSize : in.width, horizontal ? in.height : newSize, {}};
  out.samples.resize(static_cast<size_t>(out.width) * out.height);
  const double s = static_cast<double>(newSize) / n;
  // When shrinking, the kernel is stretched so that every source sample can still contribute.
  // Going from 4 to 2, s is 0.5, so a support of 1 becomes 2 and distances are scaled by 0.5.
  const double width = s < 1.0 ? filter.support / s : filter.support;
  const double factor = s < 1.0 ? s : 1.0;
  const long long window = 2 * static_cast<long long>(std::ceil(width)) + 1;
  const int lines = horizontal ? in.height : in.width;
  for (int i = 0; i < newSize; ++i) {
    // This is the left edge of the target sample, not its middle; only the weights add the
    // half-sample shift. The choice of window therefore leans to the left, and the expected bytes
    // depend on it.
    const double centre = i / s;
    long long left = std::max(0LL, static_cast<long long>(std::floor(centre - width)));
    long long right = std::min(n - 1LL, static_cast<long long>(std::ceil(centre + width)));
    // Rounding both ends outwards can give one sample more than the window holds, and the leftmost
    // is dropped. With width 1 and centre 1.5 the range is 0 to 3, four samples for a window of
    // three, so it starts at 1.
    if (right - left + 1 > window) ++left;
    std::vector<double> weights;
    double sum = 0.0;
    for (long long k = left; k <= right; ++k) {
      // The distance is measured from the target's middle, (i + 0.5) / s - 0.5. Going from 2 to 4
      // samples, i = 1 lies at 0.25, so Bilinear weighs samples 0 and 1 with 0.75 and 0.25.
      weights.push_back(factor * filter.kernel((centre - k + 0.5 / s - 0.5) * factor));
      sum += weights.back();
    }
    if (sum > 0.0 && sum != 1.0)
      for (double& w : weights) w /= sum;
    // With no positive weight to normalise, the nearest sample stands alone.
    if (sum <= 0.0) {
      // This is the source sample under the target's middle. Going from 2 to 3 samples, the middle
      // target gives 1, so a tie goes to the later sample. The clamp keeps the choice inside the
      // window.
      const long long nearest = std::clamp(static_cast<long long>(std::floor(centre + 0.5 / s)), left, right);
      for (long long k = left; k <= right; ++k) weights[k - left] = k == nearest ? 1.0 : 0.0;
    }
    for (int line = 0; line < lines; ++line) {
      double value = 0.0;
      for (long long k = left; k <= right; ++k)
        value += weights[k - left] * (horizontal ? in.at(static_cast<int>(k), line) : in.at(line, static_cast<int>(k)));
      // Halves round up. The clamp must come before the cast, since converting a double outside
      // the byte range is undefined.
      const auto stored = static_cast<uint8_t>(std::clamp(std::trunc(value + 0.5), 0.0, 255.0));
      (horizontal ? out.at(i, line) : out.at(line, i)) = stored;
    }
  }
  return out;
}

ImagePtr ReferenceResize(const Image* source, int width, int height, const std::string& name,
                         std::optional<bool> verticalFirst = std::nullopt) {
  const ReferenceFilter& filter = ReferenceFor(name);
  const int sourceWidth = GetImageWidth(source), sourceHeight = GetImageHeight(source);
  // Each byte of a pixel is one channel, alpha included, so the source must have 24 or 32 bits.
  const int bytesPerPixel = GetBitCount(source) / 8;
  // Compares the pixel counts of the two possible intermediate images and starts with the pass
  // that gives the smaller; a tie goes to the horizontal pass. The products are 64-bit so that
  // large sizes do not overflow.
  if (!verticalFirst)
    verticalFirst = static_cast<long long>(height) * sourceWidth < static_cast<long long>(width) * sourceHeight;
  ImagePtr target(CreateImage(width, height, GetBitCount(source), nullptr, kCreateZeroFill));
  for (int c = 0; c < bytesPerPixel; ++c) {
    Channel channel{sourceWidth, sourceHeight, {}};
    for (int y = 0; y < sourceHeight; ++y)
      for (int x = 0; x < sourceWidth; ++x) channel.samples.push_back(GetRowAddress(source, y)[x * bytesPerPixel + c]);
    // The inner call is the first pass. Its output is already rounded and clamped to bytes before
    // the second pass reads it.
    channel = *verticalFirst ? ReferencePass(filter, ReferencePass(filter, channel, height, false), width, true)
                             : ReferencePass(filter, ReferencePass(filter, channel, width, true), height, false);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) GetRowAddress(target.get(), y)[x * bytesPerPixel + c] = channel.at(x, y);
  }
  return target;
}

// ---- Registry and dispatch -----------------------------------------------------------

TEST(Resample, RegistersTheEightFiltersInOrder) {
  std::vector<std::string> names;
  // Follows the linked entries from first, so the names come out in the registry's own order.
  for (auto* entry = Builtins()->first; entry; entry = entry->next) names.push_back(entry->descriptor.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Lanczos3", "Bicubic", "Bilinear", "Blackman", "Box", "B-Spline",
                                             "Catmull-Rom", "Nearest"}));
}

TEST(Resample, WithoutANameUsesLanczos3) {
  ImagePtr source = test::PatternImage(9, 7, 24);
  ImagePtr expected = ReferenceResize(source.get(), 5, 12, "Lanczos3");
  int32_t error = -1;
  ImagePtr unnamed = Resize(source.get(), 5, 12, nullptr, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(test::SamePixels(expected.get(), unnamed.get()));
  // Leaving out the whole request must act like a request without a name.
  ImagePtr withoutRequest(ResizeImage(Builtins(), source.get(), 5, 12, nullptr, 0));
  EXPECT_TRUE(test::SamePixels(expected.get(), withoutRequest.get()));
}

TEST(Resample, RefusesUnknownFiltersWithError1) {
  ImagePtr source = test::PatternImage(4, 4, 24);
  // Names must match exactly: case and a trailing space count, and an empty name is unknown rather
  // than a request for the default.
  for (const char* name : {"Nope", "lanczos3", "Lanczos3 ", ""}) {
    int32_t error = 0;
    EXPECT_FALSE(Resize(source.get(), 2, 2, name, &error)) << name;
    EXPECT_EQ(error, kErrorUnsupportedType) << name;
  }
  ResamplingRegistry filters{};
  ResizeRequest request{nullptr, 0};
  EXPECT_FALSE(ResizeImage(&filters, source.get(), 2, 2, &request, 0)) << "empty registry";
  EXPECT_EQ(request.error, kErrorUnsupportedType);
  // An entry can be found by name and still have no routine; it must be reported as unsupported,
  // not called.
  RegisterResampleFilter(&filters, {nullptr, "Routineless"});
  request = {"Routineless", 0};
  EXPECT_FALSE(ResizeImage(&filters, source.get(), 2, 2, &request, 0));
  EXPECT_EQ(request.error, kErrorUnsupportedType);
}

// Matches the signature of a filter routine. The read faults, so the return is there only to
// satisfy the compiler.
Image* VT_CALL FaultingResize(const Image*, int32_t, int32_t, ResizeRequest*, uint32_t) {
  test::ReadUnmappedMemory();
  return nullptr;
}

TEST(Resample, AFaultingFilterBecomesError7) {
  ResamplingRegistry filters{};
  RegisterResampleFilter(&filters, {FaultingResize, "Faulty"});
  ImagePtr source = test::PatternImage(4, 4, 24);
  ResizeRequest request{"Faulty", 0};
  // The fault has to be caught inside ResizeImage and turned into an error code, or it would end
  // the whole test run.
  EXPECT_FALSE(ResizeImage(&filters, source.get(), 2, 2, &request, 0));
  EXPECT_EQ(request.error, kErrorInvalidData);
}

// ---- Errors ----------------------------------------------------------------------------

TEST(Resample, SeparableFiltersRefuseDepthsBelow24BitsWithError4) {
  // Below 24 bits a byte is not one colour channel: it holds palette indices or part of a packed
  // field, and averaging those would give unrelated colours.
  for (int32_t code : {1, 4, 8, 16, 565}) {
    ImagePtr source = test::PatternImage(6, 5, code);
    for (const char* name : kSeparable) {
      int32_t error = 0;
      EXPECT_FALSE(Resize(source.get(), 3, 9, name, &error)) << name << " on " << code;
      EXPECT_EQ(error, kErrorColorNotSupported) << name << " on " << code;
    }
  }
}

TEST(Resample, RefusesEmptyTargetsAndHeaderOnlyImages) {
  ImagePtr source = test::PatternImage(6, 5, 24);
  for (const char* name : {"Nearest", "Lanczos3"}) {
    // Zero width, zero height and a negative width are each tried alone, with the other side
    // valid.
    for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 5}}) {
      int32_t error = 0;
      EXPECT_FALSE(Resize(source.get(), width, height, name, &error));
      EXPECT_EQ(error, kErrorSizeNotSupported) << name << " to " << width << "x" << height;
    }
    // The sizes are valid here but there are no pixels to read, so the error concerns the data and
    // not the size.
    ImagePtr headerOnly(CreateImage(6, 5, 24, nullptr, kCreateHeaderOnly));
    int32_t error = 0;
    EXPECT_FALSE(Resize(headerOnly.get(), 3, 3, name, &error));
    EXPECT_EQ(error, kErrorInvalidData) << name;
  }
}

// ---- "Nearest" ---------------------------------------------------------------------------

TEST(Resample, NearestCopiesRawValuesAtEveryDepthAndKeepsThePalette) {
  for (int32_t code : kBitCodes) {
    ImagePtr source = test::PatternImage(5, 3, code);
    for (auto [width, height] : {std::pair{12, 7}, std::pair{3, 2}, std::pair{5, 3}, std::pair{1, 1}}) {
      SCOPED_TRACE(testing::Message() << "code " << code << " to " << width << "x" << height);
      int32_t error = -1;
      ImagePtr result = Resize(source.get(), width, height, "Nearest", &error);
      ASSERT_TRUE(result);
      EXPECT_EQ(error, kErrorNone);
      EXPECT_EQ(GetBitCode(result.get()), code);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          // Target index j takes source index ceil((j + 1) * old / new) - 1.
          int32_t fromX = ((x + 1) * 5 + width - 1) / width - 1;
          int32_t fromY = ((y + 1) * 3 + height - 1) / height - 1;
          ASSERT_EQ(GetPixelValue(result.get(), x, y), GetPixelValue(source.get(), fromX, fromY)) << x << "," << y;
          ASSERT_EQ(GetPixelColor(result.get(), x, y), GetPixelColor(source.get(), fromX, fromY)) << x << "," << y;
        }
      ASSERT_EQ(result->displayPalette != nullptr, source->displayPalette != nullptr);
      if (source->displayPalette) {
        PaletteEntry expected[256], actual[256];
        GetPalette(source.get(), expected);
        GetPalette(result.get(), actual);
        // Only the entries the source palette counts are compared.
        EXPECT_EQ(0, std::memcmp(expected, actual, source->displayPalette->count * sizeof(PaletteEntry)));
      }
    }
  }
}

TEST(Resample, NearestDoublesOrDropsColumns) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  // Halving keeps the second column of each pair: target 0 takes source ceil(1 * 8 / 4) - 1 = 1.
  for (const Case& c : {Case{{0, 1, 2, 3}, {0, 0, 1, 1, 2, 2, 3, 3}}, Case{{0, 1, 2, 3, 4, 5, 6, 7}, {1, 3, 5, 7}}}) {
    ImagePtr source(CreateImage(static_cast<int32_t>(c.in.size()), 1, 8, nullptr, kCreateZeroFill));
    std::copy(c.in.begin(), c.in.end(), GetRowAddress(source.get(), 0));
    ImagePtr result = Resize(source.get(), static_cast<int32_t>(c.out.size()), 1, "Nearest");
    ASSERT_TRUE(result);
    const uint8_t* row = GetRowAddress(result.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + c.out.size()), c.out);
  }
}

// ---- Separable filters ---------------------------------------------------------------------

// Grey lines worked out by hand from the weights, across and down.
TEST(Resample, SeparableFiltersGiveTheHandWorkedBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in, out;
  };
  // Take the last Catmull-Rom byte: the target lies at 1.25, where the two samples weigh -0.0703
  // and 0.8672. Dividing by their sum, 0.7969, leaves 1.088 for the sample of 100, which rounds to
  // 109.
  const Case cases[] = {
      // Weights 1 | .75 .25 | .25 .75 | 1 after normalising the clipped ends.
      {"Bilinear", {0, 100}, {0, 25, 75, 100}},
      // Windows centred on i / s, not on the pixel centre: samples 0-2 and 1-3.
      {"Box", {10, 20, 30, 40}, {20, 30}},
      // Negative lobes undershoot (clamped to 0) and overshoot past 100.
      {"Catmull-Rom", {0, 100}, {0, 21, 79, 109}},
      // The middle output lies exactly between the samples, where Blackman
      // weighs both at 0; it takes the nearer (on a tie the later) sample.
      {"Blackman", {0, 100}, {0, 100, 100}},
  };
  for (const Case& c : cases) {
    for (int32_t code : {24, 32}) {
      // The same line is laid out as a row and then as a column. The other axis stays at 1, so
      // only the pass being tested does any work.
      for (bool across : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << " code " << code << (across ? " across" : " down"));
        const int32_t n = static_cast<int32_t>(c.in.size()), m = static_cast<int32_t>(c.out.size());
        ImagePtr source(CreateImage(across ? n : 1, across ? 1 : n, code, nullptr, kCreateZeroFill));
        for (int32_t i = 0; i < n; ++i)
          SetPixelValue(source.get(), across ? i : 0, across ? 0 : i, c.in[i] * (code == 32 ? 0x01010101u : 0x010101u));
        ImagePtr result = Resize(source.get(), across ? m : 1, across ? 1 : m, c.name);
        ASSERT_TRUE(result);
        for (int32_t i = 0; i < m; ++i)
          EXPECT_EQ(GetPixelValue(result.get(), across ? i : 0, across ? 0 : i),
                    c.out[i] * (code == 32 ? 0x01010101u : 0x010101u))
              << "sample " << i;
      }
    }
  }
}

TEST(Resample, SeparableFiltersMatchTheChannelByChannelReference) {
  struct Size {
    int32_t width, height, newWidth, newHeight;
  };
  // The sizes cover growing, shrinking, one axis each way (9 x 6 to 4 x 14), an unchanged width (5
  // x 8 to 5 x 3) and single-sample sources, where each window is clipped to one sample.
  const Size sizes[] = {{7, 5, 13, 11}, {13, 11, 5, 4},  {9, 6, 4, 14}, {1, 1, 5, 3},  {6, 4, 1, 1},   {5, 8, 5, 3},
                        {17, 3, 40, 2}, {31, 23, 10, 7}, {2, 9, 3, 30}, {40, 2, 3, 1}, {12, 21, 5, 19}};
  for (int32_t code : {24, 32}) {
    for (const Size& size : sizes) {
      ImagePtr source = test::PatternImage(size.width, size.height, code);
      // Kept to show after all filters have run that resizing only reads its source.
      ImagePtr original(DuplicateImage(source.get()));
      for (const char* name : kSeparable) {
        SCOPED_TRACE(testing::Message() << name << " code " << code << " " << size.width << "x" << size.height << " to "
                                        << size.newWidth << "x" << size.newHeight);
        ImagePtr result = Resize(source.get(), size.newWidth, size.newHeight, name);
        ImagePtr expected = ReferenceResize(source.get(), size.newWidth, size.newHeight, name);
        EXPECT_TRUE(test::SamePixels(expected.get(), result.get()));
      }
      EXPECT_TRUE(test::SamePixels(original.get(), source.get())) << "the source changed";
    }
  }
}

// The intermediate image is rounded to bytes, so the two orders differ.
TEST(Resample, RunsThePassWithTheSmallerIntermediateFirst) {
  struct Case {
    int32_t width, height;
    bool verticalFirst;
  };
  // For 1000 x 10 to 100 x 100, going across first leaves 100 x 10 = 1000 pixels in between, while
  // going down first leaves 1000 x 100 = 100000. The second case is the mirror image.
  for (Case c : {Case{1000, 10, false}, Case{10, 1000, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ImagePtr source = test::PatternImage(c.width, c.height, 24);
    ImagePtr chosen = ReferenceResize(source.get(), 100, 100, "Catmull-Rom", c.verticalFirst);
    ImagePtr other = ReferenceResize(source.get(), 100, 100, "Catmull-Rom", !c.verticalFirst);
    // If both orders gave the same pixels, the check below would pass whichever one ResizeImage
    // used.
    ASSERT_FALSE(test::SamePixels(chosen.get(), other.get()));
    EXPECT_TRUE(test::SamePixels(chosen.get(), Resize(source.get(), 100, 100, "Catmull-Rom").get()));
  }
}

TEST(Resample, SameSizeGivesAnEqualCopy) {
  for (int32_t code : {24, 32}) {
    ImagePtr source = test::PatternImage(7, 6, code);
    for (const char* name : kSeparable) {
      // Bicubic and B-Spline do not reproduce samples even at distance 0, so equality holds only
      // if both passes are skipped.
      ImagePtr result = Resize(source.get(), 7, 6, name);
      EXPECT_TRUE(test::SamePixels(source.get(), result.get())) << name << " code " << code;
    }
  }
}

TEST(Resample, AUniformImageStaysUniform) {
  // Four different bytes expose mixed-up channels, and 0x00 and 0xFF sit at the limits, where a
  // small error could cross the byte range.
  const uint32_t colour = 0xC9FF2500;  // channels 0x00, 0x25, 0xFF, 0xC9
  for (int32_t code : {24, 32}) {
    const uint32_t value = code == 32 ? colour : colour & 0xFFFFFF;
    ImagePtr source(CreateImage(6, 5, code, nullptr, kCreateZeroFill));
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) SetPixelValue(source.get(), x, y, value);
    for (const char* name : kSeparable) {
      for (auto [width, height] : {std::pair{17, 3}, std::pair{2, 13}, std::pair{1, 1}}) {
        ImagePtr result = Resize(source.get(), width, height, name);
        ASSERT_TRUE(result);
        // Weights that add up to 1 must return the same value everywhere, including at the edges,
        // where part of the window is cut off.
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(GetPixelValue(result.get(), x, y), value) << name << " code " << code << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vistrel
