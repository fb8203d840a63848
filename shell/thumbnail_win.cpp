/*
 * Turns an image file into a bitmap that fits a given box. MakeThumbnail drives the rest: it loads
 * the file with the box as the wanted size, turns the pages upright, picks the page whose area
 * suits the box, computes the final size and paints that page into a device bitmap. Turning comes
 * before choosing and fitting, because a quarter turn swaps width and height.
 */
#include "shell/thumbnail_win.h"

#include <cstdlib>

#include "core/registry.h"
#include "core/render_win.h"
#include "formats/exif.h"
#include "processing/geometry.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

// The setting is tested first, so the file is not opened for its EXIF data when turning is off.
// The entries are freed here once the orientation has been taken out as a plain number.
int32_t UprightOrientation(const char* path) {
  if (!GetSetting(Setting::kRotateAccordingToExif)) return 1;
  ExifRequest request{};
  ExifEntry* entries = ReadExif(path, &request, 0);
  const int32_t orientation = ExifOrientation(entries);
  FreeExif(entries);
  return orientation;
}

Image* TurnUpright(Image* root, int32_t orientation) {
  if (orientation == 1) return root;
  Image* first = nullptr;
  for (Image* page = root; page;) {
    // The turn may replace the page on its list; the next one stays linked to the result.
    Image* turned = ApplyOrientation(page, orientation);
    // Only the first result is kept as the new head of the chain; the caller must go on with it
    // and drop the old root.
    if (!first) first = turned;
    page = turned->nextPage;
  }
  return first;
}

Extent FitWithin(Extent image, Extent box) {
  if (image.width <= box.width && image.height <= box.height) return image;
  const int64_t width = image.width, height = image.height;
  // Cross-multiplied in 64 bits to compare the aspect ratios without fractions. For 4000x3000 in
  // 100x100, 100*3000 is less than 4000*100, so the width limits and the result is 100x75.
  if (int64_t{box.width} * height < width * box.height)
    return {box.width, static_cast<int32_t>(int64_t{box.width} * height / width)};
  return {static_cast<int32_t>(width * box.height / height), box.height};
}

const Image* ChooseSizeVariant(const Image* root, int32_t width, int32_t height) {
  const Image* chosen = nullptr;
  int64_t chosenDistance = 0;
  const int64_t wanted = int64_t{width} * height;
  for (const Image* page = root; page; page = NextPage(page)) {
    if (GetSizeVariant(page) != 1) continue;
    // Areas are compared, not sides. For a wanted 96x96 (9216), a 48x48 variant is 6912 away and a
    // 128x128 one 7168, so the smaller wins.
    const int64_t distance = std::llabs(wanted - int64_t{GetImageWidth(page)} * GetImageHeight(page));
    if (!chosen || distance < chosenDistance) {
      chosen = page;
      chosenDistance = distance;
    }
  }
  return chosen ? chosen : root;
}

HBITMAP MakeThumbnail(const char* path, int32_t width, int32_t height) {
  if (!path || width <= 0 || height <= 0) return nullptr;
  LoadRequest request{};
  request.wantWidth = width;
  request.wantHeight = height;
  ImagePtr root(LoadFile(&Registries().formats, path, &request, kLoadReducedSize | kLoadExtensionFirst | kLoadFirstFrame));
  if (!root) return nullptr;
  // Ownership is released for the turn, which may replace the root, and taken back with whatever
  // chain comes out.
  root.reset(TurnUpright(root.release(), UprightOrientation(path)));
  auto* page = const_cast<Image*>(ChooseSizeVariant(root.get(), width, height));
  const Extent size = FitWithin({GetImageWidth(page), GetImageHeight(page)}, {width, height});
  // A very flat image can lose a side: 10000x20 in 100x100 gives a height of 100*20/10000 = 0, and
  // no thumbnail is made.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  DeviceBitmapPtr bitmap(CreateDeviceBitmap(size.width, size.height));
  HDC dc = bitmap ? OpenDeviceBitmapDC(bitmap.get(), nullptr) : nullptr;
  if (!dc) return nullptr;
  ChooseStretchMode(dc, true);
  const RECT target{0, 0, size.width, size.height};
  if (GetSetting(Setting::kShowTransparency)) {
    RefreshDrawCache(page);
    if (page->transparency != kTransparencyNone) {
      HBRUSH background = ViewerBackgroundBrush();
      PaintTransparencyBackground(dc, size, {0, 0},
                                  background ? background : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    StretchImageTransparent(page, dc, nullptr, &target);
  } else {
    StretchImage(page, dc, nullptr, &target);
  }
  CloseDeviceBitmapDC(bitmap.get());
  // The bitmap goes to the caller; the record and its palette are ours.
  HBITMAP handle = bitmap->bitmap;
  bitmap->bitmap = nullptr;
  return handle;
}

}  // namespace vistrel
