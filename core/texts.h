// Every user-visible text is fetched by number: first from the language table
// loaded from a language file, then from the library's built-in string table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vistrel {

// Room for the longest text and its terminating zero.
constexpr size_t kTextSize = 252;

struct StringRecord {
  uint32_t id;
  char text[kTextSize];
};

// Makes `records`, sorted by id, the language table consulted before the
// built-in texts; an empty span removes it. When an id occurs more than once
// the last record with it wins. The caller keeps the records alive until it
// replaces them.
void UseLanguageTable(std::span<const StringRecord> records);

// Copies the text of `id` into `buffer`, cut to fit and always terminated.
// False when neither table has it; ids above 65534 are never found.
bool LoadText(uint32_t id, std::span<char> buffer);
// Only the library's own string table.
bool LoadBuiltinText(uint32_t id, std::span<char> buffer);
// The text of `id`, empty when no table has it.
std::string Text(uint32_t id);

}  // namespace vistrel
