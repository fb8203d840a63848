// Reading the C source text that X bitmaps and pixmaps are stored as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vistrel {

class CSourceTokens {
 public:
  explicit CSourceTokens(std::span<const uint8_t> text)
      : text_(reinterpret_cast<const char*>(text.data()), text.size()) {}

  // The next token after white space and comments: a run of letters, digits
  // and underscores, or a single other character. Empty at the end.
  std::string_view Next();
  // After a '"' token: the text up to the closing quote, which is consumed.
  // False when the text ends first.
  bool StringBody(std::string_view& body);
  // Whether the next tokens are `expected`, in order; `nullptr` stands for
  // any word. Consumes what it compared.
  bool Expect(std::initializer_list<const char*> expected);
  size_t remaining() const { return text_.size() - position_; }

 private:
  void SkipSpaceAndComments();

  std::string_view text_;
  size_t position_ = 0;
};

bool IsWordCharacter(char c);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

// A number as the tokens hold them: "0x" or "0X" hexadecimal, a leading "#"
// hexadecimal, else decimal; digits stop at the first other character.
// `digits` receives how many there were (0: not a number). Saturates at
// UINT32_MAX.
uint32_t ParseNumber(std::string_view text, size_t* digits = nullptr);
// True when `text` is one to eight hexadecimal digits and nothing else.
bool ParseHexDigits(std::string_view text, uint32_t& value);

}  // namespace vistrel
