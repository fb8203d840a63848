/*
 * Passes allocation requests to the platform heap and, while a HeapWatch is alive on the calling
 * thread, tests growth against its limit and keeps its tally. Streams live on the same heap:
 * GrowToHold enlarges their buffer through Realloc, which may move it, so offsets stay valid
 * across a write but pointers may not. StreamWriter appends at the stream's position and writes
 * nothing more after its first failure. SortInts stands apart and sorts in place without using the
 * heap.
 */
#include "core/memory.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/platform.h"

namespace vistrel {

namespace {

// Not owned. Being per thread, it leaves blocks taken on other threads uncounted.
thread_local HeapWatch* currentWatch = nullptr;

// Takes a block through `allocate`, charged to the thread's watch when one is set.
template <typename Allocate>
void* Watched(size_t bytes, Allocate allocate) {
  HeapWatch* watch = currentWatch;
  if (watch && !watch->Admits(bytes)) return nullptr;
  void* block = allocate(bytes);
  // The charge is the size the platform reports, not the size requested, because Free can only ask
  // the platform when it gives the amount back.
  if (watch && block) watch->Took(platform::HeapBlockSize(block));
  return block;
}

}  // namespace

void* Alloc(size_t bytes) { return Watched(bytes, platform::HeapAllocate); }

void* AllocZeroed(size_t bytes) { return Watched(bytes, platform::HeapAllocateZeroed); }

int32_t Free(void* block) {
  // The size has to be read before the release, while the block still exists.
  if (HeapWatch* watch = currentWatch; watch && block) watch->Gave(platform::HeapBlockSize(block));
  return platform::HeapRelease(block) ? 1 : 0;
}

void* Realloc(void* block, size_t bytes) {
  HeapWatch* watch = currentWatch;
  if (!watch) return platform::HeapResize(block, bytes);
  const size_t before = platform::HeapBlockSize(block);
  // Only the growth is tested: taking a 100-byte block to 160 asks for 60 more. A refusal leaves
  // the old block untouched, which GrowToHold relies on.
  if (bytes > before && !watch->Admits(bytes - before)) return nullptr;
  void* moved = platform::HeapResize(block, bytes);
  if (moved) {
    watch->Gave(before);
    watch->Took(platform::HeapBlockSize(moved));
  }
  return moved;
}

HeapWatch::HeapWatch(uint64_t limit) : limit_(limit) { currentWatch = this; }

// Has to run on the thread that built the watch, since it clears that thread's pointer only.
HeapWatch::~HeapWatch() { currentWatch = nullptr; }

bool HeapWatch::Admits(uint64_t bytes) {
  // Subtracting from the limit avoids the overflow that held_ + bytes could hit, and the first
  // test keeps the subtraction from wrapping. With a limit of 1000 and 700 held, 300 is admitted
  // and 301 refused.
  if (bytes <= limit_ && held_ <= limit_ - bytes) return true;
  ++refusals_;
  return false;
}

void HeapWatch::Took(uint64_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

// A block taken before the watch began is not in `held_`.
void HeapWatch::Gave(uint64_t bytes) { held_ -= std::min(held_, bytes); }

// ---- MemoryStream -------------------------------------------------------------

MemoryStream* CreateStream(uint32_t capacity, uint32_t growBy) {
  // The owning pointer frees the record if the buffer allocation below fails.
  HeapPtr<MemoryStream> stream(AllocZeroed<MemoryStream>());
  if (!stream) return nullptr;
  stream->base = static_cast<uint8_t*>(Alloc(capacity));
  if (!stream->base) return nullptr;
  stream->capacity = capacity;
  stream->growBy = growBy;
  stream->position = stream->base;
  stream->end = stream->base;
  return stream.release();
}

void FreeStream(MemoryStream* stream) {
  if (!stream) return;
  Free(stream->base);
  Free(stream);
}

namespace {

// Grows the buffer in whole steps until it holds `needed` bytes; offsets of
// position and end survive a move. The stream is unchanged on failure.
bool GrowToHold(MemoryStream* stream, uint64_t needed) {
  if (needed <= stream->capacity) return true;
  // A step of zero makes the stream fixed in size.
  if (stream->growBy == 0) return false;
  // Rounds up to whole steps. With capacity 100, growBy 64 and 230 bytes needed, (130 + 63) / 64
  // gives 3 steps and a new capacity of 292.
  uint64_t steps = (needed - stream->capacity + stream->growBy - 1) / stream->growBy;
  uint64_t wanted = stream->capacity + steps * stream->growBy;
  // Capacity is a 32-bit field, so a larger buffer could not be recorded.
  if (wanted > UINT32_MAX) return false;
  size_t position = static_cast<size_t>(stream->position - stream->base);
  size_t end = static_cast<size_t>(stream->end - stream->base);
  auto* moved = static_cast<uint8_t*>(Realloc(stream->base, static_cast<size_t>(wanted)));
  if (!moved) return false;
  stream->base = moved;
  stream->position = moved + position;
  stream->end = moved + end;
  stream->capacity = static_cast<uint32_t>(wanted);
  return true;
}

}  // namespace

// `source` must lie outside the stream's own buffer, because growth can release the old block
// before the copy. Writing before `end` overwrites in place and leaves the length as it was.
uint8_t* StreamWrite(MemoryStream* stream, uint8_t* at, const void* source, uint32_t length) {
  if (!stream || !stream->base || at < stream->base || at > stream->base + stream->capacity) return nullptr;
  // Kept as an offset because growing may move the buffer and leave `at` dangling.
  size_t offset = static_cast<size_t>(at - stream->base);
  if (!GrowToHold(stream, static_cast<uint64_t>(offset) + length)) return nullptr;
  at = stream->base + offset;
  if (length) std::memcpy(at, source, length);
  stream->position = at + length;
  if (stream->position > stream->end) stream->end = stream->position;
  return stream->position;
}

uint8_t* StreamWriteByte(MemoryStream* stream, uint8_t* at, uint32_t value) {
  uint8_t bytes[1] = {static_cast<uint8_t>(value)};
  return StreamWrite(stream, at, bytes, 1);
}

uint8_t* StreamWriteWord(MemoryStream* stream, uint8_t* at, uint32_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return StreamWrite(stream, at, bytes, 2);
}

uint8_t* StreamWriteDword(MemoryStream* stream, uint8_t* at, uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return StreamWrite(stream, at, bytes, 4);
}

int32_t StreamSeek(MemoryStream* stream, int32_t offset, int32_t origin) {
  if (!stream || !stream->base) return -1;
  int64_t target = offset;
  if (origin == 1) target += stream->position - stream->base;
  else if (origin == 2) target += stream->end - stream->base;
  else if (origin != 0) return -1;
  if (target < 0) return -1;
  // The position may sit on the last byte of the buffer but not past it.
  if (static_cast<uint64_t>(target) >= stream->capacity && !GrowToHold(stream, static_cast<uint64_t>(target) + 1))
    return -1;
  stream->position = stream->base + target;
  return 0;
}

// ---- StreamWriter -----------------------------------------------------------

void StreamWriter::Bytes(const void* source, size_t length) {
  if (!ok_) return;
  // The length is tested before the cast, which would otherwise cut 4294967297 down to 1.
  if (length > UINT32_MAX || !StreamWrite(stream_, stream_->position, source, static_cast<uint32_t>(length)))
    ok_ = false;
}

void StreamWriter::Zeros(size_t count) {
  static const uint8_t kZeros[256] = {};
  // Goes out in pieces of up to 256 bytes, so 600 becomes 256, 256 and 88. A failed piece ends the
  // loop.
  while (count > 0 && ok_) {
    size_t chunk = count < sizeof(kZeros) ? count : sizeof(kZeros);
    Bytes(kZeros, chunk);
    count -= chunk;
  }
}

// The returned pointer holds only until the stream next grows. The bytes are not cleared but
// already count towards the length, so the caller must fill them all.
uint8_t* StreamWriter::Reserve(size_t length) {
  if (!ok_) return nullptr;
  const size_t offset = static_cast<size_t>(stream_->position - stream_->base);
  if (!GrowToHold(stream_, static_cast<uint64_t>(offset) + length)) {
    ok_ = false;
    return nullptr;
  }
  uint8_t* at = stream_->base + offset;
  stream_->position = at + length;
  if (stream_->position > stream_->end) stream_->end = stream_->position;
  return at;
}

void StreamWriter::U16LE(uint32_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Bytes(bytes, 2);
}

void StreamWriter::U32LE(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Bytes(bytes, 4);
}

void StreamWriter::U16BE(uint32_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Bytes(bytes, 2);
}

void StreamWriter::U32BE(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Bytes(bytes, 4);
}

void StreamWriter::PatchU32LE(uint32_t offset, uint32_t value) {
  // The sum is taken in 64 bits so an offset near the 32-bit maximum cannot wrap past the test.
  // All four bytes must already be within the written length; otherwise the writer fails.
  if (!ok_ || static_cast<uint64_t>(offset) + 4 > StreamLength(stream_)) {
    ok_ = false;
    return;
  }
  uint8_t* at = stream_->base + offset;
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ---- SortInts -----------------------------------------------------------------

namespace {

constexpr int32_t kSmallSegment = 16;

// Restores the max-heap below `root`, assuming both its subtrees are already heaps, by swapping
// with the larger child until neither child is greater.
void SiftDown(int32_t* heap, int32_t root, int32_t count) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && heap[child + 1] > heap[child]) ++child;
    if (heap[root] >= heap[child]) return;
    std::swap(heap[root], heap[child]);
    root = child;
  }
}

void HeapSort(int32_t* values, int32_t count) {
  // Entries from count / 2 on have no children, so building starts just before them: index 2 for
  // seven values.
  for (int32_t i = count / 2 - 1; i >= 0; --i) SiftDown(values, i, count);
  for (int32_t last = count - 1; last > 0; --last) {
    std::swap(values[0], values[last]);
    SiftDown(values, 0, last);
  }
}

// Sorts [low, high] coarsely: segments of kSmallSegment or fewer are left for
// the final insertion sort.
void IntroSortSegments(int32_t* values, int32_t low, int32_t high, int32_t depthLeft) {
  while (high - low + 1 > kSmallSegment) {
    // Repeated lopsided splits use up the depth allowance; heap sort then finishes the segment,
    // which keeps the worst case from turning quadratic.
    if (depthLeft-- == 0) {
      HeapSort(values + low, high - low + 1);
      return;
    }
    // The midpoint rounds down, so the partition ends with j below `high`. Both parts are then
    // non-empty and the loop always progresses.
    int32_t pivot = values[low + (high - low) / 2];
    int32_t i = low - 1;
    int32_t j = high + 1;
    for (;;) {
      // Both scans stop on values equal to the pivot, which keeps them inside the segment and
      // splits runs of duplicates evenly.
      do ++i; while (values[i] < pivot);
      do --j; while (values[j] > pivot);
      if (i >= j) break;
      std::swap(values[i], values[j]);
    }
    // Values up to j are no greater than the pivot and the rest no less. The right part recurses
    // while the loop carries on with the left.
    IntroSortSegments(values, j + 1, high, depthLeft);
    high = j;
  }
}

}  // namespace

void SortInts(int32_t* values, int32_t count) {
  if (!values || count < 2) return;
  // Twice the natural logarithm of the count, rounded: 1000 values allow 14 levels.
  auto depthLimit = static_cast<int32_t>(std::lround(2.0 * std::log(static_cast<double>(count))));
  IntroSortSegments(values, 0, count - 1, depthLimit);
  // Segments are already in order relative to one another, so a value moves at most 15 places here
  // and the pass stays close to linear.
  for (int32_t i = 1; i < count; ++i) {
    int32_t value = values[i];
    int32_t j = i - 1;
    while (j >= 0 && values[j] > value) {
      values[j + 1] = values[j];
      --j;
    }
    values[j + 1] = value;
  }
}

}  // namespace vistrel
