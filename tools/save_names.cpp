/*
 * Works out file names for saving: it strips or adds extensions and builds suggestions and
 * numbered names for frames. It handles text alone and does not touch the disk.
 */
#include "tools/save_names.h"

#include <cstdio>

#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kFrameText = 50022;

// Accepts both kinds of slash; without one the name starts at 0.
size_t FileNameStart(std::string_view path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Pads to at least three digits: 7 gives 007, while 1234 stays whole.
std::string ThreeDigits(int32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(number));
  return digits;
}

}  // namespace

std::string FirstExtension(const FormatEntry* format) {
  char extension[64] = {};
  if (!format || !GetExtension(format, extension, sizeof extension, 0)) return {};
  return extension;
}

std::string WithoutExtension(std::string_view path) {
  size_t dot = path.find_last_of('.');
  // A dot before the file name belongs to a folder, so "a.b/scan" is kept whole.
  if (dot == std::string_view::npos || dot < FileNameStart(path)) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string FrameSuggestion(std::string_view path, int32_t frameNumber) {
  return FramesSuggestion(path) + "_" + ThreeDigits(frameNumber);
}

std::string FramesSuggestion(std::string_view path) { return WithoutExtension(path) + "_" + Text(kFrameText); }

std::string WithDefaultExtension(std::string_view path, std::string_view extension) {
  std::string result(path);
  // Any dot in the name counts as an extension, so "scan.v2" gets none added.
  if (path.find('.', FileNameStart(path)) == std::string_view::npos && !extension.empty())
    result.append(".").append(extension);
  return result;
}

std::string WithFormatExtension(std::string_view path, const FormatEntry* format) {
  return WithDefaultExtension(path, FirstExtension(format));
}

std::string NumberedFrameName(std::string_view chosen, int32_t frameNumber, const FormatEntry* format) {
  return std::string(chosen) + "_" + ThreeDigits(frameNumber) + "." + FirstExtension(format);
}

}  // namespace vistrel
