/*
 * Makes a small upright picture of a file in two passes. DescribeForThumbnail reads just the
 * header and the EXIF data to find the format, size and orientation; LoadThumbnailPicture then
 * decodes with that format, reduced toward the cell, and turns the result. MakeThumbnail joins the
 * two and scales what is still too large with FitThumbnail's size. Errors travel beside the
 * results, and an error of the first pass does not stop the second as long as a format was found.
 */
#include "viewer/thumbnails.h"

#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/files.h"
#include "formats/exif.h"
#include "processing/geometry.h"
#include "processing/resample.h"

namespace vistrel {
namespace {

// Shared by both passes, so that the header described and the picture decoded belong to the same
// page and frame.
constexpr uint32_t kPictureFlags = kLoadFirstPage | kLoadFirstFrame | kLoadExtensionFirst;

// The EXIF orientation of mapped data, and whether it has EXIF at all.
int32_t OrientationOf(const platform::MappedFile& file, bool* hasExif) {
  // The entries must live until the orientation has been read from them and are freed here. A
  // value outside 1-8 counts as 1, upright, so callers can rely on the range.
  ExifRequest request{};
  request.data = file.data();
  request.size = file.size();
  ExifEntry* entries = ParseExif(&request, 0);
  *hasExif = entries != nullptr;
  const int32_t orientation = ExifOrientation(entries);
  FreeExif(entries);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The sizes are compared first because std::equal takes its length from `a` alone. The casts
// matter as well: tolower is undefined for negative char values.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Goes through the formats that have a reader and asks each for its extensions by number until
// there are no more. A name without a dot matches nothing.
bool HasReadableExtension(const FormatRegistry* registry, std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  for (const FormatEntry* entry = registry->first; entry; entry = entry->next) {
    if (!entry->descriptor.read) continue;
    char text[32];
    for (int32_t i = 0; GetExtension(entry, text, sizeof text, i); ++i)
      if (SameLetters(text, extension)) return true;
  }
  return false;
}

ThumbnailDescription DescribeForThumbnail(FormatRegistry* registry, const char* path, bool turnByExif) {
  ThumbnailDescription description;
  // Must outlive the requests below, which point into the mapped data.
  platform::MappedFile file;
  description.error = MapWholeFile(path, file);
  if (description.error != kErrorNone) return description;
  LoadRequest request{};
  request.data = file.data();
  request.size = file.size();
  request.fileName = path;
  ImagePtr header(Decode(registry, &request, kPictureFlags | kLoadHeaderOnly));
  description.error = request.error;
  if (!header) {
    // Only this error gets a second try. The probe has a request of its own, so description.error
    // keeps the header's error even when a format is found.
    if (request.error != kErrorCannotGetInformation) return description;
    LoadRequest probe{};
    probe.data = file.data();
    probe.size = file.size();
    probe.fileName = path;
    description.format = IdentifyFormat(registry, &probe, kLoadExtensionFirst);
    return description;
  }
  description.format = GetFormat(header.get());
  Point size{GetImageWidth(header.get()), GetImageHeight(header.get())};
  description.bitCount = GetBitCount(header.get());
  // The EXIF data is read even when no turn is wanted, since hasExif is reported either way.
  const int32_t orientation = OrientationOf(file, &description.hasExif);
  if (turnByExif) description.orientation = orientation;
  OrientedSize(&size, description.orientation);
  description.width = size.x;
  description.height = size.y;
  return description;
}

Point FitThumbnail(Point picture, Point area) {
  if (picture.x <= 0 || picture.y <= 0 || area.x <= 0 || area.y <= 0) return {0, 0};
  if (picture.x <= area.x && picture.y <= area.y) return picture;
  // The products of two 32-bit sides need 64 bits. Cross-multiplying compares the aspects without
  // division: for 400x200 in 100x100, 20000 < 40000, so the width decides and the height is 20000
  // / 400 = 50. The minimum of 1 keeps a very thin picture, such as 1000x2, from getting a side of
  // 0.
  const int64_t w = area.x, h = area.y, W = picture.x, H = picture.y;
  // Keep the aspect: the side that meets the area first decides.
  if (H * w < W * h) return {area.x, static_cast<int32_t>(std::max<int64_t>(1, H * w / W))};
  return {static_cast<int32_t>(std::max<int64_t>(1, W * h / H)), area.y};
}

ImagePtr LoadThumbnailPicture(FormatRegistry* registry, const char* path, const FormatEntry* format, Point area,
                              int32_t orientation, int32_t* error) {
  // The decoder sees the file unturned, so a quarter turn asks for the sides swapped.
  OrientedSize(&area, orientation);
  LoadRequest request{};
  request.format = format;
  request.wantWidth = area.x;
  request.wantHeight = area.y;
  ImagePtr picture(LoadFile(registry, path, &request, kPictureFlags | kLoadUseFormat | kLoadReducedSize));
  *error = request.error;
  if (!picture) {
    // A failure always leaves an error set, even when the decoder named none.
    if (*error == kErrorNone) *error = kErrorUnknown;
    return nullptr;
  }
  if (orientation != 1) {
    // release() gives the unturned picture up to ApplyOrientation; from then on only the returned
    // picture is owned here.
    Image* turned = ApplyOrientation(picture.release(), orientation);
    picture.reset(turned);
    if (!picture) *error = kErrorOutOfMemory;
  }
  return picture;
}

ImagePtr MakeThumbnail(CoreRegistries& registries, const char* path, Point area, bool turnByExif,
                       const char* filterName, int32_t* error) {
  const ThumbnailDescription description = DescribeForThumbnail(&registries.formats, path, turnByExif);
  *error = description.error;
  // The format decides, not the error: a header that could not tell the size may still have a
  // format that decodes.
  if (!description.format) {
    if (*error == kErrorNone) *error = kErrorUnsupportedType;
    return nullptr;
  }
  ImagePtr picture =
      LoadThumbnailPicture(&registries.formats, path, description.format, area, description.orientation, error);
  if (!picture) return nullptr;
  // The reduced decoding need not hit the cell exactly, so the real size is fitted again. A
  // picture that already fits is returned as it is, never enlarged.
  const Point fitted = FitThumbnail({GetImageWidth(picture.get()), GetImageHeight(picture.get())}, area);
  if (fitted.x == GetImageWidth(picture.get()) && fitted.y == GetImageHeight(picture.get())) return picture;
  ResizeRequest resize{filterName, 0};
  ImagePtr scaled(ResizeImage(&registries.resamplingFilters, picture.get(), fitted.x, fitted.y, &resize, 0));
  *error = scaled ? kErrorNone : resize.error;
  return scaled;
}

}  // namespace vistrel
