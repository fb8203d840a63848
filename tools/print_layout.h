// Where a printed image goes on its page: the rectangle of each layout
// method in the printer's device pixels. Portable, so it is tested
// everywhere; printing itself is print_win.h.
#pragma once

#include <cstdint>

namespace vistrel {

enum class PrintMethod : int32_t { kOriginalSize = 0, kBestFit = 1, kStretch = 2, kCustom = 3 };
constexpr int32_t kPrintMethodCount = 4;

struct PrintPage {
  int32_t width, height;      // HORZRES, VERTRES
  int32_t dpiX, dpiY;         // LOGPIXELSX, LOGPIXELSY
};

struct PrintPicture {
  int32_t width, height;
  bool hasResolution;
  int32_t dpiX, dpiY;
};

struct PrintRect {
  int32_t left, top, right, bottom;
  bool operator==(const PrintRect&) const = default;
};

// The destination of the whole picture. Original size uses the picture's
// resolution, or `defaultDpi` when it has none (0 and below count as 72),
// and is reduced to the page keeping its aspect when larger; best fit fills
// the page's width or height keeping the aspect; stretch and custom take
// the whole page. With `center`, a destination narrower or lower than the
// page is centred that way.
PrintRect LayOutPrint(const PrintPage& page, const PrintPicture& picture, PrintMethod method, bool center,
                      int32_t defaultDpi);

}  // namespace vistrel
