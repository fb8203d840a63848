#include "core/texts.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

// Ids of 65535 and above are what dialog controls without a text of their own
// (id -1) map to; they must never pick up a text.
constexpr uint32_t kLargestTextId = 65534;

std::span<const StringRecord> languageTable;

}  // namespace

void UseLanguageTable(std::span<const StringRecord> records) { languageTable = records; }

bool LoadText(uint32_t id, std::span<char> buffer) {
  if (id > kLargestTextId || buffer.empty()) return false;
  auto after = std::upper_bound(languageTable.begin(), languageTable.end(), id,
                                [](uint32_t wanted, const StringRecord& record) { return wanted < record.id; });
  if (after != languageTable.begin() && (after - 1)->id == id) {
    const char* text = (after - 1)->text;
    size_t length = std::min(strnlen(text, kTextSize - 1), buffer.size() - 1);
    std::memcpy(buffer.data(), text, length);
    buffer[length] = 0;
    return true;
  }
  return LoadBuiltinText(id, buffer);
}

std::string Text(uint32_t id) {
  char text[kTextSize];
  return LoadText(id, text) ? std::string(text) : std::string();
}

}  // namespace vistrel
