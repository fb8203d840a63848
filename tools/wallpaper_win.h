// "Set as wallpaper": the picture written into the user's picture folder and
// made the desktop wallpaper, centred, tiled or stretched. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"
#include "tools/wallpaper.h"

namespace vistrel {

// `image` none: `window` is a viewer and its current page is used. Non-zero
// when the file, the desktop values and the system's setting all succeeded.
int32_t SetWallpaper(HWND window, Image* image, WallpaperStyle style);

}  // namespace vistrel
