// The registry entries of the shell extension: the COM class, the context
// menu handler for all files and the thumbnail handler of every extension of
// every readable format. Windows only.
#pragma once

#include <windows.h>

namespace vistrel {

// The thumbnail handler key below an extension's key, ".EXT\shellex\{IID_IExtractImage}".
inline constexpr char kThumbnailHandlerKey[] = "shellex\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
inline constexpr char kContextMenuHandlerKey[] = "*\\shellex\\ContextMenuHandlers\\Vistrel";
inline constexpr char kApprovedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// CLSID\{class}, its InProcServer32 (this library, "Apartment") and, on NT
// platforms, the class's approval. False when a step fails.
bool RegisterShellClass();
bool UnregisterShellClass();

void RegisterContextMenuHandler();
void UnregisterContextMenuHandler();
bool ContextMenuHandlerRegistered();

// An extension another class serves keeps that class in the backup value,
// which unregistering puts back.
void RegisterThumbnailHandlers();
void UnregisterThumbnailHandlers();
// Looks at the first extension of the first format only.
bool ThumbnailHandlersRegistered();

// What DllRegisterServer and DllUnregisterServer do: the class, then the
// handlers. SELFREG_E_CLASS when the class step fails.
HRESULT RegisterShellServer();
HRESULT UnregisterShellServer();

}  // namespace vistrel
