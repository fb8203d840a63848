// The built-in string table as compiled in where there are no string
// resources: generated from resources/strings.txt, sorted by id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel {

struct BuiltinString {
  uint16_t id;
  const char* text;
};

extern const BuiltinString kBuiltinStrings[];
extern const size_t kBuiltinStringCount;

}  // namespace vistrel
