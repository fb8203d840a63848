/*
 * Turns command line options into an ordered list of processing steps and runs them on an image
 * chain. Parsing keeps the order in which the options were given, and orientation steps need their
 * value filled in from the file before the list is run. Running splits the image into pages, puts
 * each page's frame chain through all the steps, and links the pages together again. A step may
 * answer with a new chain or with the one it was given, and the ownership handling depends on
 * telling these apart.
 */
#include "cli/steps.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/errors.h"
#include "core/registry.h"
#include "formats/exif.h"
#include "processing/convolution.h"
#include "processing/depth.h"
#include "processing/frames.h"
#include "processing/geometry.h"
#include "processing/pixel_ops.h"
#include "processing/resample.h"

namespace vistrel::cli {

namespace {

std::optional<int32_t> ParseInt(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The range check matters where long has 64 bits: 3000000000 parses there but does not fit the
  // result, so it is refused rather than wrapped.
  if (text.empty() || *end != 0 || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

template <class Value>
std::optional<Value> Lookup(const std::string& text, std::initializer_list<std::pair<const char*, Value>> table) {
  // Names are compared exactly, so "Left" does not match "left".
  for (const auto& [name, value] : table)
    if (text == name) return value;
  return std::nullopt;
}

std::optional<Step> ParseStep(const Option& option) {
  const std::string& value = option.value;
  if (option.name == "depth") {
    std::optional<int32_t> code = ParseInt(value);
    if (!code || !IsBitCode(*code)) return std::nullopt;
    return Step(StepKind::kDepth, *code);
  }
  if (option.name == "resize") {
    size_t by = value.find('x');
    size_t colon = value.find(':');
    if (by == std::string::npos) return std::nullopt;
    std::optional<int32_t> width = ParseInt(value.substr(0, by));
    // For "800x600:NAME" the x is at 3 and the colon at 7, so three characters from position 4
    // give "600". Without a colon the count is npos and the rest of the text is taken.
    std::optional<int32_t> height = ParseInt(value.substr(by + 1, colon == std::string::npos ? colon : colon - by - 1));
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    Step step(StepKind::kResize, *width, *height);
    // The filter name is stored unchecked. An empty one, as in "800x600:", counts as no name when
    // the step runs.
    if (colon != std::string::npos) step.name = value.substr(colon + 1);
    return step;
  }
  if (option.name == "rotate") {
    size_t colon = value.find(':');
    std::string angle = value.substr(0, colon);
    // The three words stand for quarter turns to the left: 1, 2 and 3. "180" is caught here as an
    // exact turn, but with a background, as in "180:0", it goes on to free rotation.
    if (std::optional<int32_t> turns = Lookup<int32_t>(angle, {{"left", 1}, {"180", 2}, {"right", 3}});
        turns && colon == std::string::npos)
      return Step(StepKind::kRotate, *turns);
    char* end = nullptr;
    double degrees = std::strtod(angle.c_str(), &end);
    // A word such as "left" followed by a background ends up here and is refused, because it is
    // not a number.
    if (angle.empty() || *end != 0) return std::nullopt;
    Step step(StepKind::kRotateFree);
    step.degrees = degrees;
    if (colon != std::string::npos) {
      char* backgroundEnd = nullptr;
      std::string background = value.substr(colon + 1);
      // Base 0 lets the prefix choose the notation, so 0x10 and 16 give the same background.
      step.background = static_cast<uint32_t>(std::strtoul(background.c_str(), &backgroundEnd, 0));
      if (background.empty() || *backgroundEnd != 0) return std::nullopt;
    }
    return step;
  }
  if (option.name == "flip") {
    std::optional<int32_t> axis = Lookup<int32_t>(value, {{"horizontal", 0}, {"vertical", 1}});
    if (!axis) return std::nullopt;
    return Step(StepKind::kFlip, *axis);
  }
  if (option.name == "swap") {
    std::optional<int32_t> kind = Lookup<int32_t>(value, {{"BGR", 0}, {"RBG", 1}, {"GRB", 2}, {"BRG", 3}, {"GBR", 4}});
    if (!kind) return std::nullopt;
    return Step(StepKind::kSwap, *kind);
  }
  if (option.name == "filter") {
    Step step(StepKind::kFilter);
    step.name = value;
    return step;
  }
  if (option.name == "negative") return Step(StepKind::kNegative);
  if (option.name == "grayscale") return Step(StepKind::kGrayscale);
  if (option.name == "equalize") return Step(StepKind::kEqualize);
  // The 1 is EXIF's upright orientation; SetOrientationOf overwrites it with the value read from
  // the file.
  if (option.name == "orient") return Step(StepKind::kOrient, 1);
  return std::nullopt;
}

// A new frame made from each frame of a chain, keeping the frame's timing
// and other attributes; none with `error` when one cannot be made.
using FrameMaker = std::function<Image*(const Image* frame, int32_t& error)>;

Image* MapFrames(const Image* chain, const FrameMaker& make, int32_t& error) {
  ChainBuilder built;
  for (const Image* frame = chain; frame; frame = frame->nextFrame) {
    Image* made = make(frame, error);
    if (!made) {
      // A maker may fail without naming an error, and the caller should still get a nonzero code
      // with the null result.
      if (error == kErrorNone) error = kErrorUnknown;
      return nullptr;
    }
    // The maker's result takes over the source frame's attributes before it joins the new chain.
    // The source chain is only read, so the caller still owns it.
    CopyFrameAttributes(frame, made);
    built.Append(made);
  }
  return built.Release();
}

// Runs one step on the frame chain of one page and answers the new chain
// (or the same one for steps that work in place).
Image* ApplyToChain(Image* chain, const Step& step, int32_t& error) {
  CoreRegistries& registries = Registries();
  switch (step.kind) {
    case StepKind::kDepth: {
      ConvertRequest request{};
      Image* converted = ConvertDepth(&registries.quantizers, chain, step.first, &request, 0);
      error = request.error;
      return converted;
    }
    case StepKind::kRotate:
      // Any value other than 1 or 2 turns right; ParseStep produces only 1, 2 and 3.
      return step.first == 1 ? RotateLeft(chain, 0) : step.first == 2 ? Rotate180(chain, 0) : RotateRight(chain, 0);
    case StepKind::kEqualize: {
      EqualizeRequest request{};
      Image* equalized = EqualizeFrames(chain, &request, 0);
      error = request.error;
      // A null result without an error means there is no new chain, so the old one is answered. A
      // null result with an error stays null and ends the run.
      return equalized || error != kErrorNone ? equalized : chain;
    }
    case StepKind::kOrient:
      return ApplyOrientation(chain, step.first);
    case StepKind::kFlip:
    case StepKind::kSwap:
    case StepKind::kNegative:
      // These steps change the pixels in place, so the same chain goes back and ApplySteps leaves
      // its ownership alone.
      for (Image* frame = chain; frame; frame = frame->nextFrame) {
        if (step.kind == StepKind::kFlip) step.first == 0 ? Mirror(frame) : FlipVertical(frame);
        else if (step.kind == StepKind::kSwap) SwapChannels(frame, step.first);
        else Negative(frame);
      }
      return chain;
    case StepKind::kResize:
      return MapFrames(chain, [&](const Image* frame, int32_t& failure) {
        ResizeRequest request{step.name.empty() ? nullptr : step.name.c_str(), 0};
        Image* resized = ResizeImage(&registries.resamplingFilters, frame, step.first, step.second, &request, 0);
        if (!resized && request.error == kErrorColorNotSupported) {
          // The filters work on 24- and 32-bit pixels: a shallower frame is
          // resized as a 24-bit copy, as the resize dialog does.
          ConvertRequest conversion{};
          ImagePtr deep(ConvertDepth(&registries.quantizers, frame, 24, &conversion, kConvertFirstFrame));
          // The colour error of the first attempt has to be cleared once the copy exists, or it
          // could be reported for a resize that then succeeds. If the copy fails, the conversion's
          // own error is passed on.
          request.error = deep ? kErrorNone : conversion.error;
          if (deep) resized = ResizeImage(&registries.resamplingFilters, deep.get(), step.first, step.second, &request, 0);
        }
        failure = request.error;
        return resized;
      }, error);
    case StepKind::kRotateFree:
      return MapFrames(chain, [&](const Image* frame, int32_t& failure) {
        RotateRequest request{step.background, 0};
        Image* rotated = RotateFree(frame, step.degrees, &request, kRotateOneFrame);
        failure = request.error;
        return rotated;
      }, error);
    case StepKind::kGrayscale:
      return MapFrames(chain, [](const Image* frame, int32_t& failure) {
        Image* gray = ToGrayscale(frame);
        if (!gray) failure = kErrorOutOfMemory;
        return gray;
      }, error);
    case StepKind::kFilter:
      return MapFrames(chain, [&](const Image* frame, int32_t& failure) {
        FilterRequest request{step.name.c_str(), 0};
        Image* filtered = ApplyConvolutionFilter(&registries.convolutionFilters, frame, &request, 0);
        failure = request.error;
        return filtered;
      }, error);
  }
  return nullptr;
}

}  // namespace

std::vector<OptionRule> StepOptions() {
  // Each name here needs a branch in ParseStep, since a name without one is reported as a bad
  // value. The flag tells whether the option takes a value.
  return {{"depth", true},   {"resize", true},     {"rotate", true}, {"flip", true},    {"swap", true},
          {"negative", false}, {"grayscale", false}, {"filter", true}, {"equalize", false},
          {"orient", false}};
}

std::optional<std::vector<Step>> ParseSteps(const Arguments& arguments, std::string& problem) {
  std::vector<Step> steps;
  for (const Option& option : arguments.options) {
    bool isStep = false;
    for (const OptionRule& rule : StepOptions()) isStep = isStep || option.name == rule.name;
    // Other options, such as --format or --page, share the argument list and are passed over.
    if (!isStep) continue;
    std::optional<Step> step = ParseStep(option);
    if (!step) {
      // The value is shown only if there is one, as in "bad value for --resize: 0x5", where the
      // width of 0 is refused.
      problem = "bad value for --" + option.name + (option.value.empty() ? "" : ": " + option.value);
      return std::nullopt;
    }
    steps.push_back(*step);
  }
  return steps;
}

void SetOrientationOf(std::vector<Step>& steps, const std::string& path) {
  // Without an orientation step the file is not opened a second time.
  if (std::none_of(steps.begin(), steps.end(), [](const Step& step) { return step.kind == StepKind::kOrient; }))
    return;
  ExifRequest request{};
  ExifEntry* first = ReadExif(path.c_str(), &request, 0);
  // The orientation is copied out before the entries it comes from are freed.
  const int32_t orientation = ExifOrientation(first);
  FreeExif(first);
  for (Step& step : steps)
    if (step.kind == StepKind::kOrient) step.first = orientation;
}

bool ApplySteps(ImagePtr& image, const std::vector<Step>& steps, int32_t& error) {
  // With no steps, both the image and the error are left as they were.
  if (steps.empty()) return true;
  // Each page is processed as a chain of its own, then the pages are relinked.
  std::vector<ImagePtr> pages;
  // The image gives up its pages here, so after a failed step it is empty and the caller has only
  // the error. The next link is read before UnlinkPage cuts it.
  for (Image* page = image.release(); page;) {
    Image* next = page->nextPage;
    UnlinkPage(page);
    pages.emplace_back(page);
    page = next;
  }
  error = kErrorNone;
  for (ImagePtr& page : pages) {
    for (const Step& step : steps) {
      // Each step works on the result of the one before, so a page's steps are finished before the
      // next page starts.
      Image* result = ApplyToChain(page.get(), step, error);
      if (!result) {
        if (error == kErrorNone) error = kErrorUnknown;
        return false;
      }
      if (result != page.get()) {
        // An orientation turn has destroyed the chain it replaced.
        if (step.kind == StepKind::kOrient) static_cast<void>(page.release());
        page.reset(result);
      }
    }
  }
  // This needs at least one page, so the image passed in must not be empty.
  image = std::move(pages.front());
  Image* previous = image.get();
  for (size_t i = 1; i < pages.size(); ++i) {
    InsertPageAfter(pages[i].get(), previous);
    // Once linked, a page belongs to the chain owned by the image, so its own pointer gives it up.
    // Moving previous forward keeps the pages in their original order.
    previous = pages[i].release();
  }
  return true;
}

}  // namespace vistrel::cli
