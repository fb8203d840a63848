/*
 * Plans a batch job's output names on the calling thread, then converts the planned files on one
 * or more threads. RunBatch drops repeated sources and has PlanOutputs settle names and clashes;
 * the workers then claim plan entries through a shared atomic index, so no two of them write the
 * same entry. A mutex guards the totals and the report callback. BatchOutputPath and
 * ConvertImageFile work without a job, so a caller can also use them on single files.
 */
#include "tools/batch_convert.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "platform/platform.h"
#include "processing/depth.h"
#include "tools/save_names.h"

namespace vistrel {

namespace {

constexpr char kSeparators[] = "\\/";

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && std::string_view(kSeparators).find(path.back()) != std::string_view::npos;
}

// The sources in job order without repeats of the same file.
std::vector<const std::string*> DistinctSources(const std::vector<std::string>& sources) {
  std::unordered_set<std::string> seen;
  // Points into the caller's list, as do the plan's results, so the job's sources must stay
  // unchanged until the last report.
  std::vector<const std::string*> distinct;
  for (const std::string& source : sources)
    if (seen.insert(platform::PathKey(source)).second) distinct.push_back(&source);
  return distinct;
}

// The output names and, for a name an earlier source already has, that
// source: decided before any worker starts, so in list order.
std::vector<BatchFileResult> PlanOutputs(const std::vector<const std::string*>& sources, const BatchJob& job) {
  // Without a folder the file cannot be found; without an extension the
  // format cannot name its files.
  const int32_t unnamed = FirstExtension(job.format).empty() ? kErrorUnsupportedType : kErrorFileNotFound;
  std::unordered_map<std::string, const std::string*> firstSourceOf;
  std::vector<BatchFileResult> plan;
  plan.reserve(sources.size());
  for (const std::string* source : sources) {
    BatchFileResult item{source, BatchOutputPath(*source, job.destination, job.format).value_or(""), 0, nullptr};
    if (item.output.empty()) {
      item.error = unnamed;
    } else {
      // emplace keeps an existing entry, so a clash yields the earlier source: C:\a\x.png and
      // C:\a\x.gif saved as BMP both give C:\a\x.BMP, and the second is marked with the first.
      auto [first, added] = firstSourceOf.emplace(platform::PathKey(item.output), source);
      if (!added) item.sameOutputAs = first->second;
    }
    plan.push_back(std::move(item));
  }
  return plan;
}

}  // namespace

std::optional<std::string> BatchOutputPath(std::string_view source, std::string_view destination,
                                           const FormatEntry* format) {
  const size_t separator = source.find_last_of(kSeparators);
  const std::string extension = FirstExtension(format);
  if (separator == std::string_view::npos || extension.empty()) return std::nullopt;
  std::string output;
  if (destination.empty()) {
    output.assign(source);
  } else {
    if (EndsWithSeparator(destination)) destination.remove_suffix(1);
    output.assign(destination).push_back(platform::PathSeparator());
    output.append(source.substr(separator + 1));
  }
  return WithoutExtension(output) + "." + extension;
}

int32_t ConvertImageFile(const char* source, const char* output, const FormatEntry* format,
                         const BatchTransform* transform) {
  LoadRequest load{};
  ImagePtr image(LoadFile(&Registries().formats, source, &load, kLoadExtensionFirst));
  if (!image) return load.error ? load.error : kErrorUnknown;
  int32_t error = 0;
  // A transform that fails without setting a code still yields kErrorUnknown, since 0 would count
  // as converted.
  if (transform && *transform && !(*transform)(image, source, error)) return error ? error : kErrorUnknown;
  SaveRequest save{};
  save.formatName = format->descriptor.name;
  SetupDepthAdaptingSave(&Registries().quantizers, &save, nullptr);
  if (!SaveFile(&Registries().formats, image.get(), output, &save, kSaveOverride))
    return save.error ? save.error : kErrorWrite;
  return kErrorNone;
}

BatchSummary RunBatch(const BatchJob& job, const BatchReport& report) {
  const std::vector<const std::string*> sources = DistinctSources(job.sources);
  std::vector<BatchFileResult> plan = PlanOutputs(sources, job);
  BatchSummary summary;
  std::atomic<size_t> next{0};
  std::mutex reporting;

  auto work = [&] {
    for (;;) {
      // Tested before an index is claimed, so a file already claimed is still finished and
      // reported when stop is set meanwhile.
      if (job.stop && job.stop->load()) return;
      const size_t index = next++;
      if (index >= plan.size()) return;
      BatchFileResult& item = plan[index];
      if (item.error == 0 && !item.sameOutputAs)
        item.error = ConvertImageFile(item.source->c_str(), item.output.c_str(), job.format, &job.transform);
      std::lock_guard lock(reporting);
      ++(item.converted() ? summary.converted : summary.failed);
      if (report) report(item);
    }
  };
  // 0 workers asked gives 1, and 8 asked for 3 files gives 3. The inner max keeps the upper bound
  // from falling below 1 for an empty plan.
  const unsigned workers = std::clamp<size_t>(job.workers, 1, std::max<size_t>(plan.size(), 1));
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread is a worker too.
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the workers that did start share the files
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  // The joins make the totals final, so they are read without the lock; 10 files with 6 converted
  // and 1 failed leave 3.
  summary.notStarted = plan.size() - summary.converted - summary.failed;
  return summary;
}

}  // namespace vistrel
