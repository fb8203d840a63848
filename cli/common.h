// What the vistrel commands share: loading, picking a page or frame, and the
// two ways of failing (exit 1 with the error text, exit 2 with the usage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "core/image.h"
#include "core/registry.h"

namespace vistrel::cli {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints `"PATH" - TEXT` for an error code and returns kExitFailed.
int ReportError(const std::string& path, int32_t error);
// Prints the problem and the usage text and returns kExitUsage.
int ReportUsage(const std::string& problem);

// Loads a file, trying the formats that claim its extension first. The
// reader's facts about the file (interlaced, progressive...) go to `infoFlags`.
// With `reduceTo`, formats that can decode at a reduced size still covering
// it (JPEG) do so.
ImagePtr LoadImageFile(const std::string& path, int32_t& error, uint32_t* infoFlags = nullptr,
                       const Point* reduceTo = nullptr);

// Narrows a loaded chain to the page and frame asked for by --page/--frame:
// with neither the whole chain stays; --frame alone picks from page 0.
// Returns false (with a message) when the chain has no such page or frame.
bool SelectPageAndFrame(ImagePtr& image, const Arguments& arguments, std::string& problem);

int RunFormats(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunBatchCommand(const std::vector<std::string>& args);
int RunPixels(const std::vector<std::string>& args);
int RunPalette(const std::vector<std::string>& args);

// Gives every frame of every page the colours of a palette file, pixel
// values kept. 0, or the exit status after reporting why not.
int ApplyPaletteFile(Image* image, const std::string& palettePath, const std::string& imagePath);
int RunSettings(const std::vector<std::string>& args);
int RunText(const std::vector<std::string>& args);
int RunExif(const std::vector<std::string>& args);

}  // namespace vistrel::cli
