// Palette files: converting them between the palette formats, and giving
// an image's frames the colours of one.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/common.h"
#include "core/errors.h"

namespace vistrel::cli {

namespace {

// Lets every return path in the functions below release a loaded table through FreeColorTable.
struct ColorTableDeleter {
  void operator()(ColorTable* table) const { FreeColorTable(table); }
};
using ColorTablePtr = std::unique_ptr<ColorTable, ColorTableDeleter>;

// Loads a palette file, trying the formats that claim its extension first.
ColorTablePtr LoadPalette(const std::string& path, int32_t& error) {
  PaletteLoadRequest request{};
  ColorTablePtr table(LoadPaletteFile(&Registries().palettes, path.c_str(), &request, kPaletteExtensionFirst));
  error = request.error;
  return table;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The palette format named by --format, or else the first that lists the
// output's extension.
const PaletteFormatEntry* OutputFormat(const Arguments& arguments, const std::string& outPath, std::string& problem) {
  // A given --format settles the matter: an unknown name fails instead of falling back to the
  // extension. On a null result problem holds the text for ReportUsage.
  const PaletteRegistry* registry = &Registries().palettes;
  if (std::optional<std::string> name = arguments.Value("format")) {
    const PaletteFormatEntry* format = FindPaletteFormatByName(registry, name->c_str());
    if (!format) problem = "no palette format named \"" + *name + "\"";
    return format;
  }
  const size_t dot = outPath.rfind('.');
  const size_t separator = outPath.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: in "a.b/out" the dot is at 1 and the
  // separator at 3, so there is no extension.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
    problem = "give --format NAME or an output extension";
    return nullptr;
  }
  const std::string extension = outPath.substr(dot + 1);
  for (const PaletteFormatEntry* entry = registry->first; entry; entry = entry->next) {
    const char* extensions = entry->descriptor.extensions;
    // A format with no name is passed over, because the name is what RunPalette hands to the
    // saver.
    if (!entry->descriptor.name || !extensions) continue;
    for (const char* item = extensions; *item;) {
      const size_t length = std::strcspn(item, ";");
      if (SameIgnoringCase(extension, std::string(item, length))) return entry;
      // Steps over the item and its semicolon. For "aa;bbb" length 2 moves item to index 3; then
      // length 3 lands on the terminator, which must not be passed, and the loop ends.
      item += length + (item[length] ? 1 : 0);
    }
  }
  problem = "no palette format for the extension of \"" + outPath + "\"";
  return nullptr;
}

}  // namespace

int RunPalette(const std::vector<std::string>& args) {
  std::string problem;
  std::optional<Arguments> arguments = ParseArguments(args, {{"format", true}}, problem);
  if (!arguments) return ReportUsage(problem);
  if (arguments->operands.size() != 2) return ReportUsage("palette needs IN and OUT");
  const std::string& inPath = arguments->operands[0];
  const std::string& outPath = arguments->operands[1];
  // The output format is settled before the input is read, so a bad name or extension is reported
  // without loading the palette.
  const PaletteFormatEntry* format = OutputFormat(*arguments, outPath, problem);
  if (!format) return ReportUsage(problem);

  int32_t error = 0;
  ColorTablePtr table = LoadPalette(inPath, error);
  if (!table) return ReportError(inPath, error);
  PaletteSaveRequest request{};
  request.formatName = format->descriptor.name;
  if (!SavePaletteFile(&Registries().palettes, table.get(), outPath.c_str(), &request, 0))
    return ReportError(outPath, request.error);
  return 0;
}

// Checks every frame before changing one, so a frame deeper than 8 bits, even on the last page,
// leaves the whole image as it was. The image is changed in place and stays the caller's.
int ApplyPaletteFile(Image* image, const std::string& palettePath, const std::string& imagePath) {
  int32_t error = 0;
  ColorTablePtr table = LoadPalette(palettePath, error);
  if (!table) return ReportError(palettePath, error);
  for (Image* page = image; page; page = page->nextPage)
    for (Image* frame = page; frame; frame = frame->nextFrame)
      if (GetBitCount(frame) > 8) return ReportError(imagePath, kErrorColorNotSupported);

  for (Image* page = image; page; page = page->nextPage) {
    for (Image* frame = page; frame; frame = frame->nextFrame) {
      // Entries past the file's last colour keep their own.
      PaletteEntry entries[256];
      // With 16 colours in the file and 256 in the frame, entries 0 to 15 come from the file and
      // 16 to 255 from the frame.
      for (uint32_t i = 0; i < PaletteSizeOf(frame); ++i) {
        const RgbQuad& own = frame->info->colors[i];
        entries[i] = i < static_cast<uint32_t>(table->count) ? table->colors[i]
                                                             : PaletteEntry{own.red, own.green, own.blue, own.reserved};
      }
      // Frames handled before a failure here keep their new colours.
      if (!SetPalette(frame, entries)) return ReportError(imagePath, kErrorOutOfMemory);
    }
  }
  return 0;
}

}  // namespace vistrel::cli
