// The built-in texts come from the string resources linked into the module
// that holds the core.
#include <windows.h>

#include <climits>

#include "core/core_module_win.h"
#include "core/texts.h"

namespace vistrel {

namespace {

}  // namespace

bool LoadBuiltinText(uint32_t id, std::span<char> buffer) {
  if (buffer.empty()) return false;
  int size = buffer.size() > INT_MAX ? INT_MAX : static_cast<int>(buffer.size());
  if (LoadStringA(CoreModule(), id, buffer.data(), size) > 0) return true;
  buffer[0] = 0;
  return false;
}

}  // namespace vistrel
