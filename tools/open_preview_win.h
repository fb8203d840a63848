// The preview pane of the library's open dialogs: a picture of the selected
// file, built up while a worker thread decodes it and animated when it has
// several frames, and five lines about it. Windows only.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/registry.h"
#include "core/render_win.h"

namespace vistrel {

// Child template 123 and its controls.
constexpr int kPreviewTemplate = 123;
constexpr int kPreviewGroup = 1107;
constexpr int kPreviewPicture = 1108;
constexpr int kPreviewFirstLine = 1109;  // file type, width, height, colours, frames
constexpr int kPreviewLineCount = 5;
constexpr char kPreviewPictureClass[] = "PreviewImage";
constexpr int kPreviewCursor = 159;
// Pixel layout of the pane.
constexpr int kPreviewPaneHeight = 145;
constexpr int kPreviewPictureSize = 132;

// Posted by the worker to the pane when a load ends (and found in the
// worker's queue as a stop), and by the pane to the worker to stop it.
constexpr UINT kPreviewFinishedMessage = 1283;
constexpr UINT kPreviewStopMessage = 1284;
constexpr UINT_PTR kPreviewAnimationTimer = 1;

struct ThreadHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ThreadHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, ThreadHandleCloser>;

// One per open dialog, attached to the pane. The worker owns `request`,
// `decoding` and the off-screen bitmap while it runs; the pane touches them
// only once it has stopped or finished.
struct PreviewState {
  HWND pane = nullptr;
  HWND picture = nullptr;
  ThreadHandle thread;
  DWORD threadId = 0;
  HCURSOR arrowCursor = nullptr;
  HCURSOR imageCursor = nullptr;
  const FormatEntry* format = nullptr;  // found by the header load
  uint32_t loadFlags = 0;
  ImagePtr image;  // the chain shown, complete
  Image* frame = nullptr;  // its current frame
  DeviceBitmapPtr offscreen;
  char path[kMaxPath] = {};
  // The worker's.
  LoadRequest request{};
  const Image* decoding = nullptr;  // the first image the decoder reported
  int32_t nextRow = 0;  // of `decoding`, the first not drawn yet
  bool drawnRows = false;  // the picture has been cleared for them
  std::atomic<bool> stopRequested{false};
  int32_t lastError = 0;  // of the last full load: 9 when it was stopped
};

// Makes `dialog` show the preview: the library's template 123 and hook are
// set; the caller's flags, filter and buffer stay.
void AttachOpenPreview(OPENFILENAMEA& dialog);

// The state of a pane, for whoever holds the open dialog.
PreviewState* PreviewOf(HWND pane);

// A pane of template 123 inside `parent` outside an open dialog (the
// selection notices then never come; the caller shows files itself).
HWND CreatePreviewPane(HWND parent);
// What a selection change does: stops the worker, shows the header's lines
// and starts the worker on `path`.
void ShowPreviewFile(HWND pane, const char* path);
// Stops a running worker and waits for it.
void StopPreview(HWND pane);

}  // namespace vistrel
