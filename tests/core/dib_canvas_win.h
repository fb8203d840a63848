// A drawing target for GDI tests whose pixels can be read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "core/image.h"
#include "core/render_win.h"

#include <gtest/gtest.h>

namespace vistrel::test {

constexpr Color kCanvasBackground = 0x123456;

// A top-down 32-bit DIB section selected into a memory context; its pixel
// words read as 0x00RRGGBB.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, Color background = kCanvasBackground) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    dc_.reset(CreateCompatibleDC(nullptr));
    pixels_ = static_cast<uint32_t*>(bits);
    if (bitmap_ && dc_) SelectObject(dc_.get(), bitmap_.get());
    if (pixels_)
      for (int32_t i = 0; i < width * height; ++i) pixels_[i] = background;
  }
  bool ok() const { return bitmap_ && dc_ && pixels_; }
  HDC dc() const { return dc_.get(); }
  Color At(int32_t x, int32_t y) const {
    GdiFlush();
    return pixels_[y * width_ + x] & 0xFFFFFF;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  int32_t width_, height_;
  GdiPtr<HBITMAP> bitmap_;  // outlives the context it is selected into
  MemoryDcPtr dc_;
  uint32_t* pixels_ = nullptr;
};

// Every channel within `tolerance`: GDI widens 5- and 6-bit channels by its
// own rule, we widen by shifting.
inline bool CloseColors(Color a, Color b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Every canvas pixel is expected(x, y); reports the first difference.
template <class Expected>
::testing::AssertionResult CanvasShows(const Canvas& canvas, Expected expected, int tolerance = 0) {
  for (int32_t y = 0; y < canvas.height(); ++y)
    for (int32_t x = 0; x < canvas.width(); ++x) {
      const Color want = expected(x, y);
      if (!CloseColors(canvas.At(x, y), want, tolerance))
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex << canvas.At(x, y)
                                             << ", expected " << want;
    }
  return ::testing::AssertionSuccess();
}

inline bool Inside(int32_t x, int32_t y, const RECT& rect) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace vistrel::test
