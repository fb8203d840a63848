/*
 * Keeps the list of a directory's image files and answers questions about it: which names belong
 * in it, how it is sorted, where a file stands and which entry a walk leads to. ReadableExtensions
 * filters names, AppendEntry collects entries and SortFileList puts them in their final order. The
 * walks take an index into that order and return another one or none, and leave opening the file
 * to the caller. Sorting or replacing the list makes earlier indices meaningless, so they have to
 * be looked up again with FindEntry.
 */
#include "viewer/file_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vistrel {

namespace {

// std::toupper is undefined for negative values, which a plain char above 127 can be, hence the
// cast to unsigned char.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

// The text after the last "."; none for names without one.
std::optional<std::string_view> ExtensionOfName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

// The high half is widened before the shift; as a 32-bit value it could not be shifted by 32. High
// 1 and low 5 give 4294967301.
uint64_t SizeOf(const FileEntry& entry) { return uint64_t{entry.sizeHigh} << 32 | entry.sizeLow; }

// An entry with what its order is decided by.
struct SortItem {
  size_t index;
  std::string first;   // the name's key, or the extension's
  std::string second;  // the name's key after the extension's
  uint64_t number;     // last-write time or size
};

// Only the fields that ItemOf fills for the same method mean anything here. Files with equal
// extensions are ordered by name through `second`; for the name sort `second` is empty on both
// sides.
int Compare(const SortItem& a, const SortItem& b, int32_t method) {
  if (method == kSortDate || method == kSortSize) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  const int first = a.first.compare(b.first);
  return first ? first : a.second.compare(b.second);
}

SortItem ItemOf(const FileEntry& entry, size_t index, int32_t method, NameKey key) {
  switch (method) {
    case kSortName: return {index, key(entry.name), {}, 0};
    // Names without "." sort as an empty extension.
    case kSortExtension:
      return {index, key(std::string(ExtensionOfName(entry.name).value_or("")).c_str()), key(entry.name), 0};
    case kSortDate: return {index, {}, {}, entry.lastWriteTime};
    // The whole 64-bit size: the low half alone would put a 4.1 GB file before a 1 KB one.
    default: return {index, {}, {}, SizeOf(entry)};
  }
}

}  // namespace

// Room grows in steps of 512 instead of by a factor: 256 entries, then 768, then 1280. `entry`
// must not be an element of this list, since reserve may move the elements.
void AppendEntry(FileList& list, const FileEntry& entry) {
  std::vector<FileEntry>& entries = list.entries;
  if (entries.size() == entries.capacity())
    entries.reserve(entries.empty() ? kFileListFirstRoom : entries.capacity() + kFileListGrowth);
  entries.push_back(entry);
}

ReadableExtensions::ReadableExtensions(const FormatRegistry* formats) {
  for (const FormatEntry* entry = formats ? formats->first : nullptr; entry; entry = entry->next) {
    if (!entry->descriptor.read) continue;
    char extension[kMaxPath];
    // Extensions are asked for by index until GetExtension reports that there are no more, so a
    // format can contribute several.
    for (int32_t i = 0; GetExtension(entry, extension, sizeof extension, i); ++i)
      extensions_.push_back(UpperCase(extension));
  }
  // Accepts uses a binary search and needs sorted text. Sorting also brings extensions shared by
  // several formats together, so that unique can remove the repeats.
  std::sort(extensions_.begin(), extensions_.end());
  extensions_.erase(std::unique(extensions_.begin(), extensions_.end()), extensions_.end());
}

// "scan.old.Bmp" is looked up as "BMP"; "scan." has an empty extension and is refused.
bool ReadableExtensions::Accepts(std::string_view fileName) const {
  const std::optional<std::string_view> extension = ExtensionOfName(fileName);
  return extension && !extension->empty() &&
         std::binary_search(extensions_.begin(), extensions_.end(), UpperCase(*extension));
}

int AsciiNameOrder(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(Upper(*a)), cb = static_cast<unsigned char>(Upper(*b));
    // The first difference decides, and the end of a name counts as 0, so "ab" comes before "ABC".
    // Two names that end together give 0.
    if (ca != cb || !ca) return ca - cb;
  }
}

std::string AsciiNameKey(const char* name) { return UpperCase(name); }

void SortFileList(FileList& list, int32_t method, bool reverse, NameKey key) {
  list.sortMethod = method;
  list.reverse = reverse;
  // The method and direction are recorded even when nothing is sorted, so the list tells how it
  // was requested.
  if (method < kSortName || method > kSortSize) return;
  std::vector<SortItem> items;
  items.reserve(list.entries.size());
  for (size_t i = 0; i < list.entries.size(); ++i) items.push_back(ItemOf(list.entries[i], i, method, key));
  // Small items are sorted in place of the large entries, and each remembers its entry's index.
  // Swapping the operands for a reverse sort keeps equal items equal, as std::sort requires;
  // negating a "less" result would not. Items that compare equal end up in no particular order.
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    return (reverse ? Compare(b, a, method) : Compare(a, b, method)) < 0;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(list.entries.capacity());
  for (const SortItem& item : items) sorted.push_back(list.entries[item.index]);
  list.entries = std::move(sorted);
}

// "C:\pics\a.bmp" gives "C:\pics", while "C:\a.bmp" leaves "C:" and becomes "C:\", because the
// drive alone would mean its current directory.
std::string DirectoryOfPath(std::string_view path) {
  const size_t slash = path.rfind('\\');
  std::string directory(path.substr(0, slash == std::string_view::npos ? 0 : slash));
  if (directory.find('\\') == std::string::npos) directory += '\\';
  return directory;
}

std::string ListingPattern(std::string_view directory) {
  std::string pattern(directory);
  // A root such as "C:\" already ends with a backslash and must not get a second one.
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  return pattern + "*.*";
}

std::string WithFileName(std::string_view path, std::string_view name) {
  const size_t slash = path.rfind('\\');
  return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + std::string(name);
}

std::optional<size_t> FindEntry(const FileList& list, std::string_view name, NameOrder order) {
  const std::string wanted(name);
  // The name as stored is usually listed as it is: the system's order is
  // asked only when no name is the same byte for byte.
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (wanted == list.entries[i].name) return i;
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (order(list.entries[i].name, wanted.c_str()) == 0) return i;
  return std::nullopt;
}

ListPosition PositionInList(const FileList& list, std::optional<size_t> current) {
  return {current ? static_cast<int32_t>(*current) + 1 : 0, static_cast<int32_t>(list.entries.size())};
}

std::optional<size_t> WalkToNeighbour(const FileList& list, std::optional<size_t> current, bool backward,
                                      const WalkHooks& hooks) {
  const auto count = static_cast<int64_t>(list.entries.size());
  if (count < 2) return std::nullopt;
  // Without a current entry the walk starts at -1: the first step forward reaches 0 without a
  // question, and the first step backward counts as passing the start.
  const int64_t start = current ? static_cast<int64_t>(*current) : -1;
  int64_t at = start;
  // Every entry once: a file outside the list and nothing identifiable ends here.
  for (int64_t tried = 0; tried < count; ++tried) {
    at += backward ? -1 : 1;
    // With 3 entries and the current one at 2, a step forward gives 3, which becomes 0 after
    // question 50001. One pass crosses an end at most once, so the user is asked at most once.
    if (at >= count || at < 0) {
      const bool pastLast = at >= count;
      at = pastLast ? 0 : count - 1;
      if (!hooks.ask(pastLast ? kJumpToFirstQuestion : kJumpToLastQuestion)) return std::nullopt;
    }
    const auto index = static_cast<size_t>(at);
    // After a full circle the walk is back at the current entry, which is accepted without asking
    // the registry.
    if (at == start || hooks.identifies(index)) return index;
  }
  return std::nullopt;
}

std::optional<size_t> WalkFromEnd(const FileList& list, std::optional<size_t> current, bool last,
                                  const WalkHooks& hooks) {
  const size_t count = list.entries.size();
  if (count < 2) return std::nullopt;
  for (size_t step = 0; step < count; ++step) {
    const size_t index = last ? count - 1 - step : step;
    // An empty `current` equals no index, so the registry alone decides then.
    if (index == current || hooks.identifies(index)) return index;
  }
  return last ? 0 : count - 1;
}

std::optional<size_t> EntryAfterDeletion(const FileList& list, size_t current) {
  const size_t count = list.entries.size();
  if (count < 2 || current >= count) return std::nullopt;
  // The index counts in the list as it is before the deletion: of 5 entries, 2 leads to 3 and 4
  // leads to 0.
  return current + 1 < count ? current + 1 : 0;
}

}  // namespace vistrel
