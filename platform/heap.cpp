#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace vistrel::platform {

#ifdef _WIN32

void* HeapAllocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }

void* HeapAllocateZeroed(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1); }

bool HeapRelease(void* block) { return block && HeapFree(GetProcessHeap(), 0, block); }

void* HeapResize(void* block, size_t bytes) {
  if (!block) return HeapAllocate(bytes);
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

#else

namespace {

// Blocks of this size or more get mappings of their own: their pages are
// fresh (so a zeroed block needs no clearing), growing one remaps instead of
// copying, and freeing one gives the memory back at once. Fixing the
// threshold also stops the allocator from raising it after such a block is
// freed, which would send the next picture of the same size to the heap.
constexpr size_t kOwnMappingBytes = size_t{1} << 20;
// From this size on a block is backed by large pages: a picture of a few
// megapixels otherwise costs thousands of page faults as it is first written.
constexpr size_t kLargePageBytes = size_t{4} << 20;
constexpr uintptr_t kPageBytes = 4096;

bool ConfigureHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  return true;
}

// A hint only: a system without large pages leaves the block as it is.
// Pages are still taken only as they are first written.
void* WithLargePages(void* block, size_t bytes) {
  if (!block || bytes < kLargePageBytes) return block;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPageBytes - 1) & ~(kPageBytes - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPageBytes - 1);
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  return block;
}

void EnsureConfigured() {
  static const bool configured = ConfigureHeap();
  (void)configured;
}

}  // namespace

void* HeapAllocate(size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::malloc(bytes ? bytes : 1), bytes);
}

void* HeapAllocateZeroed(size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::calloc(bytes ? bytes : 1, 1), bytes);
}

bool HeapRelease(void* block) {
  if (!block) return false;
  std::free(block);
  return true;
}

void* HeapResize(void* block, size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::realloc(block, bytes ? bytes : 1), bytes);
}

#endif

}  // namespace vistrel::platform
