// The parts of the language support that work on windows and menus.
// Windows only.
#pragma once

#include <windows.h>

#include "viewer/language.h"

namespace vistrel {

// Gives `window` the text of `dialogId` when that is not 0 and has a text,
// then gives every window inside it the language font and, when its control
// id has a text, that text. Every dialog and property page calls it when it
// is set up (pages with dialogId 0).
void LocalizeWindow(HWND window, int dialogId);

// The menu of a slot's template from the menu file; none when the slot is
// empty or the template cannot be loaded, and the caller then loads the
// built-in menu resource (101 or 132).
HMENU MenuTemplate(MenuSlot slot);

}  // namespace vistrel
