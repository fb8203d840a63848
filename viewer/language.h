// Language files (*.LNG) replace texts by number; menu files (*.MNU) replace
// the viewer's and the browser's menus. Both live in the language folder
// (LanguageFolder, settings.h) and are loaded by the settings' language
// group. Lookups go through LoadText (core/texts.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/texts.h"

namespace vistrel {

// The in-memory menu templates: the viewer's menu 101 and the browser's 132.
enum MenuSlot : int32_t { kViewerMenuSlot = 0, kBrowserMenuSlot = 1, kMenuSlotCount = 2 };

// Parses a text file into the language table that LoadText consults first,
// replacing the one in force. A file that cannot be read is skipped.
void LoadTextFile(const char* path);
// Parses a menu file; each menu it defines replaces that slot's template.
// A file that cannot be read is skipped.
void LoadMenuFile(const char* path);
// The same for file contents.
void ParseTextFile(std::span<const uint8_t> bytes);
void ParseMenuFile(std::span<const uint8_t> bytes);

// A template in the format LoadMenuIndirectA takes; empty when no menu file
// defined that menu, and the built-in menu is to be used.
std::span<const uint8_t> MenuTemplateBytes(MenuSlot slot);

// Drops the language table and both menu templates.
void FreeLanguage();

}  // namespace vistrel
