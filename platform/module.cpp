/*
 * Wraps the system's dynamic loader: open a library, look up a symbol, close it, and ask which
 * module holds an address or whether a library is loaded. Handles pass as plain pointers, and
 * closing null does nothing.
 */
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vistrel::platform {

#ifdef _WIN32

void* OpenModule(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }

void* FindModuleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  // The unchanged-refcount flag means the handle is only borrowed, so no FreeLibrary follows.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return {};
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short; an empty answer is given instead of a wrong
  // path.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path, length);
}

bool IsModuleLoaded(const char* path) { return GetModuleHandleA(path) != nullptr; }

#else

// RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
// library's symbols from serving others.
void* OpenModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* FindModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) {
  if (module) dlclose(module);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

bool IsModuleLoaded(const char* path) {
  // RTLD_NOLOAD loads nothing, but a hit still raises the reference count, so dlclose must give it
  // back.
  void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}

#endif

}  // namespace vistrel::platform
