/*
 * Turns a file's last-write time into a packed local DOS date and time, with one implementation
 * for Windows and one for POSIX. Both answer none when the file cannot be read or the time cannot
 * be converted.
 */
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <ctime>
#endif

namespace vistrel::platform {

#ifdef _WIN32

std::optional<uint32_t> LocalDosFileTime(const char* path) {
  // Asking only for attributes and sharing everything lets the time be read while others have the
  // file open for writing.
  HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written{};
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  const bool ok = GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
                  FileTimeToDosDateTime(&local, &date, &time);
  // Closed before the result is looked at, so success and failure both give the handle back.
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return (uint32_t{date} << 16) | time;
}

#else

std::optional<uint32_t> LocalDosFileTime(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0) return std::nullopt;
  std::tm local{};
  // tm_year counts from 1900, so 80 to 207 means 1980 to 2107, which is what seven bits of years
  // since 1980 can hold.
  if (!localtime_r(&status.st_mtime, &local) || local.tm_year < 80 || local.tm_year > 207) return std::nullopt;
  // Seconds are halved to fit five bits. For example 2024-03-15 13:45:30 packs 44, 3, 15, 13, 45
  // and 15 into 0x586F6DAF.
  return static_cast<uint32_t>(local.tm_year - 80) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
         static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
         static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(local.tm_sec / 2);
}

#endif

}  // namespace vistrel::platform
