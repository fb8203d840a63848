// The AVI writer on Video for Windows: the user picks and sets up the
// compressor in the system's dialog, and AVIFile writes the file itself, so
// nothing goes through the writer state's output stream.
#include <windows.h>
#include <vfw.h>

#include <cstdint>

#include "core/errors.h"
#include "core/memory.h"
#include "formats/avi.h"
#include "platform/platform.h"

namespace vistrel {

namespace {

struct VfwAvi {
  PAVIFILE file;
  PAVISTREAM stream;
  PAVISTREAM compressed;
  AVISTREAMINFOA info;
  AVICOMPRESSOPTIONS options;
  bool optionsChosen;  // the dialog filled `options` with blocks of its own
  int32_t width;
  int32_t height;
  int32_t bitCount;
};

VfwAvi* StateOf(FileWriterState* state) { return reinterpret_cast<VfwAvi*>(state->privateWords[0]); }

// A processor fault inside Video for Windows or a codec becomes error 7 in
// the caller's record.
template <class Body>
int32_t GuardedStep(int32_t& error, Body body) {
  int32_t result = 0;
  if (!platform::Guarded([&] { result = body(); })) {
    error = kErrorInvalidData;
    return 0;
  }
  return result;
}

// Releases what is there and ends this writer's use of AVIFile.
void Release(VfwAvi* avi) {
  if (avi->compressed) AVIStreamRelease(avi->compressed);
  if (avi->stream) AVIStreamRelease(avi->stream);
  if (avi->file) AVIFileRelease(avi->file);
  if (avi->optionsChosen) {
    AVICOMPRESSOPTIONS* chosen[1] = {&avi->options};
    AVISaveOptionsFree(1, chosen);
  }
  AVIFileExit();
  Free(avi);
}

// The compressed stream the user asked for, or the plain one for full
// frames; false when the user cancels or the codec refuses.
bool PrepareStream(VfwAvi& avi, const AviWriterSettings& settings, const Image* first) {
  auto* format = reinterpret_cast<BITMAPINFO*>(first->info);
  const LONG formatBytes = static_cast<LONG>(GetInfoSize(first));
  if (settings.fullFrames) return AVIStreamSetFormat(avi.stream, 0, format, formatBytes) == AVIERR_OK;
  AVICOMPRESSOPTIONS* chosen[1] = {&avi.options};
  if (!AVISaveOptions(static_cast<HWND>(settings.ownerWindow), 0, 1, &avi.stream, chosen)) return false;
  avi.optionsChosen = true;
  return AVIMakeCompressedStream(&avi.compressed, avi.stream, &avi.options, nullptr) == AVIERR_OK &&
         AVIStreamSetFormat(avi.compressed, 0, format, formatBytes) == AVIERR_OK;
}

int32_t OpenStreams(FileWriterState* state, FileWriterOpenRequest* request) {
  const auto* settings = static_cast<const AviWriterSettings*>(request->settings);
  const Image* first = request->image;
  if (!first || !settings || settings->framesPerSecond <= 0) {
    request->error = kErrorInvalidData;
    return 0;
  }
  VfwAvi* avi = AllocZeroed<VfwAvi>();
  if (!avi) {
    request->error = kErrorOutOfMemory;
    return 0;
  }
  avi->width = GetImageWidth(first);
  avi->height = GetImageHeight(first);
  avi->bitCount = GetBitCount(first);
  AVIFileInit();
  if (AVIFileOpenA(&avi->file, state->path, OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) {
    avi->file = nullptr;
    Release(avi);
    return 0;
  }
  AVISTREAMINFOA& info = avi->info;
  info.fccType = streamtypeVIDEO;
  info.dwScale = 1;
  info.dwRate = static_cast<DWORD>(settings->framesPerSecond);
  info.dwSuggestedBufferSize = GetImageSize(first);
  SetRect(&info.rcFrame, 0, 0, avi->width, avi->height);
  // A file left without its stream, or abandoned in the dialog, is removed.
  const bool ready = AVIFileCreateStreamA(avi->file, &avi->stream, &info) == AVIERR_OK &&
                     PrepareStream(*avi, *settings, first);
  if (!ready) {
    Release(avi);
    DeleteFileA(state->path);
    return 0;
  }
  state->privateWords[0] = reinterpret_cast<intptr_t>(avi);
  return 1;
}

int32_t VT_CALL OpenVfwAvi(FormatRegistry*, FileWriterState* state, FileWriterOpenRequest* request) {
  return GuardedStep(request->error, [&] { return OpenStreams(state, request); });
}

int32_t VT_CALL AddVfwAviFrame(FormatRegistry*, FileWriterState* state, void* record) {
  auto* add = static_cast<AviFrameRecord*>(record);
  return GuardedStep(add->error, [&] {
    const VfwAvi& avi = *StateOf(state);
    const Image* frame = add->frame;
    if (!frame || !frame->bits || GetImageWidth(frame) != avi.width || GetImageHeight(frame) != avi.height ||
        GetBitCount(frame) != avi.bitCount) {
      add->error = kErrorSizeNotSupported;
      return 0;
    }
    const LONG number = add->frameNumber ? *add->frameNumber : 0;
    PAVISTREAM target = avi.compressed ? avi.compressed : avi.stream;
    if (AVIStreamWrite(target, number, 1, frame->bits, static_cast<LONG>(GetImageSize(frame)), AVIIF_KEYFRAME,
                       nullptr, nullptr) != AVIERR_OK) {
      add->error = kErrorWrite;
      return 0;
    }
    return 1;
  });
}

int32_t VT_CALL CloseVfwAvi(FormatRegistry*, FileWriterState* state, void*) {
  Release(StateOf(state));
  state->privateWords[0] = 0;
  return 1;
}

constexpr FileWriterTable kVfwWriter = {OpenVfwAvi, nullptr, AddVfwAviFrame, CloseVfwAvi};

}  // namespace

const FormatDescriptor kAviFormat = {nullptr, nullptr, nullptr, kAviFormatName, "AVI", &kVfwWriter, nullptr};

}  // namespace vistrel
