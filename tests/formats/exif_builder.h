// EXIF fixtures: TIFF directories in either byte order, inside a JPEG
// that carries nothing else. Shared by the EXIF reader's tests and those of
// the dialog that shows the entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {

struct Field {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint32_t> numbers;  // elements of `width` bytes
  uint32_t width;
};

inline Field Short(uint16_t tag, std::vector<uint32_t> values) {
  const auto count = static_cast<uint32_t>(values.size());
  return {tag, 3, count, std::move(values), 2};
}
inline Field Long(uint16_t tag, uint32_t value) { return {tag, 4, 1, {value}, 4}; }
inline Field Rational(uint16_t tag, uint32_t numerator, uint32_t denominator, uint16_t type = 5) {
  return {tag, type, 1, {numerator, denominator}, 4};
}
inline Field Bytes8(uint16_t tag, uint16_t type, const std::string& text) {
  std::vector<uint32_t> bytes(text.begin(), text.end());
  const auto count = static_cast<uint32_t>(bytes.size());
  return {tag, type, count, std::move(bytes), 1};
}
inline Field Ascii(uint16_t tag, const std::string& text) { return Bytes8(tag, 2, text + '\0'); }

// Where the TIFF block starts in TiffBuilder::Jpeg: after SOI, a 16-byte
// APP0 and the APP1 marker, length and signature.
constexpr size_t kTiffStart = 2 + 18 + 10;

class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {
    b_.Text(big_ ? "MM" : "II");
    Put(42, 2);
    Put(8, 4);
  }

  // Appends a directory followed by its long values; answers its offset.
  uint32_t Directory(const std::vector<Field>& fields, uint32_t next = 0) {
    const auto offset = static_cast<uint32_t>(b_.size());
    uint32_t values = offset + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    Put(static_cast<uint32_t>(fields.size()), 2);
    for (const Field& field : fields) {
      Put(field.tag, 2);
      Put(field.type, 2);
      Put(field.count, 4);
      const auto bytes = static_cast<uint32_t>(field.numbers.size()) * field.width;
      if (bytes <= 4) {
        for (uint32_t n : field.numbers) Put(n, field.width);
        b_.Zeros(4 - bytes);
      } else {
        Put(values, 4);
        values += bytes;
      }
    }
    Put(next, 4);
    for (const Field& field : fields)
      if (field.numbers.size() * field.width > 4)
        for (uint32_t n : field.numbers) Put(n, field.width);
    return offset;
  }
  // Points the value field of a directory's entry (a Long) somewhere.
  void PointEntry(uint32_t directory, uint32_t index, uint32_t target) { Patch(directory + 2 + 12 * index + 8, target); }
  void PointNext(uint32_t directory, uint32_t target) {
    const uint32_t count = big_ ? (b_.bytes[directory] << 8 | b_.bytes[directory + 1])
                                : (b_.bytes[directory] | b_.bytes[directory + 1] << 8);
    Patch(directory + 2 + 12 * count, target);
  }
  uint32_t size() const { return static_cast<uint32_t>(b_.size()); }

  Bytes Jpeg() const { return JpegWith(b_.bytes); }
  static Bytes JpegWith(const Bytes& tiff) {
    ByteBuilder jpeg;
    jpeg.U8(0xFF).U8(0xD8);
    jpeg.U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0).U8(1).U8(1).U8(0).U16BE(1).U16BE(1).U8(0).U8(0);
    jpeg.U8(0xFF).U8(0xE1).U16BE(static_cast<uint32_t>(tiff.size()) + 8).Text("Exif").U8(0).U8(0).Append(tiff);
    jpeg.U8(0xFF).U8(0xDA).U16BE(2).U8(0xFF).U8(0xD9);
    return jpeg.bytes;
  }

 private:
  void Put(uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) b_.U8(value >> 8 * (big_ ? width - 1 - i : i));
  }
  void Patch(uint32_t at, uint32_t value) {
    if (big_) b_.PatchU32BE(at, value);
    else b_.PatchU32LE(at, value);
  }

  bool big_;
  ByteBuilder b_;
};

}  // namespace vistrel::test
