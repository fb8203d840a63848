/*
 * Keeps a settings file as one string and scans that string again for each read, so no parsed copy
 * can fall out of step with the text. Load or SetText fills it, reads and writes find their line
 * through one shared search, writes edit only the bytes they must, and Save puts the whole string
 * back on disk. Load also decides whether saving is allowed: after a file it could not read, Save
 * refuses until SetText or another Load lifts the mark. Struct records travel as hex text with a
 * checksum through the same read and write paths.
 */
#include "core/profile_file.h"

#include <algorithm>
#include <fstream>

#include "platform/platform.h"

namespace vistrel {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The profile functions count ^Z (an old end-of-file mark) as white space.
bool IsProfileSpace(char c) {
  // CR and LF lie within 0x09 to 0x0d, so trimming removes line breaks too; LineBreaksAtEnd relies
  // on this.
  auto u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0d) || u == 0x1a || u == ' ';
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsProfileSpace(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsProfileSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Only A to Z are folded, whatever the locale; other bytes have to match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// One line of the document. A run of CR and LF characters ends a line, so
// empty lines belong to the break before them.
struct Line {
  size_t start;
  size_t end;   // where the line break starts
  size_t next;  // where the next line starts
  // A view into the scanned text, not a copy. WriteString turns its start into an offset into
  // text_, so it has to be used before the text is edited.
  std::string_view content;  // the line without surrounding white space
};

class LineReader {
 public:
  // A leading UTF-8 mark is skipped, since a first line "[Main]" would otherwise not start with
  // "[" and its section would be missed.
  explicit LineReader(std::string_view text)
      : text_(text), position_(text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0) {}

  // The next line that holds anything but white space.
  std::optional<Line> Next() {
    while (position_ < text_.size()) {
      Line line{};
      line.start = position_;
      while (position_ < text_.size() && !IsLineBreak(text_[position_])) ++position_;
      line.end = position_;
      while (position_ < text_.size() && IsLineBreak(text_[position_])) ++position_;
      line.next = position_;
      line.content = Trim(text_.substr(line.start, line.end - line.start));
      // Blank lines end here, so callers may use content.front() without a check.
      if (!line.content.empty()) return line;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t position_;
};

// "[Name]": the name lies between the "[" and the last "]" of the line.
std::optional<std::string_view> SectionName(std::string_view content) {
  if (content.front() != '[') return std::nullopt;
  // Text after the last "]" is ignored: "[Main] ; note" gives "Main". With "[" at index 0, close
  // is at least 1 and close - 1 cannot wrap.
  size_t close = content.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(content.substr(1, close - 1));
}

// The first "=" ends the name, so "a = b=c" gives "a"; a line without "=" is a key name as a
// whole.
std::string_view KeyName(std::string_view content) { return Trim(content.substr(0, content.find('='))); }

// Where a key of a section is, or where it would go.
struct Location {
  std::optional<Line> lastLineOfSection;  // none: no such section
  std::optional<Line> keyLine;
};

// The scan goes on to the next section header even after the key is found, because the last
// non-blank line of the section is where a new key goes. The header itself counts as such a line,
// which gives an empty section a place too. Lines before the first header belong to no section.
Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location location;
  LineReader reader(text);
  bool inSection = false;
  while (std::optional<Line> line = reader.Next()) {
    if (std::optional<std::string_view> name = SectionName(line->content)) {
      if (inSection) break;
      inSection = !location.lastLineOfSection && SameName(*name, section);
      if (inSection) location.lastLineOfSection = line;
      continue;
    }
    if (!inSection) continue;
    location.lastLineOfSection = line;
    if (!location.keyLine && SameName(KeyName(line->content), key)) location.keyLine = line;
  }
  return location;
}

std::string_view StripQuotes(std::string_view value) {
  // A lone quote is both the first and the last character; the length test keeps it as the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Letters run on to 35 ("z"), so each caller has to compare the result with its own base.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// "-0x10" sets the sign, switches to base 16, adds up 16 and returns -16; "12abc" stops at "a" and
// returns 12.
std::optional<int32_t> ParseProfileInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  // Prefixes are lower case only: "0X1F" stays decimal and gives 0, as "X" ends the digits. A bare
  // "0x" has no digit after the prefix and gives none.
  if (text.size() - at >= 2 && text[at] == '0') {
    switch (text[at + 1]) {
      case 'x': base = 16; break;
      case 'o': base = 8; break;
      case 'b': base = 2; break;
      default: break;
    }
    if (base != 10) at += 2;
  }
  uint32_t total = 0;
  bool anyDigit = false;
  for (; at < text.size(); ++at) {
    int digit = DigitValue(text[at]);
    if (digit < 0 || digit >= base) break;
    total = total * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    anyDigit = true;
  }
  if (!anyDigit) return std::nullopt;
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" comes back as
  // -1.
  return static_cast<int32_t>(negative ? 0u - total : total);
}

// Line breaks in the white space that ends `text`; CR LF counts once.
int LineBreaksAtEnd(std::string_view text) {
  int breaks = 0;
  // Walks backwards, counting each LF and those CRs that no LF follows: "x\r\n\r\n" gives 2, and
  // so does "x\n\r".
  for (size_t at = text.size(); at > 0 && IsProfileSpace(text[at - 1]); --at) {
    if (text[at - 1] == '\n' || (text[at - 1] == '\r' && (at == text.size() || text[at] != '\n'))) ++breaks;
  }
  return breaks;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

ProfileFile::LoadResult ProfileFile::Load(const char* path) {
  text_.clear();
  // Stays set for a missing file, so that Save can create it. The branches that return kUnreadable
  // clear it.
  replaceable_ = true;
  platform::MappedFile file;
  switch (file.Open(path)) {
    case platform::MapResult::kOk:
      text_.assign(reinterpret_cast<const char*>(file.data()), file.size());
      break;
    case platform::MapResult::kCannotMap: {
      // Empty files cannot be mapped; any other file that cannot be must not
      // be taken for empty and then replaced by what we write.
      std::ifstream in(path, std::ios::binary);
      if (in && in.peek() == std::ifstream::traits_type::eof()) return LoadResult::kLoaded;
      replaceable_ = false;
      return LoadResult::kUnreadable;
    }
    case platform::MapResult::kNotFound:
      // The file is there but could not be opened, so it must not pass for missing and be
      // overwritten.
      if (!platform::FileExists(path)) return LoadResult::kMissing;
      replaceable_ = false;
      return LoadResult::kUnreadable;
  }
  // UTF-16 text has no lines we could read; writing ours into it would ruin it.
  if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")) {
    text_.clear();
    replaceable_ = false;
    return LoadResult::kUnreadable;
  }
  return LoadResult::kLoaded;
}

void ProfileFile::SetText(std::string_view text) {
  text_ = text;
  replaceable_ = true;
}

std::optional<std::string_view> ProfileFile::RawValue(std::string_view section, std::string_view key) const {
  Location location = Locate(text_, Trim(section), Trim(key));
  // When the first line of the key has no "=", the answer is none, even if a later line of the
  // same key has one.
  if (!location.keyLine) return std::nullopt;
  std::string_view content = location.keyLine->content;
  size_t equals = content.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // The line is already trimmed at its end, so only the left side is left to do. The view points
  // into text_ and lasts until the text changes.
  return TrimLeft(content.substr(equals + 1));
}

std::optional<std::string> ProfileFile::ReadString(std::string_view section, std::string_view key) const {
  std::optional<std::string_view> value = RawValue(section, key);
  if (!value) return std::nullopt;
  return std::string(StripQuotes(*value));
}

std::optional<int32_t> ProfileFile::ReadInt(std::string_view section, std::string_view key) const {
  // GetPrivateProfileIntA reads the value into a buffer of 30 characters.
  constexpr size_t kLongestNumber = 29;
  std::optional<std::string_view> value = RawValue(section, key);
  if (!value) return std::nullopt;
  // The quotes go before the cut, so an opening quote does not use up one of the 29 characters.
  return ParseProfileInteger(StripQuotes(*value).substr(0, kLongestNumber));
}

bool ProfileFile::ReadStruct(std::string_view section, std::string_view key, std::span<uint8_t> record) const {
  std::optional<std::string_view> value = RawValue(section, key);
  return value && DecodeProfileStruct(*value, record);
}

std::optional<size_t> ProfileFile::StructSize(std::string_view section, std::string_view key) const {
  std::optional<std::string_view> value = RawValue(section, key);
  // Ten characters are five pairs, four bytes of record and one of checksum, so the size is 4.
  // Without the lower bound, an empty value would wrap to a huge size.
  if (!value || value->size() < 2 || value->size() % 2) return std::nullopt;
  return value->size() / 2 - 1;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key)) return;
  value = TrimLeft(value);
  value = value.substr(0, value.find_first_of("\r\n"));

  // New lines follow the style of the first LF in the text. A text without any LF gets CR LF.
  size_t firstBreak = text_.find('\n');
  std::string_view lineBreak = firstBreak != std::string::npos && (firstBreak == 0 || text_[firstBreak - 1] != '\r')
                                   ? "\n"
                                   : "\r\n";
  Location location = Locate(text_, section, key);
  if (location.keyLine) {
    const Line& line = *location.keyLine;
    size_t contentStart = static_cast<size_t>(line.content.data() - text_.data());
    size_t equals = line.content.find('=');
    if (equals == std::string_view::npos) {
      size_t contentEnd = contentStart + line.content.size();
      std::string assignment = "=";
      assignment += value;
      // A key without "=" gains one right after its name; white space that ended the line is
      // dropped.
      text_.replace(contentEnd, line.end - contentEnd, assignment);
    } else {
      // White space after "=" is kept and white space at the line's end is not: writing 25 over
      // "Size = 10  " gives "Size = 25".
      size_t valueStart = contentStart + equals + 1;
      while (valueStart < line.end && IsProfileSpace(text_[valueStart])) ++valueStart;
      text_.replace(valueStart, line.end - valueStart, value);
    }
    return;
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  if (location.lastLineOfSection) {
    const Line& last = *location.lastLineOfSection;
    // The section's last line ends the text without a break, so the break goes before the entry
    // and none follows it.
    if (last.end == text_.size()) {
      text_.append(lineBreak).append(entry);
    } else {
      // Right after the line's own break, before any empty lines.
      size_t after = last.end + (text_.compare(last.end, 2, "\r\n") == 0 ? 2 : 1);
      text_.insert(after, entry + std::string(lineBreak));
    }
    return;
  }
  std::string_view body = std::string_view(text_).substr(text_.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0);
  // An empty line before the new section, unless the file is empty or already ends with one.
  int breaksNeeded = Trim(body).empty() ? (body.empty() || IsLineBreak(body.back()) ? 0 : 1)
                                        : std::max(0, 2 - LineBreaksAtEnd(body));
  // "a=1" gets two breaks, "a=1\n" one and "a=1\n\n" none. A text of spaces only gets one, so that
  // the header starts its own line.
  for (int i = 0; i < breaksNeeded; ++i) text_.append(lineBreak);
  text_.append("[").append(section).append("]").append(lineBreak).append(entry).append(lineBreak);
}

void ProfileFile::WriteInt(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteStruct(std::string_view section, std::string_view key, std::span<const uint8_t> record) {
  WriteString(section, key, EncodeProfileStruct(record));
}

bool ProfileFile::Save(const char* path) const {
  return replaceable_ && platform::WriteFileReplacing(path, text_.data(), text_.size());
}

std::string EncodeProfileStruct(std::span<const uint8_t> record) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(record.size() * 2 + 2);
  // The sum wraps at 8 bits: the bytes 01 and FF add up to 0x100 and give "01FF00". An empty
  // record gives "00".
  uint8_t sum = 0;
  auto append = [&text](uint8_t byte) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  };
  for (uint8_t byte : record) {
    append(byte);
    sum = static_cast<uint8_t>(sum + byte);
  }
  append(sum);
  return text;
}

bool DecodeProfileStruct(std::string_view text, std::span<uint8_t> record) {
  // Computed in 64 bits so that doubling the size cannot wrap where size_t has 32.
  uint64_t expected = static_cast<uint64_t>(record.size()) * 2 + 2;
  if (text.size() != expected) return false;
  auto hexDigit = [](char c) {
    int value = DigitValue(c);
    return value < 16 ? value : -1;
  };
  // All digits and the checksum are checked before the first byte is stored, which leaves `record`
  // untouched on failure. byteAt also relies on this, as it does not test for -1.
  for (char c : text)
    if (hexDigit(c) < 0) return false;
  auto byteAt = [&](size_t index) {
    return static_cast<uint8_t>(hexDigit(text[2 * index]) << 4 | hexDigit(text[2 * index + 1]));
  };
  uint8_t sum = 0;
  for (size_t i = 0; i < record.size(); ++i) sum = static_cast<uint8_t>(sum + byteAt(i));
  if (sum != byteAt(record.size())) return false;
  for (size_t i = 0; i < record.size(); ++i) record[i] = byteAt(i);
  return true;
}

}  // namespace vistrel
