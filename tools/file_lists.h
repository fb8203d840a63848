// The file lists the batch and multi-page dialogs are given and choose:
// the packed list a caller hands over, and the names an open dialog with
// multiple selection returns. Portable, so they are tested everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vistrel {

// The parameter of the batch and multi-page dialogs: names one after the
// other, each ended by a NUL, the list ended by an empty name; with bit 0
// of `flags` the dialog lists them as it opens.
struct FileListParameter {
  const char* files;
  uint32_t flags;
};

constexpr uint32_t kFileListGiven = 0x01;

// The names of a packed list, in order; none for no list.
std::vector<std::string> PackedFileNames(const char* files);

// The files an open dialog with multiple selection chose, as full paths.
// `buffer` holds the folder and then the names, each ended by a NUL; a single
// selection comes as one full path, whose name starts at `fileOffset`.
std::vector<std::string> ChosenFiles(std::span<char> buffer, size_t fileOffset);

}  // namespace vistrel
