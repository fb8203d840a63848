// Pictures of image files for Explorer's thumbnails, its context menu and
// the lister: the file decoded at a reduced size, turned upright as its EXIF
// orientation says and fitted into a box without being enlarged. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"
#include "viewer/view_geometry.h"

namespace vistrel {

// The EXIF orientation that turns the file upright (1-8): 1 when the file
// has none or "RotateAccordingToEXIF" is off.
int32_t UprightOrientation(const char* path);
// Turns every page of `root` by `orientation`; answers the chain's first
// page, which replaces `root` when that had to be turned.
Image* TurnUpright(Image* root, int32_t orientation);

// `image` fitted into `box` keeping its aspect ratio (integer division, so
// a side may become 0); an image that fits keeps its size.
Extent FitWithin(Extent image, Extent box);

// Of `root` and the pages after it, the size variant whose area is nearest
// width x height (the first on ties); `root` when no page is a size variant.
const Image* ChooseSizeVariant(const Image* root, int32_t width, int32_t height);

// A device bitmap of the file fitting width x height, owned by the caller;
// none when the file cannot be read or the box is empty.
HBITMAP MakeThumbnail(const char* path, int32_t width, int32_t height);

}  // namespace vistrel
