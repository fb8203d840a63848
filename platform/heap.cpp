#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>

#include <cstdlib>
#endif

namespace vistrel::platform {

#ifdef _WIN32

void* HeapAllocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }

bool HeapRelease(void* block) { return block && HeapFree(GetProcessHeap(), 0, block); }

void* HeapResize(void* block, size_t bytes) {
  if (!block) return HeapAllocate(bytes);
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

size_t HeapBlockSize(const void* block) {
  if (!block) return 0;
  const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

#else

void* HeapAllocate(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

bool HeapRelease(void* block) {
  if (!block) return false;
  std::free(block);
  return true;
}

void* HeapResize(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }

size_t HeapBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

#endif

}  // namespace vistrel::platform
