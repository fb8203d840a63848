/*
 * Binds the core at process attach, where answering FALSE makes Windows refuse the library, and
 * releases it at detach.
 */
#include <windows.h>

#include "plugin/core_binding.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return vistrel::binding::BindCore() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) vistrel::binding::ReleaseCore();
  return TRUE;
}
