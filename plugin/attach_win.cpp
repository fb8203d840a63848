/*
 * Sets up the core and the settings resources when Windows loads the library into a process and
 * undoes both on unload; thread notifications pass through without effect.
 */
#include <windows.h>

#include "plugin/library.h"
#include "shell/shell_extension_win.h"
#include "viewer/main_window_win.h"
#include "viewer/settings_win.h"
#include "viewer/status_bar_win.h"

namespace {

HINSTANCE coreModule = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    coreModule = module;
    vistrel::AttachCore();
    vistrel::CreateSettingsResources();
  } else if (reason == DLL_PROCESS_DETACH) {
    // Window classes go first: one left registered would still point at a procedure inside the
    // unloaded library.
    vistrel::UnregisterStatusBarClasses();
    vistrel::UnregisterMainWindowClass();
    vistrel::UnregisterShellPreviewClass();
    vistrel::DetachCore();
    vistrel::FreeSettingsResources();
    coreModule = nullptr;
  }
  return TRUE;
}
