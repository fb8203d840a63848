// The standard entry points of an in-process COM server, exported by Vistrel.dll.
#include <windows.h>
#include <objbase.h>

#include "shell/shell_extension_win.h"
#include "shell/shell_registration_win.h"

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, void** result) {
  return vistrel::GetShellClassObject(classId, interfaceId, result);
}

// COM asks this before it unloads the DLL: S_OK permits it, S_FALSE keeps the code in memory for
// objects still in use.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return vistrel::CanUnloadShellServer(); }

// Called by regsvr32, which calls DllUnregisterServer instead when given /u.
extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() { return vistrel::RegisterShellServer(); }

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() { return vistrel::UnregisterShellServer(); }
