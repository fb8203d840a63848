/*
 * Writes, removes and checks the registry entries through which Explorer finds this library as a
 * shell extension. RegisterShellServer writes the class entries first and the handlers after them,
 * because a handler value holds only the class identifier and COM needs the class key to get from
 * there to the library. The thumbnail steps walk the shared format registry, so the formats have
 * to be registered before they run; with an empty list they change nothing.
 */
#include "shell/shell_registration_win.h"

#include <olectl.h>

#include <string>

#include "core/core_module_win.h"
#include "core/registry.h"
#include "shell/registry_keys_win.h"
#include "shell/shell_extension_win.h"

namespace vistrel {

namespace {

constexpr char kClassName[] = "Vistrel Shell Extension";

// Built on the first call and kept from then on, so the returned reference stays valid for every
// caller.
const std::string& ClassKey() {
  static const std::string key = std::string("CLSID\\") + kShellExtensionClassText;
  return key;
}

// GetVersion leaves its top bit clear on NT systems and sets it on Windows 95, 98 and Me.
bool NtPlatform() { return (GetVersion() & 0x80000000u) == 0; }

// A key without a default value counts as not ours.
bool NamesOurClass(const RegistryKey& key) {
  const std::optional<std::string> value = key.Read(nullptr);
  return value && SameTextIgnoringCase(*value, kShellExtensionClassText);
}

// Every extension of every format that has a name and a reader.
template <class Visit>
void ForEachReadableExtension(Visit visit) {
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next) {
    if (!entry->descriptor.name || !entry->descriptor.read) continue;
    char extension[64];
    // The index runs until GetExtension answers false. The visitor gets the extension with its
    // leading dot, the form in which HKEY_CLASSES_ROOT names extension keys.
    for (int32_t i = 0; GetExtension(entry, extension, sizeof extension, i); ++i) visit(std::string(".") + extension);
  }
}

}  // namespace

bool RegisterShellClass() {
  const RegistryKey classKey = RegistryKey::Create(HKEY_CLASSES_ROOT, ClassKey());
  if (!classKey || !classKey.Write(nullptr, kClassName)) return false;
  const RegistryKey server = RegistryKey::Create(classKey.get(), "InProcServer32");
  char modulePath[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(CoreModule(), modulePath, sizeof modulePath);
  // GetModuleFileNameA answers 0 on failure and the buffer size when it cuts the path off. Both
  // are refused, since a truncated path in InProcServer32 would not lead COM to this library.
  if (!server || !length || length >= sizeof modulePath || !server.Write(nullptr, modulePath) ||
      !server.Write("ThreadingModel", "Apartment"))
    return false;
  if (!NtPlatform()) return true;
  const RegistryKey approved = RegistryKey::Create(HKEY_LOCAL_MACHINE, kApprovedKey);
  return approved && approved.Write(kShellExtensionClassText, kClassName);
}

bool UnregisterShellClass() {
  DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKey());
  if (!NtPlatform()) return true;
  const RegistryKey approved = RegistryKey::Open(HKEY_LOCAL_MACHINE, kApprovedKey);
  if (!approved) return false;
  approved.Remove(kShellExtensionClassText);
  return true;
}

void RegisterContextMenuHandler() {
  if (const RegistryKey handler = RegistryKey::Create(HKEY_CLASSES_ROOT, kContextMenuHandlerKey))
    handler.Write(nullptr, kShellExtensionClassText);
}

void UnregisterContextMenuHandler() { DeleteKeyTree(HKEY_CLASSES_ROOT, kContextMenuHandlerKey); }

bool ContextMenuHandlerRegistered() {
  return NamesOurClass(RegistryKey::Open(HKEY_CLASSES_ROOT, kContextMenuHandlerKey, KEY_READ));
}

void RegisterThumbnailHandlers() {
  ForEachReadableExtension([](const std::string& extension) {
    if (const RegistryKey handler = RegistryKey::Create(HKEY_CLASSES_ROOT, extension + "\\" + kThumbnailHandlerKey))
      TakeOverValue(handler, nullptr, kShellExtensionClassText);
  });
}

void UnregisterThumbnailHandlers() {
  ForEachReadableExtension([](const std::string& extension) {
    // Opened, not created, so an extension without a handler key is passed over instead of gaining
    // an empty one.
    if (const RegistryKey handler = RegistryKey::Open(HKEY_CLASSES_ROOT, extension + "\\" + kThumbnailHandlerKey))
      GiveBackValue(handler, nullptr, kShellExtensionClassText);
  });
}

bool ThumbnailHandlersRegistered() {
  const FormatEntry* first = Registries().formats.first;
  char extension[64];
  // With no format, or no extension on the first one, there is no key to look at and the answer is
  // false.
  if (!first || !GetExtension(first, extension, sizeof extension, 0)) return false;
  return NamesOurClass(
      RegistryKey::Open(HKEY_CLASSES_ROOT, std::string(".") + extension + "\\" + kThumbnailHandlerKey, KEY_READ));
}

HRESULT RegisterShellServer() {
  if (!RegisterShellClass()) return SELFREG_E_CLASS;
  RegisterContextMenuHandler();
  RegisterThumbnailHandlers();
  return S_OK;
}

HRESULT UnregisterShellServer() {
  if (!UnregisterShellClass()) return SELFREG_E_CLASS;
  UnregisterContextMenuHandler();
  UnregisterThumbnailHandlers();
  return S_OK;
}

}  // namespace vistrel
