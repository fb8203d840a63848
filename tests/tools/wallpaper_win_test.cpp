// Setting the wallpaper: through a viewer's commands and with an image
// given; the bitmap written and the desktop values are read back.
#include "tools/wallpaper_win.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/commands.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

constexpr char kDesktopKey[] = "Control Panel\\desktop";
constexpr const char* kValueNames[] = {"Wallpaper", "WallpaperStyle", "TileWallpaper"};

// Gives "(none)" when the value is missing or is not a string. TearDown relies on that marker to
// tell a value it must delete from one it must write back.
std::string DesktopValue(const char* name) {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return "(none)";
  return value;
}

std::string PictureFolder() {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_MYPICTURES, nullptr, 0, path)) ? path : "";
}


class WallpaperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registries outlive a single test, so a format list that already has a first entry is not
    // filled again.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }

  // The desktop values as they were, put back at the end.
  void SetUp() override {
    for (const char* name : kValueNames) saved_.emplace_back(name, DesktopValue(name));
    test::LoadViewerSettings(settings_, "", {{Setting::kDisplayWhileLoading, 0}, {Setting::kRotateAccordingToExif, 0}});
  }
  void TearDown() override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      // Restores each value as SetUp found it: one that did not exist is deleted, not left behind
      // as an empty string. The length passed for a REG_SZ counts the closing zero, hence size() +
      // 1.
      for (const auto& [name, value] : saved_)
        if (value == "(none)") RegDeleteValueA(key, name.c_str());
        else RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
      RegCloseKey(key);
    }
    // The bitmap lies in the user's picture folder, outside the temporary folders, so it has to be
    // removed by name.
    DeleteFileA(file_.c_str());
    FreeSettingsResources();
    FreeSettings();
  }

  // Decodes the file from disk on each call, so a test sees what the latest SetWallpaper wrote;
  // the pointer is empty if loading fails.
  ImagePtr Written() {
    LoadRequest request{};
    return ImagePtr(LoadFile(&Registries().formats, file_.c_str(), &request, 0));
  }

  std::vector<std::pair<std::string, std::string>> saved_;
  test::TempDir settings_;
  test::TempDir files_;
  const std::string file_ = PictureFolder() + "\\VistrelWallpaper.BMP";
};

// Neighbouring cases use different pictures, red 8 x 6 and blue 5 x 4, so a file left over from
// the previous round would fail the pixel comparison.
TEST_F(WallpaperTest, EachStyleWritesTheBitmapAndItsDesktopValuesAndASecondCallReplacesTheFile) {
  ASSERT_FALSE(PictureFolder().empty());
  ImagePtr red = test::SolidImage(8, 6, 0xFF0000), blue = test::SolidImage(5, 4, 0x0000FF);
  const struct {
    WallpaperStyle style;
    Image* image;
    const char* wallpaperStyle;
    const char* tile;
  } cases[] = {{WallpaperStyle::kTiled, red.get(), "0", "1"},
               {WallpaperStyle::kStretched, blue.get(), "2", "0"},
               {WallpaperStyle::kCentered, red.get(), "0", "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetWallpaper(nullptr, c.image, c.style), 1);
    EXPECT_EQ(DesktopValue("WallpaperStyle"), c.wallpaperStyle);
    EXPECT_EQ(DesktopValue("TileWallpaper"), c.tile);
    // Compared without regard to case, as Windows treats paths.
    EXPECT_EQ(lstrcmpiA(DesktopValue("Wallpaper").c_str(), file_.c_str()), 0) << DesktopValue("Wallpaper");
    ImagePtr written = Written();
    ASSERT_TRUE(written);
    EXPECT_STREQ(written->format->descriptor.name, "Windows or OS/2 Bitmap");
    EXPECT_TRUE(test::SamePixels(c.image, written.get()));
  }
}

TEST_F(WallpaperTest, TheViewersCommandUsesItsCurrentPage) {
  const std::string path = files_.File("green.bmp");
  ImagePtr green = test::SolidImage(7, 3, 0x00FF00);
  test::WriteBytes(path, test::EncodeImage(green.get(), "Windows or OS/2 Bitmap"));
  test::ViewerShowing shown(path);
  ASSERT_TRUE(shown.loaded());
  // No image is passed along: the command has to take the page from the viewer's own state.
  // SendMessageA returns only once the command is handled, so the values can be read at once.
  EXPECT_NE(SendMessageA(shown.viewer(), WM_COMMAND, kImageWallpaperStretched, 0), 0);
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "2");
  EXPECT_TRUE(test::SamePixels(green.get(), Written().get()));
}

}  // namespace
}  // namespace vistrel
