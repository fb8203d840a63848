/*
 * Makes paths absolute and derives a key from a path, through the Windows API or the standard
 * library; neither function keeps state between calls.
 */
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <system_error>
#endif

namespace vistrel::platform {

#ifdef _WIN32

std::optional<std::string> AbsolutePath(const char* path) {
  DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::string absolute(needed, '\0');
  DWORD length = GetFullPathNameA(path, needed, absolute.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  absolute.resize(length);
  return absolute;
}

std::string PathKey(std::string_view path) {
  std::string key(path);
  // Upper-cases the copy in place, so paths differing only in case get the same key; the POSIX
  // version keeps them distinct.
  if (!key.empty()) CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

#else

// Like GetFullPathNameA: purely textual, so the file need not exist.
std::optional<std::string> AbsolutePath(const char* path) {
  if (!*path) return std::nullopt;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  // With /home/u as the current directory, "a/../b" becomes "/home/u/b".
  return absolute.lexically_normal().string();
}

std::string PathKey(std::string_view path) { return std::string(path); }

#endif

}  // namespace vistrel::platform
