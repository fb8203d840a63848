// The "Mouse" page: the mouse modes, and for each input and key what it
// does, edited on a copy of the mouse-mode list.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/texts.h"
#include "tools/command_rows_win.h"
#include "tools/image_dialogs_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/command_keywords.h"
#include "viewer/commands.h"

namespace vistrel {

namespace {

constexpr int kModes = 1170;
constexpr int kInputs = 1168;
constexpr int kKeys = 1206;
constexpr int kActions = 1171;
constexpr int kCommandList = 1169;
constexpr int kAdd = 1095;
constexpr int kRemove = 1084;
constexpr int kRename = 1175;
constexpr int kResetAll = 1090;
// The order is that of the first index of a mode's bindings, because the selected row is used as
// that index.
constexpr uint32_t kInputNames[kMouseInputCount] = {50070, 50071, 50072, 50078, 50079};
// The row number is stored as the binding's action, so the names must follow the action values.
constexpr uint32_t kActionNames[] = {50006, 50073, 50074, 50075, 50076, 50077};
constexpr uint32_t kNoneText = 50006;
constexpr uint32_t kNewModeText = 50080;

// A mode with a text id is named in the current language; one with id 0 carries its own name.
std::string ModeName(const MouseMode& mode) { return mode.nameId ? Text(static_cast<uint32_t>(mode.nameId)) : mode.name; }

std::string ModifierKeyName(UINT virtualKey) {
  char name[64] = {};
  // GetKeyNameTextA expects the scan code in bits 16 to 23, hence the shift: scan code 0x1D is
  // passed as 0x1D0000. On failure the buffer stays zeroed and the name is empty.
  GetKeyNameTextA(static_cast<LONG>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC) << 16), name, sizeof name);
  return name;
}

int Selection(HWND page, int combo) { return static_cast<int>(SendDlgItemMessageA(page, combo, CB_GETCURSEL, 0, 0)); }

void AddText(HWND combo, const std::string& text) {
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A new mode: nothing bound but the middle button, which moves to the next mode.
MouseMode NewMode(size_t count) {
  MouseMode mode{};
  // snprintf cuts a long translated text to the size of the name and still ends it with a zero.
  std::snprintf(mode.name, sizeof mode.name, "%s %d", Text(kNewModeText).c_str(), static_cast<int>(count));
  for (MouseBinding& binding : mode.bindings[kMouseMiddle]) binding = {kMouseCommand, kViewMouseModeNext};
  return mode;
}

// Edits work on `modes`, and only Apply hands them over. The mode, input and key lists together
// pick one binding, which the action and command lists show and change. `icons` is kept for the
// life of the page, since the command rows may be drawn at any time.
struct MousePage : PageBase {
  std::vector<MouseMode> modes;
  ImageListPtr icons;

  // Points into `modes`, so it must not be kept across adding, removing or resetting modes. Null
  // when one of the three lists has no selection, which reads as -1, or is out of range.
  MouseBinding* Entry(HWND page) {
    const int mode = Selection(page, kModes), input = Selection(page, kInputs), key = Selection(page, kKeys);
    if (mode < 0 || static_cast<size_t>(mode) >= modes.size() || input < 0 || input >= kMouseInputCount || key < 0 ||
        key >= kMouseModifierCount)
      return nullptr;
    return &modes[static_cast<size_t>(mode)].bindings[input][key];
  }

  // Selecting rows by message sends no CBN_SELCHANGE, so showing a binding cannot come back
  // through Command and overwrite it.
  void ShowEntry(HWND page) {
    const MouseBinding* entry = Entry(page);
    const int32_t action = entry ? entry->action : kMouseNone;
    SendDlgItemMessageA(page, kActions, CB_SETCURSEL, static_cast<WPARAM>(action), 0);
    HWND commands = GetDlgItem(page, kCommandList);
    // Row 0 is the empty row; it stays selected when the binding's command is not in the list or
    // its action is not a command.
    int row = 0;
    const auto count = static_cast<int>(SendMessageA(commands, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (entry && SendMessageA(commands, CB_GETITEMDATA, i, 0) == entry->command) row = i;
    SendMessageA(commands, CB_SETCURSEL, static_cast<WPARAM>(action == kMouseCommand ? row : 0), 0);
    EnableWindow(commands, action == kMouseCommand);
  }

  // The selections cascade: ShowModes resets the input, SelectInput the key, and SelectKey shows
  // the binding, so the lower lists never show a binding of the former selection.
  void SelectKey(HWND page, int key) {
    SendDlgItemMessageA(page, kKeys, CB_SETCURSEL, static_cast<WPARAM>(key), 0);
    ShowEntry(page);
  }
  void SelectInput(HWND page, int input) {
    SendDlgItemMessageA(page, kInputs, CB_SETCURSEL, static_cast<WPARAM>(input), 0);
    SelectKey(page, 0);
  }
  void ShowModes(HWND page, int selected) {
    HWND combo = GetDlgItem(page, kModes);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const MouseMode& mode : modes) AddText(combo, ModeName(mode));
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SelectInput(page, 0);
  }

  void Fill(HWND page) {
    const std::span<const MouseMode> current = MouseModes();
    modes.assign(current.begin(), current.end());
    icons = LoadCommandIcons();
    for (uint32_t name : kInputNames) AddText(GetDlgItem(page, kInputs), Text(name));
    HWND keys = GetDlgItem(page, kKeys);
    // The row number is the second index of the bindings: 0 without a key, 1 with Ctrl, 2 with
    // Shift.
    AddText(keys, Text(kNoneText));
    AddText(keys, ModifierKeyName(VK_CONTROL));
    AddText(keys, ModifierKeyName(VK_SHIFT));
    for (uint32_t name : kActionNames) AddText(GetDlgItem(page, kActions), Text(name));
    HWND commands = GetDlgItem(page, kCommandList);
    // The list stores numbers instead of strings: the value given to CB_ADDSTRING becomes the
    // row's item data, which ShowEntry and Command read back as the command. The 0 added first is
    // the empty row.
    SendMessageA(commands, CB_ADDSTRING, 0, 0);
    for (uint32_t command = kFirstCommand; command < kUninstall; ++command)
      if (ViewerHandlesCommand(command)) SendMessageA(commands, CB_ADDSTRING, 0, static_cast<LPARAM>(command));
    ShowModes(page, 0);
  }

  bool Command(HWND page, int id, int code) {
    if (code == CBN_SELCHANGE) {
      switch (id) {
        // Choosing another mode, input or key only changes what is shown, so these cases report no
        // change.
        case kModes: SelectInput(page, 0); return false;
        case kInputs: SelectKey(page, 0); return false;
        case kKeys: ShowEntry(page); return false;
        case kActions:
        case kCommandList: {
          MouseBinding* entry = Entry(page);
          if (!entry) return false;
          // No selection reads as -1 and is stored as action 0.
          entry->action = std::max(Selection(page, kActions), 0);
          const int row = Selection(page, kCommandList);
          // A command is kept only with the command action and a row below the empty one;
          // switching to another action therefore drops the former command from the binding.
          entry->command = entry->action == kMouseCommand && row > 0
                               ? static_cast<int32_t>(SendDlgItemMessageA(page, kCommandList, CB_GETITEMDATA, static_cast<WPARAM>(row), 0))
                               : 0;
          EnableWindow(GetDlgItem(page, kCommandList), entry->action == kMouseCommand);
          return true;
        }
        default: return false;
      }
    }
    if (code != BN_CLICKED) return false;
    switch (id) {
      case kAdd:
        if (modes.size() >= kMouseModeCapacity) return false;
        // The number in the name is the new count: with four modes present, the added one is
        // number 5. It is then selected as the last row.
        modes.push_back(NewMode(modes.size() + 1));
        ShowModes(page, static_cast<int>(modes.size()) - 1);
        return true;
      case kRemove: {
        const int mode = Selection(page, kModes);
        // The last mode stays.
        if (modes.size() <= 1 || mode < 0 || static_cast<size_t>(mode) >= modes.size()) return false;
        modes.erase(modes.begin() + mode);
        // Selects the mode that moved into the gap, or the new last one: removing index 2 of three
        // modes gives min(2, 1) = 1.
        ShowModes(page, std::min(mode, static_cast<int>(modes.size()) - 1));
        return true;
      }
      case kRename: {
        const int mode = Selection(page, kModes);
        if (mode < 0 || static_cast<size_t>(mode) >= modes.size()) return false;
        MouseMode& renamed = modes[static_cast<size_t>(mode)];
        char name[kMaxPath] = {};
        // The proposed name is cut to what a mode can hold. On cancel the mode is left as it was.
        if (!AskNewFileName(page, ModeName(renamed).substr(0, sizeof renamed.name - 1).c_str(), name)) return false;
        // Must become 0, because ModeName prefers the translated text as long as an id is set and
        // the typed name would not show.
        renamed.nameId = 0;
        std::snprintf(renamed.name, sizeof renamed.name, "%s", name);
        ShowModes(page, mode);
        return true;
      }
      case kResetAll: {
        // Replaces only the page's copy; the modes in use stay until Apply.
        const std::span<const MouseMode> defaults = DefaultMouseModes();
        modes.assign(defaults.begin(), defaults.end());
        ShowModes(page, 0);
        return true;
      }
      default: return false;
    }
  }

  // The whole list is handed over before its group is rewritten and the viewer refreshed, so both
  // work with the new modes.
  void Apply(HWND) {
    SetMouseModes(modes);
    RewriteGroups({SettingsGroup::kMouse});
    RefreshOwnerViewer(owner);
  }

  bool Message(HWND, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    return CommandRowMessage(message, lParam, icons.get(), result);
  }
};

}  // namespace

INT_PTR CALLBACK MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<MousePage>(page, message, wParam, lParam);
}

}  // namespace vistrel
