/*
 * Looks up a text by id with a binary search of the compiled-in table, which must stay sorted by
 * id.
 */
#include <algorithm>
#include <cstring>

#include "core/builtin_string_table.h"
#include "core/texts.h"

namespace vistrel {

bool LoadBuiltinText(uint32_t id, std::span<char> buffer) {
  if (buffer.empty()) return false;
  const BuiltinString* end = kBuiltinStrings + kBuiltinStringCount;
  const BuiltinString* found = std::lower_bound(
      kBuiltinStrings, end, id, [](const BuiltinString& entry, uint32_t wanted) { return entry.id < wanted; });
  if (found == end || found->id != id) return false;
  // Keeps one byte for the terminator: a 5-character text in a 4-byte buffer is cut to 3.
  size_t length = std::min(std::strlen(found->text), buffer.size() - 1);
  std::memcpy(buffer.data(), found->text, length);
  buffer[length] = 0;
  return true;
}

}  // namespace vistrel
