// Hand-assembled fixtures for the format tests: bytes in either byte order,
// pixel values read back top row first, and a progress log.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/registry.h"
#include "tests/test_support.h"

namespace vistrel::test {

// Lets a test spell out a file byte by byte, decode it and compare the result with plain vectors.
// The append calls return the builder, so they chain, and the wider integer writers all come down
// to U8. The patch calls instead rewrite bytes already in place. PixelValues and PixelColors
// flatten an image, and DecodeWithProgress ties a decode to a ProgressLog that counts reports and
// can ask for a stop.
class ByteBuilder {
 public:
  // Keeps the low 8 bits, so the wider writers can pass shifted values unmasked: U16LE(0xCC52)
  // appends 0x52, then 0xCC.
  ByteBuilder& U8(uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  ByteBuilder& U16LE(uint32_t value) { return U8(value).U8(value >> 8); }
  ByteBuilder& U32LE(uint32_t value) { return U16LE(value).U16LE(value >> 16); }
  ByteBuilder& U16BE(uint32_t value) { return U8(value >> 8).U8(value); }
  ByteBuilder& U32BE(uint32_t value) { return U16BE(value >> 16).U16BE(value); }
  // Adds no terminating zero; a sample that needs one follows with U8(0).
  ByteBuilder& Text(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  ByteBuilder& Zeros(size_t count) {
    bytes.resize(bytes.size() + count);
    return *this;
  }
  ByteBuilder& Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  // The size is the total length, not an amount to add: PadTo(14) on 2 bytes adds 12, and a longer
  // buffer stays as it is.
  ByteBuilder& PadTo(size_t size) {
    if (bytes.size() < size) bytes.resize(size);
    return *this;
  }
  // Never grows the buffer, so offset + 4 must not exceed size().
  void PatchU32LE(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void PatchU32BE(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
  size_t size() const { return bytes.size(); }
  Bytes bytes;
};

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Raw pixel values, top row first.
inline std::vector<uint32_t> PixelValues(const Image* image) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) values.push_back(GetPixelValue(image, x, y));
  return values;
}

// Same order as PixelValues: pixel (x, y) is at index y * width + x in both.
inline std::vector<Color> PixelColors(const Image* image) {
  std::vector<Color> colors;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) colors.push_back(GetPixelColor(image, x, y));
  return colors;
}

// Counts progress calls and stops after `stopAfter` of them (never when 0).
struct ProgressLog {
  int32_t calls = 0;
  int32_t stopAfter = 0;
  // Being static, it has no object of its own and finds the log through userData.
  static int32_t VT_CALL Record(ProgressInfo* info) {
    auto* log = static_cast<ProgressLog*>(info->userData);
    // With stopAfter 3, calls 1 and 2 return 1 and call 3 returns 0. The count is raised before
    // the comparison, so a stopAfter of 0 does not match the first call.
    return ++log->calls != log->stopAfter;
  }
};

// Decodes with a named format, progress reports going to `log`.
inline ImagePtr DecodeWithProgress(const Bytes& bytes, const char* formatName, ProgressLog& log, int32_t* error,
                                   uint32_t flags = 0) {
  LoadRequest request{};
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  request.format = FindFormatByName(BuiltinRegistry(), formatName);
  request.progress = ProgressLog::Record;
  request.userData = &log;
  // The caller's flags are kept and the two this helper relies on are added. The error is copied
  // out whether or not an image came back, so the pointer must not be null.
  ImagePtr image(Decode(BuiltinRegistry(), &request, flags | kLoadUseFormat | kLoadProgress));
  *error = request.error;
  return image;
}

}  // namespace vistrel::test
