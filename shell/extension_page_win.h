// The "Extension" page of the preferences sheet: one row per readable
// format with a check box that says whether the launcher opens its files;
// applying the page associates the ticked formats and removes the others.
// Windows only.
#pragma once

#include <windows.h>

namespace vistrel {

constexpr int kExtensionPage = 121;
constexpr int kExtensionList = 1101;
constexpr int kSelectAllButton = 1102;
constexpr int kClearAllButton = 1103;

// The page's dialog procedure. The page's lParam names the program the
// associations start (a NUL-terminated path); none: this process's program
// when it is the product's launcher, else applying changes nothing.
INT_PTR CALLBACK ExtensionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vistrel
