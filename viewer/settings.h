// The process-wide settings of the viewer, the browser and the tools: every
// value kept in the settings file Vistrel.Ini with its default, the lists of
// shortcuts, toolbar buttons, status fields, zoom steps and mouse modes, and
// the other sections of that file. Values are plain 32-bit numbers that
// worker threads may read at any time; everything else happens on the thread
// that loads the settings or on a window's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/registry.h"
#include "platform/platform.h"

namespace vistrel {

// ---- List items: the records stored back to back in "ItemData" ------------

struct ShortcutItem {
  uint16_t key;  // virtual-key code
  uint8_t flags;  // ShortcutFlags, as ACCEL.fVirt
  uint8_t reserved;
  uint16_t command;
};
static_assert(sizeof(ShortcutItem) == 6);

enum ShortcutFlags : uint8_t {
  kShortcutVirtualKey = 0x01,
  kShortcutNoMenuFlash = 0x02,
  kShortcutShift = 0x04,
  kShortcutCtrl = 0x08,
  kShortcutAlt = 0x10,
};

enum MouseAction : int32_t {
  kMouseNone = 0,
  kMouseScroll = 1,
  kMouseCrop = 2,
  kMouseContextMenu = 3,
  kMouseColorInformation = 4,
  kMouseCommand = 5,
};

enum MouseInput : int32_t { kMouseLeft, kMouseMiddle, kMouseRight, kMouseWheelUp, kMouseWheelDown, kMouseInputCount };
enum MouseModifier : int32_t { kModifierNone, kModifierCtrl, kModifierShift, kMouseModifierCount };

struct MouseBinding {
  int32_t action;   // MouseAction
  int32_t command;  // used by kMouseCommand only
};

struct MouseMode {
  int32_t nameId;  // string id of the name; 0: the name is `name`
  MouseBinding bindings[kMouseInputCount][kMouseModifierCount];
  char name[32];  // always terminated
};
static_assert(sizeof(MouseMode) == 156);

struct ZoomStep {
  int32_t numerator;
  int32_t denominator;
};

constexpr int32_t kToolbarSeparator = -1;
// The mouse-mode field that ends every status-bar list once it is read; it
// is neither counted nor written.
constexpr int32_t kMouseModeStatusField = 0x8000;

constexpr size_t kShortcutCapacity = 1024;
constexpr size_t kToolbarCapacity = 256;
constexpr size_t kStatusFieldCapacity = 64;
constexpr size_t kZoomStepCapacity = 128;
constexpr size_t kMouseModeCapacity = 8;

constexpr size_t kFontRecordSize = 60;       // LOGFONTA
constexpr size_t kPlacementRecordSize = 44;  // WINDOWPLACEMENT

// ---- Values ------------------------------------------------------------------

// The number values; their keys, sections and defaults are in settings.cpp.
enum class Setting : int32_t {
  // "Option"
  kDisplayWhileLoading,
  kFitOnlyBigImages,
  kShowTransparency,
  kAntiAliasing,
  kCenterImage,
  kToolbar,
  kStatusBar,
  kUseSystemColors,
  kBackColor,
  kTransBackMethod,
  kTransBackColor,
  kAskToOverwrite,
  kNotNotifyLoopDir,
  kDeleteToRecycleBin,
  kRenameIncorrectExtension,
  kRotateAccordingToExif,
  kSortFileListMethod,
  kSortFileListReverse,
  kIgnoreErrors,
  kAnimRepeatMethod,
  kAnimSpeedLimits,
  kAnimLowestDelay,
  kLoadPosition,
  kSavePosition,
  kOnlyOneInstance,
  kFullScreenShowFilename,
  kFullScreenBackColor,
  kFullScreenAtStartup,
  kPrintMethod,
  kPrintCenterImage,
  kPrintDefaultDpi,
  kMrudUse,
  kMrudCount,
  kContextMenuWidth,
  kContextMenuHeight,
  kNotShowToolbarInQuickView,
  // "Toolbar"
  kToolbarFlatStyle,
  kToolbarText,
  // "BrowserOption"
  kBrowserShowTransparency,
  kBrowserDirectory,
  kBrowserToolbar,
  kBrowserStatusBar,
  kBrowserCaptionBar,
  kBrowserSupportedFilesOnly,
  kBrowserUseSystemColors,
  kBrowserBackColor,
  kBrowserThumbnailWidth,
  kBrowserThumbnailHeight,
  kBrowserTransBackMethod,
  kBrowserTransBackColor,
  kBrowserRotateAccordingToExif,
  kBrowserLoadPosition,
  kBrowserSavePosition,
  kBrowserOnlyOneInstance,
  // "BrowserToolbar"
  kBrowserToolbarFlatStyle,
  kBrowserToolbarText,
  kCount
};

// File names, at most 259 characters. "TextFile" and "MenuFile" hold full
// paths inside the language folder; the file stores only the names.
enum class TextSetting : int32_t { kTransBackFilename, kBrowserTransBackFilename, kTextFile, kMenuFile, kCount };

// Transparency background methods ("TransBackMethod").
enum TransparencyBackground : int32_t {
  kTransparencyChecker = 0,
  kTransparencyColor = 1,
  kTransparencyPattern = 2,
  kTransparencyNothing = 3,
};

int32_t GetSetting(Setting setting);
// Stores the value as given, except that "ContextMenuWidth" and
// "ContextMenuHeight" are cut to at most 256.
void SetSetting(Setting setting, int32_t value);
const char* GetTextSetting(TextSetting setting);
void SetTextSetting(TextSetting setting, std::string_view value);
// "Font": the LOGFONTA of the dialogs and lists.
std::span<const uint8_t, kFontRecordSize> LanguageFontRecord();
void SetLanguageFontRecord(std::span<const uint8_t, kFontRecordSize> record);

struct SettingKey {
  const char* section;
  const char* key;
};
SettingKey KeyOf(Setting setting);
SettingKey KeyOf(TextSetting setting);

// ---- Lists -----------------------------------------------------------------------

enum class SettingsOwner { kViewer, kBrowser };

// The section that holds the owner's options: "Option" or "BrowserOption".
const char* OptionSection(SettingsOwner owner);

// Each list is replaced as a whole; items beyond its capacity are dropped.
std::span<const ShortcutItem> Shortcuts(SettingsOwner owner);
void SetShortcuts(SettingsOwner owner, std::span<const ShortcutItem> items);
std::span<const int32_t> ToolbarButtons(SettingsOwner owner);
void SetToolbarButtons(SettingsOwner owner, std::span<const int32_t> commands);
std::span<const int32_t> StatusFields(SettingsOwner owner);
void SetStatusFields(SettingsOwner owner, std::span<const int32_t> fields);
std::span<const ZoomStep> ZoomSteps();
void SetZoomSteps(std::span<const ZoomStep> steps);
std::span<const MouseMode> MouseModes();
void SetMouseModes(std::span<const MouseMode> modes);

// The lists a settings file without them gives.
std::span<const ShortcutItem> DefaultShortcuts(SettingsOwner owner);
std::span<const int32_t> DefaultToolbarButtons(SettingsOwner owner);
std::span<const int32_t> DefaultStatusFields(SettingsOwner owner);
std::span<const ZoomStep> DefaultZoomSteps();
std::span<const MouseMode> DefaultMouseModes();

// ---- Groups: the units read and written together ------------------------------

// In the order the settings are loaded.
enum class SettingsGroup : int32_t {
  kDisplay,
  kBackground,
  kTransparencyBackground,
  kFiles,
  kAnimation,
  kWindow,
  kLanguage,
  kShortcut,
  kToolbar,
  kStatusBar,
  kZoom,
  kMouse,
  kFullScreen,
  kPrint,
  kBrowserView,
  kBrowserBackground,
  kBrowserThumbnailSize,
  kBrowserTransparencyBackground,
  kBrowserExif,
  kBrowserWindow,
  kBrowserShortcut,
  kBrowserToolbar,
  kBrowserStatusBar,
  kContextMenu,
  kRecentFiles,
  kQuickView,
  kCount
};

enum class SettingsList { kShortcuts, kBrowserShortcuts, kToolbar, kBrowserToolbar, kStatusBar, kBrowserStatusBar, kZoomSteps, kMouseModes };

// What a group holds, in the order it is written.
struct SettingsGroupLayout {
  const char* name;
  std::span<const Setting> values;
  std::span<const TextSetting> texts;
  bool font;
  std::optional<SettingsList> list;
};
const SettingsGroupLayout& LayoutOf(SettingsGroup group);
// The section of a list and its count key ("ItemNumber" or "ItemCount").
SettingKey CountKeyOf(SettingsList list);

// Reads the group's keys from the file (missing or unreadable ones take their
// defaults) and rebuilds what depends on them: the transparency pattern
// images and, for the language group, the language and menu files.
void ReadSettingsGroup(SettingsGroup group);
// Writes every key of the group, leaving the rest of the file as it was.
// Failures are not reported.
void WriteSettingsGroup(SettingsGroup group);

// ---- The store ----------------------------------------------------------------

// Where the settings file and the language folder are: the folder named by
// VISTREL_HOME when that is set, else the folder of the library that holds
// the core. Ends with a path separator.
std::string DefaultSettingsFolder(
    std::optional<std::string> (*environment)(const char* name) = platform::EnvironmentVariable);

// Reads every group from `folder` + "Vistrel.Ini" in load order. `formats`
// decodes the transparency pattern images (none: no pattern images).
void LoadSettings(std::string_view folder, FormatRegistry* formats);
// Releases the pattern images and the language texts and menus.
void FreeSettings();
const char* SettingsPath();
// The folder of the language and menu files: the settings folder + "Language".
std::string LanguageFolder();

// The decoded "TransBackFilename" image while the method is the pattern.
const Image* TransparencyPattern(SettingsOwner owner);

// ---- Other sections ---------------------------------------------------------------

// "Position" (a WINDOWPLACEMENT) of the main window or the browser; false
// when it cannot be read.
bool ReadWindowPlacement(SettingsOwner owner, std::span<uint8_t, kPlacementRecordSize> placement);
void WriteWindowPlacement(SettingsOwner owner, std::span<const uint8_t, kPlacementRecordSize> placement);

// "MRUD": recently opened files, the most recent first; read and written only
// while "MRUDUse" is 1, at most "MRUDCount" of them.
std::vector<std::string> ReadRecentFiles();
void WriteRecentFiles(std::span<const std::string> paths);

// "Program1" ... "Program4": the open-with programs.
struct OpenWithProgram {
  char name[128];
  char path[kMaxPath];
};
constexpr size_t kOpenWithProgramCount = 4;
void ReadOpenWithPrograms(std::span<OpenWithProgram, kOpenWithProgramCount> programs);
void WriteOpenWithPrograms(std::span<const OpenWithProgram, kOpenWithProgramCount> programs);

// The format's option values into its section, one key per option name
// (LoadFormatOptions reads them back).
void WriteFormatOptions(const FormatEntry* entry, const intptr_t values[kOptionSlots]);

// Copies `text`, replacing each %NAME% by the value of that environment
// variable (nothing when undefined). A slash or backslash inside a name ends
// it unreplaced, a name still open at the end is dropped, and the result is
// cut to 259 characters.
std::string ExpandEnvironmentPath(std::string_view text, std::optional<std::string> (*environment)(const char* name) =
                                                             platform::EnvironmentVariable);

}  // namespace vistrel
