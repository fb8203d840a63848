/*
 * Points file extensions at the launcher in the registry and takes them back again. Associate
 * confirms that the process is the launcher, finds its path and the mode, and hands over to
 * AssociateFormat, which visits each extension of the format and writes or removes its entries.
 * The value that names an extension's file type changes hands through TakeOverValue and
 * GiveBackValue, while the file type's own key is created and deleted whole. Neither Associate nor
 * AssociateFormat tells Explorer, so a caller calls NotifyAssociationsChanged once after its last
 * change.
 */
#include "shell/associations_win.h"

#include <shlobj.h>

#include <cstring>

#include "shell/registry_keys_win.h"

namespace vistrel {

namespace {

constexpr char kProductName[] = "Vistrel";
constexpr char kPerUserExtensions[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
constexpr char kPerUserNamingValue[] = "ProgID";

// Files of these formats show their own picture as their icon.
constexpr const char* kOwnIconFormats[] = {"Windows Icon", "Windows Cursor", "Windows Animated Cursor"};

struct ExtensionKey {
  HKEY root;
  std::string path;
  const char* namingValue;  // none: the default value
};

ExtensionKey ExtensionKeyOf(const std::string& extension, AssociationMode mode) {
  if (mode == AssociationMode::kPerUser)
    return {HKEY_CURRENT_USER, kPerUserExtensions + ("." + extension), kPerUserNamingValue};
  return {HKEY_CLASSES_ROOT, "." + extension, nullptr};
}

bool ShowsOwnIcon(const FormatEntry* format) {
  for (const char* name : kOwnIconFormats)
    if (format->descriptor.name && std::strcmp(format->descriptor.name, name) == 0) return true;
  return false;
}

template <class Visit>
void ForEachExtension(const FormatEntry* format, Visit visit) {
  char extension[64];
  // Indexes run from 0 until GetExtension returns zero, so a format without extensions is not
  // visited at all.
  for (int32_t i = 0; GetExtension(format, extension, sizeof extension, i); ++i) visit(std::string(extension));
}

void AssociateExtension(const FormatEntry* format, const std::string& extension, const std::string& launcher,
                        AssociationMode mode) {
  const ExtensionKey where = ExtensionKeyOf(extension, mode);
  const std::string fileType = FileTypeName(extension);
  if (const RegistryKey key = RegistryKey::Create(where.root, where.path)) TakeOverValue(key, where.namingValue, fileType);
  // The file type key lies below HKEY_CLASSES_ROOT in both modes; only the place that refers to it
  // differs.
  const RegistryKey typeKey = RegistryKey::Create(HKEY_CLASSES_ROOT, fileType);
  if (!typeKey || !typeKey.Write(nullptr, fileType)) return;
  // The quotes keep paths with spaces in one piece: launcher C:\My Apps\v.exe gives "C:\My
  // Apps\v.exe" "%1", where Explorer puts the opened file for %1.
  if (const RegistryKey command = RegistryKey::Create(typeKey.get(), "Shell\\open\\command"))
    command.Write(nullptr, "\"" + launcher + "\" \"%1\"");
  // An icon of "%1" makes Explorer take the picture from the file itself; the others get the
  // launcher's icon at index 1, the second one, as the index counts from 0.
  if (const RegistryKey icon = RegistryKey::Create(typeKey.get(), "DefaultIcon"))
    icon.Write(nullptr, ShowsOwnIcon(format) ? std::string("%1") : launcher + ",1");
}

void RemoveExtension(const std::string& extension, AssociationMode mode) {
  const ExtensionKey where = ExtensionKeyOf(extension, mode);
  const std::string fileType = FileTypeName(extension);
  if (const RegistryKey key = RegistryKey::Open(where.root, where.path)) GiveBackValue(key, where.namingValue, fileType);
  DeleteKeyTree(HKEY_CLASSES_ROOT, fileType);
}

std::string ProcessProgram() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path too long for the buffer is cut and reported with the buffer's full size, so that length
  // counts as a failure like 0 does.
  return length && length < sizeof path ? std::string(path, length) : std::string();
}

}  // namespace

AssociationMode AssociationModeFor(const OSVERSIONINFOA& version) {
  // Version 5.0 stays classic, while 5.1, 5.2 and 6.0 are per user.
  const bool perUser = version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                       (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion != 0));
  return perUser ? AssociationMode::kPerUser : AssociationMode::kClassic;
}

AssociationMode CurrentAssociationMode() {
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the structure's size is filled in first.
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return AssociationMode::kClassic;
  return AssociationModeFor(version);
}

bool IsProductLauncher(HMODULE executable) {
  char name[64] = {};
  return LoadStringA(executable, 1, name, sizeof name) > 0 && SameTextIgnoringCase(name, kProductName);
}

std::string FileTypeName(const std::string& extension) { return std::string(kProductName) + "." + extension; }

void AssociateFormat(const FormatEntry* format, bool on, const std::string& launcher, AssociationMode mode) {
  ForEachExtension(format, [&](const std::string& extension) {
    if (on) AssociateExtension(format, extension, launcher, mode);
    else RemoveExtension(extension, mode);
  });
}

int32_t Associate(const FormatEntry* format, bool on) {
  if (!IsProductLauncher(GetModuleHandleA(nullptr))) return 0;
  const std::string launcher = ProcessProgram();
  if (launcher.empty()) return 0;
  AssociateFormat(format, on, launcher, CurrentAssociationMode());
  return 1;
}

bool IsAssociated(const FormatEntry* format, AssociationMode mode) {
  char extension[64];
  if (!GetExtension(format, extension, sizeof extension, 0)) return false;
  const ExtensionKey where = ExtensionKeyOf(extension, mode);
  // Read access is enough here, so the question can be answered for a user who may not change the
  // key.
  const RegistryKey key = RegistryKey::Open(where.root, where.path, KEY_READ);
  const std::optional<std::string> value = key ? key.Read(where.namingValue) : std::nullopt;
  return value && SameTextIgnoringCase(*value, FileTypeName(extension));
}

bool IsAssociated(const FormatEntry* format) { return IsAssociated(format, CurrentAssociationMode()); }

void RemoveAllAssociations() {
  // Each call checks the launcher again, so in another program the loop changes nothing.
  for (const FormatEntry* format = Registries().formats.first; format; format = format->next) Associate(format, false);
  NotifyAssociationsChanged();
}

void NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace vistrel
