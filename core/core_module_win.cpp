/*
 * Finds the module whose memory holds CoreModule's own address, without adding a reference to it.
 */
#include "core/core_module_win.h"

namespace vistrel {

HMODULE CoreModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&CoreModule), &module);
  return module;
}

}  // namespace vistrel
