// The preferences sheet driven as a person would: the sheet opened on an
// owner, its pages found and their controls set, Apply, OK and Cancel
// pressed; the settings record and the settings file read back.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dialog_driver_win.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "tools/preferences_win.h"
#include "viewer/command_line.h"
#include "core/texts.h"
#include "controls/controls.h"
#include "viewer/command_keywords.h"
#include "viewer/commands.h"
#include "viewer/main_window_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::DialogScript;
using test::TabTitles;

// ApplySheet sends this id to the sheet itself, so it must be the one the system's property sheet
// gives its Apply button.
constexpr int kApplyButton = 0x3021;

// "Section/Key" -> value of a settings file.
std::map<std::string, std::string> IniEntries(const std::filesystem::path& path) {
  // The bytes are read raw, so the line ends arrive as they are on disk and the loop has to remove
  // the '\r' itself.
  const test::Bytes bytes = test::ReadBytes(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::map<std::string, std::string> entries;
  std::string line, section;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For "[Option]", 8 characters long, this takes 6 from position 1 and gives "Option". A
    // following "MRUDCount=5" is then stored as "Option/MRUDCount" with the value "5". Lines
    // without '=' are skipped, and a repeated key keeps its last value.
    if (line.size() > 1 && line.front() == '[') section = line.substr(1, line.size() - 2);
    else if (const size_t equals = line.find('='); equals != std::string::npos)
      entries[section + "/" + line.substr(0, equals)] = line.substr(equals + 1);
  }
  // The map is ordered by key, which the test of the page groups relies on. Callers that index the
  // result with [] read an absent key as an empty string.
  return entries;
}


// The handle belongs to the page selected now, so it has to be fetched again after
// PropSheet_SetCurSel.
HWND CurrentPage(HWND sheet) { return PropSheet_GetCurrentPageHwnd(sheet); }

// Sets an edit's text as typing would: the page sees EN_CHANGE.
void Type(HWND page, int id, const char* text) { SetDlgItemTextA(page, id, text); }

// The notification goes straight to the page and the button is not involved, so this works whether
// or not the button is enabled. Tests that care about that read IsWindowEnabled themselves.
void Press(HWND page, int id) {
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

// A click on a check box or radio button.
void Tick(HWND page, int id) { SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }

// Sending, not posting, means that the pages have handled Apply when this returns, so the settings
// and the file can be read on the next line.
void ApplySheet(HWND sheet) { SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(kApplyButton, BN_CLICKED), 0); }

std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  const auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // LB_GETTEXT takes no buffer size and copies the entire entry, so this helper is for lists
    // whose entries have at most 63 characters.
    char text[64] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// Each test gets empty settings, a hidden host window and a viewer in it. The sheet is opened on
// the host, and results are read from the settings record, the file or the live viewer.
class PreferencesTest : public test::EmptySettingsTest {
 protected:
  void SetUp() override {
    // The base class goes first so that the settings resources and the viewer start from the empty
    // settings and not from those of the user.
    EmptySettingsTest::SetUp();
    CreateSettingsResources();
    host_ = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    viewer_ = CreateViewerWindow(host_, 0);
    ASSERT_NE(viewer_, nullptr);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp. The windows go first and their left-over
    // messages are pumped out while the settings resources still exist.
    DestroyWindow(host_);
    test::PumpPending();
    FreeSettingsResources();
    EmptySettingsTest::TearDown();
  }

  // The file lies in the folder of the test's own settings, so tests may overwrite it freely.
  std::filesystem::path SettingsFile() const { return settings_.path() / "Vistrel.Ini"; }

  // Opens the sheet on the viewer's host and runs `steps` on it; every script
  // ends the sheet with its last step.
  bool RunSheet(int pageId, std::vector<DialogScript::Step> steps) {
    // The sheet is modal: ShowPreferences returns after the last step has closed it. Both results
    // count, because a sheet that never opened leaves `shown` at 0.
    int shown = 0;
    const bool ran = DialogScript::Run(std::move(steps), [&] { shown = ShowPreferences(host_, pageId); });
    return ran && shown != 0;
  }

  HWND host_ = nullptr;
  HWND viewer_ = nullptr;
};

// Closing is posted so that the step returns to the script before the sheet is destroyed. As a
// separate last step it also runs when an earlier step returned early.
DialogScript::Step Cancel() { return [](HWND sheet) { PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0); }; }
DialogScript::Step Ok() { return [](HWND sheet) { PostMessageA(sheet, WM_COMMAND, IDOK, 0); }; }

TEST_F(PreferencesTest, OnePageById) {
  std::vector<std::string> titles;
  std::string caption;
  // The titles are copied out during the step, since the tabs no longer exist once RunSheet
  // returns.
  ASSERT_TRUE(RunSheet(129, {[&](HWND sheet) {
                               titles = TabTitles(sheet);
                               caption = test::WindowText(sheet);
                             },
                             Cancel()}));
  EXPECT_EQ(titles, std::vector<std::string>{"Shell Extension"});
  EXPECT_NE(caption.find("Vistrel"), std::string::npos) << caption;
}

TEST_F(PreferencesTest, ConditionsOfTheHost) {
  // Our own viewer in a plain window: not in a lister, not in a main window.
  const std::vector<int> plain = PreferencePages(HostOf(host_), 0);
  EXPECT_NE(std::find(plain.begin(), plain.end(), 120), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), 122), plain.end());
  // Another owner hides nothing.
  const std::vector<int> other = PreferencePages(HostOf(nullptr), 0);
  for (int id : {120, 121, 122, 129}) EXPECT_NE(std::find(other.begin(), other.end(), id), other.end()) << id;
  EXPECT_TRUE(PreferencePages(HostOf(nullptr), 4711).empty());
  // Inside a lister: no Window, Extension or Shell Extension page.
  WNDCLASSA lister{};
  // The window has no behaviour of its own; it is registered under the class name TLister so that
  // it can take the place of a lister as host.
  lister.lpfnWndProc = DefWindowProcA;
  lister.hInstance = GetModuleHandleA(nullptr);
  lister.lpszClassName = "TLister";
  RegisterClassA(&lister);
  HWND listerWindow = CreateWindowExA(0, "TLister", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  // The viewer must be inside the window before the sheet opens, because the sheet is asked for by
  // its host.
  ASSERT_NE(CreateViewerWindow(listerWindow, 0), nullptr);
  std::vector<std::string> titles;
  int shown = 0;
  ASSERT_TRUE(DialogScript::Run({[&](HWND sheet) { titles = TabTitles(sheet); }, Cancel()},
                                [&] { shown = ShowPreferences(listerWindow, 0); }));
  // The window goes before the class, since a class cannot be unregistered while one of its
  // windows exists.
  DestroyWindow(listerWindow);
  UnregisterClassA("TLister", GetModuleHandleA(nullptr));
  EXPECT_EQ(shown, 1);
  EXPECT_LE(titles.size(), 11u);
  EXPECT_FALSE(titles.empty());
  for (const char* hidden : {"Window", "Extension", "Shell Extension"})
    EXPECT_EQ(std::find(titles.begin(), titles.end(), hidden), titles.end()) << hidden;
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Lister"), titles.end());
}

TEST_F(PreferencesTest, RecentFileCountIsClamped) {
  struct Case {
    const char* typed;
    int32_t stored;
  };
  // The range is 1 to 32: "0" is raised to 1, "40" is lowered to 32 and "7" passes through. The
  // edit may hold the raw text; the stored value is what counts.
  const Case cases[] = {{"0", 1}, {"40", 32}, {"7", 7}};
  std::vector<std::pair<int32_t, std::string>> stored;
  ASSERT_TRUE(RunSheet(105, {[&](HWND sheet) {
                               for (const Case& each : cases) {
                                 Type(CurrentPage(sheet), 1157, each.typed);
                                 ApplySheet(sheet);
                                 // The values are taken inside the loop because the next Apply
                                 // overwrites them. Reading both the record and the file shows
                                 // that they agree after each one.
                                 stored.emplace_back(GetSetting(Setting::kMrudCount),
                                                     IniEntries(SettingsFile())["Option/MRUDCount"]);
                               }
                             },
                             Cancel()}));
  // Both lists are indexed together below, so a step that stopped early has to end the test here.
  ASSERT_EQ(stored.size(), std::size(cases));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].first, cases[i].stored) << cases[i].typed;
    EXPECT_EQ(stored[i].second, std::to_string(cases[i].stored)) << cases[i].typed;
  }
}

TEST_F(PreferencesTest, RecentFileSpinStepsAndStopsAtOne) {
  std::string up, down;
  ASSERT_TRUE(RunSheet(105, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND spin = GetDlgItem(page, 1158);
                               Type(page, 1157, "1");
                               // The page receives the scroll message with the spin control in
                               // lParam, which is how a spin control reports a press to its
                               // parent.
                               SendMessageA(page, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(spin));
                               up = test::ItemText(page, 1157);
                               SendMessageA(page, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(spin));
                               // Two steps down are needed to test the limit: from 2 the first
                               // gives 1, and the second would give 0 if the count did not stop.
                               SendMessageA(page, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(spin));
                               down = test::ItemText(page, 1157);
                             },
                             Cancel()}));
  EXPECT_EQ(up, "2");
  EXPECT_EQ(down, "1");
}

TEST_F(PreferencesTest, ZoomStepsAddRemoveAndApply) {
  std::vector<std::string> before, afterAdd, afterAddNew, afterRemove;
  ASSERT_TRUE(RunSheet(104, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND list = GetDlgItem(page, 1156);
                               before = ListItems(list);
                               // 100 % is already in the list, so adding it again must change
                               // nothing; `afterAdd` is compared with `before` for that.
                               Type(page, 1155, "100");
                               Press(page, 1095);
                               afterAdd = ListItems(list);
                               // The invalid 0 and the new 137 are entered one after the other,
                               // and the list may grow by one entry. A second new entry would mean
                               // that 0 was accepted.
                               Type(page, 1155, "0");
                               Press(page, 1095);
                               Type(page, 1155, "137");
                               Press(page, 1095);
                               afterAddNew = ListItems(list);
                               const auto hundred = std::find(afterAddNew.begin(), afterAddNew.end(), "100%");
                               // ListItems keeps the order of the list box, so the distance from
                               // the beginning is the row number to select before the removal.
                               SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(hundred - afterAddNew.begin()), 0);
                               Press(page, 1084);
                               afterRemove = ListItems(list);
                             },
                             Ok()}));
  EXPECT_EQ(before.size(), DefaultZoomSteps().size());
  EXPECT_NE(std::find(before.begin(), before.end(), "100%"), before.end());
  EXPECT_EQ(afterAdd, before);
  EXPECT_EQ(afterAddNew.size(), before.size() + 1);
  // Ascending: 137 % sits between its neighbours.
  const auto added = std::find(afterAddNew.begin(), afterAddNew.end(), "137%");
  ASSERT_NE(added, afterAddNew.end());
  // std::stoi stops at the percent sign, so "150%" compares as 150. Looking at both neighbours
  // relies on the default steps reaching below and above 137.
  EXPECT_LT(std::stoi(*(added - 1)), 137);
  EXPECT_GT(std::stoi(*(added + 1)), 137);
  EXPECT_EQ(std::find(afterRemove.begin(), afterRemove.end(), "100%"), afterRemove.end());
  // Applying put 100 % back.
  const std::span<const ZoomStep> steps = ZoomSteps();
  // The count is one more than before: 137 % was added, and the removed 100 % came back. Without
  // the return of 100 % it would equal the old size.
  EXPECT_EQ(steps.size(), before.size() + 1);
  EXPECT_NE(std::find_if(steps.begin(), steps.end(), [](const ZoomStep& s) { return s.numerator == s.denominator; }),
            steps.end());
  // Multiplying crosswise finds 137 % without rounding and whether or not the fraction is reduced:
  // 137/100 gives 137 * 100 on both sides.
  EXPECT_NE(std::find_if(steps.begin(), steps.end(), [](const ZoomStep& s) { return s.numerator * 100 == 137 * s.denominator; }),
            steps.end());
}

TEST_F(PreferencesTest, ApplyWritesExactlyThePageGroups) {
  // Each case names a page by its tab, a control whose click changes something there, and the keys
  // an Apply may then write. The keys are listed alphabetically because they are compared with the
  // order of the map.
  struct Case {
    const char* title;
    int control;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Window", 1149, {"Option/LoadPosition", "Option/OnlyOneInstance", "Option/SavePosition"}},
      {"Lister", 1100, {"Option/NotShowToolbarInQuickView"}},
      {"Animation", 1196, {"Option/AnimLowestDelay", "Option/AnimRepeatMethod", "Option/AnimSpeedLimits"}},
      {"Full screen", 1015, {"Option/FullScreenAtStartup", "Option/FullScreenBackColor", "Option/FullScreenShowFilename"}},
  };
  // The click on "Full screen" toggles this setting, so the old value is needed to know what to
  // expect afterwards.
  const int32_t showFilename = GetSetting(Setting::kFullScreenShowFilename);
  std::vector<std::vector<std::string>> written;
  ASSERT_TRUE(RunSheet(0, {[&](HWND sheet) {
                             const std::vector<std::string> titles = TabTitles(sheet);
                             for (const Case& each : cases) {
                               const auto at = std::find(titles.begin(), titles.end(), each.title);
                               // Leaving early makes `written` shorter than `cases`, which the
                               // size check after the sheet reports. The Cancel step still closes
                               // the sheet.
                               if (at == titles.end()) return;
                               PropSheet_SetCurSel(sheet, nullptr, static_cast<int>(at - titles.begin()));
                               // Emptying the file before each Apply makes sure that the keys
                               // found afterwards come from this page and not from the one before.
                               test::WriteBytes(SettingsFile(), {});
                               Tick(CurrentPage(sheet), each.control);
                               ApplySheet(sheet);
                               std::vector<std::string> keys;
                               for (const auto& [key, value] : IniEntries(SettingsFile())) keys.push_back(key);
                               written.push_back(keys);
                             }
                           },
                           Cancel()}));
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], cases[i].keys) << cases[i].title;
  // The last case ticked the box once, so a zero becomes 1 and a set value becomes 0; the test
  // does not depend on the default.
  EXPECT_EQ(GetSetting(Setting::kFullScreenShowFilename), showFilename ? 0 : 1);
}

TEST_F(PreferencesTest, CancelLeavesTheSettingsFileUnchanged) {
  // The comment line and the CRLF ends are there because the file is compared byte for byte: a
  // rewrite that kept the values but lost these would fail.
  const std::string text = "[Option]\r\nMRUDCount=5\r\nOnlyOneInstance=0\r\n; a comment\r\n";
  test::WriteBytes(SettingsFile(), test::Bytes(text.begin(), text.end()));
  // The two groups are read first so that the settings in memory match the file when the sheet
  // opens; the checks for 5 and 0 at the end depend on it.
  ReadSettingsGroup(SettingsGroup::kRecentFiles);
  ReadSettingsGroup(SettingsGroup::kWindow);
  ASSERT_TRUE(RunSheet(0, {[&](HWND sheet) {
                             // Selecting each tab in turn brings its page to life. GetDlgItem
                             // gives null on pages without the control, so one loop can change
                             // whatever each page happens to have.
                             for (int index = 0; index < static_cast<int>(TabTitles(sheet).size()); ++index) {
                               PropSheet_SetCurSel(sheet, nullptr, index);
                               HWND page = CurrentPage(sheet);
                               if (GetDlgItem(page, 1157)) Type(page, 1157, "9");
                               if (GetDlgItem(page, 1149)) Tick(page, 1149);
                               if (GetDlgItem(page, 1008)) Tick(page, 1008);
                             }
                           },
                           Cancel()}));
  const test::Bytes after = test::ReadBytes(SettingsFile());
  EXPECT_EQ(std::string(after.begin(), after.end()), text);
  // An untouched file is not enough: the edits on the pages must not have reached the settings in
  // memory either.
  EXPECT_EQ(GetSetting(Setting::kMrudCount), 5);
  EXPECT_EQ(GetSetting(Setting::kOnlyOneInstance), 0);
}

TEST_F(PreferencesTest, AnimationTrackBarAndEditFollowEachOther) {
  std::string edited;
  LRESULT moved = -1;
  BOOL trackEnabled = TRUE;
  ASSERT_TRUE(RunSheet(142, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND track = GetDlgItem(page, 1198);
                               // The box is first brought to the unticked state whatever the
                               // default is. The track bar's state is read there, and the Tick
                               // that follows switches the limit on.
                               if (IsDlgButtonChecked(page, 1196)) Tick(page, 1196);
                               trackEnabled = IsWindowEnabled(track);
                               Tick(page, 1196);
                               // First the track bar drives the edit, then the edit drives the
                               // track bar. Two different values, 300 and 450, keep a stale
                               // reading from passing.
                               test::SlideTrackbar(page, 1198, 300);
                               edited = test::ItemText(page, 1199);
                               // The edit gets the focus before its text changes, as it would when
                               // a person types into it.
                               SetFocus(GetDlgItem(page, 1199));
                               Type(page, 1199, "450");
                               moved = SendMessageA(track, TBM_GETPOS, 0, 0);
                               Tick(page, 1193);
                             },
                             Ok()}));
  EXPECT_FALSE(trackEnabled);
  EXPECT_EQ(edited, "300");
  EXPECT_EQ(moved, 450);
  // The edit was changed last, so its 450 is stored and not the 300 of the slide.
  EXPECT_EQ(GetSetting(Setting::kAnimLowestDelay), 450);
  EXPECT_EQ(GetSetting(Setting::kAnimSpeedLimits), 1);
  EXPECT_EQ(GetSetting(Setting::kAnimRepeatMethod), 1);
}

TEST_F(PreferencesTest, ShellExtensionSizesAndPreview) {
  // The starting sizes differ from all values expected later, so a control that did nothing cannot
  // pass.
  SetSetting(Setting::kContextMenuWidth, 100);
  SetSetting(Setting::kContextMenuHeight, 50);
  bool square = false;
  std::string width;
  COLORREF centre = 0, corner = 0;
  ASSERT_TRUE(RunSheet(129, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND preview = GetDlgItem(page, 1108);
                               RECT box{};
                               GetClientRect(preview, &box);
                               square = box.right == box.bottom && box.right > 0;
                               // The width is set through the track bar and the height through the
                               // edit, so each way of entering a size is used once.
                               test::SlideTrackbar(page, 1202, 80);
                               width = test::ItemText(page, 1118);
                               SetFocus(GetDlgItem(page, 1119));
                               // 300 is above the limit; both the setting and the file must hold
                               // 256 after OK.
                               Type(page, 1119, "300");
                               // The preview is painted at once here. Without it GetPixel could
                               // read the outline from before the width changed.
                               UpdateWindow(preview);
                               HDC dc = GetDC(preview);
                               // The outline runs along the rectangle's edge; outside it is button face.
                               const int left = (box.right - std::min<int>(80, box.right)) / 2;
                               centre = GetPixel(dc, left, box.bottom / 2);
                               corner = GetPixel(dc, 0, 0);
                               ReleaseDC(preview, dc);
                             },
                             Ok()}));
  EXPECT_TRUE(square);
  EXPECT_EQ(width, "80");
  EXPECT_EQ(centre, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetSetting(Setting::kContextMenuWidth), 80);
  EXPECT_EQ(GetSetting(Setting::kContextMenuHeight), 256);
  EXPECT_EQ(IniEntries(SettingsFile())["Option/ContextMenuHeight"], "256");
}

TEST_F(PreferencesTest, ViewPageReachesTheLiveViewer) {
  // Both options start switched off so that one click on each box turns it on.
  SetSetting(Setting::kStatusBar, 0);
  SetSetting(Setting::kAntiAliasing, 0);
  ASSERT_TRUE(RunSheet(104, {[&](HWND sheet) {
                               Tick(CurrentPage(sheet), 1012);
                               Tick(CurrentPage(sheet), 1128);
                             },
                             Ok()}));
  // The checks look at the viewer's own state and not at the settings, to show that OK also
  // updates a window that is already open.
  const ViewerState& state = *ViewerOf(viewer_);
  EXPECT_NE(state.statusBar, nullptr);
  EXPECT_TRUE(state.antiAliasing);
}

TEST_F(PreferencesTest, OptionsPreferencesCommandWithAndWithoutPage) {
  std::vector<std::string> single, all;
  ViewerState& state = *ViewerOf(viewer_);
  // The command takes its argument as a block of fixed size. The page number is copied to the
  // front with memcpy, which avoids an unaligned or wrongly typed access, and the rest stays zero.
  uint8_t argument[kCommandArgumentSize] = {};
  const int32_t page = 122;
  std::memcpy(argument, &page, sizeof page);
  ASSERT_TRUE(DialogScript::Run({[&](HWND sheet) { single = TabTitles(sheet); }, Cancel()}, [&] {
    // The last parameter tells whether an argument was given. True with 122 opens that page alone;
    // false with a null pointer opens the full sheet. Dispatch returns when the sheet has closed.
    Dispatch(state, kOptionsPreferences, reinterpret_cast<const char*>(argument), true);
  }));
  ASSERT_TRUE(DialogScript::Run({[&](HWND sheet) { all = TabTitles(sheet); }, Cancel()},
                                [&] { Dispatch(state, kOptionsPreferences, nullptr, false); }));
  EXPECT_EQ(single, std::vector<std::string>{"Window"});
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all[0], "Background");
  EXPECT_EQ(all[1], "View");
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

TEST_F(PreferencesTest, LanguageDefaultEntryRevertsToTheBuiltInTexts) {
  std::filesystem::create_directories(settings_.path() / "Language");
  // The file replaces two texts by id, and the others stay built in. That is why the tab of the
  // language page can still be found below under its English title.
  const std::string german = "103=\"Hintergrund\"\n40024=\"Einstellungen\"\n";
  test::WriteBytes(settings_.path() / "Language" / "Deutsch.LNG", test::Bytes(german.begin(), german.end()));
  // An empty file is enough here, since it only has to appear in the list.
  test::WriteBytes(settings_.path() / "Language" / "Basic.LNG", {});
  const std::string text = "[Language]\r\nTextFile=Deutsch.LNG\r\nMenuFile=\r\n";
  test::WriteBytes(SettingsFile(), test::Bytes(text.begin(), text.end()));
  ReadSettingsGroup(SettingsGroup::kLanguage);
  // The translation must be in force before the sheet opens, otherwise going back to the built-in
  // texts would prove nothing.
  ASSERT_EQ(Text(103), "Hintergrund");

  std::vector<std::string> texts, titlesBefore, titlesAfter;
  std::string selected;
  ASSERT_TRUE(RunSheet(0, {[&](HWND sheet) {
                             titlesBefore = TabTitles(sheet);
                             const auto language = std::find(titlesBefore.begin(), titlesBefore.end(), "Language");
                             if (language == titlesBefore.end()) return;
                             PropSheet_SetCurSel(sheet, nullptr, static_cast<int>(language - titlesBefore.begin()));
                             HWND page = CurrentPage(sheet);
                             HWND list = GetDlgItem(page, 1043);
                             texts = ListItems(list);
                             // The selected entry is read before it is changed, to show that the
                             // page opens on the language file in use.
                             char name[64] = {};
                             SendMessageA(list, LB_GETTEXT, SendMessageA(list, LB_GETCURSEL, 0, 0),
                                          reinterpret_cast<LPARAM>(name));
                             selected = name;
                             // LB_SETCURSEL does not notify the parent, so the page would not
                             // learn of the choice without the LBN_SELCHANGE sent next. Row 0 is
                             // the default entry.
                             SendMessageA(list, LB_SETCURSEL, 0, 0);
                             SendMessageA(page, WM_COMMAND, MAKEWPARAM(1043, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                             ApplySheet(sheet);
                             // The titles are read again while the same sheet is still open, so
                             // its tabs must be relabelled by Apply itself and not by a later
                             // opening.
                             titlesAfter = TabTitles(sheet);
                           },
                           Cancel()}));
  // The default entry stands first, followed by the files of the folder in alphabetical order.
  EXPECT_EQ(texts, (std::vector<std::string>{"English (Default)", "Basic.LNG", "Deutsch.LNG"}));
  EXPECT_EQ(selected, "Deutsch.LNG");
  ASSERT_FALSE(titlesBefore.empty());
  EXPECT_EQ(titlesBefore[0], "Hintergrund");
  ASSERT_FALSE(titlesAfter.empty());
  EXPECT_EQ(titlesAfter[0], "Background");
  // The default is stored as an empty name, in memory and in the file, and not as the text shown
  // in the list.
  EXPECT_STREQ(GetTextSetting(TextSetting::kTextFile), "");
  EXPECT_STREQ(GetTextSetting(TextSetting::kMenuFile), "");
  EXPECT_EQ(IniEntries(SettingsFile())["Language/TextFile"], "");
  EXPECT_EQ(Text(103), "Background");
  EXPECT_EQ(Text(40024), "Preferences");
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

// Rows are looked up by the value attached to them, so a test does not depend on how the list is
// sorted. The result is -1 when no row carries the value.
int RowOfData(HWND list, LPARAM data) {
  const auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int row = 0; row < count; ++row)
    if (SendMessageA(list, LB_GETITEMDATA, row, 0) == data) return row;
  return -1;
}

TEST_F(PreferencesTest, ShortcutMovesToTheSelectedCommandAndWorksAfterApply) {
  // A plain key of the defaults that another command has.
  const std::span<const ShortcutItem> defaults = Shortcuts(SettingsOwner::kViewer);
  // The search wants a letter key without modifiers that belongs to a command other than
  // kViewStatusBar, so that giving it to that command really takes it from another.
  const auto plain = std::find_if(defaults.begin(), defaults.end(), [](const ShortcutItem& each) {
    return (each.flags & kShortcutVirtualKey) && !(each.flags & (kShortcutShift | kShortcutCtrl | kShortcutAlt)) &&
           each.command != kViewStatusBar && each.key >= 'A' && each.key <= 'Z';
  });
  ASSERT_NE(plain, defaults.end());
  // A copy is taken because the span refers to the live table, which OK changes while the old
  // owner of the key is still needed.
  const ShortcutItem key = *plain;
  const char* previousKeyword = CommandKeyword(key.command);
  ASSERT_NE(previousKeyword, nullptr);
  std::string assignedTo, label;
  std::vector<std::string> keysAfter;
  bool assignEnabled = false, assignEnabledAfter = true;
  int commandRows = 0;
  ASSERT_TRUE(RunSheet(117, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND commands = GetDlgItem(page, 1079);
                               commandRows = static_cast<int>(SendMessageA(commands, LB_GETCOUNT, 0, 0));
                               SendMessageA(commands, LB_SETCURSEL, RowOfData(commands, kViewStatusBar), 0);
                               SendMessageA(page, WM_COMMAND, MAKEWPARAM(1079, LBN_SELCHANGE),
                                            reinterpret_cast<LPARAM>(commands));
                               // The key press goes directly to the shortcut field. The page then
                               // shows which command holds the key at present, and that is read
                               // before the assignment changes it.
                               SendDlgItemMessageA(page, 1081, WM_KEYDOWN, key.key, 0);
                               label = test::ItemText(page, 1085);
                               assignedTo = test::ItemText(page, 1086);
                               assignEnabled = IsWindowEnabled(GetDlgItem(page, 1083));
                               Press(page, 1083);
                               keysAfter = ListItems(GetDlgItem(page, 1080));
                               // Once the selected command has the key there is nothing left to
                               // assign, so the button is expected to be disabled.
                               assignEnabledAfter = IsWindowEnabled(GetDlgItem(page, 1083));
                             },
                             Ok()}));
  EXPECT_EQ(commandRows, 99);
  EXPECT_EQ(label, "Currently assigned to:");
  EXPECT_EQ(assignedTo, previousKeyword);
  EXPECT_TRUE(assignEnabled);
  EXPECT_FALSE(assignEnabledAfter);
  std::array<char, 128> name{};
  EXPECT_NE(std::find(keysAfter.begin(), keysAfter.end(), std::string(KeyText(key, name, 0))), keysAfter.end());
  int holders = 0;
  // The key must have moved, not been copied: one entry with this plain key may remain, and it has
  // to belong to the new command.
  for (const ShortcutItem& each : Shortcuts(SettingsOwner::kViewer))
    if (each.key == key.key && !(each.flags & (kShortcutShift | kShortcutCtrl | kShortcutAlt))) {
      ++holders;
      EXPECT_EQ(each.command, kViewStatusBar);
    }
  EXPECT_EQ(holders, 1);
  // The viewer runs the new command for the key.
  ViewerState& state = *ViewerOf(viewer_);
  const bool shown = state.statusBar != nullptr;
  // The command toggles the status bar, so a bar that appears or vanishes shows that the viewer
  // already uses the new table without being opened again.
  EXPECT_TRUE(TranslateShortcut(state, WM_KEYDOWN, key.key, 0));
  EXPECT_EQ(state.statusBar != nullptr, !shown);
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

// A drag of a row onto another as the drag list reports it to the page.
void DragRow(HWND page, HWND list, int from, int to) {
  // The point lies 4 pixels into the row and halfway down it: a row from 16 to 32 gives y = 24.
  // DRAGLISTINFO expects screen coordinates, hence the conversion.
  auto pointOf = [list](int row) {
    RECT box{};
    SendMessageA(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&box));
    POINT point{box.left + 4, (box.top + box.bottom) / 2};
    ClientToScreen(list, &point);
    return point;
  };
  const int id = GetDlgCtrlID(list);
  DRAGLISTINFO drag{DL_BEGINDRAG, list, pointOf(from)};
  SendMessageA(page, DragListMessage(), id, reinterpret_cast<LPARAM>(&drag));
  // The drag passes over each row on the way, as a real one would: from 0 to 2 it reports rows 1
  // and 2. The loop counts upwards, so this helper is for downward drags.
  for (int row = from + 1; row <= to; ++row) {
    drag = {DL_DRAGGING, list, pointOf(row)};
    SendMessageA(page, DragListMessage(), id, reinterpret_cast<LPARAM>(&drag));
  }
  drag = {DL_DROPPED, list, pointOf(to)};
  SendMessageA(page, DragListMessage(), id, reinterpret_cast<LPARAM>(&drag));
}

std::vector<int32_t> ToolbarShown(HWND toolbar) {
  std::vector<int32_t> shown;
  const auto count = static_cast<int>(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    SendMessageA(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
    // A separator is reported as kToolbarSeparator in place of its command id, so the result can
    // be compared directly with the list from the settings.
    shown.push_back((button.fsStyle & BTNS_SEP) ? kToolbarSeparator : button.idCommand);
  }
  return shown;
}

TEST_F(PreferencesTest, ToolbarReorderedByDraggingIsShownSo) {
  // The toolbar is shown first so that the test can check the live window after OK as well as the
  // stored list.
  ShowToolbar(*ViewerOf(viewer_), true);
  // The buttons are copied, since the span belongs to settings that OK replaces. At least three
  // are needed for the drag from row 0 to row 2.
  const std::vector<int32_t> before(ToolbarButtons(SettingsOwner::kViewer).begin(),
                                    ToolbarButtons(SettingsOwner::kViewer).end());
  ASSERT_GE(before.size(), 3u);
  std::vector<LPARAM> rows;
  bool removeEnabled = true;
  ASSERT_TRUE(RunSheet(119, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND list = GetDlgItem(page, 1082);
                               // This is read before a row is touched: with no selection there is
                               // nothing to remove, and the button must be disabled.
                               removeEnabled = IsWindowEnabled(GetDlgItem(page, 1084));
                               DragRow(page, list, 0, 2);
                               // A separator after the moved item.
                               Press(page, 1097);
                               const auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
                               for (int row = 0; row < count; ++row) rows.push_back(SendMessageA(list, LB_GETITEMDATA, row, 0));
                             },
                             Ok()}));
  // The expected order is built by the same moves: [A, B, C, D] becomes [B, C, D], then [B, C, A,
  // D], and with the separator after the moved item [B, C, A, sep, D].
  std::vector<int32_t> expected = before;
  const int32_t moved = expected.front();
  expected.erase(expected.begin());
  expected.insert(expected.begin() + 2, moved);
  expected.insert(expected.begin() + 3, kToolbarSeparator);
  const std::vector<int32_t> after(ToolbarButtons(SettingsOwner::kViewer).begin(),
                                   ToolbarButtons(SettingsOwner::kViewer).end());
  EXPECT_FALSE(removeEnabled);
  EXPECT_EQ(after, expected);
  ASSERT_EQ(rows.size(), expected.size());
  EXPECT_EQ(rows[3], 50045);  // the separator's row
  const ViewerState& state = *ViewerOf(viewer_);
  ASSERT_NE(state.toolbar, nullptr);
  EXPECT_EQ(ToolbarShown(state.toolbar), expected);
}

TEST_F(PreferencesTest, StatusBarFieldsAddMoveAndRemove) {
  std::vector<std::string> shown;
  ASSERT_TRUE(RunSheet(140, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND all = GetDlgItem(page, 1184);
                               HWND list = GetDlgItem(page, 1185);
                               // Remove everything, then add Dpi and Zoom, and move Zoom up.
                               Press(page, 1090);
                               // Removing shortens the list, so row 0 is selected afresh each time
                               // until none is left.
                               while (SendMessageA(list, LB_GETCOUNT, 0, 0) > 0) {
                                 SendMessageA(list, LB_SETCURSEL, 0, 0);
                                 Press(page, 1084);
                               }
                               // In this list the row number is also the field's number, as the
                               // result shows: 15 is added first, 2 second, and the move up leaves
                               // 2 before 15.
                               SendMessageA(all, LB_SETCURSEL, 15, 0);
                               Press(page, 1095);
                               SendMessageA(all, LB_SETCURSEL, 2, 0);
                               Press(page, 1095);
                               Press(page, 1098);
                               shown = ListItems(list);
                             },
                             Ok()}));
  const std::span<const int32_t> fields = StatusFields(SettingsOwner::kViewer);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[0], 2);
  EXPECT_EQ(fields[1], 15);
  EXPECT_EQ(shown.size(), 2u);
  const auto entries = IniEntries(SettingsFile());
  // rfind with position 0 can match only at the start, so this asks whether a key of the StatusBar
  // section was written.
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.first.rfind("StatusBar/", 0) == 0; }));
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

// CB_SETCURSEL sends no notification, so the page is told of the new row by hand; otherwise its
// other controls would keep their old state.
void Choose(HWND page, int combo, int row) {
  SendDlgItemMessageA(page, combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, combo)));
}

TEST_F(PreferencesTest, MouseModesAddEditRenameAndTheLastIsKept) {
  int modesLeft = 0;
  std::string addedName, offeredName;
  BOOL commandEnabledForNone = TRUE;
  int zoomRow = -1;
  ASSERT_TRUE(RunSheet(135, {[&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               HWND modes = GetDlgItem(page, 1170);
                               // Remove every mode; the last one stays.
                               for (int i = 0; i < 10; ++i) Press(page, 1084);
                               modesLeft = static_cast<int>(SendMessageA(modes, CB_GETCOUNT, 0, 0));
                               Press(page, 1095);
                               addedName = test::ItemText(page, 1170);
                               // A fresh mode has no action for the binding selected here, so
                               // there is no command to choose yet and the list must be disabled.
                               commandEnabledForNone = IsWindowEnabled(GetDlgItem(page, 1169));
                               // Left button with Shift: the command ViewZoomIn.
                               Choose(page, 1168, 0);
                               Choose(page, 1206, 2);
                               Choose(page, 1171, kMouseCommand);
                               HWND commands = GetDlgItem(page, 1169);
                               const auto count = static_cast<int>(SendMessageA(commands, CB_GETCOUNT, 0, 0));
                               for (int row = 0; row < count; ++row)
                                 if (SendMessageA(commands, CB_GETITEMDATA, row, 0) == kViewZoomIn) zoomRow = row;
                               Choose(page, 1169, zoomRow);
                               // This opens the rename dialog, which the next step of the script
                               // handles. The sheet stays open beneath it and is closed by the
                               // final Ok step.
                               test::Click(page, 1175);
                             },
                             [&](HWND rename) {
                               offeredName = test::WindowText(GetDlgItem(rename, 1148));
                               SetDlgItemTextA(rename, 1148, "Panning");
                               PostMessageA(rename, WM_COMMAND, IDOK, 0);
                             },
                             Ok()}));
  EXPECT_EQ(modesLeft, 1);
  EXPECT_EQ(addedName, "Mouse mode 2");
  EXPECT_EQ(offeredName, "Mouse mode 2");
  EXPECT_FALSE(commandEnabledForNone);
  EXPECT_GT(zoomRow, 0);
  const std::span<const MouseMode> modes = MouseModes();
  ASSERT_EQ(modes.size(), 2u);
  const MouseMode& added = modes[1];
  // A name typed by the user is kept as text, so the id of a built-in name is 0.
  EXPECT_EQ(added.nameId, 0);
  EXPECT_STREQ(added.name, "Panning");
  // The new mode starts with the middle button stepping to the next mode under each modifier,
  // which gives a way out of a mode with no other bindings. The right button stays free.
  for (int key = 0; key < kMouseModifierCount; ++key) {
    EXPECT_EQ(added.bindings[kMouseMiddle][key].action, kMouseCommand);
    EXPECT_EQ(added.bindings[kMouseMiddle][key].command, kViewMouseModeNext);
    EXPECT_EQ(added.bindings[kMouseRight][key].action, kMouseNone);
  }
  EXPECT_EQ(added.bindings[kMouseLeft][kModifierShift].action, kMouseCommand);
  EXPECT_EQ(added.bindings[kMouseLeft][kModifierShift].command, kViewZoomIn);
  // Left button without modifier is still unbound, which shows that the choices changed the Shift
  // binding alone.
  EXPECT_EQ(added.bindings[kMouseLeft][kModifierNone].action, kMouseNone);
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

TEST_F(PreferencesTest, PrefSwitchOpensTheSheetOnItsPage) {
  std::vector<std::string> titles;
  HWND window = nullptr;
  // The sheet opens inside CreateMainWindow, so `window` gets its value only after the Cancel step
  // has closed the sheet.
  ASSERT_TRUE(DialogScript::Run({[&](HWND sheet) { titles = TabTitles(sheet); }, Cancel()},
                                [&] { window = CreateMainWindow("Vistrel.exe -pref:129", 0); }));
  // The handle may be null, in which case there is no window to destroy.
  if (window) DestroyWindow(window);
  EXPECT_EQ(titles, std::vector<std::string>{"Shell Extension"});
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

TEST_F(PreferencesTest, BackgroundPatternFromBrowseSelectsThePatternMethod) {
  // The checker method is set at the start, so a change to the pattern method can be put down to
  // the file chosen through Browse.
  SetSetting(Setting::kTransBackMethod, kTransparencyChecker);
  ImagePtr pattern = test::PatternImage(8, 8, 24);
  const std::string path = settings_.File("pattern.bmp");
  test::WriteBytes(path, test::EncodeImage(pattern.get(), "Windows or OS/2 Bitmap"));
  std::string edited;
  bool patternChecked = false, checkerChecked = true;
  // The steps follow the windows as they open: the sheet starts Browse, the file dialog takes the
  // path, and the third step finds the sheet in front again, reads it and presses OK.
  ASSERT_TRUE(RunSheet(103, {[](HWND sheet) { test::ClickControl(CurrentPage(sheet), 1041); },
                             test::ChooseInFileDialog(path),
                             [&](HWND sheet) {
                               HWND page = CurrentPage(sheet);
                               edited = test::ItemText(page, 1024);
                               patternChecked = IsDlgButtonChecked(page, 1004) == BST_CHECKED;
                               checkerChecked = IsDlgButtonChecked(page, 1002) == BST_CHECKED;
                               PostMessageA(sheet, WM_COMMAND, IDOK, 0);
                             }}));
  EXPECT_EQ(edited, path);
  EXPECT_TRUE(patternChecked);
  EXPECT_FALSE(checkerChecked);
  EXPECT_EQ(GetSetting(Setting::kTransBackMethod), kTransparencyPattern);
  EXPECT_EQ(std::string(GetTextSetting(TextSetting::kTransBackFilename)), path);
  // Re-reading the group decoded the pattern.
  EXPECT_NE(TransparencyPattern(SettingsOwner::kViewer), nullptr);
}

TEST_F(PreferencesTest, ClearAllEmptiesTheRecentFilesAtOnce) {
  SetSetting(Setting::kMrudUse, 1);
  SetSetting(Setting::kMrudCount, 4);
  const std::vector<std::string> recent = {"C:\\a.gif", "C:\\b.png"};
  // The list exists twice, in the settings and in the open viewer. Both are filled here so that
  // the test can show both being emptied.
  WriteRecentFiles(recent);
  ViewerState& state = *ViewerOf(viewer_);
  state.recentFiles = recent;
  // The value 99 cannot come from the two-entry list, so a step that never ran is not mistaken for
  // an emptied one.
  size_t during = 99;
  ASSERT_TRUE(RunSheet(105, {[&](HWND sheet) {
                               Press(CurrentPage(sheet), 1103);
                               // The size is read while the sheet is open and before an Apply. The
                               // button acts at once, and the Cancel that follows must not bring
                               // the files back.
                               during = state.recentFiles.size();
                             },
                             Cancel()}));
  EXPECT_EQ(during, 0u);
  EXPECT_TRUE(ReadRecentFiles().empty());
}

}  // namespace
}  // namespace vistrel
