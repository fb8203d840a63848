/*
 * Builds the viewer's menus and accelerator table and keeps their items current. BuildViewerMenus
 * loads the template afresh for the context menu and for the menu bar, and DecoratedTemplate gives
 * each copy its filter, recent-file and open-with items and then the shortcut names. Items are
 * located by command id through FindItem, which yields a menu and a position, and edited by
 * position. RebuildRecentFileItems and ApplyCommandStates also work on a finished menu and can be
 * repeated, whereas AppendShortcutNames adds its text again on each call.
 */
#include "viewer/menus_win.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "viewer/commands.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kNoneText = 50006;
constexpr uint32_t kOrText = 50041;

// A place holds only until its menu changes: inserting or deleting at or before the position
// shifts the item, so code that goes on using a place adjusts it by hand.
struct ItemPlace {
  HMENU menu;
  int position;
};

// The item with a command id, searched depth first.
std::optional<ItemPlace> FindItem(HMENU menu, UINT command) {
  // For an invalid menu the count is -1 and the loop does not run. An entry that opens a submenu
  // is searched but never matched itself.
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU popup = GetSubMenu(menu, i)) {
      if (auto found = FindItem(popup, command)) return found;
    } else if (GetMenuItemID(menu, i) == command) {
      return ItemPlace{menu, i};
    }
  }
  return std::nullopt;
}

bool IsSeparator(HMENU menu, int position) {
  // GetMenuState answers -1, with every bit set, for a position that does not exist. Without the
  // first test the place before a menu's first item would count as a separator.
  return position >= 0 && (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_SEPARATOR) != 0;
}

std::string ItemText(ItemPlace place) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  // The first call has no buffer and only reports the length; the second fills the text. For
  // "&Open" that is 5, then a buffer of 6 with the terminator, and the final resize cuts it back
  // to 5.
  if (!GetMenuItemInfoA(place.menu, static_cast<UINT>(place.position), TRUE, &info)) return {};
  std::string text(info.cch + 1, '\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!GetMenuItemInfoA(place.menu, static_cast<UINT>(place.position), TRUE, &info)) return {};
  text.resize(info.cch);
  return text;
}

void SetItemText(ItemPlace place, const std::string& text) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  // Only the text is replaced; the item keeps its command id and its state.
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<char*>(text.c_str());
  SetMenuItemInfoA(place.menu, static_cast<UINT>(place.position), TRUE, &info);
}

void InsertItem(ItemPlace before, UINT command, const std::string& text) {
  InsertMenuA(before.menu, static_cast<UINT>(before.position), MF_BYPOSITION | MF_STRING, command, text.c_str());
}

void InsertSeparator(ItemPlace before) {
  InsertMenuA(before.menu, static_cast<UINT>(before.position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

void InsertFilterItems(HMENU menu, std::span<const char* const> names) {
  std::optional<ItemPlace> browse = FindItem(menu, kImageFilterBrowse);
  if (!browse) return;
  for (size_t i = 0; i < names.size(); ++i) {
    InsertItem(*browse, static_cast<UINT>(kFirstFilterCommand + i), std::string("&") + names[i]);
    // The insertion has pushed the Browse item down by one. With Browse at 3 and two names, the
    // names land at 3 and 4, the separator at 5 and Browse at 6.
    ++browse->position;
  }
  InsertSeparator(*browse);
}

void NameOpenWithItems(HMENU menu, std::span<const OpenWithProgram> programs) {
  for (size_t i = 0; i < programs.size() && i < kOpenWithProgramCount; ++i) {
    std::optional<ItemPlace> item = FindItem(menu, static_cast<UINT>(kFileOpenWithProgram1 + i));
    // A menu file may leave the item out; the other programs are still named.
    if (!item) continue;
    const OpenWithProgram& program = programs[i];
    if (program.name[0]) SetItemText(*item, program.name);
    else if (program.path[0]) SetItemText(*item, program.path);
    else SetItemText(*item, Text(kNoneText));
  }
}

bool IsRecentFileCommand(UINT command) { return command >= kFirstRecentFileCommand && command < kFirstFilterCommand; }

void DeleteRecentFileItems(HMENU menu) {
  // Runs backwards because a deletion moves the later items down, and a forward loop would skip
  // the one after each deleted item.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (HMENU popup = GetSubMenu(menu, i)) DeleteRecentFileItems(popup);
    else if (IsRecentFileCommand(GetMenuItemID(menu, i))) DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}

std::string RecentFileText(size_t index, const std::string& path, std::string_view currentDirectory) {
  size_t slash = path.find_last_of("\\/");
  std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
  std::string_view current = currentDirectory;
  // Makes "C:\Pics\" comparable with the folder "C:\Pics", which was cut before its slash. For
  // file C:\Pics\a.jpg as the first entry the result is "&1 a.jpg".
  if (current.size() > 1 && (current.back() == '\\' || current.back() == '/')) current.remove_suffix(1);
  int length = static_cast<int>(folder.size());
  // The views are not null-terminated, so the length is passed. Equal sizes are required first,
  // which lets one length serve both and keeps a mere prefix from matching.
  bool inCurrent = slash != std::string::npos && folder.size() == current.size() &&
                   CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, folder.data(), length, current.data(),
                                  length) == CSTR_EQUAL;
  return "&" + std::to_string(index + 1) + " " + (inCurrent ? path.substr(slash + 1) : path);
}

std::string DriverKeyName(UINT virtualKey, bool extended) {
  // GetKeyNameTextA takes the layout of a key message's lParam: the scan code from bit 16 and the
  // extended flag in bit 24. Delete, scan code 0x53, becomes 0x01530000.
  LONG code = static_cast<LONG>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC) << 16);
  if (extended) code |= 1 << 24;
  char name[64] = {};
  GetKeyNameTextA(code, name, sizeof name);
  return name;
}

bool HasExtendedScanCode(UINT virtualKey) {
  // These keys share scan codes with others, mostly on the keypad, and only the extended flag
  // tells them apart. Without it the driver would give the keypad key's name for an arrow key.
  return (virtualKey >= VK_PRIOR && virtualKey <= VK_DELETE) || virtualKey == VK_APPS || virtualKey == VK_DIVIDE ||
         virtualKey == VK_NUMLOCK;
}

MenuPtr DecoratedTemplate(const MenuContent& content) {
  MenuPtr menu = LoadViewerMenuTemplate();
  if (!menu) return menu;
  InsertFilterItems(menu.get(), content.filterNames);
  RebuildRecentFileItems(menu.get(), content.recentFiles, content.currentDirectory);
  NameOpenWithItems(menu.get(), content.programs);
  // Comes last: filter items must exist before a shortcut can find them, and NameOpenWithItems
  // replaces the whole text, which would wipe out a key name already appended.
  AppendShortcutNames(menu.get(), content.shortcuts);
  return menu;
}

}  // namespace

void AppendShortcutNames(HMENU menu, std::span<const ShortcutItem> shortcuts) {
  for (const ShortcutItem& shortcut : shortcuts) {
    std::optional<ItemPlace> item = FindItem(menu, shortcut.command);
    if (!item) continue;
    std::string text = ItemText(*item);
    std::string key = KeyName(shortcut, "+");
    // The tab puts the first key name in the menu's right-hand column. Further shortcuts of the
    // same command join it there, separated by text 50041.
    if (text.find('\t') == std::string::npos) text += "\t" + key;
    else text += " " + Text(kOrText) + " " + key;
    SetItemText(*item, text);
  }
}

AcceleratorPtr AcceleratorsOf(std::span<const ShortcutItem> shortcuts) {
  std::vector<ACCEL> table;
  table.reserve(shortcuts.size());
  // The flags go into the table unchanged, so their bits must be those of ACCEL's fVirt.
  for (const ShortcutItem& shortcut : shortcuts) table.push_back({shortcut.flags, shortcut.key, shortcut.command});
  if (table.empty()) return nullptr;
  return AcceleratorPtr(CreateAcceleratorTableA(table.data(), static_cast<int>(table.size())));
}


MenuPtr LoadViewerMenuTemplate() {
  if (HMENU fromFile = MenuTemplate(kViewerMenuSlot)) return MenuPtr(fromFile);
  return MenuPtr(LoadMenuA(CoreModule(), MAKEINTRESOURCEA(kViewerMenuResource)));
}

ViewerMenus BuildViewerMenus(const MenuContent& content, bool withMenuBar) {
  ViewerMenus menus;
  MenuPtr shown = DecoratedTemplate(content);
  menus.context.reset(CreatePopupMenu());
  // A submenu is destroyed with its parent, so ownership passes only once the append has
  // succeeded. If it fails, `shown` still frees the template and the context menu stays empty.
  if (shown && menus.context &&
      AppendMenuA(menus.context.get(), MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(shown.get()), "")) {
    shown.release();  // the context menu owns it now
  }
  // Loaded a second time because one menu handle cannot belong to two owners that each destroy it.
  if (withMenuBar) menus.menuBar = DecoratedTemplate(content);
  menus.accelerators = AcceleratorsOf(content.shortcuts);
  return menus;
}

void RebuildRecentFileItems(HMENU menu, std::span<const std::string> entries, std::string_view currentDirectory) {
  // After this, the separator above the old items and the one below them stand side by side before
  // Exit. The test for two separators recognises that; on a fresh template there is only one, and
  // it stays.
  DeleteRecentFileItems(menu);
  std::optional<ItemPlace> exit = FindItem(menu, kFileExit);
  if (!exit) return;
  // The separator that closed the old items; the template's own stays.
  if (IsSeparator(exit->menu, exit->position - 1) && IsSeparator(exit->menu, exit->position - 2)) {
    DeleteMenu(exit->menu, static_cast<UINT>(exit->position - 1), MF_BYPOSITION);
    --exit->position;
  }
  // Keeps the ids of recent files below those of the filters.
  size_t count = std::min<size_t>(entries.size(), kFirstFilterCommand - kFirstRecentFileCommand);
  for (size_t i = 0; i < count; ++i) {
    // An empty entry leaves a gap in the numbers, so that number and id still match the index: the
    // third entry is "&3" even when the second is empty.
    if (entries[i].empty()) continue;
    InsertItem(*exit, static_cast<UINT>(kFirstRecentFileCommand + i), RecentFileText(i, entries[i], currentDirectory));
    ++exit->position;
  }
  if (!entries.empty() && !entries[0].empty()) InsertSeparator(*exit);
}

std::string KeyName(const ShortcutItem& shortcut, std::string_view joiner) {
  std::string name;
  constexpr std::pair<uint8_t, UINT> kModifiers[] = {
      {kShortcutCtrl, VK_CONTROL}, {kShortcutAlt, VK_MENU}, {kShortcutShift, VK_SHIFT}};
  for (auto [flag, virtualKey] : kModifiers) {
    if (shortcut.flags & flag) name += DriverKeyName(virtualKey, false).append(joiner);
  }
  // The driver would name this key after the keypad's 5, with which it shares a scan code.
  if (shortcut.key == VK_CLEAR) return name + "Clear";
  if (shortcut.key == VK_PAUSE) return name + "Pause";
  return name + DriverKeyName(shortcut.key, HasExtendedScanCode(shortcut.key));
}

void ApplyCommandStates(HMENU menu, const CommandContext& context) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT position = static_cast<UINT>(i);
    // Must precede the separator test: for a submenu GetMenuState returns the item count in the
    // high byte, and 8 items give 0x0800, the value of MF_SEPARATOR.
    if (HMENU popup = GetSubMenu(menu, i)) {
      ApplyCommandStates(popup, context);
      continue;
    }
    if (IsSeparator(menu, i)) continue;
    CommandState state = CommandStateOf(context, GetMenuItemID(menu, i));
    // Both states are written each time, so a gray or a check mark from an earlier call is
    // cleared.
    EnableMenuItem(menu, position, MF_BYPOSITION | (state.enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, position, MF_BYPOSITION | (state.checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

}  // namespace vistrel
