// The variable-width LZW code of GIF image data: codes packed least
// significant bit first into sub-blocks of at most 255 bytes, a table of
// 4096 strings, clear and end codes after the roots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/cursor.h"
#include "core/memory.h"

namespace vistrel {

constexpr uint32_t kLzwTableSize = 4096;
constexpr uint32_t kLzwMaxCodeWidth = 12;

class GifLzwDecoder {
 public:
  // Takes the table; false when there is no memory. One decoder serves
  // every image of a file.
  bool Allocate();
  // Starts on the data sub-blocks at the cursor. False when the minimum code
  // size cannot describe byte values (0 or above 8).
  bool Begin(ByteCursor& data, uint32_t minimumCodeSize);
  // Fills `out` from the front with the next pixel values; fewer than
  // out.size() only once the data has ended (end code, zero-length
  // sub-block, end of file, or a code no string can belong to).
  size_t Read(std::span<uint8_t> out);
  // Moves the cursor past the sub-blocks not yet read, terminator included.
  void SkipRest();

 private:
  static constexpr uint32_t kNoPrevious = UINT32_MAX;

  int32_t NextByte();
  // The next code, or -1 when the data has ended.
  int32_t NextCode();
  // Writes the string of `code` into `out` (room for its length); the
  // string's first byte becomes `first_`.
  void Spell(uint32_t code, uint8_t* out);
  // Decodes one code into `pending_` or straight into `out`; false at the end.
  bool DecodeCode(std::span<uint8_t> out, size_t& filled);

  ByteCursor* data_ = nullptr;
  std::span<const uint8_t> block_;
  size_t blockAt_ = 0;
  bool terminated_ = false;  // the zero-length sub-block has been read
  bool ended_ = false;

  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;

  uint32_t rootBits_ = 0;
  uint32_t clear_ = 0;
  uint32_t width_ = 0;
  uint32_t next_ = 0;
  uint32_t previous_ = kNoPrevious;
  uint8_t first_ = 0;

  // Per code: the code it extends, its last byte, its first byte, its length.
  HeapBuffer<uint16_t> prefix_;
  HeapBuffer<uint8_t> suffix_;
  HeapBuffer<uint8_t> initial_;
  HeapBuffer<uint16_t> length_;

  // A string that did not fit the caller's span, and how much of it is left.
  uint8_t pending_[kLzwTableSize];
  size_t pendingAt_ = 0;
  size_t pendingEnd_ = 0;
};

class GifLzwEncoder {
 public:
  // Takes the table; false when there is no memory. One encoder serves
  // every image of a file.
  bool Allocate();
  // Writes the minimum code size (at least 2) for pixel values below
  // 2^bits and the first clear code.
  void Begin(StreamWriter& out, uint32_t bits);
  void Add(std::span<const uint8_t> pixels);
  // The last string, the end code and the final sub-blocks.
  void Finish();

 private:
  void Emit(uint32_t code);
  void FlushBlock();

  StreamWriter* out_ = nullptr;
  uint32_t rootBits_ = 0;
  uint32_t clear_ = 0;
  uint32_t width_ = 0;
  uint32_t next_ = 0;
  uint32_t prefix_ = 0;
  bool started_ = false;

  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;
  uint8_t block_[255];
  uint32_t blockFill_ = 0;

  // The entry at code c is {entryPrefix_[c], entrySuffix_[c]}. Lookup maps
  // (prefix << rootBits | byte) to the code last added for that pair; a
  // stale slot is recognised by the entry it names no longer matching, so
  // the map is never cleared.
  HeapBuffer<uint16_t> entryPrefix_;
  HeapBuffer<uint8_t> entrySuffix_;
  HeapBuffer<uint16_t> lookup_;
};

}  // namespace vistrel
