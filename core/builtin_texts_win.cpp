// The built-in texts come from the string resources linked into the module
// that holds the core.
#include <windows.h>

#include <climits>

#include "core/texts.h"

namespace vistrel {

namespace {

HMODULE CoreModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&CoreModule), &module);
  return module;
}

}  // namespace

bool LoadBuiltinText(uint32_t id, std::span<char> buffer) {
  if (buffer.empty()) return false;
  int size = buffer.size() > INT_MAX ? INT_MAX : static_cast<int>(buffer.size());
  if (LoadStringA(CoreModule(), id, buffer.data(), size) > 0) return true;
  buffer[0] = 0;
  return false;
}

}  // namespace vistrel
