// The stand-alone viewer's top-level window (class "Vistrel"): a frame with
// the menu bar around one viewer window, its placement kept in the settings,
// the command line run as pending commands, and the hand-over of a second
// start's command line to the window already open. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vistrel {

constexpr char kMainWindowClass[] = "Vistrel";

// WM_COPYDATA's dwData for a command line handed over by a second start.
constexpr ULONG_PTR COPYDATA_COMMANDLINE = 1290;

// Creation flag bit 0: the window's destruction ends the thread's message loop.
constexpr uint32_t kMainWindowEndsMessageLoop = 0x01;

// `commandLine` is the whole command line of the launching process, program
// first. None when a running instance took the command line over, when the
// command line held only switches that have already run, or on failure.
// The creator shows the window.
HWND CreateMainWindow(const char* commandLine, uint32_t flags);

// The main window's stored placement, brought up to date by the call; none
// for any other window.
WINDOWPLACEMENT* MainWindowPlacement(HWND window);
// Writes the main window's "Position" now.
void SaveMainWindowPlacement(HWND window);

// The class is registered with the first main window; a library unloaded
// and loaded again must not find the old one.
void UnregisterMainWindowClass();

}  // namespace vistrel
