// Small helpers over the Windows registry for the shell extension's and the
// file associations' keys: string values, backups and key trees. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vistrel {

// An open key, closed with the holder.
class RegistryKey {
 public:
  RegistryKey() = default;
  // Creates the key (non-volatile, all access) or opens it.
  static RegistryKey Create(HKEY root, const std::string& path);
  // Opens an existing key; empty when it does not exist.
  static RegistryKey Open(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS);
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // A REG_SZ value; `name` none or empty is the default value.
  std::optional<std::string> Read(const char* name) const;
  bool Write(const char* name, const std::string& text) const;
  bool Remove(const char* name) const;

 private:
  explicit RegistryKey(HKEY key) : key_(key) {}
  HKEY key_ = nullptr;
};

bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// Deletes the key with all its subkeys, each before its parent. False when
// the key could not be removed (true when it did not exist).
bool DeleteKeyTree(HKEY root, const std::string& path);

// The value named by the product followed by "Backup".
inline constexpr char kBackupValue[] = "VistrelBackup";

// Makes `ours` the naming value `name` of `key`, keeping a different
// previous one in the backup value. False when the value could not be set.
bool TakeOverValue(const RegistryKey& key, const char* name, const std::string& ours);
// When the naming value is still `ours`: deletes it and puts the backup back
// in its place (then deletes the backup). Anything else is left alone.
void GiveBackValue(const RegistryKey& key, const char* name, const std::string& ours);

}  // namespace vistrel
