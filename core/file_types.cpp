#include "core/file_types.h"

#include <algorithm>

#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kAllSupportedFilesText = 50053;
constexpr uint32_t kAllFilesText = 50054;

}  // namespace

std::string FilePatterns(const char* extensions) {
  std::string patterns;
  std::string_view rest(extensions ? extensions : "");
  while (!rest.empty()) {
    size_t end = std::min(rest.find(';'), rest.size());
    if (end > 0) {
      if (!patterns.empty()) patterns.push_back(';');
      patterns.append("*.").append(rest.substr(0, end));
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return patterns;
}

void AppendFileType(std::string& filter, std::string_view name, std::string_view patterns) {
  filter.append(name).append(" (").append(patterns).append(")");
  filter.push_back('\0');
  filter.append(patterns);
  filter.push_back('\0');
}

bool BuildFileTypeList(const FormatRegistry* registry, FileTypeList& list, uint32_t flags, const char* name) {
  list = FileTypeList{};
  std::string items;
  std::string allPatterns = AppendFormatFileTypes(registry ? *registry : Registries().formats, flags, name, items,
                                                  [&](const FormatEntry* entry) { list.formats.push_back(entry); });
  if (list.formats.empty()) return false;
  if (!(flags & kFilterWritable) && !name) {
    AppendFileType(list.filter, Text(kAllSupportedFilesText), allPatterns);
    AppendFileType(list.filter, Text(kAllFilesText), "*.*");
    list.leadingItems = 2;
  }
  list.filter.append(items);
  list.filter.push_back('\0');
  return true;
}

const FormatEntry* FormatAtFilterIndex(const FileTypeList& list, uint32_t filterIndex) {
  if (filterIndex <= list.leadingItems) return nullptr;
  size_t position = filterIndex - list.leadingItems - 1;
  return position < list.formats.size() ? list.formats[position] : nullptr;
}

uint32_t FilterIndexOf(const FileTypeList& list, const FormatEntry* format) {
  auto found = std::find(list.formats.begin(), list.formats.end(), format);
  if (found == list.formats.end()) return 1;
  return list.leadingItems + 1 + static_cast<uint32_t>(found - list.formats.begin());
}

}  // namespace vistrel
