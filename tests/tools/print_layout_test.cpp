#include "tools/print_layout.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// A letter page at 600 DPI: 5100 x 6600 device pixels.
constexpr PrintPage kPage{5100, 6600, 600, 600};

TEST(PrintLayout, EachMethodPlacesThePictureAsItsRuleSays) {
  const PrintPicture at72{300, 150, true, 72, 72};
  const PrintPicture plain{300, 150, false, 0, 0};
  const PrintPicture huge{20000, 10000, true, 72, 72};
  const PrintPicture small{30, 60, true, 300, 300};
  const struct {
    const char* name;
    PrintPicture picture;
    PrintMethod method;
    bool center;
    int32_t defaultDpi;
    PrintRect expected;
  } cases[] = {
      {"72 DPI at its size", at72, PrintMethod::kOriginalSize, false, 300, {0, 0, 2500, 1250}},
      {"72 DPI centred", at72, PrintMethod::kOriginalSize, true, 300, {1300, 2675, 3800, 3925}},
      {"no resolution: the default", plain, PrintMethod::kOriginalSize, false, 300, {0, 0, 600, 300}},
      {"default 0 counts as 72", plain, PrintMethod::kOriginalSize, false, 0, {0, 0, 2500, 1250}},
      {"larger than the page: reduced", huge, PrintMethod::kOriginalSize, false, 72, {0, 0, 5100, 2550}},
      {"best fit enlarges to the width", at72, PrintMethod::kBestFit, false, 72, {0, 0, 5100, 2550}},
      {"best fit enlarges to the height", small, PrintMethod::kBestFit, true, 72, {900, 0, 4200, 6600}},
      {"stretch", at72, PrintMethod::kStretch, true, 72, {0, 0, 5100, 6600}},
      {"custom lays out as stretch", small, PrintMethod::kCustom, false, 72, {0, 0, 5100, 6600}},
  };
  for (const auto& c : cases) {
    const PrintRect got = LayOutPrint(kPage, c.picture, c.method, c.center, c.defaultDpi);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.left << "," << got.top << "," << got.right << ","
                               << got.bottom;
  }
}

}  // namespace
}  // namespace vistrel
