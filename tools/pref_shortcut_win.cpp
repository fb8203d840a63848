// The "Shortcut" page: the keys of every command the viewer handles, edited
// on a copy of the shortcut list that replaces the settings list on apply.
#include <algorithm>
#include <array>
#include <vector>

#include "controls/controls.h"
#include "core/texts.h"
#include "tools/command_rows_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/command_keywords.h"

namespace vistrel {

namespace {

constexpr int kCommands = 1079;
constexpr int kKeys = 1080;
constexpr int kKeyEdit = 1081;
constexpr int kAssign = 1083;
constexpr int kRemove = 1084;
constexpr int kAssignedLabel = 1085;
constexpr int kAssignedCommand = 1086;
constexpr int kResetAll = 1090;
constexpr uint32_t kCurrentlyAssignedText = 50040;
constexpr uint32_t kNoneText = 50006;
constexpr uint32_t kUnknownText = 50029;
// What makes two shortcuts the same key.
constexpr uint8_t kKeyFlags = kShortcutVirtualKey | kShortcutShift | kShortcutCtrl | kShortcutAlt;

bool SameKey(const ShortcutItem& a, const ShortcutItem& b) {
  return a.key == b.key && (a.flags & kKeyFlags) == (b.flags & kKeyFlags);
}

template <SettingsOwner Whose>
struct ShortcutPage : PageBase {
  std::vector<ShortcutItem> shortcuts;
  ImageListPtr icons;
  ShortcutItem captured{};

  int SelectedCommand(HWND page) const {
    HWND list = GetDlgItem(page, kCommands);
    const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
    return index < 0 ? 0 : static_cast<int>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }

  void ShowKeys(HWND page) {
    HWND keys = GetDlgItem(page, kKeys);
    SendMessageA(keys, LB_RESETCONTENT, 0, 0);
    const int command = SelectedCommand(page);
    for (size_t i = 0; i < shortcuts.size(); ++i) {
      if (shortcuts[i].command != command) continue;
      std::array<char, 128> text{};
      const auto row = SendMessageA(keys, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(KeyText(shortcuts[i], text, 0)));
      if (row >= 0) SendMessageA(keys, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i));
    }
    EnableWindow(GetDlgItem(page, kRemove), FALSE);
  }

  void ClearCapture(HWND page) {
    captured = {};
    SetDlgItemTextA(page, kKeyEdit, "");
    SetDlgItemTextA(page, kAssignedLabel, "");
    SetDlgItemTextA(page, kAssignedCommand, "");
    EnableWindow(GetDlgItem(page, kAssign), FALSE);
  }

  void Captured(HWND page) {
    captured = GetHotKeyEditKey(GetDlgItem(page, kKeyEdit));
    SetDlgItemTextA(page, kAssignedLabel, Text(kCurrentlyAssignedText).c_str());
    const auto holder = std::find_if(shortcuts.begin(), shortcuts.end(),
                                     [&](const ShortcutItem& each) { return SameKey(each, captured); });
    const char* keyword = holder == shortcuts.end() ? nullptr : CommandKeyword(holder->command);
    const std::string name = holder == shortcuts.end() ? Text(kNoneText) : keyword ? keyword : Text(kUnknownText);
    SetDlgItemTextA(page, kAssignedCommand, name.c_str());
    EnableWindow(GetDlgItem(page, kAssign), SelectedCommand(page) != 0);
  }

  void Fill(HWND page) {
    const std::span<const ShortcutItem> current = Shortcuts(Whose);
    shortcuts.assign(current.begin(), current.end());
    icons = LoadCommandIcons();
    HWND commands = GetDlgItem(page, kCommands);
    FillCommandRows(commands);
    SendMessageA(commands, LB_SETCURSEL, 0, 0);
    MakeHotKeyEdit(GetDlgItem(page, kKeyEdit));
    ShowKeys(page);
    ClearCapture(page);
  }

  bool Command(HWND page, int id, int code) {
    switch (id) {
      case kCommands:
        if (code == LBN_SELCHANGE) ShowKeys(page);
        return false;
      case kKeys:
        if (code == LBN_SELCHANGE)
          EnableWindow(GetDlgItem(page, kRemove), SendDlgItemMessageA(page, kKeys, LB_GETCURSEL, 0, 0) >= 0);
        return false;
      case kKeyEdit:
        if (code == 0) Captured(page);
        return false;
      case kAssign: {
        const int command = SelectedCommand(page);
        if (code != BN_CLICKED || !command || !captured.key) return false;
        std::erase_if(shortcuts, [&](const ShortcutItem& each) { return SameKey(each, captured); });
        if (shortcuts.size() >= kShortcutCapacity) return false;
        ShortcutItem added = captured;
        added.command = static_cast<uint16_t>(command);
        shortcuts.push_back(added);
        ClearCapture(page);
        ShowKeys(page);
        return true;
      }
      case kRemove: {
        const LRESULT row = SendDlgItemMessageA(page, kKeys, LB_GETCURSEL, 0, 0);
        if (code != BN_CLICKED || row < 0) return false;
        const auto index = static_cast<size_t>(SendDlgItemMessageA(page, kKeys, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
        if (index >= shortcuts.size()) return false;
        shortcuts.erase(shortcuts.begin() + static_cast<std::ptrdiff_t>(index));
        ShowKeys(page);
        return true;
      }
      case kResetAll: {
        if (code != BN_CLICKED) return false;
        const std::span<const ShortcutItem> defaults = DefaultShortcuts(Whose);
        shortcuts.assign(defaults.begin(), defaults.end());
        ShowKeys(page);
        return true;
      }
      default:
        return false;
    }
  }

  void Apply(HWND) {
    SetShortcuts(Whose, shortcuts);
    RewriteGroups({Whose == SettingsOwner::kViewer ? SettingsGroup::kShortcut : SettingsGroup::kBrowserShortcut});
    RefreshOwner(owner, Whose);
  }

  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    if (CommandRowMessage(message, lParam, icons.get(), result)) return true;
    if (message == WM_DESTROY) UndoHotKeyEdit(GetDlgItem(page, kKeyEdit));
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK ShortcutPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ShortcutPage<SettingsOwner::kViewer>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserShortcutPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ShortcutPage<SettingsOwner::kBrowser>>(page, message, wParam, lParam);
}

}  // namespace vistrel
