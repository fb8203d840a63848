// vistrel batch: many files converted into one format on worker threads,
// with the batch dialog's output names and depth adaptation.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/common.h"
#include "cli/steps.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "tools/batch_convert.h"

namespace vistrel::cli {

namespace {

constexpr int kExitInterrupted = 130;
constexpr int kBarWidth = 30;

// Shared by the signal handler, which sets it, and the batch run, which gets its address as the
// job's stop flag. Nothing sets it back to false.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The files being converted are finished; a second interrupt ends the
// program at once.
extern "C" void OnInterrupt(int signal) {
  interrupted = true;
  // Only the signal that arrived goes back to its default action: after SIGINT, a first SIGTERM
  // still lands here and merely sets the flag again.
  std::signal(signal, SIG_DFL);
}

// The output format: a display name, or an extension the format lists.
const FormatEntry* BatchFormat(const std::string& name, std::string& problem) {
  // The display name is tried first, so it wins over another format that lists the same text as an
  // extension.
  const FormatEntry* format = FindFormatByName(&Registries().formats, name.c_str());
  if (!format) format = FindFormatByExtension(&Registries().formats, name.c_str());
  if (!format) {
    problem = "no format named \"" + name + "\"";
    return nullptr;
  }
  // A format without a writer is refused here, before a source is touched, instead of failing once
  // per file.
  if (!format->descriptor.write) {
    const std::string formatName = format->descriptor.name;
    problem = "\"" + formatName + "\" has no writer for batch conversion";
    return nullptr;
  }
  return format;
}

// The names of a list file, one a line; "-" is standard input.
bool ReadFileList(const std::string& listPath, std::vector<std::string>& names) {
  // Stays unopened when the list is "-"; the reference below then binds to std::cin instead.
  std::ifstream file;
  if (listPath != "-") {
    file.open(listPath);
    if (!file) return false;
  }
  std::istream& input = listPath == "-" ? std::cin : file;
  for (std::string line; std::getline(input, line);) {
    // Lists with CRLF line ends would otherwise leave a carriage return at the end of each name. A
    // line that is empty after this is skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(std::move(line));
  }
  return true;
}

// The progress of the run on standard error: a bar drawn over itself on a
// terminal, otherwise a line per file. Failures get a line of their own.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), terminal_(platform::StandardErrorIsTerminal()) {}

  void Report(const BatchFileResult& result) {
    // Counts failures as well as conversions, so the bar reaches its full width even when files
    // fail.
    ++done_;
    if (terminal_) std::fputc('\r', stderr);
    if (!result.converted()) {
      ++failed_;
      const std::string text = result.sameOutputAs ? "same output \"" + result.output + "\" as \"" + *result.sameOutputAs + "\""
                                                   : ErrorText(result.error);
      const std::string line = "\"" + *result.source + "\" - " + text;
      // Padded over the bar it replaces.
      std::fprintf(stderr, "%-*s\n", terminal_ ? kBarWidth + 40 : 0, line.c_str());
    } else if (!terminal_) {
      std::fprintf(stderr, "%zu/%zu \"%s\"\n", done_, total_, result.output.c_str());
    }
    if (terminal_) DrawBar();
    std::fflush(stderr);
  }

  void Finish() {
    if (terminal_) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  void DrawBar() {
    // Multiplying before dividing keeps the integer fraction: 7 of 40 files gives 210 / 40 = 5
    // marks, where 7 / 40 first would give 0. With no files the bar is drawn full.
    const size_t filled = total_ ? done_ * kBarWidth / total_ : kBarWidth;
    std::string bar(filled, '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "[%s] %zu/%zu, %zu failed", bar.c_str(), done_, total_, failed_);
  }

  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
  bool terminal_;
};

}  // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
  std::string problem;
  std::vector<OptionRule> known = {{"format", true}, {"out", true}, {"jobs", true}, {"files-from", true}};
  // The step options must be known to the parser too, or it would reject them before ParseSteps
  // sees them.
  for (const OptionRule& step : StepOptions()) known.push_back(step);
  std::optional<Arguments> arguments = ParseArguments(args, known, problem);
  if (!arguments) return ReportUsage(problem);
  std::optional<std::vector<Step>> steps = ParseSteps(*arguments, problem);
  if (!steps) return ReportUsage(problem);

  std::optional<std::string> formatName = arguments->Value("format");
  if (!formatName) return ReportUsage("batch needs --format NAME");
  BatchJob job;
  job.format = BatchFormat(*formatName, problem);
  if (!job.format) return ReportUsage(problem);
  if (std::optional<std::string> out = arguments->Value("out")) {
    std::error_code error;
    if (!std::filesystem::is_directory(*out, error)) return ReportUsage("--out \"" + *out + "\" is not a folder");
    job.destination = *out;
  }
  // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed.
  job.workers = std::max(std::thread::hardware_concurrency(), 1u);
  if (std::optional<std::string> jobs = arguments->Value("jobs")) {
    std::optional<int> count = ParseCount(*jobs);
    if (!count || *count == 0) return ReportUsage("bad value for --jobs: " + *jobs);
    job.workers = static_cast<unsigned>(*count);
  }

  std::vector<std::string> names = arguments->operands;
  for (const std::string& list : arguments->Values("files-from"))
    if (!ReadFileList(list, names)) return ReportUsage("cannot read the list \"" + list + "\"");
  if (names.empty()) return ReportUsage("batch needs files");
  // Whole paths, so that every source has a folder to be written beside.
  for (const std::string& name : names) job.sources.push_back(platform::AbsolutePath(name.c_str()).value_or(name));

  // Without steps the transform stays unset. Otherwise each call works on its own copy, because
  // SetOrientationOf adjusts the steps to one source and the captured list serves them all.
  if (!steps->empty())
    job.transform = [steps = *steps](ImagePtr& image, const std::string& source, int32_t& error) {
      std::vector<Step> own = steps;
      SetOrientationOf(own, source);
      return ApplySteps(image, own, error);
    };
  job.stop = &interrupted;
  // Installed only after the arguments and lists are read, so an interrupt while names are typed
  // on standard input still ends the program at once.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  Progress progress(job.sources.size());
  const BatchSummary summary = RunBatch(job, [&](const BatchFileResult& result) { progress.Report(result); });
  progress.Finish();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  std::printf("%zu converted, %zu failed", summary.converted, summary.failed);
  if (summary.notStarted) std::printf(", %zu not started (interrupted)", summary.notStarted);
  std::printf("\n");
  // Files left unstarted decide the exit code ahead of failures. An interrupt that comes after the
  // last file has started leaves notStarted at 0, and the result is then reported as for an
  // undisturbed run.
  if (summary.notStarted) return kExitInterrupted;
  return summary.failed ? kExitFailed : 0;
}

}  // namespace vistrel::cli
