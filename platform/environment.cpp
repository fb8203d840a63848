/*
 * Reads environment variables, tests standard error, widens 8-bit text and supplies the default
 * font record, with one set of functions for Windows and another for POSIX chosen at compile time.
 * The functions share no state, so they can be called in any order. The Windows string functions
 * call the system twice, first for the size and then for the text.
 */
#include "platform/platform.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace vistrel::platform {

#ifdef _WIN32

std::optional<std::string> EnvironmentVariable(const char* name) {
  DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string value(needed, '\0');
  DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
  // The first call counts the terminating zero and a successful second one does not: a
  // four-character value gives 5, then 4. A length of 5 or more here means the value grew between
  // the calls.
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // The mode itself is discarded; the call succeeds only on a console handle, so output redirected
  // to a file or pipe gives false.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::u16string AnsiToUtf16(std::string_view text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int needed = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), length, nullptr, 0);
  std::u16string wide(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
  if (needed > 0)
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), length, reinterpret_cast<wchar_t*>(wide.data()), needed);
  return wide;
}

void DefaultGuiFont(std::span<uint8_t, 60> record) {
  static_assert(sizeof(LOGFONTA) == 60);
  LOGFONTA font{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  std::memcpy(record.data(), &font, sizeof font);
}

#else

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::u16string AnsiToUtf16(std::string_view text) {
  // Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five holes map
  // to the C1 controls of the same value, as Windows maps them.
  static constexpr char16_t kHighControls[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text) {
    // Where char is signed, 0x80 would otherwise be negative, miss the table and widen to 0xFF80.
    auto byte = static_cast<unsigned char>(c);
    wide += byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return wide;
}

void DefaultGuiFont(std::span<uint8_t, 60> record) { std::memset(record.data(), 0, record.size()); }

#endif

}  // namespace vistrel::platform
