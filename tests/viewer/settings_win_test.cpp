/*
 * Writes small INI texts into a temporary folder, loads them as settings and reads the resulting
 * GDI brushes and fonts back with GetObject, so the checks compare colours and font data as well
 * as handles. The fixture's Load writes, loads and creates in that order, and TearDown frees the
 * resources before the settings. A test that loads twice has to do the same freeing between its
 * two loads.
 */
#include <windows.h>

#include <cstring>
#include <string>

#include "core/profile_file.h"
#include "tests/test_support.h"
#include "viewer/settings_win.h"

namespace vistrel {
namespace {

COLORREF BrushColor(HBRUSH brush) {
  LOGBRUSH description{};
  GetObjectA(brush, sizeof description, &description);
  return description.lbColor;
}

LOGFONTA FontOf(HFONT font) {
  LOGFONTA description{};
  GetObjectA(font, sizeof description, &description);
  return description;
}

class SettingsResourcesTest : public ::testing::Test {
 protected:
  void Load(const std::string& text) {
    test::WriteBytes(dir.File("Vistrel.Ini"), test::Bytes(text.begin(), text.end()));
    LoadSettings(dir.path().string(), nullptr);
    CreateSettingsResources();
  }
  void TearDown() override {
    FreeSettingsResources();
    FreeSettings();
  }
  test::TempDir dir;
};

TEST_F(SettingsResourcesTest, BrushesFollowTheColourSettings) {
  Load("[Option]\nUseSystemColors=0\nBackColor=255\nTransBackMethod=1\nTransBackColor=65280\nFullScreenBackColor=4660\n"
       "[BrowserOption]\nTransBackMethod=2\n");
  ASSERT_NE(ViewerBackgroundBrush(), nullptr);
  EXPECT_EQ(BrushColor(ViewerBackgroundBrush()), 255u);
  ASSERT_NE(TransparencyBrush(SettingsOwner::kViewer), nullptr);
  EXPECT_EQ(BrushColor(TransparencyBrush(SettingsOwner::kViewer)), 65280u);
  EXPECT_EQ(TransparencyBrush(SettingsOwner::kBrowser), nullptr);
  // CreateSettingsResources has already run here and left this brush out: it exists just between
  // CreateFullScreenBrush and FreeFullScreenBrush.
  EXPECT_EQ(FullScreenBrush(), nullptr);
  CreateFullScreenBrush();
  ASSERT_NE(FullScreenBrush(), nullptr);
  EXPECT_EQ(BrushColor(FullScreenBrush()), 4660u);
  FreeFullScreenBrush();
  EXPECT_EQ(FullScreenBrush(), nullptr);
}

TEST_F(SettingsResourcesTest, SystemColoursGiveTheWindowColour) {
  // UseSystemColors is absent, so its default applies: the stored BackColor of 255 is ignored in
  // favour of the system's window colour.
  Load("[Option]\nBackColor=255\n");
  EXPECT_EQ(BrushColor(ViewerBackgroundBrush()), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(TransparencyBrush(SettingsOwner::kViewer), nullptr);
  ASSERT_NE(StatusBarFont(), nullptr);
}

TEST_F(SettingsResourcesTest, TheLanguageFontIsTheDefaultGuiFontUntilOneIsStored) {
  Load("");
  LOGFONTA system{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof system, &system);
  ASSERT_NE(LanguageFont(), nullptr);
  EXPECT_STREQ(FontOf(LanguageFont()).lfFaceName, system.lfFaceName);
  EXPECT_EQ(FontOf(LanguageFont()).lfHeight, system.lfHeight);

  LOGFONTA stored = system;
  stored.lfHeight = -23;
  stored.lfWeight = FW_BOLD;
  std::strcpy(stored.lfFaceName, "Courier New");
  ProfileFile file;
  // The LOGFONTA goes into the INI text as one struct, so height, weight and face name must all
  // survive the round trip.
  file.WriteStruct("Language", "Font", {reinterpret_cast<const uint8_t*>(&stored), sizeof stored});
  FreeSettingsResources();
  FreeSettings();
  Load(file.text());
  LOGFONTA used = FontOf(LanguageFont());
  EXPECT_EQ(used.lfHeight, -23);
  EXPECT_EQ(used.lfWeight, FW_BOLD);
  EXPECT_STREQ(used.lfFaceName, "Courier New");
}

}  // namespace
}  // namespace vistrel
