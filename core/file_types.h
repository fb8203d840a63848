// The file-type list of open and save dialogs: the filter text the common
// dialogs take ("Name (*.A;*.B)", NUL, "*.A;*.B", NUL, ..., NUL) and the
// formats it names, so that a filter index maps back to its format. One
// builder serves image formats and palette formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"

namespace vistrel {

// Selection flags (kFilterReadable, kFilterWritable) are those of registry.h.

// "JPG;JPE" gives "*.JPG;*.JPE".
std::string FilePatterns(const char* extensions);

// Appends one item: "Name (patterns)", NUL, patterns, NUL.
void AppendFileType(std::string& filter, std::string_view name, std::string_view patterns);

// The named formats of `registry` that pass the flags (and match `name` when
// one is given), in registration order.
template <class Entry>
bool ListsFormat(const Entry* entry, uint32_t flags, const char* name) {
  const auto& format = entry->descriptor;
  return format.name && (!name || std::strcmp(format.name, name) == 0) &&
         (!(flags & kFilterReadable) || format.read) && (!(flags & kFilterWritable) || format.write);
}

// Appends an item per listed format to `items`, records the entry with
// `include` and returns every pattern of every listed format joined by ";".
template <class RegistryType, class Include>
std::string AppendFormatFileTypes(const RegistryType& registry, uint32_t flags, const char* name, std::string& items,
                                  Include&& include) {
  std::string allPatterns;
  for (const auto* entry = registry.first; entry; entry = entry->next) {
    if (!ListsFormat(entry, flags, name)) continue;
    std::string patterns = FilePatterns(entry->descriptor.extensions);
    AppendFileType(items, entry->descriptor.name, patterns);
    if (!allPatterns.empty() && !patterns.empty()) allPatterns.push_back(';');
    allPatterns.append(patterns);
    include(entry);
  }
  return allPatterns;
}

struct FileTypeList {
  std::string filter;                       // ready for OPENFILENAME's lpstrFilter
  std::vector<const FormatEntry*> formats;  // the included formats, in registry order
  uint32_t leadingItems = 0;                // "All supported files" and "All files" in front of them
};

// A reading list (flag kFilterReadable, no name) starts with language texts
// 50053 "All supported files" and 50054 "All files"; a writing list or one
// for a single name holds only formats. False when no format is included.
// With no registry, the core's own.
bool BuildFileTypeList(const FormatRegistry* registry, FileTypeList& list, uint32_t flags, const char* name);

// The format a dialog's filter index (from 1) selects; none for the leading
// items and for indexes outside the list.
const FormatEntry* FormatAtFilterIndex(const FileTypeList& list, uint32_t filterIndex);

// The filter index of `format`, 1 when the list does not include it.
uint32_t FilterIndexOf(const FileTypeList& list, const FormatEntry* format);

}  // namespace vistrel
