// The desktop wallpaper: the picture written as a bitmap under one fixed
// name, and the desktop values each style sets. Portable, so the naming
// rule is tested everywhere; the Windows part is wallpaper_win.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/registry.h"

namespace vistrel {

enum class WallpaperStyle : int32_t { kCentered = 0, kTiled = 1, kStretched = 2 };

// "WallpaperStyle" and "TileWallpaper" of a style.
struct WallpaperValues {
  const char* style;
  const char* tile;
};
WallpaperValues DesktopValues(WallpaperStyle style);

// The file the wallpaper is written to: "VistrelWallpaper." and the bitmap
// format's first extension, in the picture folder, or in the Windows folder
// when there is no picture folder; a trailing backslash of the folder is
// dropped. None when the folder is empty or the format has no extension.
std::optional<std::string> WallpaperFile(const std::optional<std::string>& pictureFolder,
                                         const std::string& windowsFolder, const FormatEntry* bitmapFormat);

}  // namespace vistrel
