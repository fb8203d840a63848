/*
 * Splits C source text into tokens and reads the numbers in them. CSourceTokens keeps views into
 * the caller's bytes, so those must outlive both the object and the tokens it returns. Next,
 * StringBody and Expect all advance one shared position, which makes the order of calls matter:
 * StringBody expects the opening quote to have been taken by Next already.
 */
#include "formats/c_source.h"

#include <cctype>

namespace vistrel {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

void CSourceTokens::SkipSpaceAndComments() {
  while (position_ < text_.size()) {
    if (IsSpace(text_[position_])) {
      ++position_;
    } else if (text_.substr(position_, 2) == "/*") {
      const size_t close = text_.find("*/", position_ + 2);
      position_ = close == std::string_view::npos ? text_.size() : close + 2;
    } else {
      return;
    }
  }
}

std::string_view CSourceTokens::Next() {
  SkipSpaceAndComments();
  const size_t start = position_;
  // A character that cannot be part of a word becomes a token by itself, so "[16]" comes out as
  // "[", "16" and "]".
  if (position_ < text_.size() && !IsWordCharacter(text_[position_])) return text_.substr(position_++, 1);
  while (position_ < text_.size() && IsWordCharacter(text_[position_])) ++position_;
  return text_.substr(start, position_ - start);
}

bool CSourceTokens::StringBody(std::string_view& body) {
  const size_t close = text_.find('"', position_);
  // The position is unchanged on failure.
  if (close == std::string_view::npos) return false;
  body = text_.substr(position_, close - position_);
  position_ = close + 1;
  return true;
}

bool CSourceTokens::Expect(std::initializer_list<const char*> expected) {
  for (const char* want : expected) {
    const std::string_view token = Next();
    // At the end of the text Next returns an empty token, which fails the any-word case before
    // token[0] is touched.
    if (want ? token != want : token.empty() || !IsWordCharacter(token[0])) return false;
  }
  return true;
}

uint32_t ParseNumber(std::string_view text, size_t* digits) {
  uint32_t base = 10;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (!text.empty() && text[0] == '#') {
    base = 16;
    i = 1;
  }
  const size_t first = i;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    // HexValue also accepts letters, so the base check is what ends decimal "12a" after two
    // digits.
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) break;
    value = value * base + static_cast<uint32_t>(digit);
    // Holding the value at 2^32 keeps the 64-bit product from wrapping, however many digits
    // follow.
    if (value > UINT32_MAX) value = uint64_t{UINT32_MAX} + 1;  // stays saturated
  }
  if (digits) *digits = i - first;
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool ParseHexDigits(std::string_view text, uint32_t& value) {
  // Eight digits fill 32 bits exactly; a ninth would shift the first one out.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

}  // namespace vistrel
