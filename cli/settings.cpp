// vistrel settings / vistrel text: what the settings file and the language
// files give, as the library would see them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/common.h"
#include "core/texts.h"
#include "viewer/settings.h"

namespace vistrel::cli {

namespace {

// Settings and language files are read once per command and released after.
class LoadedSettings {
 public:
  // The accessors the commands call afterwards take no settings object, so one of these has to be
  // alive while they run. Copying is barred because a copy would call FreeSettings a second time.
  LoadedSettings() { LoadSettings(DefaultSettingsFolder(), &Registries().formats); }
  ~LoadedSettings() { FreeSettings(); }
  LoadedSettings(const LoadedSettings&) = delete;
  LoadedSettings& operator=(const LoadedSettings&) = delete;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form of equal gives false for unequal lengths. The casts matter because
  // tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}

void PrintValue(const SettingKey& key, const std::string& value) {
  std::printf("%s.%s = %s\n", key.section, key.key, value.c_str());
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string hex;
  for (uint8_t byte : bytes) {
    // Two digits and the terminator: bytes 0A and FF give "0AFF".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  return hex;
}

std::string Describe(const ShortcutItem& item) {
  char text[64];
  std::snprintf(text, sizeof text, "key 0x%02X flags 0x%02X command %u", item.key, item.flags, item.command);
  return text;
}

std::string Describe(int32_t item) { return std::to_string(item); }

std::string Describe(const ZoomStep& item) {
  return std::to_string(item.numerator) + "/" + std::to_string(item.denominator);
}

std::string Describe(const MouseMode& item) {
  // The order follows the first index of bindings, so both have to change together.
  static const char* const kInputs[kMouseInputCount] = {"left", "middle", "right", "wheelup", "wheeldown"};
  std::string text = "name " + std::to_string(item.nameId) + " \"" + item.name + "\"";
  for (int input = 0; input < kMouseInputCount; ++input) {
    text += std::string(" ") + kInputs[input] + "=";
    for (int modifier = 0; modifier < kMouseModifierCount; ++modifier) {
      const MouseBinding& binding = item.bindings[input][modifier];
      // Modifiers of one input are joined by commas, each as action:command, as in "left=1:0,2:5"
      // for two of them.
      if (modifier) text += ",";
      text += std::to_string(binding.action) + ":" + std::to_string(binding.command);
    }
  }
  return text;
}

// The count as the file holds it, then every item of the list in use; the
// status bars' mouse-mode field is listed but not counted.
template <class Item>
void PrintItems(SettingsList list, std::span<const Item> items) {
  // The section of the count key is reused for the item lines, so the count and its items appear
  // under one section name.
  SettingKey count = CountKeyOf(list);
  size_t stored = items.size();
  // The flag test would not compile for struct items, and only the two status bars leave fields
  // out of the count. With five fields, one of them flagged, the count prints 4 while ItemData
  // runs from 0 to 4.
  if constexpr (std::is_same_v<Item, int32_t>) {
    if (list == SettingsList::kStatusBar || list == SettingsList::kBrowserStatusBar)
      stored = static_cast<size_t>(
          std::count_if(items.begin(), items.end(), [](int32_t field) { return !(field & kMouseModeStatusField); }));
  }
  PrintValue(count, std::to_string(stored));
  for (size_t i = 0; i < items.size(); ++i)
    std::printf("%s.ItemData[%zu] = %s\n", count.section, i, Describe(items[i]).c_str());
}

void PrintList(SettingsList list) {
  constexpr auto kViewer = SettingsOwner::kViewer;
  constexpr auto kBrowser = SettingsOwner::kBrowser;
  // The lists differ in item type, so the switch turns the run-time list into a typed span for
  // PrintItems; the owner picks the viewer's or the browser's list.
  switch (list) {
    case SettingsList::kShortcuts: return PrintItems(list, Shortcuts(kViewer));
    case SettingsList::kBrowserShortcuts: return PrintItems(list, Shortcuts(kBrowser));
    case SettingsList::kToolbar: return PrintItems(list, ToolbarButtons(kViewer));
    case SettingsList::kBrowserToolbar: return PrintItems(list, ToolbarButtons(kBrowser));
    case SettingsList::kStatusBar: return PrintItems(list, StatusFields(kViewer));
    case SettingsList::kBrowserStatusBar: return PrintItems(list, StatusFields(kBrowser));
    case SettingsList::kZoomSteps: return PrintItems(list, ZoomSteps());
    case SettingsList::kMouseModes: return PrintItems(list, MouseModes());
  }
}

void PrintPlacement(SettingsOwner owner) {
  uint8_t placement[kPlacementRecordSize];
  // The buffer is turned into hex only if the read succeeded, so a failed read prints "none" and
  // the uninitialised bytes are not used.
  PrintValue({OptionSection(owner), "Position"}, ReadWindowPlacement(owner, placement) ? HexBytes(placement) : "none");
}

void PrintGroup(SettingsGroup group) {
  const SettingsGroupLayout& layout = LayoutOf(group);
  for (Setting setting : layout.values) PrintValue(KeyOf(setting), std::to_string(GetSetting(setting)));
  for (TextSetting setting : layout.texts) PrintValue(KeyOf(setting), GetTextSetting(setting));
  if (layout.font) PrintValue({"Language", "Font"}, HexBytes(LanguageFontRecord()));
  if (layout.list) PrintList(*layout.list);
  // Window placements are not among the layout's values, texts or lists, so the two groups that
  // print one are matched by hand.
  if (group == SettingsGroup::kWindow) PrintPlacement(SettingsOwner::kViewer);
  if (group == SettingsGroup::kBrowserWindow) PrintPlacement(SettingsOwner::kBrowser);
}

void PrintOtherSections() {
  std::vector<std::string> recent = ReadRecentFiles();
  // File and program keys count from 1, unlike ItemData above: recent[0] prints as File1.
  for (size_t i = 0; i < recent.size(); ++i) std::printf("MRUD.File%zu = %s\n", i + 1, recent[i].c_str());
  OpenWithProgram programs[kOpenWithProgramCount];
  ReadOpenWithPrograms(programs);
  for (size_t i = 0; i < kOpenWithProgramCount; ++i) {
    std::printf("Program%zu.Name = %s\n", i + 1, programs[i].name);
    std::printf("Program%zu.Path = %s\n", i + 1, programs[i].path);
  }
}

std::optional<SettingsGroup> GroupNamed(std::string_view name) {
  // Relies on the group values running from 0 up to kCount, each with a layout; RunSettings walks
  // them the same way.
  for (int32_t i = 0; i < static_cast<int32_t>(SettingsGroup::kCount); ++i) {
    auto group = static_cast<SettingsGroup>(i);
    if (SameIgnoringCase(name, LayoutOf(group).name)) return group;
  }
  return std::nullopt;
}

}  // namespace

int RunSettings(const std::vector<std::string>& args) {
  std::string problem;
  std::optional<Arguments> arguments = ParseArguments(args, {{"group", true}}, problem);
  if (!arguments) return ReportUsage(problem);
  if (!arguments->operands.empty()) return ReportUsage("settings takes no operands");
  // Stays empty when --group is absent, which means every group and the other sections too.
  std::optional<SettingsGroup> only;
  if (std::optional<std::string> name = arguments->Value("group")) {
    only = GroupNamed(*name);
    if (!only) return ReportUsage("no settings group \"" + *name + "\"");
  }
  // Loaded after the arguments are checked, so a usage error returns without loading settings, and
  // released when the function returns, after the last print.
  LoadedSettings settings;
  std::printf("%s\n", SettingsPath());
  if (only) {
    PrintGroup(*only);
    return 0;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(SettingsGroup::kCount); ++i) PrintGroup(static_cast<SettingsGroup>(i));
  PrintOtherSections();
  return 0;
}

int RunText(const std::vector<std::string>& args) {
  if (args.size() != 1) return ReportUsage("text takes one ID");
  std::optional<int> id = ParseCount(args[0]);
  if (!id) return ReportUsage("not a text id: \"" + args[0] + "\"");
  LoadedSettings settings;
  char text[kTextSize];
  if (!LoadText(static_cast<uint32_t>(*id), text)) {
    // Goes to stderr, so that a script reading standard output gets either the text or nothing.
    std::fprintf(stderr, "vistrel: no text %d\n", *id);
    return kExitFailed;
  }
  std::printf("%s\n", text);
  return 0;
}

}  // namespace vistrel::cli
