// The procedures of the preferences pages, one source each. Windows only.
#pragma once

#include <windows.h>

namespace vistrel {

// These match DLGPROC, so their addresses can stand in the page table of preferences_win.cpp and
// go from there into a PROPSHEETPAGE. The property sheet sends WM_INITDIALOG with a pointer to
// that structure in lParam, and its own lParam field holds the owner window.
INT_PTR CALLBACK BackgroundPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ViewPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK MiscPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK AnimationPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK FullScreenPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK LanguagePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ShortcutPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ToolbarPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StatusBarPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK MousePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WindowPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ListerPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ShellExtensionPageProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace vistrel
