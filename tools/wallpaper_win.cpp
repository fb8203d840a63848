/*
 * Makes a picture the desktop wallpaper in three steps: it saves the image as a bitmap file,
 * writes the path and style to the user's desktop registry key, then asks the system to load the
 * file. The first step that fails ends the work with 0, and what earlier steps wrote stays.
 */
#include "tools/wallpaper_win.h"

#include <shlobj.h>

#include <memory>

#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr char kBitmapFormat[] = "Windows or OS/2 Bitmap";
constexpr char kDesktopKey[] = "Control Panel\\desktop";

// Frees the list with the allocator it belongs to and then drops the allocator reference, so one
// unique_ptr looks after both.
struct ShellAllocated {
  IMalloc* allocator;
  void operator()(ITEMIDLIST* list) const {
    allocator->Free(list);
    allocator->Release();
  }
};

// The picture folder; none when the shell cannot give its location, "" when
// it gives one without a path. False when the shell's allocator is missing.
bool PictureFolder(std::optional<std::string>& folder) {
  ITEMIDLIST* location = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_MYPICTURES, &location)) || !location) return true;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  std::unique_ptr<ITEMIDLIST, ShellAllocated> owned(location, ShellAllocated{allocator});
  char path[MAX_PATH] = {};
  folder = SHGetPathFromIDListA(location, path) ? path : "";
  return true;
}

std::string WindowsFolder() {
  char path[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(path, sizeof path);
  // A length of 0 means failure and one not below the buffer size means it was too small; both
  // give "", which WallpaperFile turns into none when it needs this folder.
  return length && length < sizeof path ? std::string(path, length) : std::string();
}

bool SetDesktopValue(HKEY key, const char* name, const std::string& value) {
  // The size of a REG_SZ value includes the closing zero.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

int32_t SetWallpaper(HWND window, Image* image, WallpaperStyle style) {
  if (!image)
    if (ViewerState* viewer = ViewerOf(window)) image = viewer->page;
  if (!image) return 0;
  std::optional<std::string> pictures;
  if (!PictureFolder(pictures)) return 0;
  const FormatEntry* bitmap = FindFormatByName(&Registries().formats, kBitmapFormat);
  const std::optional<std::string> file = WallpaperFile(pictures, WindowsFolder(), bitmap);
  if (!file) return 0;
  SaveRequest request{};
  request.formatName = kBitmapFormat;
  if (!SaveFile(&Registries().formats, image, file->c_str(), &request, 0)) return 0;

  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 0;
  const WallpaperValues values = DesktopValues(style);
  // The && stops at the first value that cannot be written.
  const bool written = SetDesktopValue(key, "Wallpaper", *file) && SetDesktopValue(key, "WallpaperStyle", values.style) &&
                       SetDesktopValue(key, "TileWallpaper", values.tile);
  RegCloseKey(key);
  if (!written) return 0;
  // The style values must already be in the registry here, because the system reads them when it
  // loads the wallpaper.
  return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(file->c_str()), 0) ? 1 : 0;
}

}  // namespace vistrel
