// The image files of one directory, in the order a viewer walks them: which
// names are listed, the sort methods, and the walks of next/previous and
// first/last. No window system here; the directory thread and the commands
// around it are in file_list_win.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"

namespace vistrel {

// One directory entry, as the system's directory search gives it.
struct FileEntry {
  uint32_t attributes;
  uint64_t creationTime;  // 100-ns ticks, as FILETIME
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  char name[kMaxPath];
  char alternateName[14];
};

enum FileSortMethod : int32_t {
  kSortNone = 0,
  kSortName = 1,
  kSortExtension = 2,
  kSortDate = 3,
  kSortSize = 4,
};

struct FileList {
  std::vector<FileEntry> entries;
  int32_t sortMethod = kSortNone;
  bool reverse = false;
  std::string directory;  // the directory the list was made from
};

// The room a list starts with and the step it grows by.
constexpr size_t kFileListFirstRoom = 256;
constexpr size_t kFileListGrowth = 512;
void AppendEntry(FileList& list, const FileEntry& entry);

// The extensions of the formats that can read, for the listing's filter.
class ReadableExtensions {
 public:
  explicit ReadableExtensions(const FormatRegistry* formats);
  // The text after the last "." is one of them (case-insensitively); names
  // without "." never are.
  bool Accepts(std::string_view fileName) const;

 private:
  std::vector<std::string> extensions_;  // upper case, sorted
};

// Case-insensitive name order of the system's (lstrcmpiA on Windows).
using NameOrder = int (*)(const char* a, const char* b);
int AsciiNameOrder(const char* a, const char* b);
// A key whose byte order is that name order, so that a sort asks the
// system once per name instead of once per comparison.
using NameKey = std::string (*)(const char* name);
std::string AsciiNameKey(const char* name);

// Sorts by `method`; `reverse` swaps the operands of each comparison.
// Method 0 (and unknown methods) keep the enumeration order.
void SortFileList(FileList& list, int32_t method, bool reverse, NameKey key);

// The directory of a path: up to its last backslash, with a backslash
// appended when that leaves none (a drive root).
std::string DirectoryOfPath(std::string_view path);
// The search pattern that lists `directory`.
std::string ListingPattern(std::string_view directory);
// `path` with its file-name part replaced by `name`.
std::string WithFileName(std::string_view path, std::string_view name);

// The entry whose name equals `name` case-insensitively.
std::optional<size_t> FindEntry(const FileList& list, std::string_view name, NameOrder order);

// "%d/%d" of the current directory index: position is 1-based, 0 when the
// current file is not listed.
struct ListPosition {
  int32_t position;
  int32_t count;
};
ListPosition PositionInList(const FileList& list, std::optional<size_t> current);

// What a walk asks of its caller.
struct WalkHooks {
  // Shows question 50001 or 50002; true only for Yes.
  std::function<bool(uint32_t questionId)> ask;
  // The registry identifies the entry's file.
  std::function<bool(size_t index)> identifies;
};
constexpr uint32_t kJumpToFirstQuestion = 50001;
constexpr uint32_t kJumpToLastQuestion = 50002;

// Next (or previous) from `current` (none: just before the first entry):
// the entry to open, or none. Passing an end asks before wrapping; entries
// the registry does not identify are stepped over, and the walk gives up
// after one pass over the list.
std::optional<size_t> WalkToNeighbour(const FileList& list, std::optional<size_t> current, bool backward,
                                      const WalkHooks& hooks);
// First (or last): from that end toward the other, the current file's own
// entry or the first identified one; the far end when none is. None with
// fewer than 2 entries.
std::optional<size_t> WalkFromEnd(const FileList& list, std::optional<size_t> current, bool last,
                                  const WalkHooks& hooks);

// The entry to show after deleting `current`: the next, or the first when
// it is the last; none with fewer than 2 entries.
std::optional<size_t> EntryAfterDeletion(const FileList& list, size_t current);

}  // namespace vistrel
