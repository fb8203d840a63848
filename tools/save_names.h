// The names the save dialogs suggest and the names they write: portable, so
// they are tested everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/registry.h"

namespace vistrel {

// The first extension of the format's list as listed ("BMP"); empty for
// none.
std::string FirstExtension(const FormatEntry* format);

// The path without its extension: the text from the last "." of the file
// name is cut ("C:\a.b\photo.jpg" gives "C:\a.b\photo").
std::string WithoutExtension(std::string_view path);

// The suggestion for one frame of `path`: "photo" + "_" + text 50022
// ("Frame") + "_" + the frame's number from 1 in "%03d".
std::string FrameSuggestion(std::string_view path, int32_t frameNumber);

// The suggestion for all frames of `path`: "anim_Frame".
std::string FramesSuggestion(std::string_view path);

// `path` with "." and `extension` appended when its file name has no "." of
// its own (nothing for an empty extension).
std::string WithDefaultExtension(std::string_view path, std::string_view extension);

// `path` with "." and the format's first extension appended when its file
// name has no "." of its own.
std::string WithFormatExtension(std::string_view path, const FormatEntry* format);

// The file of frame `frameNumber` (from 1): `chosen` + "_%03d." + the
// format's first extension ("x.png" gives "x.png_001.png").
std::string NumberedFrameName(std::string_view chosen, int32_t frameNumber, const FormatEntry* format);

}  // namespace vistrel
