/*
 * Turns a StatusSubject into the short texts of the status bar and packs them into one buffer.
 * ComposeStatus walks the field list, asks a text source for each field and records where each
 * text lies. RefreshText is the source for a full refresh; it sends viewer fields to
 * StatusFieldText, which separates those that need a frame from those that need only the path or
 * other state. Throughout, no value means that the field is left out, while an empty string still
 * gets a part of its own. Nothing is kept between calls, so every text is worked out afresh from
 * the subject.
 */
#include "viewer/status_fields.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "core/registry.h"
#include "core/texts.h"
#include "viewer/commands.h"

namespace vistrel {
namespace {

// String ids of the texts the fields are made of.
constexpr uint32_t kMaskTitle = 50012;
constexpr uint32_t kProgressiveText = 50014;
constexpr uint32_t kInterlacedText = 50015;
constexpr uint32_t kIndexText = 50018;
constexpr uint32_t kRgbText = 50019;
constexpr uint32_t kPageText = 50020;
constexpr uint32_t kPagesText = 50021;
constexpr uint32_t kFrameText = 50022;
constexpr uint32_t kFramesText = 50023;
constexpr uint32_t kExifText = 50042;
constexpr uint32_t kClipboardText = 50044;
constexpr uint32_t kBppText = 50059;
constexpr uint32_t kBytesText = 50093;
constexpr uint32_t kKilobytesText = 50094;
constexpr uint32_t kMegabytesText = 50095;
constexpr uint32_t kGigabytesText = 50096;
constexpr uint32_t kMillisecondsText = 50102;
constexpr uint32_t kDpiText = 50105;
// TransparencyText indexes this with the transparency kind less 1, so the order must follow the
// kinds from color key to alpha.
constexpr uint32_t kTransparencyKindTexts[] = {50011, kMaskTitle, 50013};

// Bits of StatusSubject::infoFlags. They are tested one by one, so a picture may show both words.
constexpr uint32_t kInterlacedFlag = 0x80;
constexpr uint32_t kProgressiveFlag = 0x100;

// Indexed directly by StatusFieldKind: the order of the rows is the meaning, and a new kind needs
// its row at the same position. Each row holds the title id, the left and right click commands and
// the icon.
constexpr StatusFieldRow kViewerRows[kViewerFieldCount] = {
    {50085, kImageInformation, 0, 0},
    {50086, kImageInformation, 0, 0},
    {50087, kViewZoomIn, kViewZoomOut, kZoomIcon},
    {50088, kAnimationNextFrame, kAnimationPreviousFrame, 0},
    {50089, kViewPageNext, kViewPagePrevious, 0},
    {50080, kViewMouseModeNext, kViewMouseModePrevious, kMouseModeIcon},
    {50025, 0, 0, 0},
    {50099, 0, 0, kDirectoryIcon},
    {50090, 0, 0, kDateTimeIcon},
    {50092, 0, 0, 0},
    {50097, 0, 0, 0},
    // The right click shows the mask picture, which is the bar's own business.
    {50098, kViewShowTransparency, 0, kTransparencyIcon},
    {50103, 0, 0, 0},
    {50042, kImageExifInformation, 0, kExifIcon},
    {50104, kFileNext, kFilePrevious, 0},
    {50105, 0, 0, 0},
};
// Indexed by ModeFieldKind, that is by the stored field less kMouseModeStatusField.
constexpr StatusFieldRow kModeRows[kModeFieldCount] = {
    {50006, 0, 0, 0},
    {50076, 0, 0, 0},
    {50074, 0, 0, kCropIcon},
};

// For numbers and short literal patterns only. Translated texts are joined on outside, so their
// length never meets the 96-byte buffer.
template <class... Values>
std::string Format(const char* pattern, Values... values) {
  char buffer[96];
  int length = std::snprintf(buffer, sizeof buffer, pattern, values...);
  // snprintf returns the length the whole text would have had, not what it wrote, so it is held to
  // the 95 characters that fit; a negative result means an error and gives an empty string.
  return std::string(buffer, length < 0 ? 0 : std::min<size_t>(length, sizeof buffer - 1));
}

bool HasPath(const StatusSubject& subject) { return subject.path && *subject.path; }

// A null path becomes an empty view here, because a string_view must not be built from a null
// pointer.
std::string_view PathText(const StatusSubject& subject) { return HasPath(subject) ? subject.path : ""; }

// Red is in bits 16-23, green in 8-15 and blue in 0-7: 0xFF8000 gives the text followed by ":
// (255,128,0)".
std::string RgbText(Color color) {
  return Text(kRgbText) + Format(": (%d,%d,%d)", int(color >> 16 & 255), int(color >> 8 & 255), int(color & 255));
}

// Opens the file at its end, so the read position is the size. None when the file cannot be opened
// or the position cannot be told.
std::optional<uint64_t> FileSize(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  auto end = file.tellg();
  if (end < 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

// Names the kind of transparency, and for a color key also the key itself: as a color above 8 bits
// per pixel, as a palette index at 8 bits or less.
std::optional<std::string> TransparencyText(const Image* frame) {
  int32_t kind = GetTransparency(frame);
  // This range check also guards the table lookup below.
  if (kind < kTransparencyColorKey || kind > kTransparencyAlpha) return std::nullopt;
  std::string text = Text(kTransparencyKindTexts[kind - 1]);
  if (kind != kTransparencyColorKey) return text;
  uint32_t key = GetTransparentColor(frame);
  // The key is a raw pixel value in the frame's own layout, so it must be converted to a color
  // before its channels can be split.
  if (GetBitCount(frame) > 8) return text + " - " + RgbText(ColorOfValue(frame, key));
  return text + " - " + Text(kIndexText) + Format(": %u", key);
}

// The fields that describe the picture. StatusFieldText calls this only with a frame, so the frame
// is used here without a check.
std::optional<std::string> ImageFieldText(int32_t kind, const StatusSubject& subject) {
  const Image* frame = subject.frame;
  switch (kind) {
    case kFieldImageSize:
      return Format("%d x %d x %d ", GetImageWidth(frame), GetImageHeight(frame), GetBitCount(frame)) +
             Text(kBppText);
    case kFieldFileType:
      // An image without a path is taken to come from the clipboard. With nothing open there is no
      // frame either, and this point is not reached.
      if (!HasPath(subject)) return Text(kClipboardText);
      if (!subject.root || !subject.root->format || !subject.root->format->descriptor.name) return std::nullopt;
      return std::string(subject.root->format->descriptor.name);
    case kFieldZoom:
      if (subject.zoomDenominator <= 0) return std::nullopt;
      // Multiplied in 64 bits, so that a large numerator cannot overflow, and cut rather than
      // rounded: 2/3 shows as 66%.
      return Format("%lld%%", static_cast<long long>(int64_t{subject.zoomNumerator} * 100 / subject.zoomDenominator));
    case kFieldFrameNumber: {
      if (subject.frameCount < 1) return std::nullopt;
      // Indexes count from 0 but are shown from 1: index 2 of 12 gives "3/12 " with the frame
      // number on and "12 " with it off.
      std::string text = subject.showFrameNumber ? Format("%d/", subject.frameIndex + 1) : std::string();
      return text + Format("%d ", subject.frameCount) + Text(subject.frameCount == 1 ? kFrameText : kFramesText);
    }
    case kFieldPageNumber:
      if (subject.pageCount < 1) return std::nullopt;
      return Format("%d/%d ", subject.pageIndex + 1, subject.pageCount) +
             Text(subject.pageCount == 1 ? kPageText : kPagesText);
    case kFieldCompression: {
      std::string text = CompressionText(GetCompression(frame));
      if (subject.infoFlags & kProgressiveFlag) text += ", " + Text(kProgressiveText);
      if (subject.infoFlags & kInterlacedFlag) text += ", " + Text(kInterlacedText);
      return text;
    }
    case kFieldTransparency:
      return TransparencyText(frame);
    case kFieldFrameDelay:
      // A delay means something only when there is a next frame. A negative delay is shown as 0,
      // as it would become a huge number when made unsigned.
      if (subject.frameCount < 2) return std::nullopt;
      return GroupThousands(static_cast<uint32_t>(std::max(GetDelay(frame), 0))) + " " + Text(kMillisecondsText);
    case kFieldDpi: {
      Point resolution{};
      if (!GetResolution(frame, &resolution)) return std::nullopt;
      return Format("%d x %d ", resolution.x, resolution.y) + Text(kDpiText);
    }
    default:
      return std::nullopt;
  }
}

// The fields made from the path alone, so they work without a frame. Only a backslash counts as a
// separator.
std::optional<std::string> FileFieldText(int32_t kind, const StatusSubject& subject) {
  std::string_view path = PathText(subject);
  size_t slash = path.rfind('\\');
  switch (kind) {
    case kFieldFileName:
      if (path.empty()) return std::nullopt;
      return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    case kFieldDirectory: {
      if (slash == std::string_view::npos) return std::nullopt;
      std::string_view folder = path.substr(0, slash);
      // A bare "C:" would mean the current directory of the drive, so the root keeps its
      // backslash: "C:\a.png" gives "C:\", while "C:\pics\a.png" gives "C:\pics".
      bool driveRoot = folder.size() == 2 && folder[1] == ':';
      return std::string(driveRoot ? path.substr(0, slash + 1) : folder);
    }
    case kFieldFileSize: {
      if (path.empty()) return std::nullopt;
      auto size = FileSize(subject.path);
      if (!size) return std::nullopt;
      return SizeWithUnits(*size);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Both tables are indexed only after their range check, so an unknown value from the stored list
// gives none instead of reading past a table.
std::optional<StatusFieldRow> StatusFieldRowOf(int32_t field) {
  if (IsModeField(field)) return kModeRows[field - kMouseModeStatusField];
  if (field < 0 || field >= kViewerFieldCount) return std::nullopt;
  return kViewerRows[field];
}

// Handles the fields that can be shown without a frame first; the rest need one. The file
// date/time ends in the default of ImageFieldText and so gives none.
std::optional<std::string> StatusFieldText(int32_t kind, const StatusSubject& subject) {
  switch (kind) {
    case kFieldMouseMode:
      if (!subject.mouseModeName || !*subject.mouseModeName) return std::nullopt;
      return std::string(subject.mouseModeName);
    case kFieldExif:
      if (!subject.hasExif) return std::nullopt;
      return Text(kExifText);
    case kFieldDirectoryIndex:
      if (!HasPath(subject) || subject.directoryCount <= 0) return std::nullopt;
      // Index -1, a file that is not in the list, comes out as 0: "0/12".
      return Format("%d/%d", subject.directoryIndex + 1, subject.directoryCount);
    case kFieldFileName:
    case kFieldDirectory:
    case kFieldFileSize:
      return FileFieldText(kind, subject);
    default:
      if (!subject.frame) return std::nullopt;
      return ImageFieldText(kind, subject);
  }
}

std::optional<std::string> ModeFieldText(int32_t mode, const StatusSubject& subject, Point imagePoint,
                                         SelectionBox selection) {
  switch (mode) {
    case kModeNone:
      // Empty, not none: the part stays in the bar so that a later mouse action has a place to
      // write to.
      return std::string();
    case kModeColorInformation: {
      const Image* frame = subject.frame;
      // Checked before any pixel is read, since the mouse may be outside the picture.
      if (!frame || imagePoint.x < 0 || imagePoint.y < 0 || imagePoint.x >= GetImageWidth(frame) ||
          imagePoint.y >= GetImageHeight(frame)) {
        return std::nullopt;
      }
      Color color = GetPixelColor(frame, imagePoint.x, imagePoint.y);
      std::string text = Format("x,y: (%d,%d)   ", imagePoint.x, imagePoint.y) + RgbText(color) +
                         Format("   HTML: (#%02X%02X%02X)", int(color >> 16 & 255), int(color >> 8 & 255),
                                int(color & 255));
      // Up to 8 bits the pixel value is a palette index, which the color alone does not tell, so
      // it is added.
      if (GetBitCount(frame) <= 8) {
        text += "   " + Text(kIndexText) + Format(": %u", GetPixelValue(frame, imagePoint.x, imagePoint.y));
      }
      return text;
    }
    case kModeCrop:
      // Both edges belong to the selection, hence the + 1: (10,20) - (19,39) is 10x20. The
      // subtraction is done in 64 bits, so that far apart edges cannot overflow.
      return Format("(%d,%d) - (%d,%d) : %lldx%lld", selection.left, selection.top, selection.right,
                    selection.bottom, static_cast<long long>(int64_t{selection.right} - selection.left + 1),
                    static_cast<long long>(int64_t{selection.bottom} - selection.top + 1));
    default:
      return std::nullopt;
  }
}

// Puts a comma before each digit that has a multiple of three digits left from it on, except the
// first: in "1234567" before the 2 and the 5, giving "1,234,567".
std::string GroupThousands(uint64_t value) {
  std::string digits = std::to_string(value), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string SizeWithUnits(uint64_t bytes) {
  struct Unit {
    int shift;
    uint32_t textId;
  };
  // Largest first, as the loop takes the first unit that fits at least once. Below 1024 bytes none
  // does, and the plain count is used.
  constexpr Unit kUnits[] = {{30, kGigabytesText}, {20, kMegabytesText}, {10, kKilobytesText}};
  for (const Unit& unit : kUnits) {
    // For 1536 bytes the KB row gives 1 * 100 + (512 * 100 >> 10) = 150, shown as "1.50 ". Digits
    // beyond the second are cut, so 1,048,575 bytes stay "1023.99 " and never read 1024.00.
    if (bytes >> unit.shift == 0) continue;
    // Whole units and the remainder apart, so that no size overflows.
    uint64_t hundredths = (bytes >> unit.shift) * 100 + ((bytes & ((uint64_t{1} << unit.shift) - 1)) * 100 >> unit.shift);
    return Format("%llu.%02llu ", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100)) +
           Text(unit.textId);
  }
  return GroupThousands(bytes) + " " + Text(kBytesText);
}

std::optional<std::string> RefreshText(int32_t field, const StatusSubject& subject) {
  if (IsModeField(field)) return ModeFieldText(kModeNone, subject, {}, {});
  return StatusFieldText(field, subject);
}

// The parts hold offsets, not pointers, so they stay right when the layout is copied or moved.
StatusLayout ComposeStatus(std::span<const int32_t> fields, const StatusSubject& subject,
                           const FieldTextSource& source) {
  StatusLayout layout;
  size_t used = 0;
  for (int32_t field : fields) {
    std::optional<std::string> text = source(field, subject);
    // A field without text takes no room and leaves no part, so the number of a part need not be
    // its position in the list; its `field` tells which it is.
    if (!text) continue;
    // Each text keeps its terminating zero, as the bar's parts need.
    if (text->size() + 1 > layout.text.size() - used) break;
    // Only the characters are copied. The buffer starts out all zero and `used` then steps one
    // byte further, which leaves the terminator in place.
    std::copy(text->begin(), text->end(), layout.text.begin() + used);
    layout.parts.push_back({field, static_cast<uint32_t>(used), static_cast<uint32_t>(text->size())});
    used += text->size() + 1;
  }
  return layout;
}

}  // namespace vistrel
