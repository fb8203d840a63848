// Opening a file in the viewer: the synchronous load, the two-pass
// progressive load with its loader thread, and the completion every open,
// paste and close ends with.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/texts.h"
#include "formats/exif.h"
#include "processing/depth.h"
#include "processing/frames.h"
#include "processing/geometry.h"
#include "processing/pixel_ops.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

// The describing pass reads just the header of the first frame. The threaded pass takes its format
// from the request, which StartLoader fills from that description, so kLoadUseFormat needs
// `request.format` set. kLoadProgress is also what Threaded() tests to tell the two kinds of job
// apart.
constexpr uint32_t kDescribeFlags = kLoadHeaderOnly | kLoadFirstPage | kLoadExtensionFirst | kLoadFirstFrame;
constexpr uint32_t kSynchronousFlags = kLoadExtensionFirst;
constexpr uint32_t kThreadedFlags = kLoadExtensionFirst | kLoadUseFormat | kLoadProgress | kLoadZeroFill;
// Progressive rows are drawn every this many reports.
constexpr int32_t kRowsPerDraw = 32;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using HandlePtr = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The surface's own drawing context, usable from the loader thread.
class WindowDc {
 public:
  // GetDC may fail, so callers test get(). ReleaseDC has to run on the thread that called GetDC,
  // which is why DrawProgress builds and drops one of these within a single call.
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Cuts a path that is too long to kMaxPath - 1 characters, so the terminating zero always fits. An
// empty path leaves an empty string.
void CopyPath(char (&target)[kMaxPath], std::string_view path) {
  const size_t length = std::min(path.size(), kMaxPath - 1);
  std::memcpy(target, path.data(), length);
  target[length] = 0;
}

}  // namespace

// What the loader reads and writes; the UI thread touches none of it until
// the thread has been joined.
struct LoadJob {
  HWND viewer = nullptr;
  // A copy taken when the job is made, so the loader thread can draw without reading ViewerState.
  // SetZoom refuses to act while a loader exists, which keeps the copied zoom valid.
  SurfaceView view{};
  char path[kMaxPath] = {};
  uint32_t flags = 0;
  bool addToRecent = false;
  LoadRequest request{};
  ImagePtr image;  // the accepted result
  const Image* drawn = nullptr;  // the root's first frame, the only image drawn while decoding
  // The next row still to be drawn: the lowest one for top-down files, the highest one for
  // bottom-up files.
  int32_t nextRow = 0;
  int32_t reports = 0;
  HandlePtr thread;
  DWORD threadId = 0;
  // Set with every MSG_STOPLOADER posted to the thread: the progress
  // callback runs for every row, and asking the message queue each time costs
  // a round trip to the window system.
  std::atomic<bool> stopRequested{false};
};

// The thread works on the job through a plain pointer, so the job may be freed only after the
// thread has ended. A job whose thread was never created is simply deleted.
void LoadJobDeleter::operator()(LoadJob* job) const {
  if (job->thread) WaitForSingleObject(job->thread.get(), INFINITE);
  std::default_delete<LoadJob>()(job);
}

namespace {

bool Threaded(const LoadJob& job) { return (job.flags & kLoadProgress) != 0; }

// A stop request, or the end of a load that has already been reported.
bool StopWaiting() {
  MSG message;
  // A null window makes this look at the calling thread's own queue, and the two messages form the
  // ends of the range. PM_NOREMOVE leaves the message there.
  return PeekMessageA(&message, nullptr, MSG_LOADFINISHED, MSG_STOPLOADER, PM_NOREMOVE) != 0;
}

// Runs on the loader thread for each report of the decoder. Returning 0 ends the decoding, 1 lets
// it go on.
int32_t VT_CALL DrawProgress(ProgressInfo* info) {
  LoadJob& job = *static_cast<LoadJob*>(info->userData);
  // Relaxed order is enough because the flag carries nothing but itself; the decoded data is
  // handed over by joining the thread.
  if (job.stopRequested.load(std::memory_order_relaxed)) return 0;
  if (!job.drawn) job.drawn = info->image;
  if (info->image != job.drawn) return 1;
  const bool interlaced = (job.request.infoFlags & kInfoInterlaced) != 0;
  const bool bottomUp = (job.request.infoFlags & kInfoBottomUp) != 0;
  const bool last = info->row == info->lastRow;
  ++job.reports;
  // Rows of a plain image are drawn in batches. For 100 rows from the top, the 32nd report is row
  // 31 and draws rows 0 to 31, the next batch draws 32 to 63, and row 99 draws the remaining 96 to
  // 99 because it is the last. Interlaced rows arrive out of order, so each is drawn alone.
  if (!interlaced && job.reports % kRowsPerDraw != 0 && !last) return 1;
  int32_t first = info->row, end = info->row + 1;
  if (!interlaced) {
    first = bottomUp ? info->row : job.nextRow;
    // A bottom-up image of 100 rows starts with nextRow at 99. Its 32nd report is row 68, which
    // gives the range 68 up to but not including 100, and nextRow becomes 67.
    end = (bottomUp ? job.nextRow : info->row) + 1;
  }
  WindowDc dc(job.view.surface);
  if (dc.get() && first < end) DrawImageRows(job.view, info->image, dc.get(), first, end);
  job.nextRow = bottomUp ? info->row - 1 : info->row + 1;
  // Later passes of a multi-pass image start again at the top (bottom).
  if (last) job.nextRow = bottomUp ? GetImageHeight(info->image) - 1 : 0;
  return 1;
}

int32_t ScreenBits() {
  ScreenDc screen;
  return screen.get() ? GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES) : 32;
}

// Full-size frames everywhere, and a display palette for deep images on
// palette screens; the pixels stay as they are.
void PrepareForDisplay(ImagePtr& root) {
  for (Image* page = root.get(); page;) {
    // Read before the page is replaced, since `page` may not be used afterwards.
    Image* next = page->nextPage;
    EqualizeRequest request{};
    if (Image* equalized = EqualizeFrames(page, &request, 0)) ReplacePage(root, page, equalized);
    page = next;
  }
  const int32_t screenBits = ScreenBits();
  if (screenBits > 8) return;
  for (Image* page = root.get(); page; page = page->nextPage)
    for (Image* frame = page; frame; frame = frame->nextFrame)
      if (GetBitCount(frame) > 8) MakeDisplayPalette(&Registries().quantizers, frame, screenBits);
}

// Shared by both ways of loading. The outcome is left in the job: `request.error` holds the error,
// and `image` stays null unless the result was accepted.
void RunLoader(LoadJob& job) {
  const bool threaded = Threaded(job);
  // Catches a stop that was posted before the decoding began; later ones are noticed in
  // DrawProgress.
  if (threaded && StopWaiting()) {
    job.request.error = kErrorAborted;
    return;
  }
  if (!job.path[0]) {
    job.request.error = kErrorFileNotFound;
    return;
  }
  if (threaded) {
    job.request.progress = DrawProgress;
    job.request.userData = &job;
  }
  ImagePtr image(LoadFile(&Registries().formats, job.path, &job.request, job.flags));
  // A threaded load shows whatever it decoded.
  const bool accepted = image && (job.request.error == kErrorNone || GetSetting(Setting::kIgnoreErrors) || threaded);
  if (!accepted) return;
  // Done here so that, in a threaded load, this work stays off the window's thread as well.
  PrepareForDisplay(image);
  job.image = std::move(image);
}

DWORD WINAPI LoaderMain(void* parameter) {
  auto& job = *static_cast<LoadJob*>(parameter);
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists from here on
  RunLoader(job);
  // The thread only announces its end and leaves the viewer's state alone. FinishLoad then joins
  // it and collects the image on the window's thread.
  PostMessageA(job.viewer, MSG_LOADFINISHED, job.addToRecent ? 1 : 0, 0);
  return 0;
}

void ReleaseImages(ViewerState& state) {
  // These two point into `root`, so they are cleared before it is freed.
  state.page = state.frame = nullptr;
  state.transparency = TransparencyBuffer();
  state.rendered.reset();
  state.root.reset();
}

// Replaces successive "%s" with `values`; a language file's text is never
// used as a format.
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> values) {
  // With the values "a.jpg" and "png", the text "%s: use %s?" becomes "a.jpg: use png?". Inserted
  // values are not searched again, and a "%s" left over once the values run out is copied as it
  // stands.
  std::string result;
  auto value = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && value != values.end()) {
      result += *value++;
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

void ShowLoadError(ViewerState& state, int32_t error) {
  // Copied because the path is cleared before the message is built. The viewer is emptied before
  // the prompt, as a message box dispatches messages and the window may be painted while it is
  // open.
  const std::string path = state.path;
  state.path[0] = 0;
  ReleaseImages(state);
  const std::string message = "\"" + path + "\" - " + ErrorText(error);
  Prompt(state.window, message.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// Loads on the window's thread; shows the error unless an image was accepted.
void LoadSynchronously(ViewerState& state) {
  LoadJob job;
  CopyPath(job.path, state.path);
  job.flags = kSynchronousFlags;
  RunLoader(job);
  state.request = job.request;
  state.root = std::move(job.image);
  // An image accepted in spite of an error suppresses the message; the error itself stays in
  // `state.request`.
  if (!state.root && state.request.error != kErrorNone) ShowLoadError(state, state.request.error);
}

bool StartLoader(ViewerState& state, int32_t nextRow) {
  std::unique_ptr<LoadJob, LoadJobDeleter> job(std::make_unique<LoadJob>().release());
  job->viewer = state.window;
  job->view = CurrentSurfaceView(state);
  CopyPath(job->path, state.loadingPath);
  job->flags = kThreadedFlags;
  job->addToRecent = state.addToRecent;
  job->request.format = state.format;
  job->nextRow = nextRow;
  // Everything the thread reads has to be in the job before this call, as the thread may start at
  // once. Storing the job in the state afterwards is early enough, because MSG_LOADFINISHED is
  // handled on this same thread. If creation fails, the job is freed here.
  job->thread.reset(CreateThread(nullptr, 0, LoaderMain, job.get(), 0, &job->threadId));
  if (!job->thread) return false;
  state.loader = std::move(job);
  return true;
}

// The description pass, then the loader thread. False when the file has to
// be read synchronously instead.
bool OpenProgressively(ViewerState& state) {
  // Returning true means that the open has been dealt with, even if it failed and the error was
  // shown. Only a format that cannot describe its files leads to false.
  LoadRequest description{};
  ImagePtr described(LoadFile(&Registries().formats, state.path, &description, kDescribeFlags));
  if (!described) {
    if (description.error == kErrorCannotGetInformation) return false;
    ShowLoadError(state, description.error);
    CompleteOpen(state, false);
    return true;
  }
  state.format = GetFormat(described.get());
  state.request.infoFlags = description.infoFlags;
  state.describedSize = {GetImageWidth(described.get()), GetImageHeight(described.get())};
  // The description stands in as the current page for a moment, so that the fit rule has a size to
  // work with. This must come before StartLoader, since Fit does nothing once a loader exists.
  state.page = state.frame = described.get();
  if (!state.zoomLocked) ApplyFitRule(state);
  const int32_t nextRow = (description.infoFlags & kInfoBottomUp) ? state.describedSize.height - 1 : 0;
  SetCaption(state);
  state.scrollBarsEnabled = true;
  Redraw(state, false);
  UpdateCommandStates(state);
  // The description is about to be freed. From here on DisplayedExtent falls back to
  // `describedSize`, which keeps the layout and scroll ranges right while the rows arrive.
  state.page = state.frame = nullptr;
  described.reset();
  // Gets the pending paint done before the loader thread draws straight onto the surface.
  // ClearSurface then wipes the area of the old picture, which the Redraw without erasing left
  // alone.
  UpdateWindow(state.surface);
  ClearSurface(state);
  // Without a thread the open ends here; the next open or close resets the viewer.
  StartLoader(state, nextRow);
  return true;
}

void ApplyExifOrientation(ViewerState& state) {
  state.hasExif = false;
  if (!state.path[0]) return;
  ExifRequest request{};
  ExifEntry* entries = ReadExif(state.path, &request, 0);
  state.hasExif = entries != nullptr;
  const int32_t orientation = ExifOrientation(entries);
  FreeExif(entries);
  if (!GetSetting(Setting::kRotateAccordingToExif) || !state.page) return;
  Image* page = state.page;
  const bool isRoot = page == state.root.get();
  // The root lets go of the page without freeing it, because ApplyOrientation may hand back a
  // different image. Whatever comes back becomes root, page and frame together, so no pointer to
  // the old one remains.
  if (isRoot) state.root.release();
  Image* turned = ApplyOrientation(page, orientation);
  if (isRoot) state.root.reset(turned);
  state.page = state.frame = turned;
}

// Only a dot after the last slash counts: "x.tar.gz" gives "gz", while "a.b\file" and "file." both
// give an empty text.
std::string_view ExtensionOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold, hence the
           // casts. The lengths are compared first so that `b` is not read past its end.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "photo.jpg", "photo" and "photo." all become "photo.png" for the extension "png"; a dot is added
// only where none ends the name.
std::string WithExtension(std::string_view path, std::string_view extension) {
  const std::string_view current = ExtensionOf(path);
  const bool hasDot = !current.empty() || (!path.empty() && path.back() == '.');
  std::string renamed(path.substr(0, path.size() - current.size()));
  if (!hasDot) renamed += '.';
  return renamed + std::string(extension);
}

bool MoveFileSilently(const std::string& from, const std::string& to) {
  // Both lists end with two zeros.
  const std::string source = from + '\0';
  const std::string target = to + '\0';
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_MOVE;
  operation.pFrom = source.c_str();
  operation.pTo = target.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // The call can return zero although operations were aborted, so both results are checked.
  return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

void CheckExtension(ViewerState& state) {
  const FormatEntry* format = state.root ? GetFormat(state.root.get()) : nullptr;
  if (!GetSetting(Setting::kRenameIncorrectExtension) || !state.path[0] || !format ||
      !format->descriptor.extensions)
    return;
  const std::string_view extension = ExtensionOf(state.path);
  char known[kMaxPath];
  // Each extension the format knows is acceptable, so "x.jpeg" passes if "jpeg" is merely second
  // in the list. Only when none matches is the first one, fetched again below, offered as the new
  // name.
  for (int32_t i = 0; GetExtension(format, known, sizeof known, i); ++i)
    if (SameText(extension, known)) return;
  if (!GetExtension(format, known, sizeof known, 0)) return;
  const std::string question = FillIn(Text(50046), {state.path, known});
  const std::string caption = Text(50005);
  if (Prompt(state.window, question.c_str(), caption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  MoveViewerFile(state, WithExtension(state.path, known));
}

}  // namespace

// The length is checked before the move, so CopyPath cannot shorten the name of a file that has
// already been moved. The viewer's path changes only after the move has succeeded.
bool MoveViewerFile(ViewerState& state, const std::string& target) {
  if (!state.path[0] || target.empty() || target.size() >= kMaxPath || !MoveFileSilently(state.path, target))
    return false;
  CopyPath(state.path, target);
  SetCaption(state);
  return true;
}

void OpenFile(ViewerState& state, const char* path, bool addToRecent) {
  // `path` may point into the state's own buffers, which are overwritten below, so the name is
  // copied first.
  const std::string wanted = path ? path : "";
  StopAnimation(state);
  // The loader has to be gone before the images and the request are reset, or its result could
  // arrive in the middle of the new open.
  StopLoader(state);
  state.scalable = false;
  if (!state.zoomLocked) state.zoom = {100, 100};
  state.scrollBarsEnabled = false;
  state.loading = true;
  CopyPath(state.path, wanted);
  CopyPath(state.loadingPath, wanted);
  state.addToRecent = addToRecent;
  ReleaseImages(state);
  state.describedSize = {};
  state.format = nullptr;
  state.request = LoadRequest{};
  state.request.error = kErrorUnknown;
  // An empty path closes the current file: CompleteOpen runs without a root and leaves an empty
  // viewer.
  if (wanted.empty()) return CompleteOpen(state, false);
  if (state.displayWhileLoading && OpenProgressively(state)) return;
  LoadSynchronously(state);
  CompleteOpen(state, false);
}

void RequestOpen(ViewerState& state, const char* path) {
  CopyPath(state.path, path ? path : "");
  SetCaption(state);
  // The message carries the state's own buffer, because a posted message is handled after the
  // caller has returned and its text may be gone.
  const auto lParam = reinterpret_cast<LPARAM>(state.path);
  if (state.displayWhileLoading) PostMessageA(state.window, MSG_OPENFILE, 0, lParam);
  else SendMessageA(state.window, MSG_OPENFILE, 0, lParam);
}

void Paste(ViewerState& state) { ShowImage(state, PasteImageFromClipboard(state.window)); }

// Takes ownership of `image`; null leaves an empty viewer. With the path cleared, the steps of
// CompleteOpen that need a file, the Exif data and the extension check, are skipped.
void ShowImage(ViewerState& state, Image* image) {
  StopAnimation(state);
  StopLoader(state);
  state.scalable = false;
  state.path[0] = 0;
  state.loading = true;
  ReleaseImages(state);
  state.request = LoadRequest{};
  state.root.reset(image);
  state.request.error = state.root ? kErrorNone : kErrorUnknown;
  CompleteOpen(state, false);
}

void StopLoader(ViewerState& state) {
  if (!state.loader) return;
  LoadJob& job = *state.loader;
  // The flag stops a running decode through DrawProgress, while the message stops a thread that
  // has not begun decoding. Posting is repeated until it succeeds or the thread has ended.
  job.stopRequested.store(true, std::memory_order_relaxed);
  // The thread's queue may not exist for the first instants of its life.
  while (!PostThreadMessageA(job.threadId, MSG_STOPLOADER, 0, 0) &&
         WaitForSingleObject(job.thread.get(), 1) == WAIT_TIMEOUT) {
  }
  // The deleter waits for the thread. Any finish message it had already posted is then removed,
  // since FinishLoad would otherwise apply it to the next loader.
  state.loader.reset();
  MSG pending;
  while (PeekMessageA(&pending, state.window, MSG_LOADFINISHED, MSG_LOADFINISHED, PM_REMOVE)) {
  }
}

void FinishLoad(ViewerState& state) {
  if (!state.loader) return;
  // The finish message is posted just before the thread returns, so it may still be running here.
  WaitForSingleObject(state.loader->thread.get(), INFINITE);
  state.request = state.loader->request;
  state.request.progress = nullptr;  // it pointed into the job
  state.request.userData = nullptr;
  state.root = std::move(state.loader->image);
  // Has to go before CompleteOpen, as Fit and SetZoom refuse to work while a loader exists.
  state.loader.reset();
  CompleteOpen(state, true);
}

// The orientation comes first since it may replace the root; page, zoom and scroll ranges are then
// worked out from the final image. `loading` stays set until after the extension prompt, so
// MSG_SHOWNFRAME answers 0 while that is open.
void CompleteOpen(ViewerState& state, bool fromThread) {
  state.page = state.frame = state.root.get();
  state.format = state.root ? GetFormat(state.root.get()) : nullptr;
  ApplyExifOrientation(state);
  // The description pass has already set the caption for a threaded load.
  if (!fromThread) SetCaption(state);
  if (!GoToPage(state, 0)) {
    state.page = state.frame = nullptr;
    StartAnimation(state);
  }
  ClearSelection(state);
  // Set before the fit rule so that SetZoom renders the file at the fitted zoom. If the rule
  // changed nothing, the call below makes the first rendering at the current zoom.
  state.scalable = state.root && (state.request.infoFlags & kInfoVectorSource) && state.request.error == kErrorNone;
  if (!state.zoomLocked) ApplyFitRule(state);
  if (state.scalable && !state.rendered) SetZoom(state, state.zoom);
  state.scrollBarsEnabled = true;
  CheckExtension(state);
  if (state.addToRecent && state.root) AddRecentFile(state, state.path);
  state.loading = false;
  Redraw(state, true);
  UpdateCommandStates(state);
  PostMessageA(state.window, MSG_OPENED, 0, 0);
  if (ParentIsMainWindow(state)) PostMessageA(GetParent(state.window), MSG_OPENED, 0, 0);
}

}  // namespace vistrel
