// The status bar's field table and the texts of its fields, apart from the
// window that shows them (status_bar_win.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/image.h"
#include "viewer/settings.h"

namespace vistrel {

// What the status fields describe; the viewer fills it from its state.
struct StatusSubject {
  const Image* root = nullptr;   // first page of the file
  const Image* frame = nullptr;  // frame shown (null: no image)
  int32_t frameIndex = 0, frameCount = 0, pageIndex = 0, pageCount = 0;
  int32_t zoomNumerator = 100, zoomDenominator = 100;
  const char* path = "";  // "" when the image came from the clipboard or nothing is open
  uint32_t infoFlags = 0;  // LoadRequest infoFlags (0x80 interlaced, 0x100 progressive)
  bool showFrameNumber = false;
  const char* mouseModeName = "";  // name of the current MouseMode
  bool hasExif = false;
  // Index -1: the file is not in its directory's list; count 0: no list (yet).
  int32_t directoryIndex = -1, directoryCount = 0;
};

// The viewer's field kinds: the values the "StatusBar" list stores.
enum StatusFieldKind : int32_t {
  kFieldImageSize = 0,
  kFieldFileType = 1,
  kFieldZoom = 2,
  kFieldFrameNumber = 3,
  kFieldPageNumber = 4,
  kFieldMouseMode = 5,
  kFieldFileName = 6,
  kFieldDirectory = 7,
  kFieldFileDateTime = 8,
  kFieldFileSize = 9,
  kFieldCompression = 10,
  kFieldTransparency = 11,
  kFieldFrameDelay = 12,
  kFieldExif = 13,
  kFieldDirectoryIndex = 14,
  kFieldDpi = 15,
  kViewerFieldCount = 16,
};

// Mode fields are stored as kMouseModeStatusField + one of these.
enum ModeFieldKind : int32_t {
  kModeNone = 0,
  kModeColorInformation = 1,
  kModeCrop = 2,
  kModeFieldCount = 3,
};

constexpr bool IsModeField(int32_t field) {
  return field >= kMouseModeStatusField && field < kMouseModeStatusField + kModeFieldCount;
}

// The parts of a field that do not depend on the window system. Commands
// are 0 where a click does nothing; icon 0 means none.
struct StatusFieldRow {
  uint32_t titleId;
  int32_t leftCommand;
  int32_t rightCommand;
  int32_t iconId;
};
// The row of a field kind or a mode field; none for unknown values.
std::optional<StatusFieldRow> StatusFieldRowOf(int32_t field);

// The icons of the field table: ids of the library's icon resources.
constexpr int32_t kZoomIcon = 146;
constexpr int32_t kMouseModeIcon = 153;
constexpr int32_t kDateTimeIcon = 160;
constexpr int32_t kTransparencyIcon = 161;
constexpr int32_t kCropIcon = 162;
constexpr int32_t kDirectoryIcon = 163;
constexpr int32_t kExifIcon = 164;
constexpr std::array<int32_t, 7> kFieldIconIds = {kZoomIcon,         kMouseModeIcon, kDateTimeIcon, kTransparencyIcon,
                                                  kCropIcon,         kDirectoryIcon, kExifIcon};

// The text of viewer field `kind`, none when it has nothing to show. The
// file date/time needs the system's date formats: this gives none for it.
std::optional<std::string> StatusFieldText(int32_t kind, const StatusSubject& subject);

// The selection of the crop mode, right and bottom inclusive.
struct SelectionBox {
  int32_t left, top, right, bottom;
};
// The text of mode field `mode` for the pixel under the mouse and the
// selection; none for unknown modes and points outside the frame.
std::optional<std::string> ModeFieldText(int32_t mode, const StatusSubject& subject, Point imagePoint,
                                         SelectionBox selection);

// "1,234": "," every three digits from the right.
std::string GroupThousands(uint64_t value);
// The size with units: "1,023 bytes", "1.50 KB", "5.00 MB".
std::string SizeWithUnits(uint64_t bytes);

// The texts of one refresh, held in one buffer of the size the bar has.
constexpr size_t kStatusTextCapacity = 4096;
struct StatusPart {
  int32_t field;    // as stored in the list
  uint32_t offset;  // of the text in `text`
  uint32_t length;
};
struct StatusLayout {
  std::array<char, kStatusTextCapacity> text{};
  std::vector<StatusPart> parts;
  std::string_view TextOf(const StatusPart& part) const { return {text.data() + part.offset, part.length}; }
};

using FieldTextSource = std::function<std::optional<std::string>(int32_t field, const StatusSubject& subject)>;
// The text source of a full refresh: the field texts, and for a mode field
// the empty text of "None" (the mode field follows the mouse actions only
// until the next refresh).
std::optional<std::string> RefreshText(int32_t field, const StatusSubject& subject);
// Asks `source` for each field of `fields` in order; fields without text are
// left out, and the first text that no longer fits ends the layout.
StatusLayout ComposeStatus(std::span<const int32_t> fields, const StatusSubject& subject,
                           const FieldTextSource& source);

}  // namespace vistrel
