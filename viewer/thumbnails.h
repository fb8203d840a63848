// How the thumbnail browser makes its pictures, apart from any window: the
// description pass over a file (format, size and depth from the header, the
// EXIF orientation), the reduced-size decoding toward a cell, the EXIF turn
// and the fitting of a picture into a cell without enlarging it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

// A cell's border: the picture area is the cell less 4 pixels each way.
constexpr int32_t kThumbnailCellMargin = 4;

struct ThumbnailDescription {
  const FormatEntry* format = nullptr;  // none when no format reads the file
  int32_t width = 0;  // upright: swapped for orientations 5-8
  int32_t height = 0;
  int32_t bitCount = 0;
  int32_t orientation = 1;  // 1 unless the turn is wanted and the file has one
  bool hasExif = false;
  int32_t error = 0;  // of the header pass; 13 may still come with a format
};

// Whether the extension of `name` (after its last ".") is one that a format
// with a reader lists, in any case.
bool HasReadableExtension(const FormatRegistry* registry, std::string_view name);

// The header pass over `path` (first page, first frame, extension first).
// When the header cannot tell the size (13), an identify-only probe still
// finds the format. The orientation is taken only when `turnByExif` is set.
ThumbnailDescription DescribeForThumbnail(FormatRegistry* registry, const char* path, bool turnByExif);

// The size `picture` is drawn at inside `area`: its own when it fits, else
// the largest of its aspect that does.
Point FitThumbnail(Point picture, Point area);

// The first frame of the first page of `path`, decoded with `format` and
// reduced toward `area` (as shown, after the turn), then turned upright by
// `orientation`. None on failure, with `error` set.
ImagePtr LoadThumbnailPicture(FormatRegistry* registry, const char* path, const FormatEntry* format, Point area,
                              int32_t orientation, int32_t* error);

// The whole pipeline for callers that keep pixels rather than draw them:
// the picture above scaled to its fitted size with `filterName` (a box
// filter suits shrinking). None on failure, with `error` set.
ImagePtr MakeThumbnail(CoreRegistries& registries, const char* path, Point area, bool turnByExif,
                       const char* filterName, int32_t* error);

}  // namespace vistrel
