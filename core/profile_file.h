// Settings files in the format of the Windows profile ("INI") functions,
// read and written by our own code on every platform. Reading follows what
// GetPrivateProfileStringA, GetPrivateProfileIntA and
// GetPrivateProfileStructA return for the same bytes, and what we write reads
// back the same through them, so files stay interchangeable both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vistrel {

class ProfileFile {
 public:
  enum class LoadResult { kLoaded, kMissing, kUnreadable };

  // Reads the whole file. A missing file gives an empty document. A file that
  // exists but cannot be read, or holds UTF-16 text, also reads as empty, and
  // Save then refuses to replace it.
  LoadResult Load(const char* path);
  // The document as if a file held exactly these bytes.
  void SetText(std::string_view text);
  const std::string& text() const { return text_; }

  // Section and key names are compared without regard to case and without
  // surrounding white space; only the first section of a name is searched,
  // and in it the first line of the key.
  //
  // The value without surrounding white space and without one pair of
  // enclosing quotes (" or '); none when the key is absent or has no "=".
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // The value read as a number the way GetPrivateProfileIntA does (optional
  // sign, "0x", "0o" and "0b" prefixes, digits up to the first other
  // character within the first 29, wrapping at 32 bits); none when absent or
  // without digits.
  std::optional<int32_t> ReadInt(std::string_view section, std::string_view key) const;
  // A record stored by WriteStruct; false, with `record` untouched, when the
  // key is absent, holds another length, other characters or a wrong checksum.
  // Quotes are not removed here.
  bool ReadStruct(std::string_view section, std::string_view key, std::span<uint8_t> record) const;
  // The size of the record a struct key holds, judged by its length alone;
  // none when the key is absent or its length fits no record.
  std::optional<size_t> StructSize(std::string_view section, std::string_view key) const;

  // Replaces the value of the key's line, adds the key after the last line of
  // its section, or adds the section at the end; every other line stays as it
  // is. Leading white space of the value is dropped and the value ends at a
  // line break. Names that are empty or hold line breaks are not written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Decimal, as "%d" prints it.
  void WriteInt(std::string_view section, std::string_view key, int32_t value);
  void WriteStruct(std::string_view section, std::string_view key, std::span<const uint8_t> record);

  // Writes the document to a temporary file beside `path` that then replaces
  // it, so an interrupted save never leaves a partial file.
  bool Save(const char* path) const;

 private:
  // The value after "=" without surrounding white space, quotes included.
  std::optional<std::string_view> RawValue(std::string_view section, std::string_view key) const;

  std::string text_;
  bool replaceable_ = true;
};

// The struct encoding: each byte as two upper-case hex digits, then the low
// byte of the sum of all bytes the same way.
std::string EncodeProfileStruct(std::span<const uint8_t> record);
// Decodes `text` into `record` when it is exactly the encoding of that many
// bytes with a matching checksum (hex digits of either case).
bool DecodeProfileStruct(std::string_view text, std::span<uint8_t> record);

}  // namespace vistrel
