// The viewer's menus and accelerators: the context menu and the main
// window's menu bar built from one template, with the filter, recent-file and
// open-with items, the shortcut key names and the command states. Windows only.
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "viewer/command_states.h"
#include "viewer/settings.h"

namespace vistrel {

struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuPtr = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct AcceleratorDeleter {
  void operator()(HACCEL table) const { DestroyAcceleratorTable(table); }
};
using AcceleratorPtr = std::unique_ptr<std::remove_pointer_t<HACCEL>, AcceleratorDeleter>;

constexpr int kViewerMenuResource = 101;

// Menu 0 of the loaded menu file, else the built-in menu 101.
MenuPtr LoadViewerMenuTemplate();

// What the menus show besides the template.
struct MenuContent {
  std::span<const char* const> filterNames;  // the convolution filters that have a name, in order
  std::span<const std::string> recentFiles;  // most recent first; empty while "MRUDUse" is off
  std::string_view currentDirectory;         // recent files in it are named without their folder
  std::span<const OpenWithProgram> programs;  // kOpenWithProgramCount of them
  std::span<const ShortcutItem> shortcuts;
};

struct ViewerMenus {
  // One untitled entry whose submenu is the whole template: that submenu is
  // what TrackPopupMenu shows.
  MenuPtr context;
  // A second copy of the template for the main window; none when not asked for.
  MenuPtr menuBar;
  // None when there are no shortcuts.
  AcceleratorPtr accelerators;
};

ViewerMenus BuildViewerMenus(const MenuContent& content, bool withMenuBar);

// Replaces the recent-file items (ids from 49900) before "Exit" (40033):
// "&1 name" and so on, then a separator when there is a first entry.
void RebuildRecentFileItems(HMENU menu, std::span<const std::string> entries, std::string_view currentDirectory);

// "Ctrl+Shift+F5": the keyboard driver's names of the modifiers and the key,
// joined with "+" in menus and " + " in the shortcut editor.
std::string KeyName(const ShortcutItem& shortcut, std::string_view joiner);

// Appends each shortcut's key name to the text of its command's item.
void AppendShortcutNames(HMENU menu, std::span<const ShortcutItem> shortcuts);
// The accelerator table of the shortcuts; none when there are none.
AcceleratorPtr AcceleratorsOf(std::span<const ShortcutItem> shortcuts);

// Grays and checks every command item of the menu and its submenus.
void ApplyCommandStates(HMENU menu, const CommandContext& context);

}  // namespace vistrel
