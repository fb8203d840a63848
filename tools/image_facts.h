// The texts of the image-information dialog: each field's text, or its
// fallback when the image or the file has nothing to show. Portable; the
// dialog adds the file date/time, which needs the system's date formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image.h"
#include "viewer/status_fields.h"

namespace vistrel {

// Field ids of the information dialog (its read-only edits).
enum InformationField : int32_t {
  kInfoFileName = 1024,
  kInfoDirectory = 1025,
  kInfoFileType = 1026,
  kInfoSize = 1027,
  kInfoColors = 1028,
  kInfoUniqueColors = 1029,
  kInfoFileDateTime = 1030,
  kInfoFrameCount = 1031,
  kInfoCompression = 1033,
  kInfoTransparency = 1038,
  kInfoDirectoryIndex = 1092,
  kInfoFileSize = 1187,
  kInfoDpi = 1207,
};

struct InformationText {
  int32_t field;
  std::string text;
};

// Every field but the unique colours, in the dialog's order. `fileDateTime`
// is the status field's text, none when there is none.
std::vector<InformationText> InformationTexts(const StatusSubject& subject,
                                              const std::optional<std::string>& fileDateTime);

// "%d Bits Per Pixel", then " (5:5:5)" or " (5:6:5)" for 16-bit images, or
// " (Grayscale)" for images of at most 8 bits whose palette is the grey ramp.
std::string ColorsText(const Image* image);

// The size with units, then " (1,234 bytes)".
std::string FileSizeText(uint64_t bytes);

}  // namespace vistrel
