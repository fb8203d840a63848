/*
 * Keeps the settings of viewer and browser in one store in memory and moves them, group by group,
 * to and from the settings file. Tables tie each setting to its section, key and default, and each
 * group to its settings, texts, font and list, so reading and writing are loops over the same
 * layout. LoadSettings has to come first, since it sets the folder, the path and the format
 * registry that the other steps use. Reading a group also reloads what depends on it: the
 * transparency pattern or the language files. Window placements, recent files, programs and format
 * options bypass the groups and go straight to the file.
 */
#include "viewer/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "viewer/language.h"
#include "viewer/settings_store.h"

namespace vistrel {

namespace {

constexpr const char* kSettingsFileName = "Vistrel.Ini";
constexpr const char* kLanguageFolderName = "Language";

constexpr const char* kOption = "Option";
constexpr const char* kBrowserOption = "BrowserOption";
constexpr const char* kToolbarSection = "Toolbar";
constexpr const char* kBrowserToolbarSection = "BrowserToolbar";
constexpr const char* kLanguageSection = "Language";

constexpr int32_t kWhite = 16777215;
// 0xFF00FF, which like white reads the same with red and blue swapped.
constexpr int32_t kMagenta = 16711935;
// The upper limit that SetSetting puts on the width and height of the context menu's picture
// settings.
constexpr int32_t kLargestContextMenuSize = 256;
// The recent files become menu items 49900 + i, which must stay below the
// filter items at 50000.
constexpr int32_t kRecentFileLimit = 100;

// Ties a setting to its place in the file and to the value it takes when the file has none.
struct ValueKey {
  Setting setting;
  SettingKey key;
  int32_t defaultValue;
};

using S = Setting;

// Indexed directly by Setting, so a new setting needs its row at the same place as in the
// enumeration. The two assertions below stop the build when a row is missing or out of order.
constexpr ValueKey kValueKeys[] = {
    {S::kDisplayWhileLoading, {kOption, "DisplayWhileLoading"}, 1},
    {S::kFitOnlyBigImages, {kOption, "FitOnlyBigImages"}, 1},
    {S::kShowTransparency, {kOption, "ShowTransparency"}, 1},
    {S::kAntiAliasing, {kOption, "AntiAliasing"}, 1},
    {S::kCenterImage, {kOption, "CenterImage"}, 1},
    {S::kToolbar, {kOption, "Toolbar"}, 1},
    {S::kStatusBar, {kOption, "StatusBar"}, 1},
    {S::kUseSystemColors, {kOption, "UseSystemColors"}, 1},
    {S::kBackColor, {kOption, "BackColor"}, kWhite},
    {S::kTransBackMethod, {kOption, "TransBackMethod"}, kTransparencyChecker},
    {S::kTransBackColor, {kOption, "TransBackColor"}, kMagenta},
    {S::kAskToOverwrite, {kOption, "AskToOverwrite"}, 1},
    {S::kNotNotifyLoopDir, {kOption, "NotNotifyLoopDir"}, 0},
    {S::kDeleteToRecycleBin, {kOption, "DeleteToRecycleBin"}, 1},
    {S::kRenameIncorrectExtension, {kOption, "RenameIncorrectExtension"}, 0},
    {S::kRotateAccordingToExif, {kOption, "RotateAccordingToEXIF"}, 1},
    {S::kSortFileListMethod, {kOption, "SortFileListMethod"}, 1},
    {S::kSortFileListReverse, {kOption, "SortFileListReverse"}, 0},
    {S::kIgnoreErrors, {kOption, "IgnoreErrors"}, 1},
    {S::kAnimRepeatMethod, {kOption, "AnimRepeatMethod"}, 0},
    {S::kAnimSpeedLimits, {kOption, "AnimSpeedLimits"}, 1},
    {S::kAnimLowestDelay, {kOption, "AnimLowestDelay"}, 80},
    {S::kLoadPosition, {kOption, "LoadPosition"}, 1},
    {S::kSavePosition, {kOption, "SavePosition"}, 0},
    {S::kOnlyOneInstance, {kOption, "OnlyOneInstance"}, 0},
    {S::kFullScreenShowFilename, {kOption, "FullScreenShowFilename"}, 1},
    {S::kFullScreenBackColor, {kOption, "FullScreenBackColor"}, 0},
    {S::kFullScreenAtStartup, {kOption, "FullScreenAtStartup"}, 0},
    {S::kPrintMethod, {kOption, "PrintMethod"}, 0},
    {S::kPrintCenterImage, {kOption, "PrintCenterImage"}, 1},
    {S::kPrintDefaultDpi, {kOption, "PrintDefaultDPI"}, 72},
    {S::kMrudUse, {kOption, "MRUDUse"}, 0},
    {S::kMrudCount, {kOption, "MRUDCount"}, 4},
    {S::kContextMenuWidth, {kOption, "ContextMenuWidth"}, 160},
    {S::kContextMenuHeight, {kOption, "ContextMenuHeight"}, 160},
    {S::kNotShowToolbarInQuickView, {kOption, "NotShowToolbarInQuickView"}, 1},
    {S::kToolbarFlatStyle, {kToolbarSection, "FlatStyle"}, 1},
    {S::kToolbarText, {kToolbarSection, "Text"}, 0},
    {S::kBrowserShowTransparency, {kBrowserOption, "ShowTransparency"}, 1},
    {S::kBrowserDirectory, {kBrowserOption, "Directory"}, 1},
    {S::kBrowserToolbar, {kBrowserOption, "Toolbar"}, 1},
    {S::kBrowserStatusBar, {kBrowserOption, "StatusBar"}, 1},
    {S::kBrowserCaptionBar, {kBrowserOption, "CaptionBar"}, 1},
    {S::kBrowserSupportedFilesOnly, {kBrowserOption, "SupportedFilesOnly"}, 1},
    {S::kBrowserUseSystemColors, {kBrowserOption, "UseSystemColors"}, 1},
    {S::kBrowserBackColor, {kBrowserOption, "BackColor"}, kWhite},
    {S::kBrowserThumbnailWidth, {kBrowserOption, "ThumbnailWidth"}, 80},
    {S::kBrowserThumbnailHeight, {kBrowserOption, "ThumbnailHeight"}, 80},
    {S::kBrowserTransBackMethod, {kBrowserOption, "TransBackMethod"}, kTransparencyChecker},
    {S::kBrowserTransBackColor, {kBrowserOption, "TransBackColor"}, kMagenta},
    {S::kBrowserRotateAccordingToExif, {kBrowserOption, "RotateAccordingToEXIF"}, 1},
    {S::kBrowserLoadPosition, {kBrowserOption, "LoadPosition"}, 1},
    {S::kBrowserSavePosition, {kBrowserOption, "SavePosition"}, 0},
    {S::kBrowserOnlyOneInstance, {kBrowserOption, "OnlyOneInstance"}, 0},
    {S::kBrowserToolbarFlatStyle, {kBrowserToolbarSection, "FlatStyle"}, 1},
    {S::kBrowserToolbarText, {kBrowserToolbarSection, "Text"}, 0},
};
static_assert(std::size(kValueKeys) == static_cast<size_t>(Setting::kCount));
// Runs at compile time only. The count alone would not notice two swapped rows, which would make
// two settings trade their keys and defaults.
constexpr bool ValueKeysInOrder() {
  for (size_t i = 0; i < std::size(kValueKeys); ++i)
    if (kValueKeys[i].setting != static_cast<Setting>(i)) return false;
  return true;
}
static_assert(ValueKeysInOrder(), "kValueKeys lists the settings in the order of Setting");

struct TextKey {
  TextSetting setting;
  SettingKey key;
  bool inLanguageFolder;  // the file stores the name only
};

// Also indexed directly, by TextSetting, so the rows must keep the order of that enumeration; the
// assertion below checks their number.
constexpr TextKey kTextKeys[] = {
    {TextSetting::kTransBackFilename, {kOption, "TransBackFilename"}, false},
    {TextSetting::kBrowserTransBackFilename, {kBrowserOption, "TransBackFilename"}, false},
    {TextSetting::kTextFile, {kLanguageSection, "TextFile"}, true},
    {TextSetting::kMenuFile, {kLanguageSection, "MenuFile"}, true},
};
static_assert(std::size(kTextKeys) == static_cast<size_t>(TextSetting::kCount));

// The one font record in the file, used by the group whose layout has its font flag set.
constexpr SettingKey kFontKey{kLanguageSection, "Font"};
constexpr const char* kPositionKey = "Position";

using T = TextSetting;
using L = SettingsList;

// These arrays say which settings each group reads and writes. A setting left out of all of them
// would be neither loaded nor saved, even with a row in kValueKeys.
constexpr Setting kDisplay[] = {S::kDisplayWhileLoading, S::kFitOnlyBigImages, S::kShowTransparency,
                                S::kAntiAliasing,        S::kCenterImage,      S::kToolbar,
                                S::kStatusBar};
constexpr Setting kBackground[] = {S::kUseSystemColors, S::kBackColor};
constexpr Setting kTransparency[] = {S::kTransBackMethod, S::kTransBackColor};
constexpr TextSetting kTransparencyFile[] = {T::kTransBackFilename};
constexpr Setting kFiles[] = {S::kAskToOverwrite,        S::kNotNotifyLoopDir,   S::kDeleteToRecycleBin,
                              S::kRenameIncorrectExtension, S::kRotateAccordingToExif, S::kSortFileListMethod,
                              S::kSortFileListReverse,   S::kIgnoreErrors};
constexpr Setting kAnimation[] = {S::kAnimRepeatMethod, S::kAnimSpeedLimits, S::kAnimLowestDelay};
constexpr Setting kWindow[] = {S::kLoadPosition, S::kSavePosition, S::kOnlyOneInstance};
constexpr TextSetting kLanguageFiles[] = {T::kTextFile, T::kMenuFile};
constexpr Setting kToolbar[] = {S::kToolbarFlatStyle, S::kToolbarText};
constexpr Setting kFullScreen[] = {S::kFullScreenShowFilename, S::kFullScreenBackColor, S::kFullScreenAtStartup};
constexpr Setting kPrint[] = {S::kPrintMethod, S::kPrintCenterImage, S::kPrintDefaultDpi};
constexpr Setting kBrowserView[] = {S::kBrowserShowTransparency, S::kBrowserDirectory,  S::kBrowserToolbar,
                                    S::kBrowserStatusBar,        S::kBrowserCaptionBar, S::kBrowserSupportedFilesOnly};
constexpr Setting kBrowserBackground[] = {S::kBrowserUseSystemColors, S::kBrowserBackColor};
constexpr Setting kBrowserThumbnailSize[] = {S::kBrowserThumbnailWidth, S::kBrowserThumbnailHeight};
constexpr Setting kBrowserTransparency[] = {S::kBrowserTransBackMethod, S::kBrowserTransBackColor};
constexpr TextSetting kBrowserTransparencyFile[] = {T::kBrowserTransBackFilename};
constexpr Setting kBrowserExif[] = {S::kBrowserRotateAccordingToExif};
constexpr Setting kBrowserWindow[] = {S::kBrowserLoadPosition, S::kBrowserSavePosition, S::kBrowserOnlyOneInstance};
constexpr Setting kBrowserToolbar[] = {S::kBrowserToolbarFlatStyle, S::kBrowserToolbarText};
constexpr Setting kContextMenu[] = {S::kContextMenuWidth, S::kContextMenuHeight};
constexpr Setting kRecentFiles[] = {S::kMrudUse, S::kMrudCount};
constexpr Setting kQuickView[] = {S::kNotShowToolbarInQuickView};

// One row for each SettingsGroup, in its order, because LayoutOf indexes by it. The columns are
// the name, the numeric settings, the texts, whether the font belongs to the group, and the list
// it stores, if it has one. The language group, for example, has no numbers but two texts and the
// font.
const SettingsGroupLayout kLayouts[] = {
    {"Display", kDisplay, {}, false, std::nullopt},
    {"Background", kBackground, {}, false, std::nullopt},
    {"TransparencyBackground", kTransparency, kTransparencyFile, false, std::nullopt},
    {"Files", kFiles, {}, false, std::nullopt},
    {"Animation", kAnimation, {}, false, std::nullopt},
    {"Window", kWindow, {}, false, std::nullopt},
    {"Language", {}, kLanguageFiles, true, std::nullopt},
    {"Shortcut", {}, {}, false, L::kShortcuts},
    {"Toolbar", kToolbar, {}, false, L::kToolbar},
    {"StatusBar", {}, {}, false, L::kStatusBar},
    {"Zoom", {}, {}, false, L::kZoomSteps},
    {"Mouse", {}, {}, false, L::kMouseModes},
    {"FullScreen", kFullScreen, {}, false, std::nullopt},
    {"Print", kPrint, {}, false, std::nullopt},
    {"BrowserView", kBrowserView, {}, false, std::nullopt},
    {"BrowserBackground", kBrowserBackground, {}, false, std::nullopt},
    {"BrowserThumbnailSize", kBrowserThumbnailSize, {}, false, std::nullopt},
    {"BrowserTransparencyBackground", kBrowserTransparency, kBrowserTransparencyFile, false, std::nullopt},
    {"BrowserExif", kBrowserExif, {}, false, std::nullopt},
    {"BrowserWindow", kBrowserWindow, {}, false, std::nullopt},
    {"BrowserShortcut", {}, {}, false, L::kBrowserShortcuts},
    {"BrowserToolbar", kBrowserToolbar, {}, false, L::kBrowserToolbar},
    {"BrowserStatusBar", {}, {}, false, L::kBrowserStatusBar},
    {"ContextMenu", kContextMenu, {}, false, std::nullopt},
    {"RecentFiles", kRecentFiles, {}, false, std::nullopt},
    {"QuickView", kQuickView, {}, false, std::nullopt},
};
static_assert(std::size(kLayouts) == static_cast<size_t>(SettingsGroup::kCount));

template <size_t Size>
void CopyCut(char (&target)[Size], std::string_view value) {
  // Leaves room for the terminating zero: a value of 300 bytes going into a 260-byte array keeps
  // its first 259.
  size_t length = std::min(value.size(), Size - 1);
  std::memcpy(target, value.data(), length);
  target[length] = 0;
}

std::string WithSeparator(std::string_view folder) {
  std::string result(folder);
  // An empty folder stays empty. Adding a separator would turn it into the root directory.
  if (!result.empty() && result.back() != '/' && result.back() != '\\') result += platform::PathSeparator();
  return result;
}

// Undoes the step that puts the language folder in front of a name: "Language/german.lng" gives
// "german.lng", and a text without a separator comes back whole.
std::string_view FileNamePart(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Nothing is kept between calls, so a change made to the file by another process is seen by the
// next read.
ProfileFile ReadSettingsFile() {
  ProfileFile file;
  file.Load(SettingsPath());
  return file;
}

// Reads the file, lets `edit` change it and writes it back.
template <class Edit>
void EditSettingsFile(Edit&& edit) {
  // Read anew for each edit, so that the change is applied to what the file holds now and not to
  // what it held at startup.
  ProfileFile file = ReadSettingsFile();
  edit(file);
  file.Save(SettingsPath());
}

// Takes the method and file name from the store, so the group's values must have been set before
// it is called.
void LoadTransparencyPattern(SettingsOwner owner) {
  SettingsRecord& store = Store();
  ImagePtr& pattern = store.patterns[IndexOf(owner)];
  // Dropped before the tests, so that switching to another method or clearing the file name also
  // removes the old pattern.
  pattern.reset();
  bool viewer = owner == SettingsOwner::kViewer;
  int32_t method = GetSetting(viewer ? S::kTransBackMethod : S::kBrowserTransBackMethod);
  const char* file = GetTextSetting(viewer ? T::kTransBackFilename : T::kBrowserTransBackFilename);
  // The pattern is loaded only when the method asks for it, a file is named and LoadSettings was
  // given a format registry.
  if (method != kTransparencyPattern || !*file || !store.formats) return;
  // Expanded for loading only; the store keeps the text with its variables, and that is what gets
  // written back.
  std::string path = ExpandEnvironmentPath(file);
  LoadRequest request{};
  pattern.reset(
      LoadFile(store.formats, path.c_str(), &request, kLoadExtensionFirst | kLoadFirstPage | kLoadFirstFrame));
}

void LoadLanguageFiles() {
  // Without this, a file name that is now empty would leave the old texts in force, and a menu
  // file that defines just one menu would leave the other slot with the previous file's template.
  FreeLanguage();
  const char* menuFile = GetTextSetting(T::kMenuFile);
  const char* textFile = GetTextSetting(T::kTextFile);
  if (*menuFile) LoadMenuFile(menuFile);
  if (*textFile) LoadTextFile(textFile);
}

// Fills the store first and reloads dependent data last, because those loaders read the store and
// not the file.
void ReadGroupFrom(const ProfileFile& file, SettingsGroup group) {
  const SettingsGroupLayout& layout = LayoutOf(group);
  for (Setting setting : layout.values) {
    const ValueKey& entry = kValueKeys[static_cast<size_t>(setting)];
    // A missing key sets the default and does not keep the current value, so reading a group again
    // also discards changes that were not saved. Going through SetSetting applies its limit to
    // values from the file too.
    SetSetting(setting, file.ReadInt(entry.key.section, entry.key.key).value_or(entry.defaultValue));
  }
  for (TextSetting setting : layout.texts) {
    const TextKey& entry = kTextKeys[static_cast<size_t>(setting)];
    std::string value = file.ReadString(entry.key.section, entry.key.key).value_or("");
    // The store holds a full path while the file holds a name: "german.lng" becomes the language
    // folder followed by "german.lng". An empty value must stay empty, since LoadLanguageFiles
    // takes that to mean no file.
    if (entry.inLanguageFolder && !value.empty()) value = LanguageFolder() + value;
    SetTextSetting(setting, value);
  }
  if (layout.font) {
    uint8_t font[kFontRecordSize];
    // Without a usable stored record, the system's default font for the user interface fills the
    // buffer instead.
    if (!file.ReadStruct(kFontKey.section, kFontKey.key, font)) platform::DefaultGuiFont(font);
    SetLanguageFontRecord(font);
  }
  if (layout.list) ReadList(file, *layout.list);

  // Numbers and texts take effect by being stored; these three groups stand for something that has
  // to be loaded from other files.
  switch (group) {
    case SettingsGroup::kTransparencyBackground: LoadTransparencyPattern(SettingsOwner::kViewer); break;
    case SettingsGroup::kBrowserTransparencyBackground: LoadTransparencyPattern(SettingsOwner::kBrowser); break;
    case SettingsGroup::kLanguage: LoadLanguageFiles(); break;
    default: break;
  }
}

// The counterpart of ReadGroupFrom over the same layout. It only copies the store into the file's
// contents: patterns and language files are not reloaded here, and saving is left to the caller.
void WriteGroupTo(ProfileFile& file, SettingsGroup group) {
  const SettingsGroupLayout& layout = LayoutOf(group);
  for (Setting setting : layout.values) {
    const ValueKey& entry = kValueKeys[static_cast<size_t>(setting)];
    file.WriteInt(entry.key.section, entry.key.key, GetSetting(setting));
  }
  for (TextSetting setting : layout.texts) {
    const TextKey& entry = kTextKeys[static_cast<size_t>(setting)];
    std::string_view value = GetTextSetting(setting);
    // Only the name is written for language files, so the settings stay valid when their folder is
    // moved.
    file.WriteString(entry.key.section, entry.key.key, entry.inLanguageFolder ? FileNamePart(value) : value);
  }
  if (layout.font) file.WriteStruct(kFontKey.section, kFontKey.key, LanguageFontRecord());
  if (layout.list) WriteList(file, *layout.list);
}

// Takes the number as it appears in the file, counted from 1.
std::string RecentFileKey(int32_t number) { return "File" + std::to_string(number); }

// Takes an index counted from 0, so index 0 is the section "Program1".
std::string ProgramSection(size_t index) { return "Program" + std::to_string(index + 1); }

}  // namespace

// The record is built on the first call, so it can be used no matter in which order other static
// objects are set up.
SettingsRecord& Store() {
  static SettingsRecord record;
  return record;
}

// ---- Values ------------------------------------------------------------------------

int32_t GetSetting(Setting setting) { return Store().values[static_cast<size_t>(setting)]; }

// The limit sits here so that it holds for values from the file and from callers alike: a context
// menu width of 300 is stored as 256.
void SetSetting(Setting setting, int32_t value) {
  if (setting == S::kContextMenuWidth || setting == S::kContextMenuHeight)
    value = std::min(value, kLargestContextMenuSize);
  Store().values[static_cast<size_t>(setting)] = value;
}

// Points into the store, so the text changes with the next SetTextSetting for the same setting.
const char* GetTextSetting(TextSetting setting) { return Store().texts[static_cast<size_t>(setting)]; }

// A value longer than the store's buffer is cut without notice.
void SetTextSetting(TextSetting setting, std::string_view value) {
  CopyCut(Store().texts[static_cast<size_t>(setting)], value);
}

// A view of the store, not a copy: it shows a record set later.
std::span<const uint8_t, kFontRecordSize> LanguageFontRecord() { return Store().font; }

void SetLanguageFontRecord(std::span<const uint8_t, kFontRecordSize> record) {
  std::copy(record.begin(), record.end(), Store().font);
}

SettingKey KeyOf(Setting setting) { return kValueKeys[static_cast<size_t>(setting)].key; }
SettingKey KeyOf(TextSetting setting) { return kTextKeys[static_cast<size_t>(setting)].key; }

const char* OptionSection(SettingsOwner owner) { return owner == SettingsOwner::kViewer ? kOption : kBrowserOption; }

// ---- Groups ----------------------------------------------------------------------------

const SettingsGroupLayout& LayoutOf(SettingsGroup group) { return kLayouts[static_cast<size_t>(group)]; }

// Also reloads the pattern or the language files when the group has them.
void ReadSettingsGroup(SettingsGroup group) { ReadGroupFrom(ReadSettingsFile(), group); }

// Writes this group's values as they stand in the store, including ones changed since the last
// read.
void WriteSettingsGroup(SettingsGroup group) {
  EditSettingsFile([group](ProfileFile& file) { WriteGroupTo(file, group); });
}

// ---- The store -----------------------------------------------------------------------------

std::string DefaultSettingsFolder(std::optional<std::string> (*environment)(const char* name)) {
  std::optional<std::string> home = environment("VISTREL_HOME");
  // A variable that is set but empty counts as not set.
  if (home && !home->empty()) return WithSeparator(*home);
  // The address of a function in this library finds the module that contains it, which need not be
  // the program that loaded it.
  std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&LoadSettings));
  // Keeps the final separator: "/opt/vistrel/lib.so" gives "/opt/vistrel/". With no separator,
  // npos + 1 wraps round to 0 and the folder is empty.
  return library.substr(0, library.find_last_of("/\\") + 1);
}

void LoadSettings(std::string_view folder, FormatRegistry* formats) {
  SettingsRecord& store = Store();
  // Folder, path and registry are set before the groups are read: the file is found through the
  // path, language names are completed with the folder, and patterns are decoded with the
  // registry.
  store.folder = WithSeparator(folder);
  store.path = store.folder + kSettingsFileName;
  store.formats = formats;
  // Read once and shared by all groups, so they come from the same state of the file.
  ProfileFile file = ReadSettingsFile();
  for (size_t group = 0; group < static_cast<size_t>(SettingsGroup::kCount); ++group)
    ReadGroupFrom(file, static_cast<SettingsGroup>(group));
}

// Releases the images and language data that the static store would otherwise hold until the
// library is unloaded. Numbers and texts stay readable.
void FreeSettings() {
  for (ImagePtr& pattern : Store().patterns) pattern.reset();
  FreeLanguage();
}

// Valid until LoadSettings sets another path.
const char* SettingsPath() { return Store().path.c_str(); }

std::string LanguageFolder() { return Store().folder + kLanguageFolderName + platform::PathSeparator(); }

// The store keeps ownership. Reading the owner's transparency group again or calling FreeSettings
// drops the image, so callers should ask anew and not hold on to the pointer.
const Image* TransparencyPattern(SettingsOwner owner) { return Store().patterns[IndexOf(owner)].get(); }

// ---- Other sections ------------------------------------------------------------------------------

bool ReadWindowPlacement(SettingsOwner owner, std::span<uint8_t, kPlacementRecordSize> placement) {
  // Viewer and browser use the same key in different sections, so their placements do not
  // overwrite each other.
  return ReadSettingsFile().ReadStruct(OptionSection(owner), kPositionKey, placement);
}

void WriteWindowPlacement(SettingsOwner owner, std::span<const uint8_t, kPlacementRecordSize> placement) {
  EditSettingsFile([&](ProfileFile& file) { file.WriteStruct(OptionSection(owner), kPositionKey, placement); });
}

std::vector<std::string> ReadRecentFiles() {
  std::vector<std::string> paths;
  // Exactly 1 turns the list on; with another value the file is not even opened.
  if (GetSetting(S::kMrudUse) != 1) return paths;
  ProfileFile file = ReadSettingsFile();
  // The count comes from a file that can be edited by hand: 250 is taken as 100 and -3 as 0.
  int32_t count = std::clamp(GetSetting(S::kMrudCount), 0, kRecentFileLimit);
  for (int32_t number = 1; number <= count; ++number) {
    std::string path = file.ReadString("MRUD", RecentFileKey(number)).value_or("");
    // Empty entries are skipped, so the result has no gaps: with File1 empty, the path in File2
    // comes first. The cut leaves room for a terminating zero in a buffer of kMaxPath bytes.
    if (!path.empty()) paths.push_back(path.substr(0, kMaxPath - 1));
  }
  return paths;
}

void WriteRecentFiles(std::span<const std::string> paths) {
  // While the list is off, entries already in the file are left as they are.
  if (GetSetting(S::kMrudUse) != 1) return;
  int32_t count = std::clamp(GetSetting(S::kMrudCount), 0, kRecentFileLimit);
  // Every entry is written, free ones empty, so no older path survives behind a shorter list.
  EditSettingsFile([&](ProfileFile& file) {
    for (int32_t number = 1; number <= count; ++number) {
      auto index = static_cast<size_t>(number - 1);
      // With a count of 4 and two paths, File3 and File4 are written empty. Paths beyond the count
      // are not written.
      file.WriteString("MRUD", RecentFileKey(number), index < paths.size() ? std::string_view(paths[index]) : "");
    }
  });
}

// A program missing from the file gets an empty name and path, which overwrite what the caller's
// array held.
void ReadOpenWithPrograms(std::span<OpenWithProgram, kOpenWithProgramCount> programs) {
  ProfileFile file = ReadSettingsFile();
  for (size_t i = 0; i < programs.size(); ++i) {
    std::string section = ProgramSection(i);
    CopyCut(programs[i].name, file.ReadString(section, "Name").value_or(""));
    CopyCut(programs[i].path, file.ReadString(section, "Path").value_or(""));
  }
}

void WriteOpenWithPrograms(std::span<const OpenWithProgram, kOpenWithProgramCount> programs) {
  EditSettingsFile([&](ProfileFile& file) {
    for (size_t i = 0; i < programs.size(); ++i) {
      std::string section = ProgramSection(i);
      file.WriteString(section, "Name", programs[i].name);
      file.WriteString(section, "Path", programs[i].path);
    }
  });
}

// Stores a format's options in a section named after the format. An entry without a name or
// without options has nothing to store, and the file is not touched.
void WriteFormatOptions(const FormatEntry* entry, const intptr_t values[kOptionSlots]) {
  if (!entry || !entry->descriptor.name || !entry->descriptor.options) return;
  const FormatOptionList& list = *entry->descriptor.options;
  EditSettingsFile([&](ProfileFile& file) {
    // Stops at kOptionSlots because `values` has no more elements, even if the list claims more
    // options.
    for (int32_t i = 0; i < list.count && i < kOptionSlots; ++i) {
      const char* name = list.options[i].name;
      // An option without a name is passed over, but the index moves on, so each value stays with
      // its own option. The file holds 32-bit numbers, hence the narrowing.
      if (name) file.WriteInt(entry->descriptor.name, name, static_cast<int32_t>(values[i]));
    }
  });
}

// Replaces %NAME% by the variable's value in one pass over the text, collecting a name after each
// opening percent sign. With HOME set to "/u", "%HOME%/a.png" becomes "/u/a.png".
std::string ExpandEnvironmentPath(std::string_view text, std::optional<std::string> (*environment)(const char* name)) {
  constexpr size_t kLongestName = kMaxPath - 1;
  std::string result;
  std::string name;
  bool inName = false;
  for (char c : text) {
    if (!inName) {
      if (c == '%') {
        inName = true;
        name.clear();
      } else {
        result += c;
      }
    } else if (c == '%') {
      // A variable that does not exist is replaced by nothing, percent signs included.
      if (std::optional<std::string> value = environment(name.c_str())) result += *value;
      inName = false;
    } else if (c == '/' || c == '\\') {
      // A separator cannot be part of a name, so the percent sign was an ordinary character and
      // everything collected is put back: "50%/a.png" comes out unchanged.
      result += '%';
      result += name;
      result += c;
      inName = false;
    } else if (name.size() < kLongestName) {
      name += c;
    }
  }
  // Values can make the text longer than the input, so the limit is applied to the finished
  // result.
  if (result.size() > kMaxPath - 1) result.resize(kMaxPath - 1);
  return result;
}

}  // namespace vistrel
