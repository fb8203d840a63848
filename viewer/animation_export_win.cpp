/*
 * Saves the frames of an animated page, which are linked through nextFrame. The AVI export feeds
 * 24-bit copies one by one to a file writer, while the other two exports go through the ordinary
 * save functions. Each needs at least two frames and returns false when the dialog is cancelled.
 */
#include "viewer/animation_export_win.h"

#include <commdlg.h>

#include <algorithm>
#include <string>

#include "formats/avi.h"
#include "processing/depth.h"
#include "tools/save_dialog_win.h"
#include "tools/save_names.h"

namespace vistrel {

namespace {

ImagePtr FrameAt24Bits(const Image* frame) {
  ConvertRequest request{};
  return ImagePtr(ConvertDepth(&Registries().quantizers, frame, 24, &request, kConvertFirstFrame));
}

// The extension is cut first, then the folder: "C:\a\anim.gif" gives "anim".
std::string FileNameWithoutExtension(const char* path) {
  std::string name = WithoutExtension(path);
  size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Only one converted frame is held at a time; it is freed after the writer has taken its record.
// Numbers run from 0, and the first failure stops the loop.
bool WriteAviFrames(FormatRegistry* formats, FileWriterState* writer, Image* page) {
  int32_t number = 0;
  for (Image* frame = page; frame; frame = frame->nextFrame, ++number) {
    ImagePtr converted = FrameAt24Bits(frame);
    if (!converted) return false;
    AviFrameRecord record{converted.get(), &number, 0};
    if (!AddToFileWriter(formats, writer, &record)) return false;
  }
  return true;
}

}  // namespace

// A delay of 40 gives 25 and a delay of 0 counts as 10 and gives 100. A delay of 2000 divides to 0
// and is raised to 1.
int32_t AviFramesPerSecond(int32_t firstDelay) { return std::max(1000 / std::max(firstDelay, 10), 1); }

bool ExportAvi(ViewerState& state) {
  Image* page = state.page;
  if (!page || CountFrames(page) < 2) return false;
  FormatRegistry* formats = &Registries().formats;
  FileTypeList fileTypes;
  if (!BuildFileTypeList(formats, fileTypes, 0, kAviFormatName)) return false;
  char extension[16] = {};
  GetExtension(fileTypes.formats.front(), extension, sizeof extension, 0);
  SaveDialogRequest request{&fileTypes, FileNameWithoutExtension(state.path)};
  request.extraFlags = OFN_OVERWRITEPROMPT;
  request.defaultExtension = extension;
  std::optional<SaveChoice> choice = ChooseSaveFile(state.window, request);
  if (!choice) return false;

  // This copy serves to open the writer; WriteAviFrames starts at the page again and converts the
  // first frame once more.
  ImagePtr first = FrameAt24Bits(page);
  if (!first) return false;
  AviWriterSettings settings{state.window, AviFramesPerSecond(page->delay), 0};
  FileWriterOpenRequest open{kAviFormatName, choice->path.c_str(), 1, first.get(), &settings};
  FileWriterState* writer = OpenFileWriter(formats, &open);
  if (!writer) return false;
  const bool written = WriteAviFrames(formats, writer, page);
  // The writer is closed even after a failed frame, so that it has let go of the file before the
  // deletion below.
  const bool closed = CloseFileWriter(formats, writer, nullptr) != 0;
  // A video cut short would play as if it were whole.
  if (!written || !closed) DeleteFileA(choice->path.c_str());
  return written && closed;
}

bool ExtractAllFrames(HWND window, HWND statusBar, Image* page, const char* path) {
  if (!page || CountFrames(page) < 2) return false;
  FileTypeList fileTypes;
  if (!BuildFileTypeList(nullptr, fileTypes, kFilterWritable, nullptr)) return false;
  SaveDialogRequest request{&fileTypes, FramesSuggestion(path ? path : "")};
  request.extraFlags = OFN_OVERWRITEPROMPT;
  request.optionsButton = true;
  std::optional<SaveChoice> choice = ChooseSaveFile(window, request);
  if (!choice) return false;
  bool all = true;
  int32_t number = 1;
  for (Image* frame = page; frame; frame = frame->nextFrame, ++number) {
    const std::string name = NumberedFrameName(choice->path, number, choice->format);
    // With &= the save runs for each frame, whereas && would skip the rest after a failure.
    all &= SaveWithOptions({window, statusBar, frame}, name.c_str(), choice->format, SaveMode::kCurrentFrame, 0,
                           Overwrite::kReplace);
  }
  return all;
}

// Counts the frames of the page but saves state.frame, the one on show.
bool ExtractCurrentFrame(ViewerState& state) {
  if (!state.page || CountFrames(state.page) < 2) return false;
  return SaveAs({state.window, state.statusBar, state.frame}, state.path, state.format, SaveMode::kCurrentFrame);
}

}  // namespace vistrel
