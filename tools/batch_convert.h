// Batch conversion: a list of image files converted into one chosen format,
// written beside each source or into one folder. Portable: the batch dialog
// converts its rows one by one with it, `vistrel batch` on worker threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

// Where `source` is converted to: its own folder, or `destination` when one
// is given (a trailing separator dropped), with the file name's extension
// replaced by the format's first extension as the format lists it ("D:\out\"
// and "C:\a\photo.jpg" give "D:\out\photo.BMP"; a name without a "." gets
// one). None when the source has no folder part or the format no extension.
std::optional<std::string> BatchOutputPath(std::string_view source, std::string_view destination,
                                           const FormatEntry* format);

// Runs between loading and saving and may replace the chain; false, with an
// error code, fails the file.
using BatchTransform = std::function<bool(ImagePtr& image, const std::string& source, int32_t& error)>;

// Loads `source` (the formats claiming its extension first), runs the
// transform when there is one and saves the chain as `format` with the
// writer's own default options; a depth the writer does not take is
// converted to one it takes, without asking. The output is replaced only
// once it is completely written. An error code, 0 when converted.
int32_t ConvertImageFile(const char* source, const char* output, const FormatEntry* format,
                         const BatchTransform* transform = nullptr);

struct BatchJob {
  std::vector<std::string> sources;
  std::string destination;  // empty: beside each source
  const FormatEntry* format = nullptr;
  unsigned workers = 1;
  BatchTransform transform;  // may be empty
  // Set from outside (an interrupt) to start no further file.
  const std::atomic<bool>* stop = nullptr;
};

// What became of one file of the job.
struct BatchFileResult {
  const std::string* source;
  std::string output;  // empty when no output name could be made
  int32_t error;       // 0 when converted
  // When another source of the job has the same output: that source, whose
  // conversion is the one made.
  const std::string* sameOutputAs;

  bool converted() const { return error == 0 && !sameOutputAs && !output.empty(); }
};

struct BatchSummary {
  size_t converted = 0;
  size_t failed = 0;
  size_t notStarted = 0;  // left when the job was stopped
};

// Called once per file as it ends, on the thread that converted it, never
// two at once.
using BatchReport = std::function<void(const BatchFileResult& result)>;

// Converts the job's files on its workers, each holding one image at a time.
// A source listed twice (the same file) is converted once; of several
// sources with one output name the first converts and the others fail, so
// that no output silently replaces another made by the same run.
BatchSummary RunBatch(const BatchJob& job, const BatchReport& report);

}  // namespace vistrel
