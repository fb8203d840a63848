#include "core/errors.h"

namespace vistrel {

const char* ErrorText(int32_t code) {
  static const char* const kTexts[kErrorCodeCount] = {
      "No error",       "Unsupported type", "Unknown error",  "Out of memory",
      "Color not supported", "Read error",   "Write error",    "Invalid data",
      "File not found", "Aborted",          "Grayscale only", "Other components required",
      "Size not supported", "Can't get information",
  };
  return code >= 0 && code < kErrorCodeCount ? kTexts[code] : kTexts[kErrorUnknown];
}

}  // namespace vistrel
