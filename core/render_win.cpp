/*
 * Draws images into Windows device contexts, moves them over the clipboard as packed DIBs and
 * keeps display-compatible bitmaps. A drawing call selects the image's display palette, turns its
 * arguments into a Placement and ends in StretchBits, CopyBits or, for alpha, BlendAlpha. The
 * transparent calls read the draw pair stored on the image and never build it, so RefreshDrawCache
 * has to run after the transparency or the pixels change. A DeviceBitmap record owns its bitmap,
 * palette and optional open context until FreeDeviceBitmap. GDI objects sit in scoped holders
 * whose declaration order decides what is let go first.
 */
#include "core/render_win.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/packed_dib.h"
#include "processing/pixel_ops.h"

namespace vistrel {

namespace {

// The code below casts BitmapInfo and PaletteEntry pointers straight to their GDI counterparts, so
// a change in either size has to stop the build.
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER));
static_assert(sizeof(PaletteEntry) == sizeof(PALETTEENTRY));

// The image's header and colour table with the pixel size and the colour
// count filled in: Wine's metafile recorders take a zero in either literally
// and record no pixels or no colour table.
class DrawingInfo {
 public:
  // Works on a private copy, so the image's own header keeps its zeros. The copy is capped at a
  // header plus 256 colours, the size of block_.
  explicit DrawingInfo(const Image* image) {
    const size_t infoSize = std::min<size_t>(GetInfoSize(image), sizeof block_);
    std::memcpy(&block_, image->info, infoSize);
    if (block_.header.biSizeImage == 0) block_.header.biSizeImage = GetImageSize(image);
    // The count comes from the bytes that follow the header: an info size of 1064 gives (1064 -
    // 40) / 4 = 256 colours. Deeper images keep the value they have.
    if (block_.header.biBitCount <= 8 && block_.header.biClrUsed == 0)
      block_.header.biClrUsed = static_cast<DWORD>((infoSize - sizeof(BITMAPINFOHEADER)) / sizeof(RGBQUAD));
  }
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(&block_); }

 private:
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } block_;
};

int32_t Width(const RECT& rect) { return rect.right - rect.left; }
int32_t Height(const RECT& rect) { return rect.bottom - rect.top; }

GdiPtr<HPALETTE> CreateGdiPalette(const PaletteEntry* entries, uint32_t count) {
  HeapBuffer<uint8_t> block;
  // The size is summed in 64 bits, so a large count cannot wrap before Allocate sees it. A failed
  // allocation yields an empty holder, which PaletteSelection accepts as "no palette".
  if (!block.Allocate(offsetof(LOGPALETTE, palPalEntry) + uint64_t{count} * sizeof(PALETTEENTRY), true))
    return nullptr;
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(count);
  // The flags byte of an image palette is the colour table's reserved byte,
  // which files fill at will; GDI would read it as PC_EXPLICIT and the like.
  for (uint32_t i = 0; i < count; ++i)
    logical->palPalEntry[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
  return GdiPtr<HPALETTE>(CreatePalette(logical));
}

// Selects and realises a palette into a context and puts the previous one
// back afterwards.
class PaletteSelection {
 public:
  PaletteSelection(HDC dc, HPALETTE palette) : dc_(dc) {
    // With no palette, previous_ stays null and the destructor leaves the context alone, so
    // callers need not test for one first.
    if (!palette) return;
    previous_ = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  ~PaletteSelection() {
    if (previous_) SelectPalette(dc_, previous_, FALSE);
  }
  PaletteSelection(const PaletteSelection&) = delete;
  PaletteSelection& operator=(const PaletteSelection&) = delete;

 private:
  HDC dc_;
  HPALETTE previous_ = nullptr;
};

// The image's display palette, selected and realised for one drawing call.
class DisplayPaletteSelection {
 public:
  DisplayPaletteSelection(const Image* image, HDC dc)
      : palette_(image->displayPalette ? CreateGdiPalette(image->displayPalette->entries, image->displayPalette->count)
                                       : nullptr),
        selection_(dc, palette_.get()) {}

 private:
  // The order of these two members matters: selection_ is destroyed first and puts the old palette
  // back, and after that palette_ can delete a palette that no context still holds.
  GdiPtr<HPALETTE> palette_;
  PaletteSelection selection_;
};

// Both rectangles exclude their right and bottom edges. The source may reach outside the image;
// the flip to DIB row order happens later, in BottomUpY.
struct Placement {
  RECT source;  // top-down image coordinates
  RECT target;
};

Placement OneToOne(const Image* image, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width,
                   int32_t height) {
  // Zero or less stands for the image's full extent: a 100-pixel-wide image drawn at x = 10 with
  // width 0 gets the target columns 10 to 110.
  if (width <= 0) width = GetImageWidth(image);
  if (height <= 0) height = GetImageHeight(image);
  return {{sourceX, sourceY, sourceX + width, sourceY + height}, {x, y, x + width, y + height}};
}

Placement Stretched(const Image* image, const RECT* source, const RECT* destination) {
  const RECT whole{0, 0, GetImageWidth(image), GetImageHeight(image)};
  const RECT from = source ? *source : whole;
  // Without a destination the source rectangle serves as the target too, position included: a
  // source of (10, 10, 60, 60) is drawn unscaled at (10, 10).
  return {from, destination ? *destination : from};
}

// DIB rows are addressed from the bottom.
int32_t BottomUpY(const Image* image, const RECT& source) { return GetImageHeight(image) - source.bottom; }

// The source origin handed to GDI is the rectangle's lower edge counted from the bottom: in an
// image 100 rows high, rows 10 to 30 from the top start at 100 - 30 = 70. The temporary
// DrawingInfo lives until the call has returned, so its pointer stays valid throughout.
int32_t StretchBits(const Image* image, HDC target, const Placement& placement, DWORD operation) {
  const RECT& from = placement.source;
  const RECT& to = placement.target;
  return StretchDIBits(target, to.left, to.top, Width(to), Height(to), from.left, BottomUpY(image, from), Width(from),
                       Height(from), image->bits, DrawingInfo(image).get(), DIB_RGB_COLORS, operation);
}

// Unscaled copy: the target contributes just its top left corner, and the size comes from the
// source. The scan range 0 to image height tells GDI that the buffer holds the whole image,
// whatever part is drawn.
int32_t CopyBits(const Image* image, HDC target, const Placement& placement) {
  const RECT& from = placement.source;
  return SetDIBitsToDevice(target, placement.target.left, placement.target.top, Width(from), Height(from), from.left,
                           BottomUpY(image, from), 0, GetImageHeight(image), image->bits, DrawingInfo(image).get(),
                           DIB_RGB_COLORS);
}

// h = a * 256 / 255 weighs the source; 0 keeps the destination and 256
// takes the source exactly.
void BlendPixel(const uint8_t* source, uint8_t* destination) {
  // Only alpha 0 gives weight 0 and only alpha 255 gives 256. Alpha 128 gives 128, so a source of
  // 200 over 100 becomes (200 * 128 + 100 * 128) / 256 = 150.
  const uint32_t weight = source[3] * 256u / 255u;
  if (weight == 0) return;
  for (int channel = 0; channel < 3; ++channel) {
    destination[channel] =
        weight == 256 ? source[channel]
                      : static_cast<uint8_t>((source[channel] * weight + destination[channel] * (256 - weight)) / 256);
  }
}

// Nearest-pixel scaling by two accumulators: every source row (pixel) adds
// the target's extent and yields a target row (pixel) per source extent it
// collects. Source pixels outside the image leave the target as it is.
void BlendRows(const Image* image, const RECT& from, uint8_t* pixels, uint32_t stride, int32_t targetWidth,
               int32_t targetHeight) {
  // The extents must be positive, which BlendAlpha checks beforehand. The sums are 64-bit because
  // adding a target extent to a remainder could overflow 32 bits.
  const int64_t sourceWidth = Width(from);
  const int64_t sourceHeight = Height(from);
  const int32_t imageWidth = GetImageWidth(image);
  const int32_t imageHeight = GetImageHeight(image);
  int64_t rowSum = 0;
  int32_t targetY = 0;
  for (int32_t sourceY = from.top; sourceY < from.bottom; ++sourceY) {
    rowSum += targetHeight;
    const bool rowInside = sourceY >= 0 && sourceY < imageHeight;
    // Shrinking 4 rows to 2 adds 2 per source row and emits at a sum of 4, so rows 1 and 3 are
    // used. Growing 2 to 4 adds 4 against an extent of 2, so each source row is emitted twice.
    for (; rowSum >= sourceHeight && targetY < targetHeight; rowSum -= sourceHeight, ++targetY) {
      uint8_t* out = pixels + static_cast<size_t>(targetY) * stride;
      // A row outside the image still passes through the loops with a null pointer, so that the
      // target position keeps in step and later rows land where they belong.
      const uint8_t* in = rowInside ? GetRowAddress(image, sourceY) : nullptr;
      int64_t columnSum = 0;
      int32_t targetX = 0;
      for (int32_t sourceX = from.left; sourceX < from.right; ++sourceX) {
        columnSum += targetWidth;
        const bool inside = in && sourceX >= 0 && sourceX < imageWidth;
        // The source advances by 4 bytes a pixel and the target by 3, matching the 32-bit image
        // and the 24-bit section that BlendAlpha sets up.
        for (; columnSum >= sourceWidth && targetX < targetWidth; columnSum -= sourceWidth, ++targetX)
          if (inside) BlendPixel(in + 4 * static_cast<size_t>(sourceX), out + 3 * static_cast<size_t>(targetX));
      }
    }
  }
}

// Blends a 32-bit image over what the target shows; 0 when it cannot be
// done here, so that the caller draws plainly.
int32_t BlendAlpha(const Image* image, HDC target, const Placement& placement) {
  const RECT& to = placement.target;
  const int32_t width = Width(to);
  const int32_t height = Height(to);
  // Mirrored or empty rectangles end here as well, because the accumulators in BlendRows count
  // upwards only; the caller's plain drawing then takes over.
  if (GetBitCount(image) != 32 || width <= 0 || height <= 0 || Width(placement.source) <= 0 ||
      Height(placement.source) <= 0)
    return 0;
  MemoryDcPtr memory(CreateCompatibleDC(target));
  if (!memory) return 0;
  BITMAPINFO info{};
  // The negative height makes the section top-down, so its first row is the top target row, as
  // BlendRows expects.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  GdiPtr<HBITMAP> section(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section) return 0;
  // Declared after the context and the section, so the selection ends before either of them is
  // destroyed.
  Selection selected(memory.get(), section.get());
  // The target's present pixels are fetched first, since they are the background to blend with and
  // remain wherever the source is clear or outside the image.
  if (!selected.ok() || !BitBlt(memory.get(), 0, 0, width, height, target, to.left, to.top, SRCCOPY)) return 0;
  // GDI may still hold the copy in its batch; the pixels must have arrived before the processor
  // reads and writes them directly.
  GdiFlush();
  // Has to match the section's row size, which is padded to 4 bytes: 3 pixels take 9 bytes but a
  // row occupies 12.
  const uint32_t stride = static_cast<uint32_t>(StrideFor(static_cast<uint64_t>(width), 24));
  BlendRows(image, placement.source, static_cast<uint8_t*>(bits), stride, width, height);
  return BitBlt(target, to.left, to.top, width, height, memory.get(), 0, 0, SRCCOPY);
}

// Chooses the method by the image's transparency and falls back to `plain` whenever the special
// way is unavailable, so that something is still drawn. The callback lets unscaled and stretched
// callers keep their own copy routine.
template <class PlainDrawing>
int32_t DrawTransparent(const Image* image, HDC target, const Placement& placement, PlainDrawing plain) {
  switch (image->transparency) {
    case kTransparencyColorKey:
    case kTransparencyMask:
      if (image->drawImage && image->drawMask) {
        // The mask goes first: AND with white keeps the target and AND with black clears it. OR
        // then adds the picture, which must be black where the target shows through. A target byte
        // 0x55 stays 0x55 under mask 0xFF and picture 0x00, and becomes 0x30 under mask 0x00 and
        // picture 0x30.
        StretchBits(image->drawMask, target, placement, SRCAND);
        return StretchBits(image->drawImage, target, placement, SRCPAINT);
      }
      return plain();
    case kTransparencyAlpha:
      if (int32_t blended = BlendAlpha(image, target, placement)) return blended;
      return plain();
    default:
      return plain();
  }
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------

int32_t DrawImage(const Image* image, HDC target, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
                  int32_t width, int32_t height) {
  if (!image || !image->bits) return 0;
  // A named object, so that the palette stays selected until the return expression has been
  // evaluated.
  DisplayPaletteSelection palette(image, target);
  return CopyBits(image, target, OneToOne(image, x, y, sourceX, sourceY, width, height));
}

int32_t StretchImage(const Image* image, HDC target, const RECT* source, const RECT* destination) {
  if (!image || !image->bits) return 0;
  DisplayPaletteSelection palette(image, target);
  return StretchBits(image, target, Stretched(image, source, destination), SRCCOPY);
}

int32_t DrawImageTransparent(const Image* image, HDC target, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
                             int32_t width, int32_t height) {
  if (!image || !image->bits) return 0;
  DisplayPaletteSelection palette(image, target);
  const Placement placement = OneToOne(image, x, y, sourceX, sourceY, width, height);
  return DrawTransparent(image, target, placement, [&] { return CopyBits(image, target, placement); });
}

int32_t StretchImageTransparent(const Image* image, HDC target, const RECT* source, const RECT* destination) {
  if (!image || !image->bits) return 0;
  DisplayPaletteSelection palette(image, target);
  const Placement placement = Stretched(image, source, destination);
  return DrawTransparent(image, target, placement, [&] { return StretchBits(image, target, placement, SRCCOPY); });
}

// The old pair is dropped and both pointers cleared before anything can fail, so the image never
// keeps a stale pair. A result of 0 also covers images whose transparency needs no pair; drawing
// without one falls back to the plain copy.
int32_t RefreshDrawCache(Image* image) {
  DestroyImage(image->drawImage);
  DestroyImage(image->drawMask);
  image->drawImage = nullptr;
  image->drawMask = nullptr;
  if (image->transparency != kTransparencyColorKey && image->transparency != kTransparencyMask) return 0;
  DrawPair pair{};
  if (!BuildDrawPair(image, &pair)) return 0;
  image->drawImage = pair.drawImage;
  image->drawMask = pair.drawMask;
  return 1;
}

// ---- Clipboard ------------------------------------------------------------------------

namespace {

// The handle of a movable block is not an address, so the holder serves for ownership alone and
// the bytes are reached through GlobalLock.
struct GlobalDeleter {
  void operator()(HGLOBAL block) const { GlobalFree(block); }
};
using GlobalPtr = std::unique_ptr<std::remove_pointer_t<HGLOBAL>, GlobalDeleter>;

}  // namespace

int32_t CopyImageToClipboard(const Image* image, HWND owner) {
  if (!image || !image->bits) return 0;
  const size_t infoSize = GetInfoSize(image);
  const size_t imageSize = GetImageSize(image);
  // The block is filled before the clipboard is opened, so running out of memory leaves the
  // previous clipboard contents in place. SetClipboardData requires movable memory.
  GlobalPtr block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, infoSize + imageSize));
  if (!block) return 0;
  auto* packed = static_cast<uint8_t*>(GlobalLock(block.get()));
  if (!packed) return 0;
  std::memcpy(packed, image->info, infoSize);
  // In a packed DIB the pixels follow the header and colour table without a gap.
  std::memcpy(packed + infoSize, image->bits, imageSize);
  GlobalUnlock(block.get());
  if (!OpenClipboard(owner)) return 0;
  EmptyClipboard();
  // The clipboard owns the block once it takes it.
  const bool taken = SetClipboardData(CF_DIB, block.get()) != nullptr;
  // A refused block stays with the holder and is freed on return.
  if (taken) block.release();
  CloseClipboard();
  return taken ? 1 : 0;
}

Image* PasteImageFromClipboard(HWND owner) {
  if (!IsClipboardFormatAvailable(CF_DIB) || !OpenClipboard(owner)) return nullptr;
  Image* image = nullptr;
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    if (const void* packed = GlobalLock(data)) {
      // The handle belongs to the clipboard: it is read while locked and before CloseClipboard,
      // and is not freed here. GlobalSize may exceed the size of the DIB, since allocations can be
      // rounded up, so it serves as an upper limit.
      image = ImageFromPackedDIB(static_cast<const uint8_t*>(packed), GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return image;
}

// ---- Display-compatible bitmaps --------------------------------------------------------

DeviceBitmap* CreateDeviceBitmap(int32_t width, int32_t height) {
  HeapPtr<DeviceBitmap> record(AllocZeroed<DeviceBitmap>());
  ScreenDc screen;
  if (!record || !screen.get()) return nullptr;
  // The screen context is the reference because a fresh memory context holds a monochrome bitmap
  // and would yield one of that kind.
  record->bitmap = CreateCompatibleBitmap(screen.get(), width, height);
  if (!record->bitmap) return nullptr;
  // On palette displays the picture keeps the colours GDI can best offer.
  if (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) record->palette = CreateHalftonePalette(screen.get());
  return record.release();
}

// Opens the context once and keeps it in the record, so later calls return the same one and ignore
// `reference`. It stays the record's property: callers end it with CloseDeviceBitmapDC, not
// DeleteDC.
HDC OpenDeviceBitmapDC(DeviceBitmap* record, HDC reference) {
  if (record->dc) return record->dc;
  MemoryDcPtr dc(CreateCompatibleDC(reference));
  // Selection fails while the bitmap sits in another context; the new context is then dropped and
  // the record stays unchanged.
  if (!dc || !SelectObject(dc.get(), record->bitmap)) return nullptr;
  if (record->palette) {
    SelectPalette(dc.get(), record->palette, FALSE);
    RealizePalette(dc.get());
  }
  record->dc = dc.release();
  return record->dc;
}

void CloseDeviceBitmapDC(DeviceBitmap* record) {
  // Deleting a memory context lets go of the bitmap and palette in it.
  if (record->dc) DeleteDC(record->dc);
  // Cleared so that a second close does nothing and the next open creates a new context.
  record->dc = nullptr;
}

namespace {

// Copies the record's bitmap through its open context, or through a
// temporary one (a bitmap can be selected into one context at a time).
bool CopyFromDeviceBitmap(const DeviceBitmap* record, HDC target, int32_t x, int32_t y, int32_t sourceX,
                          int32_t sourceY, int32_t width, int32_t height) {
  // While the record's context is open it holds the bitmap, so selecting the bitmap into a second
  // one would fail; the open context itself has to be the source.
  if (record->dc) return BitBlt(target, x, y, width, height, record->dc, sourceX, sourceY, SRCCOPY);
  MemoryDcPtr source(CreateCompatibleDC(target));
  if (!source) return false;
  Selection selected(source.get(), record->bitmap);
  return selected.ok() && BitBlt(target, x, y, width, height, source.get(), sourceX, sourceY, SRCCOPY);
}

}  // namespace

int32_t DrawDeviceBitmap(const DeviceBitmap* record, HDC target, int32_t x, int32_t y, int32_t sourceX,
                         int32_t sourceY, int32_t width, int32_t height) {
  int32_t ownWidth = 0, ownHeight = 0, bitsPerPixel = 0;
  // Supplies the defaults for a width or height of zero or less, and stops the call when the
  // record's bitmap cannot be queried.
  if (!GetDeviceBitmapSize(record, &ownWidth, &ownHeight, &bitsPerPixel)) return 0;
  PaletteSelection palette(target, record->palette);
  return CopyFromDeviceBitmap(record, target, x, y, sourceX, sourceY, width > 0 ? width : ownWidth,
                              height > 0 ? height : ownHeight)
             ? 1
             : 0;
}

// Bits per pixel is the product of depth and planes, so 4 planes of 1 bit report 4. On failure the
// outputs are left untouched.
int32_t GetDeviceBitmapSize(const DeviceBitmap* record, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  BITMAP description{};
  if (!GetObject(record->bitmap, sizeof description, &description)) return 0;
  *width = description.bmWidth;
  *height = description.bmHeight;
  *bitsPerPixel = description.bmBitsPixel * description.bmPlanes;
  return 1;
}

Image* ImageFromDeviceBitmap(const DeviceBitmap* record) {
  int32_t width = 0, height = 0, bitsPerPixel = 0;
  // Depths that the image type does not support are turned away before anything is allocated.
  if (!GetDeviceBitmapSize(record, &width, &height, &bitsPerPixel) || !IsBitCode(bitsPerPixel)) return nullptr;
  HeapPtr<BitmapInfo> info(AllocZeroed<BitmapInfo>());
  if (!info) return nullptr;
  // The positive height makes the section bottom-up, the row order of the image's own pixels,
  // which allows the single copy at the end.
  info->header = {sizeof(BitmapInfoHeader), width, height, 1, static_cast<uint16_t>(bitsPerPixel), kBiRgb, 0, 0, 0, 0, 0};
  PaletteEntry palette[256] = {};
  // Called without a buffer, GetPaletteEntries returns the number of entries; the cap keeps the
  // next call within both 256-entry tables.
  const UINT paletteCount = record->palette ? std::min(GetPaletteEntries(record->palette, 0, 0, nullptr), 256u) : 0;
  if (paletteCount) {
    GetPaletteEntries(record->palette, 0, paletteCount, reinterpret_cast<PALETTEENTRY*>(palette));
    // The section needs the colours before it is created, so that GDI maps the copied pixels to
    // the same indices the image will use. The two tables store red and blue in opposite order.
    for (UINT i = 0; i < paletteCount; ++i) info->colors[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
  }
  MemoryDcPtr memory(CreateCompatibleDC(nullptr));
  if (!memory) return nullptr;
  void* bits = nullptr;
  GdiPtr<HBITMAP> section(CreateDIBSection(memory.get(), reinterpret_cast<const BITMAPINFO*>(info.get()),
                                           DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section) return nullptr;
  {
    // The inner scope ends the selection before the pixels are read and before the section is
    // destroyed.
    Selection selected(memory.get(), section.get());
    if (!selected.ok() || !CopyFromDeviceBitmap(record, memory.get(), 0, 0, 0, 0, width, height)) return nullptr;
  }
  // As in BlendAlpha, the batched copy must be finished before `bits` is read.
  GdiFlush();
  ImagePtr image(CreateImage(width, height, bitsPerPixel, nullptr, 0));
  if (!image) return nullptr;
  // Relies on equal size, depth, row order and row padding on both sides, so no row has to be
  // handled on its own.
  std::memcpy(image->bits, bits, GetImageSize(image.get()));
  if (paletteCount && !SetPalette(image.get(), palette)) return nullptr;
  return image.release();
}

// The context is closed first because GDI will not delete a bitmap that is still selected into
// one. A null record is accepted, and the record's own memory goes last.
void FreeDeviceBitmap(DeviceBitmap* record) {
  if (!record) return;
  CloseDeviceBitmapDC(record);
  DeleteObject(record->bitmap);
  if (record->palette) DeleteObject(record->palette);
  Free(record);
}

}  // namespace vistrel
