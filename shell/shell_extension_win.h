// The Explorer shell extension: Vistrel.dll as an in-process COM server of
// one class, whose objects give Explorer a context menu with an animated
// preview and the image commands, and thumbnails. Windows only.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace vistrel {

// The class identifier, and its registry form.
extern const CLSID kShellExtensionClass;
inline constexpr char kShellExtensionClassText[] = "{9E4BC15D-57A3-4241-91C3-E80FDC0CB8E5}";
inline constexpr char kShellPreviewClass[] = "ShellExtWindow";

// What DllGetClassObject answers: a class factory of the class.
HRESULT GetShellClassObject(REFCLSID classId, REFIID interfaceId, void** result);
// S_FALSE while a factory, an object or a server lock lives, else S_OK.
HRESULT CanUnloadShellServer();
// The preview window's class points into the library: it goes with it.
void UnregisterShellPreviewClass();

}  // namespace vistrel
