/*
 * Shows a selected image file in a pane: five lines of text, a picture that fills in while a
 * worker thread decodes, and an animation when the loaded chain has several frames. ShowFile stops
 * the previous worker, reads the header for the lines and starts a new worker. Progress draws
 * bands of rows during the load, and the message posted at its end runs LoadFinished on the pane's
 * thread. One PreviewState, attached to both the pane and the picture window, is shared by the two
 * threads. A running worker has the off-screen bitmap to itself, so the pane's code first checks,
 * waits for or stops the thread.
 */
#include "tools/open_preview_win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/texts.h"
#include "processing/frames.h"
#include "processing/pixel_ops.h"
#include "tools/image_window_win.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kHeaderFlags = kLoadHeaderOnly | kLoadFirstPage | kLoadExtensionFirst | kLoadFirstFrame;
constexpr uint32_t kFullFlags = kLoadZeroFill | kLoadUseFormat | kLoadExtensionFirst | kLoadProgress;
constexpr int32_t kRowsPerDraw = 32;
// In milliseconds: a frame whose delay is 0 is shown for 10, one with 250 keeps its 250.
constexpr int32_t kShortestDelay = 10;

constexpr uint32_t kFileTypeText = 1046;
constexpr uint32_t kColorsText = 1050;
constexpr uint32_t kFrameCountText = 1051;
constexpr uint32_t kWidthText = 50047;
constexpr uint32_t kHeightText = 50048;
constexpr uint32_t kBitsPerPixelText = 50017;
constexpr uint32_t kPreviewTitleText = 123;

// Group box and lines of the pane, in pixels.
constexpr RECT kGroupBox{148, 0, 148 + 262, 138};
// Line i starts at 20 + 20 * i, so the fifth starts at 100 and ends at 114, inside the group box's
// 138.
constexpr int kLineLeft = 156, kLineTop = 20, kLineStep = 20, kLineWidth = 220, kLineHeight = 14;
constexpr int kPictureLeft = 7, kPictureTop = 6;

PreviewState* StateOfPicture(HWND picture) {
  return reinterpret_cast<PreviewState*>(GetWindowLongPtrA(picture, GWLP_USERDATA));
}

// ---- Information lines ------------------------------------------------------------

void FillLines(const PreviewState& state, const Image* image) {
  std::string lines[kPreviewLineCount];
  if (image) {
    const char* formatName = image->format && image->format->descriptor.name ? image->format->descriptor.name : "";
    lines[0] = Text(kFileTypeText) + ": " + formatName;
    lines[1] = Text(kWidthText) + ": " + std::to_string(GetImageWidth(image));
    lines[2] = Text(kHeightText) + ": " + std::to_string(GetImageHeight(image));
    lines[3] = Text(kColorsText) + ": " + std::to_string(GetBitCount(image)) + " " + Text(kBitsPerPixelText);
    lines[4] = Text(kFrameCountText) + ": " + std::to_string(CountFrames(image));
  }
  for (int i = 0; i < kPreviewLineCount; ++i) SetDlgItemTextA(state.pane, kPreviewFirstLine + i, lines[i].c_str());
}

// ---- Picture -----------------------------------------------------------------------

// Where the frame goes: centred, shrunk to fit keeping its aspect ratio.
RECT FittedRect(const Image* frame, int width, int height) {
  int64_t shownWidth = GetImageWidth(frame), shownHeight = GetImageHeight(frame);
  if (shownWidth > width || shownHeight > height) {
    // The aspect ratios are compared by cross-multiplying in 64 bits. For a 1000 by 500 frame in
    // 128 by 128, 128 * 500 = 64000 is below 1000 * 128 = 128000, so the width is the limit and
    // the result is 128 by 64 at top 32. The lower bound of 1 keeps very thin images visible: 1 by
    // 10000 would otherwise get width 0.
    if (int64_t{width} * shownHeight < shownWidth * height) {
      shownHeight = std::max<int64_t>(1, int64_t{width} * shownHeight / shownWidth);
      shownWidth = width;
    } else {
      shownWidth = std::max<int64_t>(1, shownWidth * height / shownHeight);
      shownHeight = height;
    }
  }
  const auto left = static_cast<LONG>((width - shownWidth) / 2), top = static_cast<LONG>((height - shownHeight) / 2);
  return {left, top, left + static_cast<LONG>(shownWidth), top + static_cast<LONG>(shownHeight)};
}

// Black with the frame in its fitted place.
void DrawPicture(const Image* frame, HDC dc, int width, int height, int stretchMode) {
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (!frame || GetImageWidth(frame) <= 0 || GetImageHeight(frame) <= 0) return;
  const RECT target = FittedRect(frame, width, height);
  // HALFTONE stays only if it was asked for and the context accepts it; otherwise COLORONCOLOR is
  // used. GDI wants the brush origin set after HALFTONE, hence the call below.
  if (stretchMode != HALFTONE || !SetStretchBltMode(dc, HALFTONE)) stretchMode = COLORONCOLOR;
  SetStretchBltMode(dc, stretchMode);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchImage(frame, dc, nullptr, &target);
}

void CopyToPicture(const PreviewState& state, HDC offscreen, int width, int height) {
  if (HDC picture = GetDC(state.picture)) {
    BitBlt(picture, 0, 0, width, height, offscreen, 0, 0, SRCCOPY);
    ReleaseDC(state.picture, picture);
  }
}

// Draws into the off-screen bitmap and copies it onto the picture through a
// drawing context of its own.
void ShowPicture(PreviewState& state, const Image* frame, int stretchMode) {
  int width = 0, height = 0, bits = 0;
  if (!state.offscreen || !GetDeviceBitmapSize(state.offscreen.get(), &width, &height, &bits)) return;
  HDC offscreen = OpenDeviceBitmapDC(state.offscreen.get(), nullptr);
  if (!offscreen) return;
  DrawPicture(frame, offscreen, width, height, stretchMode);
  CopyToPicture(state, offscreen, width, height);
  CloseDeviceBitmapDC(state.offscreen.get());
}

// While decoding (on the worker's thread): only the rows [first, end),
// counted from the top, are stretched into their band of the picture, so a
// report costs what its rows cost, whatever the size of the image. False
// when the band covers no row of the picture yet.
bool ShowDecodedRows(PreviewState& state, const Image* image, int32_t first, int32_t end) {
  int width = 0, height = 0, bits = 0;
  if (!state.offscreen || !GetDeviceBitmapSize(state.offscreen.get(), &width, &height, &bits)) return true;
  const RECT target = FittedRect(image, width, height);
  const int64_t imageHeight = GetImageHeight(image), shownHeight = target.bottom - target.top;
  // The top is rounded down and the bottom up, so neighbouring bands may overlap but leave no gap.
  // With 1000 rows shown in 128, rows [0, 33) fill picture rows 0 to 4 and rows [33, 65) fill 4 to
  // 8.
  const auto top = static_cast<LONG>(target.top + first * shownHeight / imageHeight);
  const auto bottom = static_cast<LONG>(target.top + (end * shownHeight + imageHeight - 1) / imageHeight);
  if (bottom <= top) return false;
  HDC offscreen = OpenDeviceBitmapDC(state.offscreen.get(), nullptr);
  if (!offscreen) return true;
  RECT all{0, 0, width, height};
  // Cleared once per load, before the first band; later bands must leave the earlier ones in
  // place.
  if (!state.drawnRows) FillRect(offscreen, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  state.drawnRows = true;
  SetStretchBltMode(offscreen, COLORONCOLOR);
  const RECT source{0, first, GetImageWidth(image), end};
  const RECT band{target.left, top, target.right, bottom};
  StretchImage(image, offscreen, &source, &band);
  CopyToPicture(state, offscreen, width, height);
  CloseDeviceBitmapDC(state.offscreen.get());
  return true;
}

// The zero timeout only asks for the thread's state. False also when there is no thread; the pane
// may then use the worker's results.
bool WorkerRunning(const PreviewState& state) {
  return state.thread && WaitForSingleObject(state.thread.get(), 0) == WAIT_TIMEOUT;
}

void PaintPicture(HWND picture) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(picture, &paint);
  PreviewState* state = StateOfPicture(picture);
  RECT client;
  GetClientRect(picture, &client);
  // While a worker runs the off-screen bitmap is its; the next progress
  // report copies it again.
  if (!state || WorkerRunning(*state)) {
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  } else {
    HDC offscreen = state->offscreen ? OpenDeviceBitmapDC(state->offscreen.get(), dc) : nullptr;
    if (offscreen) {
      // Drawn anew from the frame instead of copying the bitmap as it is, so an animation step
      // needs only an invalidation to show its new frame.
      DrawPicture(state->frame, offscreen, client.right, client.bottom, HALFTONE);
      BitBlt(dc, 0, 0, client.right, client.bottom, offscreen, 0, 0, SRCCOPY);
      CloseDeviceBitmapDC(state->offscreen.get());
    } else {
      DrawPicture(state->frame, dc, client.right, client.bottom, HALFTONE);
    }
  }
  EndPaint(picture, &paint);
}

LRESULT CALLBACK PictureProc(HWND picture, UINT message, WPARAM wParam, LPARAM lParam) {
  PreviewState* state = StateOfPicture(picture);
  switch (message) {
    case WM_PAINT:
      PaintPicture(picture);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (!state || LOWORD(lParam) != HTCLIENT) break;
      // The image cursor tells that a click opens the image window, so its condition must match
      // the one under WM_LBUTTONDOWN.
      SetCursor(!WorkerRunning(*state) && state->frame ? state->imageCursor : state->arrowCursor);
      return TRUE;
    case WM_LBUTTONDOWN:
      if (state && !WorkerRunning(*state) && state->frame)
        ShowImageWindow(picture, CoreModule(), state->frame, Text(kPreviewTitleText).c_str(), kImageWindowTitleGiven);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(picture, message, wParam, lParam);
}

// The class outlives a pane, so finding it already registered counts as success. It has no cursor
// or background brush because PictureProc handles both messages itself.
bool RegisterPicture() {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(CoreModule(), kPreviewPictureClass, &existing)) return true;
  WNDCLASSEXA picture{};
  picture.cbSize = sizeof picture;
  picture.lpfnWndProc = PictureProc;
  picture.hInstance = CoreModule();
  picture.lpszClassName = kPreviewPictureClass;
  return RegisterClassExA(&picture) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// ---- Worker ------------------------------------------------------------------------

// A stop request, or a load end already reported.
bool StopWaiting() {
  MSG message;
  return PeekMessageA(&message, nullptr, kPreviewFinishedMessage, kPreviewStopMessage, PM_REMOVE) != 0;
}

// Called during the load on the worker's thread; 0 ends the load, 1 lets it go on. Only the first
// image reported is drawn. If 100 rows are reported one by one from the top, the draws come at
// rows 0, 32, 64, 96 and 99, the last one covering rows 97 to 99.
int32_t VT_CALL Progress(ProgressInfo* info) {
  PreviewState& state = *static_cast<PreviewState*>(info->userData);
  const bool bottomUp = (state.request.infoFlags & kInfoBottomUp) != 0;
  const int32_t height = GetImageHeight(info->image);
  if (!state.decoding) {
    state.decoding = info->image;
    state.nextRow = bottomUp ? height - 1 : 0;
  }
  if (info->image != state.decoding) return 1;
  // The flag is a cheap first test that spares a look into the message queue at each report; the
  // posted message is the actual request.
  if (state.stopRequested.load(std::memory_order_relaxed) && StopWaiting()) return 0;
  const bool last = info->row == info->lastRow;
  if (info->image->prevFrame || (info->row % kRowsPerDraw != 0 && !last)) return 1;
  // Interlaced rows land all over the picture: draw it whole.
  int32_t first = 0, end = height;
  if (!(state.request.infoFlags & kInfoInterlaced)) {
    // Bottom-up rows count downwards and nextRow is then the lowest row not drawn yet. Of 100 rows
    // it starts at 99; a report for row 96 draws [96, 100) and sets it to 95.
    first = bottomUp ? info->row : std::min(state.nextRow, info->row);
    end = (bottomUp ? std::max(state.nextRow, info->row) : info->row) + 1;
  }
  if (!ShowDecodedRows(state, info->image, first, end) && !last) return 1;
  state.nextRow = bottomUp ? info->row - 1 : info->row + 1;
  // A later pass starts again at the top (bottom).
  if (last) state.nextRow = bottomUp ? height - 1 : 0;
  return 1;
}

// Sets image and frame only on success. ShowFile has cleared both beforehand, so after a failure
// or a stop there is nothing to show.
void RunWorker(PreviewState& state) {
  state.request = LoadRequest{};
  state.decoding = nullptr;
  state.drawnRows = false;
  if (StopWaiting()) {
    state.lastError = kErrorAborted;
    return;
  }
  if (!state.path[0]) {
    state.lastError = kErrorFileNotFound;
    return;
  }
  state.request.format = state.format;
  state.request.progress = Progress;
  state.request.userData = &state;
  ImagePtr image(LoadFile(&Registries().formats, state.path, &state.request, state.loadFlags));
  state.decoding = nullptr;
  state.lastError = state.request.error;
  state.request.progress = nullptr;
  state.request.userData = nullptr;
  if (!image || state.request.error == kErrorAborted) return;
  EqualizeRequest equalize{};
  // A non-null result replaces the loaded chain, which is freed; on null the loaded chain is used.
  if (Image* equalized = EqualizeFrames(image.get(), &equalize, 0)) image.reset(equalized);
  state.frame = image.get();
  state.image = std::move(image);
}

DWORD WINAPI WorkerMain(void* parameter) {
  auto& state = *static_cast<PreviewState*>(parameter);
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists from here on
  RunWorker(state);
  PostMessageA(state.pane, kPreviewFinishedMessage, 0, 0);
  return 0;
}

// Must run on the pane's thread, whose queue the PeekMessageA below reads. On return no worker
// uses the state any more and a new one may start.
void Stop(PreviewState& state) {
  if (!state.thread) return;
  state.stopRequested.store(true, std::memory_order_relaxed);
  // The thread's queue may not exist for the first instants of its life.
  while (!PostThreadMessageA(state.threadId, kPreviewStopMessage, 0, 0) &&
         WaitForSingleObject(state.thread.get(), 1) == WAIT_TIMEOUT) {
  }
  WaitForSingleObject(state.thread.get(), INFINITE);
  MSG pending;
  // The ended worker may have posted its end message. Left in the queue, it would run LoadFinished
  // during the next file's load and block the pane until that worker ends.
  PeekMessageA(&pending, state.pane, kPreviewFinishedMessage, kPreviewFinishedMessage, PM_REMOVE);
  state.thread.reset();
  state.stopRequested.store(false, std::memory_order_relaxed);
}

// ---- Pane --------------------------------------------------------------------------

void ShowFile(PreviewState& state, const char* path) {
  KillTimer(state.pane, kPreviewAnimationTimer);
  // The worker draws into the bitmap and sets image and frame, so it must have ended before these
  // are reset below.
  Stop(state);
  std::snprintf(state.path, sizeof state.path, "%s", path);
  state.frame = nullptr;
  state.image.reset();
  ShowPicture(state, nullptr, COLORONCOLOR);
  LoadRequest header{};
  ImagePtr described(LoadFile(&Registries().formats, state.path, &header, kHeaderFlags));
  // A failed header load ends here with empty lines and a black picture. Only
  // kErrorCannotGetInformation goes on to the full load, with no format given; LoadFinished then
  // fills the lines.
  if (!described && header.error != kErrorCannotGetInformation) {
    FillLines(state, nullptr);
    return;
  }
  if (described) {
    state.format = described->format;
    FillLines(state, described.get());
    state.loadFlags = kFullFlags;
  } else {
    state.format = nullptr;
    FillLines(state, nullptr);
    state.loadFlags = kFullFlags & ~kLoadUseFormat;
  }
  described.reset();
  // Created suspended so that handle and id are stored before the worker runs. The state must
  // outlive the thread, which is why DestroyPane calls Stop.
  state.thread.reset(CreateThread(nullptr, 0, WorkerMain, &state, CREATE_SUSPENDED, &state.threadId));
  if (state.thread) ResumeThread(state.thread.get());
}

// Setting a timer with an id already in use replaces it, so every step applies the delay of the
// frame now shown.
void SetAnimationTimer(PreviewState& state) {
  if (state.frame) SetTimer(state.pane, kPreviewAnimationTimer, std::max(GetDelay(state.frame), kShortestDelay), nullptr);
}

// Runs after a failed load too: without an image the lines stay as the header load left them and
// the picture turns black.
void LoadFinished(PreviewState& state) {
  KillTimer(state.pane, kPreviewAnimationTimer);
  if (state.thread) {
    WaitForSingleObject(state.thread.get(), INFINITE);
    state.thread.reset();
  }
  if (state.image && state.image->nextFrame) SetAnimationTimer(state);
  if (state.image) FillLines(state, state.image.get());
  ShowPicture(state, state.frame, HALFTONE);
}

void NextAnimationFrame(PreviewState& state) {
  if (WorkerRunning(state) || !state.frame) return;
  state.frame = state.frame->nextFrame ? state.frame->nextFrame : state.image.get();
  InvalidateRect(state.picture, nullptr, FALSE);
  SetAnimationTimer(state);
}

// Places the controls at fixed pixel positions instead of the template's. The unique_ptr owns the
// state until the last line hands it to the window; DestroyPane takes it back.
void CreatePane(HWND pane) {
  LocalizeWindow(pane, kPreviewTemplate);
  auto state = std::make_unique<PreviewState>();
  state->pane = pane;
  state->arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  state->imageCursor = LoadCursorA(CoreModule(), MAKEINTRESOURCEA(kPreviewCursor));
  if (!state->imageCursor) state->imageCursor = state->arrowCursor;
  RECT dialog;
  GetClientRect(GetParent(pane), &dialog);
  SetWindowPos(pane, nullptr, 0, 0, dialog.right, kPreviewPaneHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  MoveWindow(GetDlgItem(pane, kPreviewGroup), kGroupBox.left, kGroupBox.top, kGroupBox.right - kGroupBox.left,
             kGroupBox.bottom - kGroupBox.top, FALSE);
  for (int i = 0; i < kPreviewLineCount; ++i)
    MoveWindow(GetDlgItem(pane, kPreviewFirstLine + i), kLineLeft, kLineTop + kLineStep * i, kLineWidth, kLineHeight,
               FALSE);
  if (RegisterPicture())
    state->picture = CreateWindowExA(WS_EX_STATICEDGE, kPreviewPictureClass, "", WS_CHILD | WS_VISIBLE, kPictureLeft,
                                     kPictureTop, kPreviewPictureSize, kPreviewPictureSize, pane,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPreviewPicture)), CoreModule(),
                                     nullptr);
  if (state->picture) {
    RECT client;
    GetClientRect(state->picture, &client);
    state->offscreen.reset(CreateDeviceBitmap(client.right, client.bottom));
    SetWindowLongPtrA(state->picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
  }
  SetWindowLongPtrA(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
}

void DestroyPane(HWND pane) {
  // Owns the state again and frees it on return, so the worker has to be stopped first. Child
  // windows are destroyed after their parent's WM_DESTROY, so the picture can still get messages
  // and its pointer is cleared as well.
  std::unique_ptr<PreviewState> state(PreviewOf(pane));
  if (!state) return;
  SetWindowLongPtrA(pane, GWLP_USERDATA, 0);
  KillTimer(pane, kPreviewAnimationTimer);
  Stop(*state);
  if (state->picture) SetWindowLongPtrA(state->picture, GWLP_USERDATA, 0);
}

void SelectionChanged(PreviewState& state) {
  char path[kMaxPath] = {};
  const LRESULT length =
      SendMessageA(GetParent(state.pane), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
  // The length includes the terminating null. It is negative on failure and the size needed when
  // the buffer is too small; in both cases the preview stays as it is.
  if (length > 0 && static_cast<size_t>(length) <= sizeof path) ShowFile(state, path);
}

// Serves as the open dialog's hook and, through PaneProc, as the procedure of a pane elsewhere.
// Messages before WM_INITDIALOG or after WM_DESTROY find no state and get the default handling.
UINT_PTR CALLBACK PreviewHook(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CreatePane(pane);
    return TRUE;
  }
  PreviewState* state = PreviewOf(pane);
  if (!state) return 0;
  switch (message) {
    case WM_NOTIFY: {
      const auto& notice = *reinterpret_cast<const OFNOTIFYA*>(lParam);
      if (notice.hdr.code == CDN_SELCHANGE || notice.hdr.code == CDN_FOLDERCHANGE) SelectionChanged(*state);
      return 0;
    }
    case kPreviewFinishedMessage:
      LoadFinished(*state);
      return TRUE;
    case WM_TIMER:
      if (wParam != kPreviewAnimationTimer) return 0;
      NextAnimationFrame(*state);
      return TRUE;
    case WM_DESTROY:
      DestroyPane(pane);
      return 0;
    default:
      return 0;
  }
}

INT_PTR CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  return static_cast<INT_PTR>(PreviewHook(pane, message, wParam, lParam));
}

}  // namespace

// SelectionChanged depends on OFN_EXPLORER: the CDN_ notices and CDM_GETFILEPATH belong to
// Explorer-style dialogs.
void AttachOpenPreview(OPENFILENAMEA& dialog) {
  dialog.hInstance = CoreModule();
  dialog.lpTemplateName = MAKEINTRESOURCEA(kPreviewTemplate);
  dialog.Flags |= OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  dialog.lpfnHook = PreviewHook;
}

PreviewState* PreviewOf(HWND pane) { return reinterpret_cast<PreviewState*>(GetWindowLongPtrA(pane, GWLP_USERDATA)); }

HWND CreatePreviewPane(HWND parent) {
  return CreateDialogParamA(CoreModule(), MAKEINTRESOURCEA(kPreviewTemplate), parent, PaneProc, 0);
}

void ShowPreviewFile(HWND pane, const char* path) {
  if (PreviewState* state = PreviewOf(pane)) ShowFile(*state, path);
}

// Stop also removes the end message, so LoadFinished does not follow for the stopped load.
void StopPreview(HWND pane) {
  if (PreviewState* state = PreviewOf(pane)) Stop(*state);
}

}  // namespace vistrel
