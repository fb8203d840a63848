/*
 * Lists the entries of a folder that match a wildcard and supplies the separator for joining
 * paths. On Windows the system does the matching; elsewhere each name read is tested by
 * WildcardMatch. Results are appended to the caller's vector without clearing it. False means the
 * folder could not be listed, while a folder with no match gives true, which is how the replay
 * tool tells folders from files.
 */
#include "platform/platform.h"

#include <cctype>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace vistrel::platform {

#ifdef _WIN32

char PathSeparator() { return '\\'; }

bool ListDirectory(const char* folder, const char* pattern, std::vector<DirectoryItem>& items) {
  std::string query = std::string(folder) + "\\" + pattern;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(query.c_str(), &found);
  // A folder without a match is a success with nothing added; other errors mean it cannot be
  // listed.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = found.cFileName;
    // In a do-while, continue jumps to the condition, so the search still moves on.
    if (name == "." || name == "..") continue;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 0 give 4 GiB.
    items.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                     (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

#else

namespace {

// '*' and '?' wildcards, compared without regard to case as on Windows.
bool WildcardMatch(const char* pattern, const char* text) {
  // `star` is the last '*' seen and `resume` the text position it was last tried from, so a
  // mismatch needs to go back only that far.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' ||
               std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*text))) {
      ++pattern;
      ++text;
    } else if (star) {
      // Lets the star take one more character and tries again. For "*.png" and "a.b.png" the first
      // dot matches but 'b' is not 'p', so the search resumes and succeeds at the second dot.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Pattern left over after trailing stars means the text was too short: "a?" does not match "a".
  return *pattern == 0;
}

}  // namespace

char PathSeparator() { return '/'; }

bool ListDirectory(const char* folder, const char* pattern, std::vector<DirectoryItem>& items) {
  DIR* directory = opendir(folder);
  if (!directory) return false;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !WildcardMatch(pattern, name.c_str())) continue;
    struct stat status {};
    std::string full = std::string(folder) + "/" + name;
    // Skips an entry that has vanished since it was read, or a link whose target is gone. stat
    // follows links, so a link to a folder counts as a folder.
    if (::stat(full.c_str(), &status) != 0) continue;
    items.push_back({name, S_ISDIR(status.st_mode), static_cast<uint64_t>(status.st_size)});
  }
  closedir(directory);
  return true;
}

#endif

}  // namespace vistrel::platform
