/*
 * Checks convolution results against hand-worked bytes, uniform colours and a slow per-pixel
 * calculation, then checks which requests are refused and with what error. Filter runs a
 * registered filter by name and ApplyOwnKernel runs a caller's kernel, both on the one registry
 * kept by Builtins(). Convolve chooses between them from a Convolution row, so one list of cases
 * can drive both routes. kBuiltinTable serves as the expected registration order and also supplies
 * the kernels that ReferenceApply calculates with. Tests that need a broken filter build a
 * registry of their own, which keeps the shared one at its built-in contents.
 */
#include "processing/convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// The lambda runs once, at the first call, so the filters are registered a single time however
// many tests ask for them. The registry then lives until the program ends.
ConvolutionRegistry* Builtins() {
  static ConvolutionRegistry* filters = [] {
    static ConvolutionRegistry instance{};
    RegisterBuiltinConvolutionFilters(&instance);
    return &instance;
  }();
  return filters;
}

ImagePtr Filter(const Image* image, const char* name, int32_t* error = nullptr) {
  // The error word starts at -1, a value that is not an error code, so a caller can tell "written
  // as 0" from "not written". It is copied out after the call, whether or not there is a result.
  FilterRequest request{name, -1};
  ImagePtr result(ApplyConvolutionFilter(Builtins(), image, &request, 0));
  if (error) *error = request.error;
  return result;
}

ImagePtr ApplyOwnKernel(const Image* image, const Kernel& kernel, int32_t* error = nullptr) {
  KernelRequest request{&kernel, -1};
  ImagePtr result(ApplyKernel(Builtins(), image, &request, 0));
  if (error) *error = request.error;
  return result;
}

// The built-in filters' table, written out here to check the registered ones.
const int32_t kBlur[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const int32_t kEdge[] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// The weights add up to 0, so flat areas vanish and only the bias of 127 remains. What is left
// elsewhere is the difference between two opposite corners.
const int32_t kEmboss[] = {0, 0, -1, 0, 0, 0, 1, 0, 0};
const int32_t kGaussian3[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The rows add up to 4, 12, 20, 12 and 4, which gives the divisor of 52 used in the table below.
const int32_t kGaussian5[] = {
    0, 1, 2, 1, 0,  //
    1, 3, 4, 3, 1,  //
    2, 4, 8, 4, 2,  //
    1, 3, 4, 3, 1,  //
    0, 1, 2, 1, 0,
};
// 15 - 8 = 7, the divisor, so a flat area keeps its colour while a pixel that differs from its
// neighbours is pushed further away.
const int32_t kSharpen[] = {-1, -1, -1, -1, 15, -1, -1, -1, -1};
const int32_t kSoften[] = {1, 1, 1, 1, 8, 1, 1, 1, 1};

// A built-in filter run by name (`kernel` is what it should apply), or a
// kernel of one's own run through ApplyKernel.
struct Convolution {
  const char* name;
  Kernel kernel;
  bool builtin;
};

// Each kernel lists matrix, size, divisor and bias. A divisor equal to the sum of the weights
// preserves flat colours; 0 means no division. The order of the rows matters, since the
// registration test compares it.
const Convolution kBuiltinTable[] = {
    {"Blur", {kBlur, 3, 9, 0}, true},
    {"Edge", {kEdge, 3, -1, 255}, true},
    {"Emboss", {kEmboss, 3, 0, 127}, true},
    {"Gaussian 3x3", {kGaussian3, 3, 16, 0}, true},
    {"Gaussian 5x5", {kGaussian5, 5, 52, 0}, true},
    {"Sharpen", {kSharpen, 3, 7, 0}, true},
    {"Soften", {kSoften, 3, 16, 0}, true},
};

// The name must be in the table: the result of the search is dereferenced without a check. The
// string_view makes == compare the text and not the pointers.
const Convolution& Builtin(std::string_view name) {
  return *std::find_if(std::begin(kBuiltinTable), std::end(kBuiltinTable),
                       [&](const Convolution& c) { return c.name == name; });
}

ImagePtr Convolve(const Image* image, const Convolution& convolution, int32_t* error = nullptr) {
  return convolution.builtin ? Filter(image, convolution.name, error)
                             : ApplyOwnKernel(image, convolution.kernel, error);
}

// The convolution as described: every tap clamps its coordinates.
ImagePtr ReferenceApply(const Image* source, const Kernel& kernel) {
  // Even sizes have no middle, so the extra tap falls on the lower side: size 2 covers offsets -1
  // and 0, size 4 covers -2 to 1, while size 3 covers -1 to 1.
  const int width = GetImageWidth(source), height = GetImageHeight(source), half = kernel.size / 2;
  ImagePtr target(CreateImage(width, height, GetBitCount(source), nullptr, kCreateZeroFill));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // 64 bits are needed: the largest kernels below multiply weights near 2^31 by channel values
      // up to 255 and add several such products.
      long long sums[3] = {};
      for (int j = -half; j < kernel.size - half; ++j)
        for (int i = -half; i < kernel.size - half; ++i) {
          uint32_t value = GetPixelValue(source, std::clamp(x + i, 0, width - 1), std::clamp(y + j, 0, height - 1));
          for (int c = 0; c < 3; ++c)
            sums[c] += static_cast<long long>(kernel.matrix[(j + half) * kernel.size + (i + half)]) *
                       ((value >> (8 * c)) & 255);
        }
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) {
        // The order counts: divide with truncation, add the bias, clamp last. For a sum of -5,
        // divisor 2 and bias 100 this gives 98; adding the bias first would give 47.
        long long channel = (kernel.divisor ? sums[c] / kernel.divisor : sums[c]) + kernel.bias;
        // Only the three low bytes are filled, so the top byte of a 32-bit result is 0 whatever
        // alpha the source had.
        pixel |= static_cast<uint32_t>(std::clamp(channel, 0LL, 255LL)) << (8 * c);
      }
      SetPixelValue(target.get(), x, y, pixel);
    }
  return target;
}

// Multiplying by 0x010101 copies the byte into all three channels: 90 (0x5A) becomes 0x5A5A5A.
ImagePtr GreyRow(const std::vector<uint8_t>& values) {
  ImagePtr image(CreateImage(static_cast<int32_t>(values.size()), 1, 24, nullptr, kCreateZeroFill));
  for (size_t i = 0; i < values.size(); ++i)
    SetPixelValue(image.get(), static_cast<int32_t>(i), 0, values[i] * 0x010101u);
  return image;
}

TEST(Convolution, RegistersTheSevenFiltersInOrder) {
  std::vector<std::string> names;
  for (auto* entry = Builtins()->first; entry; entry = entry->next) names.push_back(entry->descriptor.name);
  std::vector<std::string> expected;
  for (const Convolution& builtin : kBuiltinTable) expected.push_back(builtin.name);
  EXPECT_EQ(names, expected);
}

TEST(Convolution, UniformImagesGiveTheDocumentedColours) {
  constexpr uint32_t kColour = 0x00FA5A0A;  // blue 10, green 90, red 250
  struct Case {
    const char* name;
    uint32_t expected;
  };
  // On a flat image each channel is multiplied by the sum of the weights. Blur gives 9 * 10 / 9 =
  // 10 for blue; Edge and Emboss sum to 0 and leave only their bias, 255 and 127.
  const Case cases[] = {{"Blur", kColour},         {"Edge", 0xFFFFFF},        {"Emboss", 0x7F7F7F},
                        {"Gaussian 3x3", kColour}, {"Gaussian 5x5", kColour}, {"Sharpen", kColour},
                        {"Soften", kColour}};
  for (int32_t code : {24, 32}) {
    ImagePtr source(CreateImage(6, 4, code, nullptr, kCreateZeroFill));
    // A 32-bit source with alpha 200 comes back with alpha 0.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) SetPixelValue(source.get(), x, y, kColour | (code == 32 ? 0xC8000000 : 0));
    for (const Case& c : cases) {
      ImagePtr result = Filter(source.get(), c.name);
      ASSERT_TRUE(result) << c.name;
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
          ASSERT_EQ(GetPixelValue(result.get(), x, y), c.expected)
              << c.name << " code " << code << " at " << x << "," << y;
    }
  }
}

TEST(Convolution, GivesTheHandWorkedBytes) {
  const int32_t negate[] = {-1};
  struct Case {
    Convolution convolution;
    std::vector<uint8_t> in, out;
  };
  // Blur at the left end reads columns 0, 0, 90 three times over: 270 / 9 = 30. Emboss there gives
  // 0 - 90 + 127 = 37, and in the middle 0 - 180 + 127 = -53, clamped to 0. Edge at the left sums
  // to -270, which the divisor turns to 270 and the bias to 525, clamped to 255; at the right it
  // sums to 270, giving -15 and so 0.
  const Case cases[] = {
      // Rows above and below repeat the one row; columns repeat the end pixels.
      {Builtin("Blur"), {0, 90, 180}, {30, 90, 150}},
      {Builtin("Emboss"), {0, 90, 180}, {37, 0, 37}},
      // Divisor -1 and bias 255: clamped at both ends.
      {Builtin("Edge"), {0, 90, 180}, {255, 255, 0}},
      // -5 / 2 truncates toward zero to -2.
      {{"negate / 2 + 100", {negate, 1, 2, 100}, false}, {5, 0}, {98, 100}},
  };
  for (const Case& c : cases) {
    // The grey row is a temporary that is gone after this statement, so the result must not refer
    // to its pixels.
    ImagePtr result = Convolve(GreyRow(c.in).get(), c.convolution);
    ASSERT_TRUE(result) << c.convolution.name;
    std::vector<uint8_t> out;
    for (int32_t x = 0; x < GetImageWidth(result.get()); ++x) {
      uint32_t value = GetPixelValue(result.get(), x, 0);
      // Comparing the whole value checks that the channels agree and also that the top byte is 0.
      ASSERT_EQ(value, (value & 255) * 0x010101u) << c.convolution.name << " channels differ at " << x;
      out.push_back(static_cast<uint8_t>(value));
    }
    EXPECT_EQ(out, c.out) << c.convolution.name;
  }
}

TEST(Convolution, SharpenBrightensALonePixelAndLeavesBlackAround) {
  ImagePtr source(CreateImage(3, 3, 24, nullptr, kCreateZeroFill));
  // The centre becomes 15 * 70 / 7 = 150. Each neighbour sees the pixel once with weight -1,
  // giving -70 / 7 = -10, which must clamp to 0 and not wrap round.
  SetPixelValue(source.get(), 1, 1, 70 * 0x010101u);
  ImagePtr result = Filter(source.get(), "Sharpen");
  ASSERT_TRUE(result);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(GetPixelValue(result.get(), x, y), (x == 1 && y == 1 ? 150u : 0u) * 0x010101u) << x << "," << y;
}

TEST(Convolution, MatchesThePixelByPixelReference) {
  // Even sizes are not covered by the built-in filters, so these kernels check where the taps of a
  // matrix without a middle fall.
  const int32_t even2[] = {3, -1, 2, 5};
  const int32_t even4[] = {1, 0, -2, 1, 0, 3, 0, 1, 2, 1, 1, 0, -1, 0, 4, 1};
  // Sums past 16 bits, with few and with many possible values, and past 32 bits.
  const int32_t twoHundred[] = {200};
  const int32_t wide[] = {300, -200, 150, -90, 400, 0, 1, -1000, 2};
  const int32_t huge[] = {INT32_MAX, -INT32_MAX, INT32_MAX, 7, INT32_MAX, -3, INT32_MAX, 0, INT32_MAX};
  std::vector<Convolution> convolutions(std::begin(kBuiltinTable), std::end(kBuiltinTable));
  convolutions.push_back({"2x2", {even2, 2, -3, 20}, false});
  convolutions.push_back({"4x4", {even4, 4, 5, -10}, false});
  convolutions.push_back({"200", {twoHundred, 1, 199, 0}, false});
  convolutions.push_back({"wide", {wide, 3, 97, 3}, false});
  convolutions.push_back({"huge", {huge, 3, INT32_MAX, 0}, false});
  convolutions.push_back({"huge undivided", {huge, 3, 0, 1}, false});
  // Several sizes are smaller than the kernels, so that taps are clamped on both sides at once; at
  // 1x1 every tap reads the same pixel.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 5}, {6, 4}, {9, 7}, {3, 11}};
  for (int32_t code : {24, 32}) {
    for (auto [width, height] : sizes) {
      ImagePtr source = test::PatternImage(width, height, code);
      // A copy taken before any filter runs. Comparing it after the loop shows that none of the
      // convolutions wrote to its source.
      ImagePtr original(DuplicateImage(source.get()));
      for (const Convolution& convolution : convolutions) {
        SCOPED_TRACE(testing::Message() << convolution.name << " code " << code << " " << width << "x" << height);
        int32_t error = -1;
        ImagePtr result = Convolve(source.get(), convolution, &error);
        EXPECT_EQ(error, convolution.builtin ? kErrorNone : -1) << "a kernel's error word is written only on failure";
        EXPECT_TRUE(test::SamePixels(ReferenceApply(source.get(), convolution.kernel).get(), result.get()));
      }
      EXPECT_TRUE(test::SamePixels(original.get(), source.get())) << "the source changed";
    }
  }
}

TEST(Convolution, RefusesDepthsBelow24BitsWithError4) {
  for (int32_t code : {1, 4, 8, 16, 565}) {
    ImagePtr source = test::PatternImage(4, 3, code);
    for (const Convolution& builtin : kBuiltinTable) {
      int32_t error = 0;
      EXPECT_FALSE(Convolve(source.get(), builtin, &error)) << builtin.name << " on " << code;
      EXPECT_EQ(error, kErrorColorNotSupported) << builtin.name << " on " << code;
    }
  }
}

TEST(Convolution, RefusesUnknownFiltersWithError1) {
  ImagePtr source = test::PatternImage(4, 3, 24);
  // Names must match exactly: "blur" differs only in case, and "Gaussian" is just the start of two
  // registered names. Empty and null names must be refused in the same way, not read as text.
  for (const char* name : {"blur", "Gaussian", "", static_cast<const char*>(nullptr)}) {
    int32_t error = 0;
    EXPECT_FALSE(Filter(source.get(), name, &error));
    EXPECT_EQ(error, kErrorUnsupportedType) << (name ? name : "(none)");
  }
  // A separate registry, because an entry added to the shared one would stay there and break the
  // test of the seven names. The filter is found here, but its null routine must give the same
  // error as an unknown name.
  ConvolutionRegistry filters{};
  RegisterConvolutionFilter(&filters, {nullptr, 0, 0, 0, nullptr, "No routine"});
  FilterRequest request{"No routine", 0};
  EXPECT_FALSE(ApplyConvolutionFilter(&filters, source.get(), &request, 0));
  EXPECT_EQ(request.error, kErrorUnsupportedType);
}

// The return only satisfies the signature; the read before it faults. The caller's guard has to
// turn that into an error, or the whole test program would end.
Image* VT_CALL FaultingFilter(ConvolutionRegistry*, const Image*, FilterRequest*, uint32_t) {
  test::ReadUnmappedMemory();
  return nullptr;
}

TEST(Convolution, AFaultingFilterBecomesError7) {
  ConvolutionRegistry filters{};
  RegisterConvolutionFilter(&filters, {nullptr, 0, 0, 0, FaultingFilter, "Faulty"});
  ImagePtr source = test::PatternImage(4, 3, 24);
  FilterRequest request{"Faulty", 0};
  EXPECT_FALSE(ApplyConvolutionFilter(&filters, source.get(), &request, 0));
  EXPECT_EQ(request.error, kErrorInvalidData);
}

TEST(Convolution, RefusesKernelsItCannotUseWithError7) {
  const int32_t one[] = {1};
  // The worst sum is 130 * 130 * 255 * INT32_MAX, about 9.25e15, above 2^53 (about 9.01e15), the
  // limit up to which a double holds every integer exactly.
  std::vector<int32_t> overflowing(130 * 130, INT32_MAX);
  ImagePtr source = test::PatternImage(4, 3, 24);
  struct Case {
    const char* label;
    const Kernel* kernel;
  };
  // Each kernel has a single fault, so each refusal has one cause: the bad sizes come with a real
  // matrix, and the missing matrix with a valid size. The divisor of 0 is not a fault.
  const Kernel noMatrix{nullptr, 1, 0, 0}, empty{one, 0, 0, 0}, negative{one, -3, 0, 0},
      tooLarge{overflowing.data(), 130, 1, 0};
  for (Case c : {Case{"no kernel", nullptr}, Case{"no matrix", &noMatrix}, Case{"size 0", &empty},
                 Case{"size -3", &negative}, Case{"sums past 2^53", &tooLarge}}) {
    KernelRequest request{c.kernel, 0};
    EXPECT_FALSE(ApplyKernel(Builtins(), source.get(), &request, 0)) << c.label;
    EXPECT_EQ(request.error, kErrorInvalidData) << c.label;
  }
  // The filter name and the depth are both acceptable here, so the error can only come from the
  // image having no pixels to read.
  ImagePtr headerOnly(CreateImage(4, 3, 24, nullptr, kCreateHeaderOnly));
  int32_t error = 0;
  EXPECT_FALSE(Filter(headerOnly.get(), "Blur", &error));
  EXPECT_EQ(error, kErrorInvalidData);
}

}  // namespace
}  // namespace vistrel
