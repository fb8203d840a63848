// Drawing images on GDI devices, the clipboard, and display-compatible
// bitmaps that other code renders into with GDI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/image.h"

namespace vistrel {

// ---- Holders of GDI handles ---------------------------------------------------------

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <class Handle>
using GdiPtr = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MemoryDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// The screen's drawing context for as long as the holder lives.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Keeps `object` selected into `dc` until the holder goes, then puts back
// what was selected before.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() {
    if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool ok() const { return previous_ && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// ---- Drawing ----------------------------------------------------------------------
// Each call first selects and realises the image's display palette, when it
// has one, into the target. The results are GDI's.

// 1:1 copy of a rectangle whose top-left corner is (sourceX, sourceY), counted
// from the top; width or height <= 0 means the image's own.
int32_t DrawImage(const Image* image, HDC target, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
                  int32_t width, int32_t height);
// `source` none: the whole image; `destination` none: the source rectangle.
int32_t StretchImage(const Image* image, HDC target, const RECT* source, const RECT* destination);

// As above, honouring transparency: the drawing cache for colour keys and
// masks, a blend into the target for alpha.
int32_t DrawImageTransparent(const Image* image, HDC target, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
                             int32_t width, int32_t height);
int32_t StretchImageTransparent(const Image* image, HDC target, const RECT* source, const RECT* destination);

// Rebuilds the drawing cache after the pixels, palette or transparency
// changed: 1 for colour-key and mask images, 0 for the others (whose cache
// is dropped).
int32_t RefreshDrawCache(Image* image);

// ---- Clipboard (CF_DIB) --------------------------------------------------------------

int32_t CopyImageToClipboard(const Image* image, HWND owner);
Image* PasteImageFromClipboard(HWND owner);

// ---- Display-compatible bitmaps --------------------------------------------------------

struct DeviceBitmap {
  HBITMAP bitmap;
  HPALETTE palette;  // none on devices without palettes
  HDC dc;            // while a drawing context is open
};

// A bitmap of the screen's depth; none when GDI refuses.
DeviceBitmap* CreateDeviceBitmap(int32_t width, int32_t height);
// A memory context compatible with `reference` (none: the screen) with the
// bitmap selected; it stays the record's until CloseDeviceBitmapDC.
HDC OpenDeviceBitmapDC(DeviceBitmap* record, HDC reference);
void CloseDeviceBitmapDC(DeviceBitmap* record);
// width or height <= 0 means the bitmap's own. 1/0.
int32_t DrawDeviceBitmap(const DeviceBitmap* record, HDC target, int32_t x, int32_t y, int32_t sourceX,
                         int32_t sourceY, int32_t width, int32_t height);
int32_t GetDeviceBitmapSize(const DeviceBitmap* record, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
// An image of the bitmap's size and bit count; none on failure.
Image* ImageFromDeviceBitmap(const DeviceBitmap* record);
void FreeDeviceBitmap(DeviceBitmap* record);

struct DeviceBitmapDeleter {
  void operator()(DeviceBitmap* record) const { FreeDeviceBitmap(record); }
};
using DeviceBitmapPtr = std::unique_ptr<DeviceBitmap, DeviceBitmapDeleter>;

}  // namespace vistrel
