// The palette file formats: Microsoft RIFF palettes, JASC text palettes,
// Adobe colour tables and raw colour entries.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace vistrel {

// Palette load flag: the raw reader takes its entry layout and count from
// the request's `rawLayout` and `rawCount`.
constexpr uint32_t kPaletteRawParams = 0x02;
// Palette save flag: the raw writer takes its entry layout from `rawLayout`.
constexpr uint32_t kPaletteSaveRawLayout = 0x01;

// Raw entry layouts.
enum RawPaletteLayout : int32_t {
  kRawRgb = 0,       // red, green, blue
  kRawBgr = 1,       // blue, green, red
  kRawBgrFlags = 2,  // blue, green, red, flags
};

extern const PaletteFormatDescriptor kMicrosoftPaletteFormat;
extern const PaletteFormatDescriptor kJascPaletteFormat;
// Red-green-blue triplets, read and written by the "Raw Palette" routines.
extern const PaletteFormatDescriptor kAdobeColorTableFormat;
// Claims only files whose extension matched and that no format before it took.
extern const PaletteFormatDescriptor kRawPaletteFormat;

}  // namespace vistrel
