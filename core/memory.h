// The core's heap, growable output streams and the integer sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "core/abi.h"

namespace vistrel {

// ---- Allocator --------------------------------------------------------------
// Every block that may cross a module boundary comes from here.
void* Alloc(size_t bytes);
int32_t Free(void* block);
void* Realloc(void* block, size_t bytes);
// A block that reads as zeros; large ones are not cleared a second time.
void* AllocZeroed(size_t bytes);

// While one is alive, counts what this thread holds of the core's heap and
// refuses any block that would take it past `limit` bytes, so a caller can
// bound what a decoder may take. Blocks taken before it count when freed as
// nothing; watches do not nest.
class HeapWatch {
 public:
  explicit HeapWatch(uint64_t limit);
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  uint64_t peak() const { return peak_; }
  // How many blocks were refused for the limit.
  uint32_t refusals() const { return refusals_; }

  // For the allocator: whether `bytes` more may be taken, and the changes.
  bool Admits(uint64_t bytes);
  void Took(uint64_t bytes);
  void Gave(uint64_t bytes);

 private:
  uint64_t limit_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
  uint32_t refusals_ = 0;
};

// Zero-filled allocation of one record.
template <class T>
T* AllocZeroed() {
  return static_cast<T*>(AllocZeroed(sizeof(T)));
}

struct HeapDeleter {
  void operator()(void* block) const { Free(block); }
};
template <class T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

// A fixed-size array from the core's heap; allocation never throws.
template <class T>
class HeapBuffer {
 public:
  HeapBuffer() = default;
  // False when `count` elements cannot be had (too many for the address
  // space, or no memory). The count is 64-bit so sizes computed from file
  // headers can be passed unchecked on 32-bit builds too.
  bool Allocate(uint64_t count, bool zeroed = false) {
    size_t bytes = 0;
    if (count > SIZE_MAX || __builtin_mul_overflow(static_cast<size_t>(count), sizeof(T), &bytes)) return false;
    memory_.reset(static_cast<T*>(zeroed ? AllocZeroed(bytes) : Alloc(bytes)));
    count_ = memory_ ? static_cast<size_t>(count) : 0;
    return memory_ != nullptr;
  }
  T* data() { return memory_.get(); }
  const T* data() const { return memory_.get(); }
  size_t size() const { return count_; }
  T& operator[](size_t i) { return memory_.get()[i]; }
  const T& operator[](size_t i) const { return memory_.get()[i]; }
  std::span<T> span() { return {memory_.get(), count_}; }

 private:
  HeapPtr<T> memory_;
  size_t count_ = 0;
};

// ---- MemoryStream -------------------------------------------------------------
struct MemoryStream {
  uint32_t capacity;
  uint32_t growBy;
  uint8_t* base;
  uint8_t* position;
  uint8_t* end;  // one past the furthest byte ever written
};

MemoryStream* CreateStream(uint32_t capacity, uint32_t growBy);
void FreeStream(MemoryStream* stream);
// Writes at `at` (a pointer into the stream's buffer, usually `position`);
// returns the new position or none when the buffer cannot grow.
uint8_t* StreamWrite(MemoryStream* stream, uint8_t* at, const void* source, uint32_t length);
uint8_t* StreamWriteByte(MemoryStream* stream, uint8_t* at, uint32_t value);
uint8_t* StreamWriteWord(MemoryStream* stream, uint8_t* at, uint32_t value);
uint8_t* StreamWriteDword(MemoryStream* stream, uint8_t* at, uint32_t value);
// origin 0: from base, 1: from position, 2: from end. 0 on success, -1 on failure.
int32_t StreamSeek(MemoryStream* stream, int32_t offset, int32_t origin);

inline uint32_t StreamLength(const MemoryStream* stream) { return static_cast<uint32_t>(stream->end - stream->base); }
inline uint32_t StreamOffset(const MemoryStream* stream) {
  return static_cast<uint32_t>(stream->position - stream->base);
}

struct StreamDeleter {
  void operator()(MemoryStream* stream) const { FreeStream(stream); }
};
using StreamPtr = std::unique_ptr<MemoryStream, StreamDeleter>;

// Sequential writing at a stream's position with a sticky failure flag, so an
// encoder can emit a whole structure and check once.
class StreamWriter {
 public:
  explicit StreamWriter(MemoryStream* stream) : stream_(stream) {}
  void Bytes(const void* source, size_t length);
  void Byte(uint32_t value) { uint8_t b = static_cast<uint8_t>(value); Bytes(&b, 1); }
  void Zeros(size_t count);
  // Room for `length` bytes at the position, which moves past them, for the
  // caller to fill in place; none (and the writer failed) when the stream
  // cannot grow.
  uint8_t* Reserve(size_t length);
  void U16LE(uint32_t value);
  void U32LE(uint32_t value);
  void U16BE(uint32_t value);
  void U32BE(uint32_t value);
  // Overwrites already written bytes at `offset` without moving the position.
  void PatchU32LE(uint32_t offset, uint32_t value);
  uint32_t Offset() const { return StreamOffset(stream_); }
  bool ok() const { return ok_; }
  MemoryStream* stream() const { return stream_; }

 private:
  MemoryStream* stream_;
  bool ok_ = true;
};

// ---- Sorting ----------------------------------------------------------------
void SortInts(int32_t* values, int32_t count);

}  // namespace vistrel
