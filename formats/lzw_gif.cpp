/*
 * Packs and unpacks GIF image data as LZW codes in length-prefixed sub-blocks. Read drains a
 * pending string first, then has DecodeCode take codes through NextCode and NextByte and grow the
 * table. Add extends a prefix while the table knows it, and Emit packs codes into a block that
 * FlushBlock writes out. Both sides must widen codes at the same point of the stream, so their
 * width rules change together. Allocate comes first, then Begin for each image.
 */
#include "formats/lzw_gif.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

// ---- Decoding -----------------------------------------------------------------

bool GifLzwDecoder::Allocate() {
  return prefix_.Allocate(kLzwTableSize) && suffix_.Allocate(kLzwTableSize) && initial_.Allocate(kLzwTableSize) &&
         length_.Allocate(kLzwTableSize);
}

bool GifLzwDecoder::Begin(ByteCursor& data, uint32_t minimumCodeSize) {
  // The size byte has been read by the caller, and the cursor stands on the first sub-block. A
  // size of 2 gives clear code 4, end code 5, first free code 6 and 3-bit codes.
  if (minimumCodeSize == 0 || minimumCodeSize > 8) return false;
  data_ = &data;
  block_ = {};
  blockAt_ = 0;
  terminated_ = false;
  ended_ = false;
  bits_ = 0;
  bitCount_ = 0;
  rootBits_ = minimumCodeSize;
  clear_ = 1u << minimumCodeSize;
  width_ = rootBits_ + 1;
  next_ = clear_ + 2;
  previous_ = kNoPrevious;
  pendingAt_ = pendingEnd_ = 0;
  for (uint32_t root = 0; root < clear_; ++root) {
    suffix_[root] = initial_[root] = static_cast<uint8_t>(root);
    length_[root] = 1;
  }
  return true;
}

int32_t GifLzwDecoder::NextByte() {
  while (blockAt_ == block_.size()) {
    if (terminated_ || !data_->Has(1)) return -1;
    const uint8_t length = data_->U8();
    if (length == 0) {
      terminated_ = true;
      return -1;
    }
    // A sub-block cut off by the end of the file still gives what it has.
    block_ = data_->Take(std::min<uint64_t>(length, data_->remaining()));
    blockAt_ = 0;
  }
  return block_[blockAt_++];
}

int32_t GifLzwDecoder::NextCode() {
  // With 3-bit codes, byte 0x8C gives 4, then 1, and leaves two bits for the next byte to
  // complete. Bits too few for a code at the end of the data are dropped.
  while (bitCount_ < width_) {
    const int32_t byte = NextByte();
    if (byte < 0) return -1;
    bits_ |= static_cast<uint64_t>(byte) << bitCount_;
    bitCount_ += 8;
  }
  const uint32_t code = static_cast<uint32_t>(bits_) & ((1u << width_) - 1);
  bits_ >>= width_;
  bitCount_ -= width_;
  return static_cast<int32_t>(code);
}

void GifLzwDecoder::Spell(uint32_t code, uint8_t* out) {
  // Prefixes lead from the last byte back to the first, so the string is filled from its end. The
  // length stops the walk, as a root has no prefix.
  for (uint32_t at = length_[code]; at > 0; --at) {
    out[at - 1] = suffix_[code];
    code = prefix_[code];
  }
}

bool GifLzwDecoder::DecodeCode(std::span<uint8_t> out, size_t& filled) {
  const int32_t read = NextCode();
  if (read < 0) return false;
  const uint32_t code = static_cast<uint32_t>(read);
  if (code == clear_) {
    width_ = rootBits_ + 1;
    next_ = clear_ + 2;
    previous_ = kNoPrevious;
    return true;
  }
  if (code == clear_ + 1) return false;

  // A code not yet in the table repeats the previous string plus its own
  // first byte (the KwKwK case); without a previous string it means nothing.
  const bool known = code < next_;
  if (!known && previous_ == kNoPrevious) return false;
  const uint32_t spelled = known ? code : previous_;
  const size_t length = length_[spelled] + (known ? 0u : 1u);
  // A string longer than the room left goes to pending_, which Read has emptied by now. The
  // longest possible one, with 1-bit roots, is 1 + 4092 = 4093 bytes and fits.
  uint8_t* target = length <= out.size() - filled ? out.data() + filled : pending_;
  Spell(spelled, target);
  if (!known) target[length - 1] = initial_[spelled];
  const uint8_t firstByte = initial_[spelled];
  if (target == pending_) {
    pendingAt_ = 0;
    pendingEnd_ = length;
  } else {
    filled += length;
  }

  uint32_t current = code;
  // The new entry is the previous string plus this one's first byte. An unknown code finds room
  // here: it is at most 4095, and next_ is not above it.
  if (previous_ != kNoPrevious && next_ < kLzwTableSize) {
    prefix_[next_] = static_cast<uint16_t>(previous_);
    suffix_[next_] = firstByte;
    initial_[next_] = initial_[previous_];
    length_[next_] = static_cast<uint16_t>(length_[previous_] + 1);
    // A code beyond the table names the entry just made.
    if (!known) current = next_;
    ++next_;
    if (next_ == (1u << width_) && width_ < kLzwMaxCodeWidth) ++width_;
  }
  previous_ = current;
  return true;
}

size_t GifLzwDecoder::Read(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    if (pendingAt_ < pendingEnd_) {
      const size_t count = std::min(pendingEnd_ - pendingAt_, out.size() - filled);
      std::memcpy(out.data() + filled, pending_ + pendingAt_, count);
      pendingAt_ += count;
      filled += count;
      continue;
    }
    if (ended_) break;
    if (!DecodeCode(out, filled)) ended_ = true;
  }
  return filled;
}

void GifLzwDecoder::SkipRest() {
  if (!data_) return;
  // Once NextByte has read the terminator, going on would take the bytes after the image data for
  // sub-blocks.
  while (!terminated_ && data_->Has(1)) {
    const uint8_t length = data_->U8();
    if (length == 0) break;
    data_->Skip(std::min<uint64_t>(length, data_->remaining()));
  }
  terminated_ = true;
  block_ = {};
  blockAt_ = 0;
}

// ---- Encoding -----------------------------------------------------------------

bool GifLzwEncoder::Allocate() {
  return entryPrefix_.Allocate(kLzwTableSize) && entrySuffix_.Allocate(kLzwTableSize) &&
         lookup_.Allocate(uint64_t{kLzwTableSize} << 8, true);
}

void GifLzwEncoder::Begin(StreamWriter& out, uint32_t bits) {
  out_ = &out;
  rootBits_ = std::max<uint32_t>(2, bits);
  clear_ = 1u << rootBits_;
  width_ = rootBits_ + 1;
  next_ = clear_ + 2;
  started_ = false;
  bits_ = 0;
  bitCount_ = 0;
  blockFill_ = 0;
  out.Byte(rootBits_);
  Emit(clear_);
}

void GifLzwEncoder::Add(std::span<const uint8_t> pixels) {
  size_t i = 0;
  if (!started_ && !pixels.empty()) {
    prefix_ = pixels[i++];
    started_ = true;
  }
  const uint32_t firstDynamic = clear_ + 2;
  for (; i < pixels.size(); ++i) {
    const uint32_t value = pixels[i];
    // Values must stay below 2^rootBits_, or they would run into the prefix bits and pick another
    // pair's slot.
    uint16_t& slot = lookup_[prefix_ << rootBits_ | value];
    const uint32_t code = slot;
    if (code >= firstDynamic && code < next_ && entryPrefix_[code] == prefix_ && entrySuffix_[code] == value) {
      prefix_ = code;
    } else {
      slot = static_cast<uint16_t>(next_);
      entryPrefix_[next_] = static_cast<uint16_t>(prefix_);
      entrySuffix_[next_] = static_cast<uint8_t>(value);
      ++next_;
      Emit(prefix_);
      prefix_ = value;
    }
    // This comes one entry later than in the decoder, which adds an entry only on reading the
    // following code. With 2-bit roots the third code adds entry 8 here and next_ becomes 9, while
    // the decoder stands at 8 after the same code; both go on with 4 bits.
    if (next_ == (1u << width_) + 1 && width_ < kLzwMaxCodeWidth) ++width_;
    // The clear code still goes out at the old width. prefix_ was just set to a single pixel
    // value, so it stays valid in the emptied table.
    if (next_ > kLzwTableSize - 1) {
      Emit(clear_);
      width_ = rootBits_ + 1;
      next_ = firstDynamic;
    }
  }
}

void GifLzwEncoder::Finish() {
  if (started_) Emit(prefix_);
  Emit(clear_ + 1);
  // The last partial byte is padded with zero bits.
  if (bitCount_ > 0) {
    block_[blockFill_++] = static_cast<uint8_t>(bits_);
    bits_ = 0;
    bitCount_ = 0;
    if (blockFill_ == sizeof block_) FlushBlock();
  }
  if (blockFill_) FlushBlock();
  out_->Byte(0);
}

void GifLzwEncoder::Emit(uint32_t code) {
  bits_ |= static_cast<uint64_t>(code) << bitCount_;
  bitCount_ += width_;
  while (bitCount_ >= 8) {
    block_[blockFill_++] = static_cast<uint8_t>(bits_);
    bits_ >>= 8;
    bitCount_ -= 8;
    if (blockFill_ == sizeof block_) FlushBlock();
  }
}

void GifLzwEncoder::FlushBlock() {
  out_->Byte(blockFill_);
  out_->Bytes(block_, blockFill_);
  blockFill_ = 0;
}

}  // namespace vistrel
