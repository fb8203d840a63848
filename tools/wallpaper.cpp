/*
 * Turns a style into its two desktop strings and builds the wallpaper file's path, using nothing
 * of Windows itself.
 */
#include "tools/wallpaper.h"

#include "tools/save_names.h"

namespace vistrel {

WallpaperValues DesktopValues(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::kTiled: return {"0", "1"};
    case WallpaperStyle::kStretched: return {"2", "0"};
    default: return {"0", "0"};
  }
}

std::optional<std::string> WallpaperFile(const std::optional<std::string>& pictureFolder,
                                         const std::string& windowsFolder, const FormatEntry* bitmapFormat) {
  // A picture folder that is present but empty does not fall back to windowsFolder; it ends in
  // none below.
  std::string folder = pictureFolder ? *pictureFolder : windowsFolder;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::string extension = FirstExtension(bitmapFormat);
  if (folder.empty() || extension.empty()) return std::nullopt;
  return folder + "\\VistrelWallpaper." + extension;
}

}  // namespace vistrel
