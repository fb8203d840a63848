/*
 * Computes a print destination in three steps: pick a size by method, shrink an original size that
 * overflows the page, then centre it if asked. Products are taken in 64 bits, because page and
 * picture sizes multiplied together can pass 32 bits.
 */
#include "tools/print_layout.h"

namespace vistrel {

namespace {

constexpr int32_t kFallbackDpi = 72;

struct Extent {
  int64_t width, height;
};

// `size` fitted into `page` keeping its aspect, enlarged or reduced.
Extent Fit(Extent size, Extent page) {
  if (size.width <= 0 || size.height <= 0) return page;
  // Cross-multiplying compares the aspects without fractions. A 4000 x 3000 picture on a 2000 x
  // 3000 page gives 6000000 < 12000000, so the width limits it and the result is 2000 x 1500.
  if (page.width * size.height < page.height * size.width) return {page.width, page.width * size.height / size.width};
  return {page.height * size.width / size.height, page.height};
}

}  // namespace

PrintRect LayOutPrint(const PrintPage& page, const PrintPicture& picture, PrintMethod method, bool center,
                      int32_t defaultDpi) {
  const Extent whole{page.width, page.height};
  Extent size = whole;
  if (method == PrintMethod::kOriginalSize) {
    int64_t dpiX = picture.hasResolution ? picture.dpiX : defaultDpi;
    int64_t dpiY = picture.hasResolution ? picture.dpiY : defaultDpi;
    if (dpiX <= 0) dpiX = kFallbackDpi;
    if (dpiY <= 0) dpiY = kFallbackDpi;
    // Pixels become inches, then device pixels: 1200 pixels at 300 dpi on a 600 dpi printer take
    // 2400.
    size = {int64_t{page.dpiX} * picture.width / dpiX, int64_t{page.dpiY} * picture.height / dpiY};
    if (size.width > whole.width || size.height > whole.height) size = Fit(size, whole);
  } else if (method == PrintMethod::kBestFit) {
    size = Fit({picture.width, picture.height}, whole);
  }
  int64_t left = 0, top = 0;
  if (center) {
    if (size.width < whole.width) left = (whole.width - size.width) / 2;
    if (size.height < whole.height) top = (whole.height - size.height) / 2;
  }
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + size.width),
          static_cast<int32_t>(top + size.height)};
}

}  // namespace vistrel
