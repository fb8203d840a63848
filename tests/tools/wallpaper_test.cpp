#include "tools/wallpaper.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(WallpaperNames, TheFileGoesToThePictureFolderElseTheWindowsFolder) {
  FormatRegistry registry{};
  const FormatEntry* bmp = RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Bmp", "BMP;DIB;RLE", nullptr, nullptr});
  const FormatEntry* bare = RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Bare", "", nullptr, nullptr});
  EXPECT_EQ(WallpaperFile("C:\\Users\\me\\Pictures", "C:\\Windows", bmp), "C:\\Users\\me\\Pictures\\VistrelWallpaper.BMP");
  EXPECT_EQ(WallpaperFile(std::nullopt, "C:\\Windows\\", bmp), "C:\\Windows\\VistrelWallpaper.BMP");
  EXPECT_EQ(WallpaperFile("", "C:\\Windows", bmp), std::nullopt);  // a picture folder without a path
  EXPECT_EQ(WallpaperFile(std::nullopt, "", bmp), std::nullopt);
  EXPECT_EQ(WallpaperFile(std::nullopt, "C:\\Windows", bare), std::nullopt);
}

TEST(WallpaperNames, EachStyleHasItsDesktopValues) {
  const struct {
    WallpaperStyle style;
    const char* wallpaperStyle;
    const char* tile;
  } cases[] = {{WallpaperStyle::kCentered, "0", "0"}, {WallpaperStyle::kTiled, "0", "1"},
               {WallpaperStyle::kStretched, "2", "0"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(DesktopValues(c.style).style, c.wallpaperStyle);
    EXPECT_STREQ(DesktopValues(c.style).tile, c.tile);
  }
}

}  // namespace
}  // namespace vistrel
