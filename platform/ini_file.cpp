/*
 * Looks up a single key by mapping the INI file and scanning its lines from the top, with no table
 * kept between calls. The integer reader builds on the string reader and adds the default.
 */
#include "platform/platform.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vistrel::platform {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::string> ReadIniString(const char* path, const char* section, const char* key) {
  MappedFile file;
  if (file.Open(path) != MapResult::kOk) return std::nullopt;
  // The view points into the mapping, so a found value is copied into a string before `file`
  // closes on return.
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  bool inSection = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline leaves the rest empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // For "[View]" the bracket is at 5, so four characters from 1 give "View". A header without
      // "]" belongs to no section, and the keys below it are skipped.
      inSection = close != std::string_view::npos && SameIgnoringCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    size_t equals = line.find('=');
    // The first match wins. The split is at the first "=", so "a=b=c" gives "b=c", and "a=" gives
    // an empty string, not none.
    if (inSection && equals != std::string_view::npos && SameIgnoringCase(Trim(line.substr(0, equals)), key))
      return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

int ReadIniInt(const char* path, const char* section, const char* key, int defaultValue) {
  std::optional<std::string> value = ReadIniString(path, section, key);
  if (!value) return defaultValue;
  // The default covers a missing key only: "12px" gives 12 and text without a leading number gives
  // 0.
  return static_cast<int>(std::strtol(value->c_str(), nullptr, 10));
}

}  // namespace vistrel::platform
