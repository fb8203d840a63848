// Bounds-checked reading of untrusted bytes. Every read past the end yields
// zeros and marks the cursor failed, so a parser can read a whole structure
// and check once; nothing is ever read outside the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vistrel {

class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const uint8_t> data) : data_(data) {}
  ByteCursor(const uint8_t* data, size_t size) : data_(data, size) {}

  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  size_t size() const { return data_.size(); }
  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }
  // Counts and offsets are 64-bit so that sizes from 32-bit header fields
  // can be passed as they are on every platform.
  bool Has(uint64_t count) const { return count <= remaining(); }
  std::span<const uint8_t> data() const { return data_; }

  // Moves to an absolute offset; beyond the end fails.
  bool Seek(uint64_t offset) {
    if (offset > data_.size()) return Failed();
    position_ = static_cast<size_t>(offset);
    return true;
  }
  bool Skip(uint64_t count) {
    if (!Has(count)) return Failed();
    position_ += static_cast<size_t>(count);
    return true;
  }

  uint8_t U8() {
    if (!Has(1)) return Failed(), 0;
    return data_[position_++];
  }
  uint16_t U16LE() { return static_cast<uint16_t>(Unsigned(2, false)); }
  uint16_t U16BE() { return static_cast<uint16_t>(Unsigned(2, true)); }
  uint32_t U32LE() { return static_cast<uint32_t>(Unsigned(4, false)); }
  uint32_t U32BE() { return static_cast<uint32_t>(Unsigned(4, true)); }
  int16_t S16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t S32LE() { return static_cast<int32_t>(U32LE()); }
  int32_t S32BE() { return static_cast<int32_t>(U32BE()); }

  // The next `count` bytes as a span, or an empty span (and failure).
  std::span<const uint8_t> Take(uint64_t count) {
    if (!Has(count)) return Failed(), std::span<const uint8_t>();
    auto taken = data_.subspan(position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return taken;
  }
  bool Copy(void* target, size_t count) {
    auto taken = Take(count);
    if (taken.size() != count) return false;
    if (count) std::memcpy(target, taken.data(), count);
    return true;
  }
  // A cursor over the next `count` bytes (failed and empty when short).
  ByteCursor Sub(uint64_t count) { return ByteCursor(Take(count)); }

 private:
  bool Failed() {
    ok_ = false;
    return false;
  }
  uint64_t Unsigned(size_t width, bool bigEndian) {
    if (!Has(width)) return Failed(), 0;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      uint64_t byte = data_[position_ + i];
      value |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    position_ += width;
    return value;
  }

  std::span<const uint8_t> data_;
  size_t position_ = 0;
  bool ok_ = true;
};

// Little- and big-endian reads at a fixed offset of a span already known to
// hold them (after a size check).
inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Products and sums of sizes from untrusted headers.
template <class T>
bool CheckedMul(T a, T b, T& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
template <class T>
bool CheckedAdd(T a, T b, T& out) {
  return !__builtin_add_overflow(a, b, &out);
}

}  // namespace vistrel
