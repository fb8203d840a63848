// The processing steps of `vistrel convert`, applied in the order given to
// every frame of every page of the chain being converted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "core/image.h"

namespace vistrel::cli {

enum class StepKind {
  kDepth, kResize, kRotate, kRotateFree, kFlip, kSwap, kNegative, kGrayscale, kFilter, kEqualize, kOrient
};

struct Step {
  explicit Step(StepKind kind, int32_t first = 0, int32_t second = 0) : kind(kind), first(first), second(second) {}

  StepKind kind;
  // bit code, width, quarter turns, flip axis, swap kind, EXIF orientation
  // (parsed as 1; the command fills in the source file's)
  int32_t first;
  int32_t second;  // height
  double degrees = 0;
  uint32_t background = 0;
  std::string name;  // resampling or convolution filter
};

// The options that name steps, for the argument parser.
std::vector<OptionRule> StepOptions();
// The steps among the arguments, in their order; none with a message when
// one is malformed.
std::optional<std::vector<Step>> ParseSteps(const Arguments& arguments, std::string& problem);
// Gives the orientation steps the EXIF orientation of the file at `path`.
void SetOrientationOf(std::vector<Step>& steps, const std::string& path);
// Runs the steps on the chain; false with the error code of the step that failed.
bool ApplySteps(ImagePtr& image, const std::vector<Step>& steps, int32_t& error);

}  // namespace vistrel::cli
