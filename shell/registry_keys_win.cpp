/*
 * Wraps registry handles in an owner that closes them, and builds value backups and the deletion
 * of key trees on top. Failures come back as an empty key, no value or false, and reading, writing
 * or removing through an empty key fails quietly, so callers may chain these calls.
 */
#include "shell/registry_keys_win.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vistrel {

RegistryKey RegistryKey::Create(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return {};
  return RegistryKey(key);
}

RegistryKey RegistryKey::Open(HKEY root, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return {};
  return RegistryKey(key);
}

RegistryKey::~RegistryKey() {
  if (key_) RegCloseKey(key_);
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  // Without this test, assigning a key to itself would close the handle and then lose it.
  if (this != &other) {
    if (key_) RegCloseKey(key_);
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

std::optional<std::string> RegistryKey::Read(const char* name) const {
  DWORD type = 0, size = 0;
  if (!key_ || RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  // Registry strings may be stored without their closing NUL, so the buffer has one zero byte more
  // than the reported size.
  std::vector<char> text(size + 1, '\0');
  if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::string(text.data());
}

bool RegistryKey::Write(const char* name, const std::string& text) const {
  // The size counts the closing NUL: "abc" is written as 4 bytes.
  return key_ && RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool RegistryKey::Remove(const char* name) const { return key_ && RegDeleteValueA(key_, name) == ERROR_SUCCESS; }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool DeleteKeyTree(HKEY root, const std::string& path) {
  {
    RegistryKey key = RegistryKey::Open(root, path);
    // A key that opens for reading but not with full access exists and cannot be deleted, hence
    // false; one that opens neither way counts as absent.
    if (!key) return RegistryKey::Open(root, path, KEY_READ) ? false : true;
    char name[256];
    // Deleting shifts the indexes, so the first subkey is taken each time.
    for (;;) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      // Stops at the first failure, since index 0 would otherwise return the same subkey forever.
      if (!DeleteKeyTree(key.get(), name)) return false;
    }
  }
  // RegDeleteKeyA refuses a key that still has subkeys, so this comes last, after the block above
  // has closed its handle.
  return RegDeleteKeyA(root, path.c_str()) == ERROR_SUCCESS;
}

bool TakeOverValue(const RegistryKey& key, const char* name, const std::string& ours) {
  const std::optional<std::string> previous = key.Read(name);
  // A value that is already ours is not backed up, so associating twice keeps the first owner's
  // name in the backup.
  if (previous && !SameTextIgnoringCase(*previous, ours)) key.Write(kBackupValue, *previous);
  return key.Write(name, ours);
}

void GiveBackValue(const RegistryKey& key, const char* name, const std::string& ours) {
  const std::optional<std::string> current = key.Read(name);
  // If another program has taken the value since, both it and the backup stay untouched.
  if (!current || !SameTextIgnoringCase(*current, ours)) return;
  key.Remove(name);
  if (const std::optional<std::string> backup = key.Read(kBackupValue))
    if (key.Write(name, *backup)) key.Remove(kBackupValue);
}

}  // namespace vistrel
