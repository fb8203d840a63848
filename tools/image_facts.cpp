/*
 * Builds the texts of the image information view as pairs of a field id and a string.
 * InformationTexts takes most values from StatusFieldText and works out pixel size, colours and
 * file size itself. A value that cannot be had becomes a fallback text, so the result has the same
 * fields in the same order for any subject.
 */
#include "tools/image_facts.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/texts.h"
#include "processing/depth.h"
#include "tools/resize_rules.h"

namespace vistrel {

namespace {

constexpr uint32_t kNoneText = 50006;
constexpr uint32_t kBitsPerPixelText = 50017;
constexpr uint32_t kNotAFileText = 50028;
constexpr uint32_t kUnknownText = 50029;
constexpr uint32_t kGrayscaleText = 50043;
constexpr uint32_t kBytesText = 50093;

bool IsGrayRamp(const Image* image) {
  const auto count = static_cast<int32_t>(PaletteSizeOf(image));
  PaletteEntry ramp[256] = {}, palette[256] = {};
  if (!MakeGrayRamp(ramp, count) || !GetPalette(image, palette)) return false;
  // Compares entry by entry, so the same grays in another order do not count as a ramp.
  for (int32_t i = 0; i < count; ++i)
    if (ramp[i].red != palette[i].red || ramp[i].green != palette[i].green || ramp[i].blue != palette[i].blue)
      return false;
  return true;
}

// An empty file gives 0, while a missing or unreadable one gives no value, so the caller can tell
// the two apart.
std::optional<uint64_t> FileSize(const char* path) {
  if (!path || !*path) return std::nullopt;
  // Opened at the end, so the read position is already the size in bytes and no data is read.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const auto end = file.tellg();
  if (end < 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

}  // namespace

std::string ColorsText(const Image* image) {
  char text[32];
  std::snprintf(text, sizeof text, "%d ", static_cast<int>(GetBitCount(image)));
  std::string colors = text + Text(kBitsPerPixelText);
  // 16-bit images share one bit count, so the code tells their two layouts apart: 16 means 5:5:5
  // and 565 means 5:6:5. The gray test comes last and is limited to 8 bits or fewer, where a
  // palette is expected.
  const int32_t code = GetBitCode(image);
  if (code == 16) colors += " (5:5:5)";
  else if (code == 565) colors += " (5:6:5)";
  else if (GetBitCount(image) <= 8 && IsGrayRamp(image)) colors += " (" + Text(kGrayscaleText) + ")";
  return colors;
}

std::string FileSizeText(uint64_t bytes) {
  return SizeWithUnits(bytes) + " (" + GroupThousands(bytes) + " " + Text(kBytesText) + ")";
}

std::vector<InformationText> InformationTexts(const StatusSubject& subject,
                                              const std::optional<std::string>& fileDateTime) {
  const std::string unknown = Text(kUnknownText), notAFile = Text(kNotAFileText);
  // StatusFieldText gives no value for a field the subject lacks; the fallback then fills the row.
  auto field = [&](int32_t kind, const std::string& fallback) {
    return StatusFieldText(kind, subject).value_or(fallback);
  };
  const Image* frame = subject.frame;
  // Read from the disk at each call, so it is the file's present size and not that of the loaded
  // image.
  const std::optional<uint64_t> size = FileSize(subject.path);
  return {
      {kInfoFileName, field(kFieldFileName, notAFile)},
      {kInfoDirectory, field(kFieldDirectory, notAFile)},
      {kInfoFileType, field(kFieldFileType, unknown)},
      {kInfoCompression, field(kFieldCompression, unknown)},
      {kInfoTransparency, field(kFieldTransparency, Text(kNoneText))},
      {kInfoDirectoryIndex, field(kFieldDirectoryIndex, unknown)},
      {kInfoSize, frame ? PixelSizeText(GetImageWidth(frame), GetImageHeight(frame)) : unknown},
      {kInfoColors, frame ? ColorsText(frame) : unknown},
      {kInfoDpi, field(kFieldDpi, unknown)},
      {kInfoFrameCount, field(kFieldFrameNumber, unknown)},
      {kInfoFileSize, size ? FileSizeText(*size) : notAFile},
      {kInfoFileDateTime, fileDateTime.value_or(notAFile)},
  };
}

}  // namespace vistrel
