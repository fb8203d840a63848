/*
 * Exercises the settings store, which is shared state reached through free functions, both in
 * memory and through the file on disk. Most tests write an ini text into a temporary folder, call
 * Load, then compare the getters with the expected values. Tests of writing change values through
 * setters, save a group, and then either read the file back on its own or free and reload the
 * settings so that nothing left in memory can pass for a stored value. The last tests need no
 * loaded settings: they pass a made-up environment lookup to the path functions.
 */
#include "viewer/settings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile_file.h"
#include "core/texts.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Returns the file's bytes unchanged, line ends included, so that a test can compare the whole
// file and not just parsed values.
std::string Slurp(const std::string& path) {
  test::Bytes bytes = test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Load is left to each test rather than done in a SetUp, because a settings file has to be in
// place before loading. A test that wants the defaults calls Load without writing one.
class SettingsTest : public ::testing::Test {
 protected:
  // The settings outlive a test object, so they are released here, even after a failed ASSERT.
  // Tests that already called FreeSettings and did not reload reach it a second time, so a
  // repeated call has to be harmless.
  void TearDown() override { FreeSettings(); }

  // Must spell the name just as SettingsPath does, including case, or on a case-sensitive file
  // system the tests would write one file and the settings read another.
  std::string SettingsFile() const { return dir.File("Vistrel.Ini"); }
  void WriteSettingsFile(const std::string& text) const {
    test::WriteBytes(SettingsFile(), test::Bytes(text.begin(), text.end()));
  }
  // The registry is needed just for decoding a transparency pattern; the other tests load with
  // null.
  void Load(FormatRegistry* formats = nullptr) const { LoadSettings(dir.path().string(), formats); }
  // Parses the file afresh, bypassing the values held in memory, so it shows what really reached
  // the disk.
  ProfileFile Saved() const {
    ProfileFile file;
    file.Load(SettingsFile().c_str());
    return file;
  }

  // Destroyed after TearDown has run, so the settings are freed while the folder object still
  // exists.
  test::TempDir dir;
};

// The defaults by section and key, as the settings file names them.
struct Default {
  const char* section;
  const char* key;
  int32_t value;
};

// Entries are looked up by section and key, so their order is free. Both parts are needed, since
// keys such as ShowTransparency and BackColor occur in two sections. Colours are decimal: 16777215
// is 0xFFFFFF, white, and 16711935 is 0xFF00FF, magenta.
constexpr Default kDefaults[] = {
    {"Option", "DisplayWhileLoading", 1},    {"Option", "FitOnlyBigImages", 1},
    {"Option", "ShowTransparency", 1},       {"Option", "AntiAliasing", 1},
    {"Option", "CenterImage", 1},            {"Option", "Toolbar", 1},
    {"Option", "StatusBar", 1},              {"Option", "UseSystemColors", 1},
    {"Option", "BackColor", 16777215},       {"Option", "TransBackMethod", 0},
    {"Option", "TransBackColor", 16711935},  {"Option", "AskToOverwrite", 1},
    {"Option", "NotNotifyLoopDir", 0},       {"Option", "DeleteToRecycleBin", 1},
    {"Option", "RenameIncorrectExtension", 0}, {"Option", "RotateAccordingToEXIF", 1},
    {"Option", "SortFileListMethod", 1},     {"Option", "SortFileListReverse", 0},
    {"Option", "IgnoreErrors", 1},           {"Option", "AnimRepeatMethod", 0},
    {"Option", "AnimSpeedLimits", 1},        {"Option", "AnimLowestDelay", 80},
    {"Option", "LoadPosition", 1},           {"Option", "SavePosition", 0},
    {"Option", "OnlyOneInstance", 0},        {"Option", "FullScreenShowFilename", 1},
    {"Option", "FullScreenBackColor", 0},    {"Option", "FullScreenAtStartup", 0},
    {"Option", "PrintMethod", 0},            {"Option", "PrintCenterImage", 1},
    {"Option", "PrintDefaultDPI", 72},       {"Option", "MRUDUse", 0},
    {"Option", "MRUDCount", 4},              {"Option", "ContextMenuWidth", 160},
    {"Option", "ContextMenuHeight", 160},    {"Option", "NotShowToolbarInQuickView", 1},
    {"Toolbar", "FlatStyle", 1},             {"Toolbar", "Text", 0},
    {"BrowserOption", "ShowTransparency", 1}, {"BrowserOption", "Directory", 1},
    {"BrowserOption", "Toolbar", 1},         {"BrowserOption", "StatusBar", 1},
    {"BrowserOption", "CaptionBar", 1},      {"BrowserOption", "SupportedFilesOnly", 1},
    {"BrowserOption", "UseSystemColors", 1}, {"BrowserOption", "BackColor", 16777215},
    {"BrowserOption", "ThumbnailWidth", 80}, {"BrowserOption", "ThumbnailHeight", 80},
    {"BrowserOption", "TransBackMethod", 0}, {"BrowserOption", "TransBackColor", 16711935},
    {"BrowserOption", "RotateAccordingToEXIF", 1}, {"BrowserOption", "LoadPosition", 1},
    {"BrowserOption", "SavePosition", 0},    {"BrowserOption", "OnlyOneInstance", 0},
    {"BrowserToolbar", "FlatStyle", 1},      {"BrowserToolbar", "Text", 0},
};

TEST_F(SettingsTest, WithoutAFileEveryValueHasItsDefault) {
  Load();
  // A new Setting needs a row in the table. With equal counts and a row found for each setting, no
  // row is left over as long as no two settings share a section and key.
  ASSERT_EQ(std::size(kDefaults), static_cast<size_t>(Setting::kCount));
  for (int32_t i = 0; i < static_cast<int32_t>(Setting::kCount); ++i) {
    auto setting = static_cast<Setting>(i);
    SettingKey key = KeyOf(setting);
    auto expected = std::find_if(std::begin(kDefaults), std::end(kDefaults), [&](const Default& entry) {
      return std::strcmp(entry.section, key.section) == 0 && std::strcmp(entry.key, key.key) == 0;
    });
    // Has to be an ASSERT: the next line dereferences the iterator, which must not be the end of
    // the table.
    ASSERT_NE(expected, std::end(kDefaults)) << key.section << "." << key.key << " is not a key of the file";
    EXPECT_EQ(GetSetting(setting), expected->value) << key.section << "." << key.key;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(TextSetting::kCount); ++i)
    EXPECT_STREQ(GetTextSetting(static_cast<TextSetting>(i)), "");
  EXPECT_EQ(SettingsPath(), SettingsFile());
}

TEST_F(SettingsTest, WithoutAFileTheListsAreTheDefaultLists) {
  Load();
  constexpr auto kViewer = SettingsOwner::kViewer;
  constexpr auto kBrowser = SettingsOwner::kBrowser;
  // The sizes are asserted before fixed positions such as 58 are indexed, so a shorter list ends
  // the test instead of being read out of bounds.
  ASSERT_EQ(Shortcuts(kViewer).size(), 59u);
  ASSERT_EQ(Shortcuts(kBrowser).size(), 17u);
  ASSERT_EQ(ToolbarButtons(kViewer).size(), 44u);
  ASSERT_EQ(ToolbarButtons(kBrowser).size(), 22u);
  ASSERT_EQ(ZoomSteps().size(), 19u);
  ASSERT_EQ(MouseModes().size(), 2u);
  // First and last of each list, and the entries with unusual keys.
  auto same = [](const ShortcutItem& a, const ShortcutItem& b) {
    return a.key == b.key && a.flags == b.flags && a.reserved == b.reserved && a.command == b.command;
  };
  // The flags are sums of accelerator bits: 0x03 as a base, plus 0x04 for Shift, 0x08 for Ctrl or
  // 0x10 for Alt. Ctrl+Break is thus 0x03 + 0x08 = 0x0B, and Alt+Enter 0x03 + 0x10 = 0x13. The key
  // is a virtual-key code, not a character, which is why F5 is 0x74.
  EXPECT_TRUE(same(Shortcuts(kViewer)[0], {'A', 0x07, 0, 40064}));        // Shift+A ViewToolbar
  EXPECT_TRUE(same(Shortcuts(kViewer)[32], {0x03, 0x0B, 0, 40027}));      // Ctrl+Break AnimationNextFrame
  EXPECT_TRUE(same(Shortcuts(kViewer)[42], {0x0D, 0x13, 0, 40024}));      // Alt+Enter OptionsPreferences
  EXPECT_TRUE(same(Shortcuts(kViewer)[58], {0x73, 0x0B, 0, 40066}));      // Ctrl+F4 FileClose
  EXPECT_TRUE(same(Shortcuts(kBrowser)[16], {0x74, 0x03, 0, 40085}));     // F5 ViewReread
  for (const ShortcutItem& item : Shortcuts(kViewer)) EXPECT_EQ(item.flags & 0x03, 0x03);
  EXPECT_EQ(ToolbarButtons(kViewer).front(), kToolbarSeparator);
  EXPECT_EQ(ToolbarButtons(kViewer).back(), 40025);
  EXPECT_EQ(ToolbarButtons(kBrowser).back(), 40069);
  // Eight stored fields plus the mouse mode field, which the settings add at the end by
  // themselves. The order matters, as it is compared too.
  EXPECT_EQ(std::vector<int32_t>(StatusFields(kViewer).begin(), StatusFields(kViewer).end()),
            (std::vector<int32_t>{14, 0, 1, 13, 2, 3, 4, 5, kMouseModeStatusField}));
  EXPECT_EQ(std::vector<int32_t>(StatusFields(kBrowser).begin(), StatusFields(kBrowser).end()),
            (std::vector<int32_t>{0, 1, 6, 2, 5, 3, kMouseModeStatusField}));
  // A step is a fraction, so 7/100 is the smallest zoom, index 8 is 100/100 or actual size, and
  // 1600/100 enlarges sixteen times.
  EXPECT_EQ(ZoomSteps().front().numerator, 7);
  EXPECT_EQ(ZoomSteps()[8].numerator, 100);
  EXPECT_EQ(ZoomSteps().back().numerator, 1600);
  for (const ZoomStep& step : ZoomSteps()) EXPECT_EQ(step.denominator, 100);
  const MouseMode& standard = MouseModes()[0];
  EXPECT_EQ(standard.nameId, 50069);
  // Bindings are indexed by button or wheel direction first and by modifier second. With the
  // action kMouseCommand the binding also carries the id of the command to run, as Ctrl with the
  // wheel does below.
  EXPECT_EQ(standard.bindings[kMouseLeft][kModifierNone].action, kMouseCrop);
  EXPECT_EQ(standard.bindings[kMouseLeft][kModifierShift].action, kMouseColorInformation);
  EXPECT_EQ(standard.bindings[kMouseWheelUp][kModifierCtrl].action, kMouseCommand);
  EXPECT_EQ(standard.bindings[kMouseWheelUp][kModifierCtrl].command, 40034);
  const MouseMode& browse = MouseModes()[1];
  EXPECT_EQ(browse.nameId, 50060);
  EXPECT_EQ(browse.bindings[kMouseRight][kModifierShift].command, 40030);
  EXPECT_EQ(browse.bindings[kMouseRight][kModifierCtrl].action, kMouseNone);
}

TEST_F(SettingsTest, StoredValuesAreReadAndClamped) {
  // Mixes the accepted spellings: blanks around the equals sign, a quoted number, a hexadecimal
  // number, and a path with blanks on both sides that are trimmed. One value is not a number at
  // all.
  WriteSettingsFile(
      "[Option]\r\nAnimLowestDelay = 20\r\nBackColor=255\r\nContextMenuWidth=1000\r\nContextMenuHeight=\"200\"\r\n"
      "SortFileListMethod=abc\r\nPrintDefaultDPI=0x60\r\nTransBackFilename=  C:\\pattern.bmp  \r\n"
      "[BrowserOption]\r\nThumbnailWidth=120\r\n[BrowserToolbar]\r\nText=1\r\n");
  Load();
  // 20 is below the default of 80 and still kept, so the default is not a lower limit.
  EXPECT_EQ(GetSetting(Setting::kAnimLowestDelay), 20);
  EXPECT_EQ(GetSetting(Setting::kBackColor), 255);
  // 1000 is cut to the upper limit of 256 while loading, not just when set.
  EXPECT_EQ(GetSetting(Setting::kContextMenuWidth), 256);
  EXPECT_EQ(GetSetting(Setting::kContextMenuHeight), 200);
  EXPECT_EQ(GetSetting(Setting::kSortFileListMethod), 1) << "unparsable values keep the default";
  // 0x60 is 6 * 16 = 96, so the hexadecimal prefix is understood.
  EXPECT_EQ(GetSetting(Setting::kPrintDefaultDpi), 96);
  EXPECT_STREQ(GetTextSetting(TextSetting::kTransBackFilename), "C:\\pattern.bmp");
  EXPECT_EQ(GetSetting(Setting::kBrowserThumbnailWidth), 120);
  EXPECT_EQ(GetSetting(Setting::kBrowserToolbarText), 1);
  // The Text key was given in BrowserToolbar alone; the viewer's key of the same name in Toolbar
  // keeps its default.
  EXPECT_EQ(GetSetting(Setting::kToolbarText), 0);
}

TEST_F(SettingsTest, OnlyTheContextMenuSizesAreClampedBySetters) {
  Load();
  // 257 is the first value beyond the limit and 256 below is the limit itself, which shows that
  // the limit is inclusive.
  SetSetting(Setting::kContextMenuHeight, 257);
  EXPECT_EQ(GetSetting(Setting::kContextMenuHeight), 256);
  SetSetting(Setting::kContextMenuWidth, 256);
  EXPECT_EQ(GetSetting(Setting::kContextMenuWidth), 256);
  // Other settings are stored as given, whatever their meaning, so code that reads them cannot
  // rely on the setter for a range check.
  SetSetting(Setting::kTransBackMethod, 7);
  EXPECT_EQ(GetSetting(Setting::kTransBackMethod), 7);
}

TEST_F(SettingsTest, LanguageFilesLiveInTheLanguageFolderButTheFileKeepsTheirNames) {
  // K.LNG is not created in the folder. Loading goes on without it and still keeps its path.
  WriteSettingsFile("[Language]\nTextFile=K.LNG\nMenuFile=\n");
  Load();
  // In memory the setting is a full path, while the file holds the bare name. Loading puts the
  // language folder in front.
  EXPECT_EQ(GetTextSetting(TextSetting::kTextFile), LanguageFolder() + "K.LNG");
  // An empty name stays empty; with the folder put in front it would look like a chosen file.
  EXPECT_STREQ(GetTextSetting(TextSetting::kMenuFile), "");
  EXPECT_EQ(LanguageFolder(), dir.path().string() + platform::PathSeparator() + "Language" + platform::PathSeparator());
  // Setters take the full path. Writing strips the language folder again, so the stored name stays
  // valid when the whole settings folder moves.
  SetTextSetting(TextSetting::kMenuFile, LanguageFolder() + "M.MNU");
  WriteSettingsGroup(SettingsGroup::kLanguage);
  ProfileFile saved = Saved();
  EXPECT_EQ(saved.ReadString("Language", "TextFile"), "K.LNG");
  EXPECT_EQ(saved.ReadString("Language", "MenuFile"), "M.MNU");
}

TEST_F(SettingsTest, TheLanguageGroupLoadsTheTextFile) {
  std::filesystem::create_directories(dir.path() / "Language");
  std::string lng = "50005 = \"Achtung\"\n";
  // The file has to exist before Load, because loading the language group reads the texts at that
  // moment.
  test::WriteBytes(dir.path() / "Language" / "de.lng", test::Bytes(lng.begin(), lng.end()));
  WriteSettingsFile("[Language]\nTextFile=de.lng\n");
  Load();
  EXPECT_EQ(Text(50005), "Achtung");
  // Freeing the settings also drops the loaded texts, so the built-in wording returns.
  FreeSettings();
  EXPECT_EQ(Text(50005), "Warning");
}

TEST_F(SettingsTest, FontRecordRoundTripsAndFallsBackWhole) {
  Load();
  uint8_t font[kFontRecordSize];
  for (size_t i = 0; i < kFontRecordSize; ++i) font[i] = static_cast<uint8_t>(i * 3);
  SetLanguageFontRecord(font);
  WriteSettingsGroup(SettingsGroup::kLanguage);
  // Overwrites the record in memory, so the comparison below can succeed only if the bytes came
  // back from the file.
  SetLanguageFontRecord(std::array<uint8_t, kFontRecordSize>{});
  ReadSettingsGroup(SettingsGroup::kLanguage);
  EXPECT_TRUE(std::equal(LanguageFontRecord().begin(), LanguageFontRecord().end(), font));

  uint8_t systemFont[kFontRecordSize];
  platform::DefaultGuiFont(systemFont);
  // Far too short for a font record. The result must be the complete system font, not a mixture of
  // stored and default bytes.
  WriteSettingsFile("[Language]\nFont=00FF\n");
  ReadSettingsGroup(SettingsGroup::kLanguage);
  EXPECT_TRUE(std::equal(LanguageFontRecord().begin(), LanguageFontRecord().end(), systemFont));
}

// ---- Lists -------------------------------------------------------------------------

std::string ItemData(const std::vector<uint8_t>& bytes) { return EncodeProfileStruct(bytes); }

// Lays the values out as the file stores them, four bytes each with the lowest first, whatever the
// byte order of the machine. 40036 is 0x9C64 and becomes 64 9C 00 00; -1 becomes four bytes of FF.
std::vector<uint8_t> Int32Items(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t value : values)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
  return bytes;
}

TEST_F(SettingsTest, CountOfZeroEmptiesAListButBrowserShortcutsFallBack) {
  // A count of zero is a valid stored list and differs from a missing count, which gives the
  // defaults. The browser's shortcuts are the exception and fall back to their 17 entries.
  WriteSettingsFile("[Toolbar]\nItemNumber=0\n[BrowserShortcut]\nItemNumber=0\n[Shortcut]\nItemNumber=0\n");
  Load();
  EXPECT_TRUE(ToolbarButtons(SettingsOwner::kViewer).empty());
  EXPECT_TRUE(Shortcuts(SettingsOwner::kViewer).empty());
  EXPECT_EQ(Shortcuts(SettingsOwner::kBrowser).size(), 17u);
}

TEST_F(SettingsTest, UnreadableItemDataGivesTheDefaultList) {
  std::string good = ItemData(Int32Items({40036, -1}));
  // Replaces the last two hex digits, the checksum, with a pair whose final digit is sure to
  // differ: an ending of 30 becomes 01, and an ending of 3A becomes 00. The data itself stays
  // intact.
  std::string badChecksum = good.substr(0, good.size() - 2) + (good.back() == '0' ? "01" : "00");
  // Three sections are each wrong in one way: a bad checksum, a count of 3 with data for 2 items,
  // and a count without data. The fourth is valid and shows that the same data does load when the
  // count fits.
  WriteSettingsFile("[Toolbar]\nItemNumber=2\nItemData=" + badChecksum +
                    "\n[BrowserToolbar]\nItemNumber=3\nItemData=" + good +  // another length
                    "\n[StatusBar]\nItemNumber=2\n"                          // no ItemData
                    "\n[BrowserStatusBar]\nItemNumber=2\nItemData=" + good + "\n");
  Load();
  EXPECT_EQ(ToolbarButtons(SettingsOwner::kViewer).size(), 44u);
  EXPECT_EQ(ToolbarButtons(SettingsOwner::kBrowser).size(), 22u);
  EXPECT_EQ(StatusFields(SettingsOwner::kViewer).size(), 9u);
  // Two stored fields plus the added mouse mode field. The ids are not checked against the known
  // fields, so 40036 is accepted here.
  ASSERT_EQ(StatusFields(SettingsOwner::kBrowser).size(), 3u);
  EXPECT_EQ(StatusFields(SettingsOwner::kBrowser)[0], 40036);
  EXPECT_EQ(StatusFields(SettingsOwner::kBrowser)[2], kMouseModeStatusField);
}

TEST_F(SettingsTest, ItemsBeyondTheCapacityAreDropped) {
  std::vector<uint8_t> modes;
  for (int mode = 0; mode < 9; ++mode) {
    // One mouse mode takes 156 bytes in the file. The data must be exactly the count times this
    // size, or the default list would be loaded and nothing would be dropped.
    std::vector<uint8_t> record(156, 0);
    // The lowest byte of nameId, so the nine modes are numbered 1 to 9 and the one at index 7 has
    // the id 8.
    record[0] = static_cast<uint8_t>(mode + 1);
    modes.insert(modes.end(), record.begin(), record.end());
  }
  std::vector<uint8_t> fields;
  for (int field = 0; field < 70; ++field) {
    auto item = Int32Items({field % 16});
    fields.insert(fields.end(), item.begin(), item.end());
  }
  WriteSettingsFile("[Mouse]\nItemCount=9\nItemData=" + ItemData(modes) + "\n[StatusBar]\nItemNumber=70\nItemData=" +
                    ItemData(fields) + "\n");
  Load();
  ASSERT_EQ(MouseModes().size(), 8u);
  EXPECT_EQ(MouseModes()[7].nameId, 8);
  // The mouse mode field has a place of its own beyond the capacity, so even a full list of stored
  // fields does not push it out.
  ASSERT_EQ(StatusFields(SettingsOwner::kViewer).size(), kStatusFieldCapacity + 1);
  EXPECT_EQ(StatusFields(SettingsOwner::kViewer).back(), kMouseModeStatusField);
}

TEST_F(SettingsTest, MouseModeNamesAreAlwaysTerminated) {
  // Leaves no zero byte anywhere in the record. The loader has to end the name itself after 31
  // characters, or strlen would run on into the bindings.
  std::vector<uint8_t> record(156, 'x');
  WriteSettingsFile("[Mouse]\nItemCount=1\nItemData=" + ItemData(record) + "\n");
  Load();
  ASSERT_EQ(MouseModes().size(), 1u);
  EXPECT_EQ(std::strlen(MouseModes()[0].name), 31u);
}

TEST_F(SettingsTest, ListsRoundTripThroughTheFile) {
  Load();
  const ShortcutItem shortcuts[] = {{'Q', 0x0B, 0, 40033}, {0x70, 0x03, 0, 40076}};
  const int32_t buttons[] = {40036, kToolbarSeparator, 40001};
  const int32_t fields[] = {3, 1};
  // The second step is negative on purpose: signs must survive, and steps are stored without being
  // judged.
  const ZoomStep steps[] = {{1, 3}, {-2, 7}};
  MouseMode mode{};
  std::strcpy(mode.name, "Mine");
  mode.bindings[kMouseWheelDown][kModifierShift] = {kMouseCommand, 40090};
  SetShortcuts(SettingsOwner::kBrowser, shortcuts);
  SetToolbarButtons(SettingsOwner::kViewer, buttons);
  SetStatusFields(SettingsOwner::kViewer, fields);
  SetZoomSteps(steps);
  SetMouseModes({&mode, 1});
  // This plain value belongs to the toolbar group along with the button list, so writing that one
  // group saves both.
  SetSetting(Setting::kToolbarFlatStyle, 0);
  // The viewer's shortcuts are left out, which lets the last check show that an unwritten list
  // still loads as its 59 defaults.
  for (SettingsGroup group : {SettingsGroup::kBrowserShortcut, SettingsGroup::kToolbar, SettingsGroup::kStatusBar,
                              SettingsGroup::kZoom, SettingsGroup::kMouse})
    WriteSettingsGroup(group);
  FreeSettings();
  Load();

  ASSERT_EQ(Shortcuts(SettingsOwner::kBrowser).size(), 2u);
  EXPECT_EQ(Shortcuts(SettingsOwner::kBrowser)[1].key, 0x70);
  EXPECT_EQ(Shortcuts(SettingsOwner::kBrowser)[0].command, 40033);
  EXPECT_EQ(std::vector<int32_t>(ToolbarButtons(SettingsOwner::kViewer).begin(),
                                 ToolbarButtons(SettingsOwner::kViewer).end()),
            (std::vector<int32_t>{40036, -1, 40001}));
  EXPECT_EQ(GetSetting(Setting::kToolbarFlatStyle), 0);
  // The list was set without the mouse mode field and comes back with it, so callers need not add
  // it.
  EXPECT_EQ(std::vector<int32_t>(StatusFields(SettingsOwner::kViewer).begin(),
                                 StatusFields(SettingsOwner::kViewer).end()),
            (std::vector<int32_t>{3, 1, kMouseModeStatusField}));
  ASSERT_EQ(ZoomSteps().size(), 2u);
  EXPECT_EQ(ZoomSteps()[1].numerator, -2);
  EXPECT_EQ(ZoomSteps()[1].denominator, 7);
  ASSERT_EQ(MouseModes().size(), 1u);
  EXPECT_STREQ(MouseModes()[0].name, "Mine");
  EXPECT_EQ(MouseModes()[0].bindings[kMouseWheelDown][kModifierShift].command, 40090);
  EXPECT_EQ(Shortcuts(SettingsOwner::kViewer).size(), 59u) << "lists not written keep their defaults";
}

TEST_F(SettingsTest, TheMouseModeFieldIsNeitherCountedNorWritten) {
  Load();
  WriteSettingsGroup(SettingsGroup::kStatusBar);
  ProfileFile saved = Saved();
  // Eight of the nine fields in memory. Were the ninth written too, the field added on loading
  // would appear twice.
  EXPECT_EQ(saved.ReadInt("StatusBar", "ItemNumber"), 8);
  EXPECT_EQ(saved.ReadString("StatusBar", "ItemData"), ItemData(Int32Items({14, 0, 1, 13, 2, 3, 4, 5})));
}

TEST_F(SettingsTest, AnEmptyBrowserShortcutListIsNotWritten) {
  Load();
  SetShortcuts(SettingsOwner::kBrowser, {});
  SetShortcuts(SettingsOwner::kViewer, {});
  WriteSettingsGroup(SettingsGroup::kBrowserShortcut);
  WriteSettingsGroup(SettingsGroup::kShortcut);
  ProfileFile saved = Saved();
  // The count is missing rather than zero, so a later load gives the default browser shortcuts.
  // The viewer's empty list is written as 0 and stays empty.
  EXPECT_EQ(saved.ReadString("BrowserShortcut", "ItemNumber"), std::nullopt);
  EXPECT_EQ(saved.ReadInt("Shortcut", "ItemNumber"), 0);
}

// ---- Writing ----------------------------------------------------------------------------

TEST_F(SettingsTest, WritingAGroupKeepsEverythingElseOfTheFile) {
  // Contains what a rewrite could easily lose: a comment, uneven spacing, a blank line, Windows
  // line ends and a section that is not part of the settings.
  std::string original =
      "; my settings\r\n[Option]\r\nAnimLowestDelay=33\r\nDisplayWhileLoading = 1 ; odd\r\n\r\n"
      "[Portable Network Graphics]\r\nLevel=9\r\n";
  WriteSettingsFile(original);
  Load();
  SetSetting(Setting::kDisplayWhileLoading, 0);
  SetSetting(Setting::kAnimLowestDelay, 50);
  WriteSettingsGroup(SettingsGroup::kDisplay);
  // AnimLowestDelay stays 33 although memory holds 50, since it is not in the display group. An
  // existing line keeps its spacing up to the value, and everything after the equals sign is
  // replaced, including the "; odd" tail. Missing keys go after the section's last key and before
  // the blank line.
  EXPECT_EQ(Slurp(SettingsFile()),
            "; my settings\r\n[Option]\r\nAnimLowestDelay=33\r\nDisplayWhileLoading = 0\r\n"
            "FitOnlyBigImages=1\r\nShowTransparency=1\r\nAntiAliasing=1\r\nCenterImage=1\r\nToolbar=1\r\n"
            "StatusBar=1\r\n\r\n[Portable Network Graphics]\r\nLevel=9\r\n");
}

TEST_F(SettingsTest, EveryGroupReadsBackWhatItWrote) {
  Load();
  // Gives each setting a number of its own, so two settings stored under the same key, or one read
  // from another's key, would show up as a wrong value.
  for (int32_t i = 0; i < static_cast<int32_t>(Setting::kCount); ++i)
    SetSetting(static_cast<Setting>(i), 1000 + i);
  SetTextSetting(TextSetting::kTransBackFilename, "%HOME%\\p.bmp");
  SetTextSetting(TextSetting::kBrowserTransBackFilename, "b.bmp");
  // Saves every group, so a setting that belongs to none would come back with its default and fail
  // below.
  for (int32_t group = 0; group < static_cast<int32_t>(SettingsGroup::kCount); ++group)
    WriteSettingsGroup(static_cast<SettingsGroup>(group));
  FreeSettings();
  Load();
  for (int32_t i = 0; i < static_cast<int32_t>(Setting::kCount); ++i) {
    auto setting = static_cast<Setting>(i);
    // All the numbers are 1000 or more, so the two settings with a limit of 256 come back as
    // exactly 256.
    bool clamped = setting == Setting::kContextMenuWidth || setting == Setting::kContextMenuHeight;
    EXPECT_EQ(GetSetting(setting), clamped ? 256 : 1000 + i) << KeyOf(setting).key;
  }
  // The variable is stored and returned unexpanded; expanding it is a separate step, done by
  // ExpandEnvironmentPath.
  EXPECT_STREQ(GetTextSetting(TextSetting::kTransBackFilename), "%HOME%\\p.bmp");
  EXPECT_STREQ(GetTextSetting(TextSetting::kBrowserTransBackFilename), "b.bmp");
}

TEST_F(SettingsTest, WindowPlacementsAreReadWhenAsked) {
  Load();
  uint8_t placement[kPlacementRecordSize];
  EXPECT_FALSE(ReadWindowPlacement(SettingsOwner::kViewer, placement));
  uint8_t written[kPlacementRecordSize];
  for (size_t i = 0; i < kPlacementRecordSize; ++i) written[i] = static_cast<uint8_t>(200 - i);
  // Goes straight to the file without a WriteSettingsGroup. Viewer and browser have separate
  // entries, so the viewer's read still fails afterwards.
  WriteWindowPlacement(SettingsOwner::kBrowser, written);
  EXPECT_FALSE(ReadWindowPlacement(SettingsOwner::kViewer, placement));
  ASSERT_TRUE(ReadWindowPlacement(SettingsOwner::kBrowser, placement));
  EXPECT_TRUE(std::equal(std::begin(placement), std::end(placement), std::begin(written)));
  EXPECT_TRUE(Saved().ReadString("BrowserOption", "Position").has_value());
}

TEST_F(SettingsTest, RecentFilesOnlyWhileTheyAreInUse) {
  WriteSettingsFile("[MRUD]\nFile1=C:\\a.gif\nFile2=C:\\b.gif\nFile3=C:\\c.gif\n");
  Load();
  // MRUDUse is 0 by default. While it is off, reading gives nothing and writing leaves the stored
  // entries alone, so the old list is still there when it is switched on.
  EXPECT_TRUE(ReadRecentFiles().empty());
  const std::string paths[] = {"D:\\new.png", "D:\\old.png", "D:\\older.png"};
  WriteRecentFiles(paths);
  EXPECT_EQ(Saved().ReadString("MRUD", "File1"), "C:\\a.gif");

  SetSetting(Setting::kMrudUse, 1);
  // The count limits both directions: two of the three stored paths are read and two of the three
  // given ones are written. File3 lies beyond it and keeps its old text.
  SetSetting(Setting::kMrudCount, 2);
  EXPECT_EQ(ReadRecentFiles(), (std::vector<std::string>{"C:\\a.gif", "C:\\b.gif"}));
  WriteRecentFiles(paths);
  EXPECT_EQ(ReadRecentFiles(), (std::vector<std::string>{"D:\\new.png", "D:\\old.png"}));
  EXPECT_EQ(Saved().ReadString("MRUD", "File3"), "C:\\c.gif");

  SetSetting(Setting::kMrudCount, 3);
  // One path for three entries: File1 gets it, and File2 and File3 are written empty so that old
  // paths do not reappear. Reading skips the empty ones.
  WriteRecentFiles(std::span(paths, 1));
  EXPECT_EQ(ReadRecentFiles(), (std::vector<std::string>{"D:\\new.png"})) << "free entries are written empty";
  EXPECT_EQ(Saved().ReadString("MRUD", "File3"), "");
}

TEST_F(SettingsTest, OpenWithProgramsRoundTrip) {
  Load();
  OpenWithProgram programs[kOpenWithProgramCount] = {};
  std::strcpy(programs[0].name, "Paint");
  std::strcpy(programs[0].path, "%SystemRoot%\\mspaint.exe");
  std::strcpy(programs[3].path, "C:\\x.exe");
  WriteOpenWithPrograms(programs);
  OpenWithProgram read[kOpenWithProgramCount];
  // Fills the buffer with non-zero bytes, so the empty path expected for an unused program must
  // have been written by the read and cannot be left over from initialisation.
  std::memset(read, 'z', sizeof read);
  ReadOpenWithPrograms(read);
  EXPECT_STREQ(read[0].name, "Paint");
  EXPECT_STREQ(read[0].path, "%SystemRoot%\\mspaint.exe");
  EXPECT_STREQ(read[1].path, "");
  EXPECT_STREQ(read[3].path, "C:\\x.exe");
  // Sections are numbered from 1, so the program at index 3 is stored in Program4.
  EXPECT_EQ(Saved().ReadString("Program4", "Path"), "C:\\x.exe");
}

TEST_F(SettingsTest, FormatOptionsAreWrittenWhereLoadFormatOptionsReadsThem) {
  static const OptionRange kLevels{0, 9};
  static const FormatOption kOptions[] = {{kOptionRange, "Level", 6, &kLevels}, {kOptionOnOff, "Interlaced", 0, nullptr}};
  static const FormatOptionList kList{2, kOptions};
  FormatRegistry registry{};
  FormatEntry* entry =
      RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Some Format", "SOM", nullptr, &kList});
  Load();
  // In the order of kOptions: Level 3 and Interlaced on. Both differ from the defaults of 6 and 0,
  // so falling back to the defaults would fail the test.
  intptr_t values[kOptionSlots] = {3, 1};
  WriteFormatOptions(entry, values);
  intptr_t read[kOptionSlots];
  LoadFormatOptions(entry, read, SettingsPath());
  EXPECT_EQ(read[0], 3);
  EXPECT_EQ(read[1], 1);
}

TEST_F(SettingsTest, APatternImageIsDecodedOnlyForThePatternMethod) {
  ImagePtr pattern = test::PatternImage(5, 3, 24);
  test::Bytes bmp = test::EncodeImage(pattern.get(), "Windows or OS/2 Bitmap");
  test::WriteBytes(dir.File("pattern.bmp"), bmp);
  // Twenty bytes end inside the bitmap's headers, so the file exists but cannot be decoded.
  test::WriteBytes(dir.File("broken.bmp"), test::Bytes(bmp.begin(), bmp.begin() + 20));
  // Both owners name the same readable file and differ in the method alone, so the browser's
  // missing pattern is due to method 1.
  WriteSettingsFile("[Option]\nTransBackMethod=2\nTransBackFilename=" + dir.File("pattern.bmp") +
                    "\n[BrowserOption]\nTransBackMethod=1\nTransBackFilename=" + dir.File("pattern.bmp") + "\n");
  Load(test::BuiltinRegistry());
  ASSERT_NE(TransparencyPattern(SettingsOwner::kViewer), nullptr);
  EXPECT_EQ(GetImageWidth(TransparencyPattern(SettingsOwner::kViewer)), 5);
  EXPECT_EQ(TransparencyPattern(SettingsOwner::kBrowser), nullptr);

  // Setting the name does not decode anything by itself; the group is written and read again for
  // that. The failed decode must leave null and not the earlier pattern.
  SetTextSetting(TextSetting::kTransBackFilename, dir.File("broken.bmp"));
  WriteSettingsGroup(SettingsGroup::kTransparencyBackground);
  ReadSettingsGroup(SettingsGroup::kTransparencyBackground);
  EXPECT_EQ(TransparencyPattern(SettingsOwner::kViewer), nullptr);
}

// ---- Paths ---------------------------------------------------------------------------------

std::optional<std::string> FakeEnvironment(const char* name) {
  // Fixed answers make the results independent of the machine the tests run on; names not listed
  // here count as undefined.
  if (std::string(name) == "PICTURES") return "C:\\Users\\me\\Pictures";
  if (std::string(name) == "VISTREL_HOME") return "/opt/vistrel";
  return std::nullopt;
}

std::optional<std::string> EmptyEnvironment(const char*) { return std::nullopt; }

struct ExpansionCase {
  std::string text;
  std::string expected;
};

class ExpansionTest : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(ExpansionTest, ReplacesEnvironmentVariables) {
  EXPECT_EQ(ExpandEnvironmentPath(GetParam().text, FakeEnvironment), GetParam().expected) << GetParam().text;
}

// An undefined variable becomes nothing, and so does an unclosed name that runs to the end of the
// text. A slash or backslash before the closing percent sign means it is no variable, and the text
// stays. Results are cut to 259 characters, one less than the Win32 MAX_PATH. The cut comes after
// expansion: the last case gives 20 + 250 = 270 characters, of which 239 of the 250 letters
// remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpansionTest,
    ::testing::Values(ExpansionCase{"%PICTURES%\\back.bmp", "C:\\Users\\me\\Pictures\\back.bmp"},
                      ExpansionCase{"%UNDEFINED%\\a.bmp", "\\a.bmp"},
                      ExpansionCase{"C:\\a\\%PICTURES", "C:\\a\\"}, ExpansionCase{"%NOT\\A\\NAME", "%NOT\\A\\NAME"},
                      ExpansionCase{"50%/a", "50%/a"}, ExpansionCase{"%%", ""},
                      ExpansionCase{std::string(300, 'a'), std::string(259, 'a')},
                      ExpansionCase{"%PICTURES%" + std::string(250, 'b'),
                                    ("C:\\Users\\me\\Pictures" + std::string(250, 'b')).substr(0, 259)}));

TEST(SettingsFolderTest, VistrelHomeWinsOverTheLibraryFolder) {
  // The variable has no separator at its end, so the function has to add one. The folder need not
  // exist.
  EXPECT_EQ(DefaultSettingsFolder(FakeEnvironment), std::string("/opt/vistrel") + platform::PathSeparator());
  // Without the variable the result depends on where the library lies, so just its form is
  // checked: not empty, ending in a separator and naming an existing folder.
  std::string library = DefaultSettingsFolder(EmptyEnvironment);
  ASSERT_FALSE(library.empty());
  EXPECT_TRUE(library.back() == '/' || library.back() == '\\');
  EXPECT_TRUE(std::filesystem::is_directory(library));
}

}  // namespace
}  // namespace vistrel
