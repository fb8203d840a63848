/*
 * Writes a chain of frames into one file through a format's open, add and close calls.
 * WriteFrameByFrame settles the rate, a common size and a common depth first, because the stream
 * has one setting of each for all its frames, then converts frames one at a time as it adds them.
 * FrameFile owns the open writer: Open comes first, then Add for each frame, then Close, and
 * leaving early on an error discards the partial file.
 */
#include "cli/file_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "cli/common.h"
#include "core/errors.h"
#include "formats/avi.h"
#include "platform/platform.h"
#include "processing/depth.h"
#include "processing/pixel_ops.h"

namespace vistrel::cli {

namespace {

constexpr int32_t kShortestDelay = 10;  // milliseconds

bool SameColorTable(const Image* a, const Image* b) {
  return std::memcmp(a->info->colors, b->info->colors, PaletteSizeOf(a) * sizeof(RgbQuad)) == 0;
}

// The first frame's depth, unless palettised frames disagree on their
// colours, which the one palette of the stream could not show.
int32_t StreamBitCode(const Image* first) {
  const int32_t code = GetBitCode(first);
  if (code == 0) return 24;
  // Above 8 bits there is no palette to compare, so the later frames need no look.
  if (code > 8) return code;
  // The depth is compared first, so the colour tables are compared only between frames of equal
  // depth, where their sizes can match.
  for (const Image* frame = first->nextFrame; frame; frame = frame->nextFrame)
    if (GetBitCode(frame) != code || !SameColorTable(frame, first)) return 24;
  return code;
}

std::optional<int32_t> FramesPerSecond(const Arguments& arguments, const Image* first) {
  if (std::optional<std::string> text = arguments.Value("fps")) {
    std::optional<int> value = ParseCount(*text);
    if (!value || *value == 0) return std::nullopt;
    return *value;
  }
  // The inner limit avoids dividing by zero and caps the rate at 100; the outer one keeps slow
  // frames at 1. A delay of 40 ms gives 25, and 2000 ms would give 0 without it.
  return std::max(1000 / std::max(GetDelay(first), kShortestDelay), 1);
}

// One file being written; unless Close succeeds, it is closed and removed.
class FrameFile {
 public:
  FrameFile(const FormatEntry* format, const std::string& path) : format_(format), path_(path) {}
  ~FrameFile() {
    // A null state means that nothing was opened or that Close has already run.
    if (!state_) return;
    CloseFileWriter(&Registries().formats, state_, nullptr);
    platform::RemoveFile(path_.c_str());
  }
  FrameFile(const FrameFile&) = delete;
  FrameFile& operator=(const FrameFile&) = delete;

  // Each step answers an error code, 0 when it went well.
  int32_t Open(const Image* first, const AviWriterSettings& settings) {
    FileWriterOpenRequest request{format_->descriptor.name, path_.c_str(), 1};
    request.image = first;
    request.settings = &settings;
    state_ = OpenFileWriter(&Registries().formats, &request);
    // If the writer gives no code of its own, kErrorWrite stands in, since returning 0 would read
    // as success.
    return state_ ? kErrorNone : request.error ? request.error : kErrorWrite;
  }
  int32_t Add(const Image* frame, int32_t number) {
    AviFrameRecord record{frame, &number, 0};
    if (AddToFileWriter(&Registries().formats, state_, &record)) return kErrorNone;
    return record.error ? record.error : kErrorWrite;
  }
  int32_t Close() {
    // Clearing state_ first keeps the destructor from closing the writer a second time. That also
    // means a failed close has to remove the file here.
    FileWriterState* state = std::exchange(state_, nullptr);
    if (CloseFileWriter(&Registries().formats, state, nullptr)) return kErrorNone;
    platform::RemoveFile(path_.c_str());
    return kErrorWrite;
  }
  bool open() const { return state_ != nullptr; }

 private:
  const FormatEntry* format_;
  std::string path_;
  FileWriterState* state_ = nullptr;
};

}  // namespace

bool WritesFrameByFrame(const FormatEntry* format) {
  // A format that also has a write function goes through the normal save instead.
  return format->descriptor.fileWriter && !format->descriptor.write;
}

int WriteFrameByFrame(const FormatEntry* format, const Image* image, const std::string& path,
                      const Arguments& arguments) {
  std::optional<int32_t> framesPerSecond = FramesPerSecond(arguments, image);
  // FramesPerSecond gives none only when --fps was present, so its value can be dereferenced here.
  if (!framesPerSecond) return ReportUsage("bad value for --fps: " + *arguments.Value("fps"));
  EqualizeRequest equalize{};
  // A null result without an error means the original frames can be used as they are.
  ImagePtr equalized(EqualizeFrames(image, &equalize, 0));
  if (!equalized && equalize.error) return ReportError(path, equalize.error);
  const Image* first = equalized ? equalized.get() : image;
  const int32_t code = StreamBitCode(first);

  // The settings of the AVI writer, the one format written this way.
  const AviWriterSettings settings{nullptr, *framesPerSecond, 1};
  FrameFile file(format, path);
  int32_t number = 0;
  for (const Image* frame = first; frame; frame = frame->nextFrame, ++number) {
    ImagePtr converted;
    if (GetBitCode(frame) != code) {
      ConvertRequest request{};
      converted.reset(ConvertDepth(&Registries().quantizers, frame, code, &request, kConvertFirstFrame));
      if (!converted) return ReportError(path, request.error ? request.error : kErrorUnknown);
    }
    const Image* stored = converted ? converted.get() : frame;
    // Opening waits for the first stored frame, so the writer sees the converted depth and a
    // failed first conversion creates no file.
    if (!file.open())
      if (int32_t error = file.Open(stored, settings)) return ReportError(path, error);
    if (int32_t error = file.Add(stored, number)) return ReportError(path, error);
  }
  if (int32_t error = file.Close()) return ReportError(path, error);
  return 0;
}

}  // namespace vistrel::cli
