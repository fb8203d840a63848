/*
 * Converts one file to another: it settles the output format and its options, loads the input,
 * applies palette and processing steps, and saves. Everything that can be checked from the command
 * line alone, apart from the --reduce size, is checked before any image work, and such mistakes
 * end with the usage text. After loading, the image chain is changed in place by page selection,
 * the palette and the steps, in that order. Formats written frame by frame then leave by their own
 * writer, and the others go through the save pipeline.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/common.h"
#include "cli/file_writer.h"
#include "cli/steps.h"
#include "core/errors.h"
#include "processing/depth.h"

namespace vistrel::cli {

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// An option value: a number, a choice by name, or on/off words.
std::optional<intptr_t> ParseOptionValue(const FormatOption& option, const std::string& text) {
  // Names are tried before numbers, so a choice can be given either way: with choices A, B and C,
  // both "b" and "1" give 1. Text that matches no name falls through to the number parsing below.
  if (option.kind == kOptionChoice) {
    const auto* choices = static_cast<const OptionChoices*>(option.extra);
    for (int32_t i = 0; choices && i < choices->count; ++i)
      if (SameIgnoringCase(text, choices->names[i])) return i;
  }
  if (option.kind == kOptionOnOff) {
    for (const char* word : {"on", "yes", "true"})
      if (SameIgnoringCase(text, word)) return 1;
    for (const char* word : {"off", "no", "false"})
      if (SameIgnoringCase(text, word)) return 0;
  }
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be a number: "12" passes, while "12px" stops at the p and is refused.
  if (text.empty() || *end != 0) return std::nullopt;
  if (option.kind == kOptionRange) {
    const auto* range = static_cast<const OptionRange*>(option.extra);
    // The limits are inclusive. An option without a range table accepts any number.
    if (range && (value < range->minimum || value > range->maximum)) return std::nullopt;
  }
  if (option.kind == kOptionChoice) {
    const auto* choices = static_cast<const OptionChoices*>(option.extra);
    if (choices && (value < 0 || value >= choices->count)) return std::nullopt;
  }
  if (option.kind == kOptionOnOff && value != 0 && value != 1) return std::nullopt;
  return static_cast<intptr_t>(value);
}

// Fills the request's option slots: the format's defaults, then each
// --option NAME=VALUE. Returns false with a message for a bad option.
bool ApplyOptions(const FormatEntry* format, const Arguments& arguments, SaveRequest& request, uint32_t& flags,
                  std::string& problem) {
  std::vector<std::string> given = arguments.Values("option");
  // Without --option the request and flags stay untouched, so kSaveOptions is not set.
  if (given.empty()) return true;
  // Defaults go in first, so a slot the command line does not name keeps the format's own value.
  LoadFormatOptions(format, request.options, nullptr);
  flags |= kSaveOptions;
  const FormatOptionList* list = format->descriptor.options;
  for (const std::string& assignment : given) {
    // Only the first equals sign splits, so the value may contain more of them. With none, the
    // name is the whole text and the value check below refuses it.
    size_t equals = assignment.find('=');
    std::string name = assignment.substr(0, equals);
    const FormatOption* option = nullptr;
    int32_t slot = 0;
    for (int32_t i = 0; list && i < list->count && i < kOptionSlots; ++i)
      if (SameIgnoringCase(name, list->options[i].name)) {
        option = &list->options[i];
        // An option's slot is its position in the format's list, which is why the search also
        // stops at kOptionSlots.
        slot = i;
      }
    if (!option) {
      problem = std::string("\"") + format->descriptor.name + "\" has no option \"" + name + "\"";
      return false;
    }
    std::optional<intptr_t> value =
        equals == std::string::npos ? std::nullopt : ParseOptionValue(*option, assignment.substr(equals + 1));
    if (!value) {
      problem = "bad value for option \"" + name + "\"";
      return false;
    }
    // Assignments are handled in the order given, so a repeated option ends with its last value.
    request.options[slot] = *value;
  }
  return true;
}

// "WxH", both positive.
std::optional<Point> ParseSize(const std::string& text) {
  Point size{};
  char rest = 0;
  // The trailing %c catches leftovers: "640x480" fills two fields and passes, while "640x480z"
  // fills three and is refused.
  if (std::sscanf(text.c_str(), "%dx%d%c", &size.x, &size.y, &rest) != 2 || size.x <= 0 || size.y <= 0)
    return std::nullopt;
  return size;
}

const FormatEntry* OutputFormat(const Arguments& arguments, const std::string& outPath, std::string& problem) {
  FormatRegistry* registry = &Registries().formats;
  // An explicit --format wins, and the output extension is then not looked at, even if the name is
  // unknown.
  if (std::optional<std::string> name = arguments.Value("format")) {
    const FormatEntry* format = FindFormatByName(registry, name->c_str());
    if (!format) problem = "no format named \"" + *name + "\"";
    return format;
  }
  size_t dot = outPath.rfind('.');
  size_t separator = outPath.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: in "out.d/picture" the dot is at 3 and
  // the slash at 5, so the file has no extension.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
    problem = "give --format NAME or an output extension";
    return nullptr;
  }
  const FormatEntry* format = FindFormatByExtension(registry, outPath.substr(dot + 1).c_str());
  if (!format) problem = "no format for the extension of \"" + outPath + "\"";
  return format;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  std::string problem;
  std::vector<OptionRule> known = {{"format", true}, {"option", true}, {"page", true}, {"frame", true},
                                   {"palette", true}, {"reduce", true}, {"fps", true}};
  // The step options come from the same table that ParseSteps consults, so a new step needs no
  // change here.
  for (const OptionRule& step : StepOptions()) known.push_back(step);
  std::optional<Arguments> arguments = ParseArguments(args, known, problem);
  if (!arguments) return ReportUsage(problem);
  std::optional<std::vector<Step>> steps = ParseSteps(*arguments, problem);
  if (!steps) return ReportUsage(problem);
  if (arguments->operands.size() != 2) return ReportUsage("convert needs IN and OUT");
  const std::string& inPath = arguments->operands[0];
  const std::string& outPath = arguments->operands[1];

  const FormatEntry* format = OutputFormat(*arguments, outPath, problem);
  if (!format) return ReportUsage(problem);
  if (arguments->Has("fps") && !WritesFrameByFrame(format))
    return ReportUsage("--fps is only for formats written frame by frame");
  SaveRequest request{};
  request.formatName = format->descriptor.name;
  uint32_t flags = 0;
  if (!ApplyOptions(format, *arguments, request, flags, problem)) return ReportUsage(problem);

  int32_t error = 0;
  std::optional<Point> reduceTo;
  // The assignment inside the condition both stores the size and tests it, so past this point
  // reduceTo is either empty or a positive size.
  if (std::optional<std::string> size = arguments->Value("reduce"))
    if (!(reduceTo = ParseSize(*size))) return ReportUsage("bad value for --reduce: " + *size);
  ImagePtr image = LoadImageFile(inPath, error, nullptr, reduceTo ? &*reduceTo : nullptr);
  if (!image) return ReportError(inPath, error);
  if (!SelectPageAndFrame(image, *arguments, problem)) return ReportUsage(problem);
  if (std::optional<std::string> palette = arguments->Value("palette"))
    if (int status = ApplyPaletteFile(image.get(), *palette, inPath)) return status;
  // Orientation is read from the input file, not from the loaded image, and has to be filled in
  // before ApplySteps uses it.
  SetOrientationOf(*steps, inPath);
  if (!ApplySteps(image, *steps, error)) return ReportError(inPath, error);
  if (WritesFrameByFrame(format)) return WriteFrameByFrame(format, image.get(), outPath, *arguments);

  // Saved at the nearest depth the writer takes; the file is replaced only
  // once it is completely written.
  SetupDepthAdaptingSave(&Registries().quantizers, &request, nullptr);
  if (!SaveFile(&Registries().formats, image.get(), outPath.c_str(), &request, flags | kSaveOverride))
    return ReportError(outPath, request.error);
  return 0;
}

}  // namespace vistrel::cli
