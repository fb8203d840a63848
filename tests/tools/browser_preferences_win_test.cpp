// The thumbnail browser's preferences sheet driven as a person would: opened
// with the browser's Options > Preferences, its pages found and their
// controls set, Apply and OK pressed; the settings, the settings file and
// the browser's window read back.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/browser_win.h"
#include "viewer/commands.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::DialogScript;
using test::PumpUntil;

// Sent to the sheet itself as a button command, in place of a click on Apply.
constexpr int kApplyButton = 0x3021;

// Looks for a whole line within one section, so "ThumbnailWidth=120" is not found in
// "ThumbnailWidth=1200", and a "Toolbar=0" under another heading does not count. The file is read
// as raw bytes, which leaves a carriage return at the end of each Windows line; it has to go
// before the comparison. Case matters in both section and entry.
bool IniHas(const std::filesystem::path& path, const std::string& section, const std::string& entry) {
  const test::Bytes bytes = test::ReadBytes(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line, current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[') current = line.substr(1, line.size() - 2);
    else if (current == section && line == entry) return true;
  }
  return false;
}

// BM_CLICK flips an automatic check box and notifies the page, as a mouse click does. The result
// depends on the state before, so a test must know or read the starting value.
void Tick(HWND page, int id) { SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }
// Sends the click notice alone and does not change a check box. Where the box matters as well, the
// caller sets it first.
void Press(HWND page, int id) {
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

// Brings the page titled `title` to the front and answers it.
HWND ShowPage(HWND sheet, const std::string& title) {
  // The tab's position serves as the page index. A property sheet normally creates a page's window
  // when the page is first shown, so the handle is asked for after the selection. An unknown title
  // gives null, which the callers assert on.
  const std::vector<std::string> titles = test::TabTitles(sheet);
  const auto at = std::find(titles.begin(), titles.end(), title);
  if (at == titles.end()) return nullptr;
  PropSheet_SetCurSel(sheet, nullptr, static_cast<int>(at - titles.begin()));
  return PropSheet_GetCurrentPageHwnd(sheet);
}

class BrowserPreferencesTest : public test::BrowserSettingsTest {
 protected:
  void SetUp() override {
    BrowserSettingsTest::SetUp();
    std::filesystem::create_directories(files_.path() / "folder");
    // The folder's one file is a text file, no picture. Its presence or absence in the list later
    // tells whether the "supported files only" choice has reached the listing.
    test::WriteBytes(files_.path() / "folder" / "notes.txt", test::Bytes{'h', 'i'});
    HWND window = OpenBrowser(viewer_, (files_.path() / "folder").string().c_str(), true);
    ASSERT_NE(window, nullptr);
    state_ = BrowserOf(window);
    ASSERT_NE(state_, nullptr);
    // The listing runs on its own thread. Waiting for the thread to end keeps the first listing
    // from mixing with what a test does next.
    ASSERT_TRUE(PumpUntil([&] { return state_->thread == nullptr; }));
  }

  // Opens the sheet through the browser's command and runs `steps` on it.
  bool RunSheet(std::vector<DialogScript::Step> steps) {
    // The command returns after the sheet has closed, so its answer is picked up inside the
    // callback. The result is true when the script ran through and the command answered nonzero.
    int32_t ran = 0;
    const bool done = DialogScript::Run(std::move(steps), [&] { ran = RunBrowserCommand(*state_, kOptionsPreferences); });
    return done && ran != 0;
  }

  std::filesystem::path SettingsFile() const { return settings_.path() / "Vistrel.Ini"; }

  // Borrowed from the open browser window through BrowserOf; the fixture does not free it.
  BrowserState* state_ = nullptr;
};

// Posted, not sent, so the step has returned before the sheet handles OK and closes.
DialogScript::Step Ok() { return [](HWND sheet) { PostMessageA(sheet, WM_COMMAND, IDOK, 0); }; }

TEST_F(BrowserPreferencesTest, EightPagesViewAppliesAtOnceAndTheFolderIsListedAgainWhenTheSheetCloses) {
  std::vector<std::string> titles;
  std::string caption, widthShown;
  // Both start at the opposite of the expected value, so a step that stops early cannot pass the
  // checks by accident.
  bool toolbarAfterApply = true, listedDuringSheet = false;
  ASSERT_TRUE(RunSheet({[&](HWND sheet) {
                          titles = test::TabTitles(sheet);
                          caption = test::WindowText(sheet);
                          HWND view = ShowPage(sheet, "View");
                          ASSERT_NE(view, nullptr);
                          Tick(view, 1093);  // Toolbar off
                          Tick(view, 1232);  // Supported files only on
                          HWND thumbnail = ShowPage(sheet, "Thumbnail");
                          ASSERT_NE(thumbnail, nullptr);
                          test::SlideTrackbar(thumbnail, 1234, 120);
                          widthShown = test::ItemText(thumbnail, 1235);
                          // Sent, so Apply has finished when the next lines look at the toolbar
                          // and the list while the sheet is still open.
                          SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(kApplyButton, BN_CLICKED), 0);
                          toolbarAfterApply = IsWindowVisible(state_->toolbar) != FALSE;
                          const std::vector<std::string> names = ListedNames(*state_);
                          listedDuringSheet = std::find(names.begin(), names.end(), "notes.txt") != names.end();
                        },
                        Ok()}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Background", "View", "Thumbnail", "Misc", "Shortcut", "Toolbar",
                                              "Status bar", "Window"}));
  EXPECT_EQ(caption, "Vistrel Thumbnail");
  EXPECT_EQ(widthShown, "120");
  EXPECT_FALSE(toolbarAfterApply);
  // The listing waits for the sheet to close.
  EXPECT_TRUE(listedDuringSheet);
  EXPECT_TRUE(state_->supportedFilesOnly);
  // With the filter on, a folder holding just notes.txt has nothing to show. An empty list
  // therefore proves that the folder was listed again.
  EXPECT_TRUE(ListedNames(*state_).empty());
  EXPECT_EQ(GetSetting(Setting::kBrowserThumbnailWidth), 120);
  // The slider moved the width alone; the height keeps its value.
  EXPECT_EQ(GetSetting(Setting::kBrowserThumbnailHeight), 80);
  // 120 - 80 = 40. Taking the difference cancels whatever margin a cell adds equally to width and
  // height, so the check does not depend on that margin.
  EXPECT_EQ(state_->cellWidth - state_->cellHeight, 40);  // the new size took effect with the listing
  EXPECT_TRUE(IniHas(SettingsFile(), "BrowserOption", "ThumbnailWidth=120"));
  EXPECT_TRUE(IniHas(SettingsFile(), "BrowserOption", "Toolbar=0"));
  // The viewer's own options stay as they were.
  EXPECT_EQ(GetSetting(Setting::kToolbar), 1);
}

TEST_F(BrowserPreferencesTest, SharedPagesEditTheBrowsersListsAndLeaveTheViewersAlone) {
  // Copies, because the sheet changes the browser's list and the old contents are needed for the
  // comparisons at the end.
  const std::vector<int32_t> viewerFields(StatusFields(SettingsOwner::kViewer).begin(),
                                          StatusFields(SettingsOwner::kViewer).end());
  const std::vector<int32_t> browserFields(StatusFields(SettingsOwner::kBrowser).begin(),
                                           StatusFields(SettingsOwner::kBrowser).end());
  // One field is removed below, and the expected list starts at the second one, so there has to be
  // at least one more.
  ASSERT_GE(browserFields.size(), 2u);
  const int oneInstance = GetSetting(Setting::kOnlyOneInstance);
  const int viewerText = GetSetting(Setting::kToolbarText), browserText = GetSetting(Setting::kBrowserToolbarText);
  // With a count of 0 and no array, SB_GETPARTS just answers the number of parts.
  const LRESULT partsBefore = SendMessageA(state_->statusBar, SB_GETPARTS, 0, 0);
  std::string firstShown;
  ASSERT_TRUE(RunSheet({[&](HWND sheet) {
                          HWND status = ShowPage(sheet, "Status bar");
                          ASSERT_NE(status, nullptr);
                          HWND shown = GetDlgItem(status, 1185);
                          char text[64] = {};
                          SendMessageA(shown, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
                          firstShown = text;
                          // Setting the selection from code sends no LBN_SELCHANGE, so the notice
                          // follows by hand. Without it the page would not learn that a field is
                          // selected before Remove is pressed.
                          SendMessageA(shown, LB_SETCURSEL, 0, 0);
                          SendMessageA(status, WM_COMMAND, MAKEWPARAM(1185, LBN_SELCHANGE),
                                       reinterpret_cast<LPARAM>(shown));
                          Press(status, 1084);  // Remove
                          HWND window = ShowPage(sheet, "Window");
                          ASSERT_NE(window, nullptr);
                          Tick(window, 1149);  // Only one instance
                          HWND toolbar = ShowPage(sheet, "Toolbar");
                          ASSERT_NE(toolbar, nullptr);
                          Tick(toolbar, 1201);  // Text
                        },
                        Ok()}));
  EXPECT_EQ(firstShown, "File count");
  const std::vector<int32_t> after(StatusFields(SettingsOwner::kBrowser).begin(),
                                   StatusFields(SettingsOwner::kBrowser).end());
  // The same list without its first field, the others in their old order.
  EXPECT_EQ(after, std::vector<int32_t>(browserFields.begin() + 1, browserFields.end()));
  EXPECT_EQ(std::vector<int32_t>(StatusFields(SettingsOwner::kViewer).begin(), StatusFields(SettingsOwner::kViewer).end()),
            viewerFields);
  // The browser's bar was rebuilt from its list: the file count's part is gone.
  EXPECT_EQ(SendMessageA(state_->statusBar, SB_GETPARTS, 0, 0), partsBefore - 1);
  EXPECT_NE(GetSetting(Setting::kBrowserOnlyOneInstance), 0);
  EXPECT_EQ(GetSetting(Setting::kOnlyOneInstance), oneInstance);
  EXPECT_TRUE(IniHas(SettingsFile(), "BrowserOption", "OnlyOneInstance=1"));
  // The click flips the text setting, so the expected value is the reverse of the one read before
  // the sheet opened, whatever that was.
  EXPECT_EQ(GetSetting(Setting::kBrowserToolbarText), browserText ? 0 : 1);
  EXPECT_EQ(GetSetting(Setting::kToolbarText), viewerText);
}

TEST_F(BrowserPreferencesTest, BackgroundColourReachesTheTreeAndTheListAndMiscAsksForANewListing) {
  // Set before the sheet opens so that the pages start from known values: the two clicks below
  // then turn both options off.
  SetSetting(Setting::kBrowserUseSystemColors, 1);
  // Red is in the lowest byte of a Windows colour value, so this is 0x996633 and not 0x336699. A
  // swap of red and blue on the way to the windows would show in the checks below.
  SetSetting(Setting::kBrowserBackColor, static_cast<int32_t>(RGB(0x33, 0x66, 0x99)));  // a Windows colour value
  SetSetting(Setting::kBrowserRotateAccordingToExif, 1);
  COLORREF listColour = 0, treeColour = 0;
  ASSERT_TRUE(RunSheet({[&](HWND sheet) {
                          HWND misc = ShowPage(sheet, "Misc");
                          ASSERT_NE(misc, nullptr);
                          Tick(misc, 1144);  // Rotate according to EXIF off
                          HWND background = ShowPage(sheet, "Background");
                          ASSERT_NE(background, nullptr);
                          // Use system colors off: the box and the notice a click gives.
                          CheckDlgButton(background, 1165, BST_UNCHECKED);
                          // CheckDlgButton changed the box without any notice, so the page is told
                          // here. It can then read the box as already cleared.
                          Press(background, 1165);
                          SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(kApplyButton, BN_CLICKED), 0);
                          // Both colours are read right after Apply, which shows that they do not
                          // wait for the sheet to close as the listing does.
                          listColour = ListView_GetBkColor(state_->list);
                          treeColour = TreeView_GetBkColor(state_->tree);
                          // A page marked the browser; the listing itself waits for the sheet.
                          EXPECT_TRUE(state_->relistAfterPreferences);
                        },
                        Ok()}));
  EXPECT_EQ(listColour, RGB(0x33, 0x66, 0x99));
  EXPECT_EQ(treeColour, RGB(0x33, 0x66, 0x99));
  EXPECT_EQ(GetSetting(Setting::kBrowserUseSystemColors), 0);
  EXPECT_EQ(GetSetting(Setting::kBrowserRotateAccordingToExif), 0);
  // The mark seen after Apply is cleared once the sheet has closed, so the same change does not
  // ask for another listing later.
  EXPECT_FALSE(state_->relistAfterPreferences);
  EXPECT_TRUE(IniHas(SettingsFile(), "BrowserOption", "RotateAccordingToEXIF=0"));
  // The viewer's own background setting stays.
  EXPECT_NE(GetSetting(Setting::kUseSystemColors), 0);
}

}  // namespace
}  // namespace vistrel
