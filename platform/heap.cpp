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

size_t HeapBlockSize(const void* block) {
  if (!block) return 0;
  const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  return size == static_cast<SIZE_T>(-1) ? 0 : size;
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
// AddressSanitizer's allocator lays blocks out its own way, and its leak
// check at exit falls over on memory marked for large pages.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLargePageBlockBytes = SIZE_MAX;
#else
constexpr size_t kLargePageBlockBytes = size_t{4} << 20;
#endif
constexpr size_t kLargePage = size_t{2} << 20;
constexpr uintptr_t kPageBytes = 4096;
// The allocator puts a two-word header before a mapped block and maps whole
// pages; with this much added the mapping is a whole number of large pages,
// which the system places on a large-page boundary. Were the guess wrong,
// only the partial large pages at both ends would fall back to small ones.
constexpr size_t kMappedBlockOverhead = 32;
#ifndef MADV_COLLAPSE
constexpr int MADV_COLLAPSE = 25;
#endif

bool ConfigureHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  return true;
}

void EnsureConfigured() {
  static const bool configured = ConfigureHeap();
  (void)configured;
}

// The size to ask the allocator for.
size_t RequestFor(size_t bytes) {
  if (bytes < kLargePageBlockBytes || bytes > SIZE_MAX / 2) return bytes ? bytes : 1;
  return (bytes + kMappedBlockOverhead + kLargePage - 1) / kLargePage * kLargePage - kMappedBlockOverhead;
}

// A hint only: a system without large pages leaves the block as it is.
// Pages are still taken only as they are first written. The whole pages
// around the block are marked, so that the one holding the allocator's
// header does not keep the first large page small.
void* WithLargePages(void* block, size_t bytes) {
  if (!block || bytes < kLargePageBlockBytes) return block;
  const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(kPageBytes - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + RequestFor(bytes) + kPageBytes - 1) & ~(kPageBytes - 1);
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // The allocator wrote its header before the hint, which leaves the first
  // large page in small pages; it is made whole now instead.
  const uintptr_t head = first & ~(kLargePage - 1);
  if (head + kLargePage <= last) madvise(reinterpret_cast<void*>(head), kLargePage, MADV_COLLAPSE);
  return block;
}

}  // namespace

void* HeapAllocate(size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::malloc(RequestFor(bytes)), bytes);
}

void* HeapAllocateZeroed(size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::calloc(RequestFor(bytes), 1), bytes);
}

bool HeapRelease(void* block) {
  if (!block) return false;
  std::free(block);
  return true;
}

void* HeapResize(void* block, size_t bytes) {
  EnsureConfigured();
  return WithLargePages(std::realloc(block, RequestFor(bytes)), bytes);
}

size_t HeapBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

#endif

}  // namespace vistrel::platform
