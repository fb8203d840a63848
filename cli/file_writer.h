// Formats written straight to a file frame by frame (AVI), through their
// FileWriter table instead of the save pipeline.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "core/image.h"
#include "core/registry.h"

namespace vistrel::cli {

bool WritesFrameByFrame(const FormatEntry* format);

// Writes every frame of the chain, all brought to the first frame's size and
// depth, without asking for a compressor. --fps sets the rate, else the
// first frame's delay does. 0, or the exit status after reporting why not.
int WriteFrameByFrame(const FormatEntry* format, const Image* image, const std::string& path,
                      const Arguments& arguments);

}  // namespace vistrel::cli
