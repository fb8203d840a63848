// Windows icons and cursors: one reader and one writer for both, told apart
// by the file's resource type.
#pragma once

#include "core/registry.h"

namespace vistrel {

// "Windows Icon" and "Windows Cursor": every image of the file becomes a page
// flagged as a size variant, with its AND mask as the page's mask. Load
// parameters (flag 0x01): `param` is the first directory entry to read, and
// a non-zero `param2` says `data` is one image's data with no file header.
// Images stored as PNG are decoded by "Portable Network Graphics". The
// writers append to a stream already in the save request. Cursor save
// options: "HotSpot X" and "HotSpot Y".
extern const FormatDescriptor kIcoFormat;
extern const FormatDescriptor kCurFormat;

}  // namespace vistrel
