/*
 * Binds the core when the DLL is attached to a process, refusing the load if binding fails, and
 * releases it on detach.
 */
#include <windows.h>

#include "packer/binding.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return vistrel::packer::BindCore() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) vistrel::packer::ReleaseCore();
  return TRUE;
}
