/*
 * Splits NUL-separated name lists into strings: the packed list of a caller, ended by an empty
 * name, and the buffer of an open dialog, bounded by its size as well.
 */
#include "tools/file_lists.h"

#include <cstring>
#include <string_view>

namespace vistrel {

std::vector<std::string> PackedFileNames(const char* files) {
  std::vector<std::string> names;
  for (const char* name = files; name && *name; name += std::strlen(name) + 1) names.emplace_back(name);
  return names;
}

std::vector<std::string> ChosenFiles(std::span<char> buffer, size_t fileOffset) {
  if (buffer.empty() || !buffer[0] || fileOffset == 0 || fileOffset >= buffer.size()) return {};
  // Makes sure the string scans below stop inside the buffer.
  buffer.back() = '\0';
  // A single selection: cut the full path before its name, which gives the
  // folder-then-names form of a multiple one.
  if (buffer[fileOffset - 1] != '\0') buffer[fileOffset - 1] = '\0';
  // For C:\a\photo.jpg with offset 5, the cut at index 4 leaves C:\a as the folder, and the name
  // starts at 4 + 1.
  std::string_view folder(buffer.data());
  const bool endsWithSeparator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  std::vector<std::string> paths;
  for (const char* name = buffer.data() + folder.size() + 1; name < buffer.data() + buffer.size() && *name;
       name += std::strlen(name) + 1) {
    std::string path(folder);
    if (!endsWithSeparator) path.push_back('\\');
    paths.push_back(path.append(name));
  }
  return paths;
}

}  // namespace vistrel
