/*
 * Runs the viewer as a window holding a toolbar, a status bar and a surface that paints the
 * picture. ViewerProc creates the ViewerState at WM_NCCREATE and frees it at WM_NCDESTROY; in
 * between, both window procedures find it through ViewerOf. Commands and messages change that
 * record and then call Redraw, which brings the scroll ranges, status bar and transparency buffer
 * up to date and invalidates the surface, so that the next WM_PAINT draws from the record. Erasing
 * and painting share one layout calculation, which keeps the margins and the picture from
 * overlapping. The loader thread draws through DrawImageRows with a copied SurfaceView instead of
 * the record.
 */
#include "viewer/viewer_window_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <span>
#include <string>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "viewer/command_states.h"
#include "viewer/main_window_win.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/status_bar_win.h"

namespace vistrel {

namespace {

constexpr char kViewerClass[] = "Child";
constexpr char kSurfaceClass[] = "View";
constexpr char kProductName[] = "Vistrel";
constexpr int kSurfaceControlId = 4;
constexpr int32_t kCheckerSquare = 16;

// One setting for all viewers in the process, not part of a viewer's state: creating another
// viewer changes it for those already open.
std::atomic<bool> fitEveryImage{false};
std::atomic<PromptRoutine> promptRoutine{nullptr};
// A library unloaded and loaded again at the same address would find its
// old classes, whose procedures pointed into the old copy: the first viewer
// after none lived registers them afresh.
int liveViewers = 0;

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool IsOn(Setting setting) { return GetSetting(setting) != 0; }

Extent ClientExtent(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// A scalable file is shown through its rendering once there is one; before that, and for other
// files, the current frame is used. Null when nothing is loaded.
const Image* DisplayedImage(const ViewerState& state) {
  return state.scalable && state.rendered ? state.rendered.get() : state.frame;
}

// The scalable image is rendered at the zoom, so it is drawn 1:1.
Zoom DrawingZoom(const ViewerState& state) { return state.scalable && state.rendered ? Zoom{1, 1} : state.zoom; }

// Compares the two parts, so 100/100 and 1/1 both count as unscaled.
bool OneToOne(Zoom zoom) { return zoom.numerator == zoom.denominator; }

// Painting, erasing and the transparency buffer all take their rectangles from here. A change to
// the layout in just one of them would leave gaps or overlaps.
ViewLayout CurrentLayout(const ViewerState& state) {
  return LayOut(DisplayedExtent(state), DrawingZoom(state), ClientExtent(state.surface), state.scroll,
                state.centerImage);
}

HBRUSH BackgroundBrush(const ViewerState& state) {
  HBRUSH brush = state.fullScreen ? FullScreenBrush() : ViewerBackgroundBrush();
  return brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void FillBox(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, HBRUSH brush) {
  // Lets callers pass margins without testing them: a picture that fills the surface yields boxes
  // of no width or height.
  if (right <= left || bottom <= top) return;
  const RECT box{left, top, right, bottom};
  FillRect(dc, &box, brush);
}

// HALFTONE with the brush origin it needs, COLORONCOLOR when smoothing is
// off or the device has no halftoning.
void ChooseStretchMode(HDC dc, bool smooth) {
  if (smooth && SetStretchBltMode(dc, HALFTONE)) {
    SetBrushOrgEx(dc, 0, 0, nullptr);
    return;
  }
  SetStretchBltMode(dc, COLORONCOLOR);
}

// Rows [firstRow, endRow) of the visible part, with the destination's
// top-left at `origin`.
void DrawVisibleRows(const Image* image, HDC dc, const ViewLayout& layout, Zoom zoom, Point origin, int32_t firstRow,
                     int32_t endRow, bool smooth, bool transparent) {
  // Cuts the wanted rows down to the visible ones. If rows 50 to 249 are visible and the loader
  // asks for 32 up to 64, only 50 up to 64 are drawn; a batch wholly outside is dropped.
  const int32_t top = std::max(firstRow, layout.source.y);
  const int32_t bottom = std::min(endRow, layout.source.y + layout.sourceSize.height);
  if (top >= bottom || layout.sourceSize.width <= 0) return;
  const RECT source{layout.source.x, top, layout.source.x + layout.sourceSize.width, bottom};
  if (OneToOne(zoom)) {
    // With the origin at 10, the first visible row at 50 and `top` at 60, the rows start at 10 +
    // 60 - 50 = 20.
    const int32_t y = origin.y + top - layout.source.y;
    (transparent ? DrawImageTransparent : DrawImage)(image, dc, origin.x, y, source.left, source.top,
                                                     source.right - source.left, bottom - top);
    return;
  }
  // Both edges are scaled from the same first visible row, so the bottom of one batch is the top
  // of the next and no seam appears. At half size, rows 0 to 32 fill 0 to 16 and rows 32 to 64
  // fill 16 to 32.
  const RECT destination{origin.x, origin.y + Scaled(top - layout.source.y, zoom),
                         origin.x + layout.destination.width, origin.y + Scaled(bottom - layout.source.y, zoom)};
  // When shrinking, a few rows can scale to the same pixel line and leave nothing to draw.
  if (destination.bottom <= destination.top) return;
  ChooseStretchMode(dc, smooth);
  (transparent ? StretchImageTransparent : StretchImage)(image, dc, &source, &destination);
}

// ---- Transparency background ---------------------------------------------------------

void FillChecker(HDC dc, Extent size, Point imageOrigin) {
  auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  auto grey = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  // Squares count from the image's top-left, which may lie left of or above the buffer.
  const int32_t firstColumn = -imageOrigin.x / kCheckerSquare;
  const int32_t firstRow = -imageOrigin.y / kCheckerSquare;
  for (int32_t row = firstRow;; ++row) {
    const int32_t top = imageOrigin.y + row * kCheckerSquare;
    if (top >= size.height) break;
    for (int32_t column = firstColumn;; ++column) {
      // With the image's origin at -40, the first column is 40 / 16 = 2 and starts at -40 + 32 =
      // -8, so a partly hidden square covers the left edge. The colour depends on the square's
      // number within the image, which makes the pattern scroll along with the picture.
      const int32_t left = imageOrigin.x + column * kCheckerSquare;
      if (left >= size.width) break;
      FillBox(dc, left, top, left + kCheckerSquare, top + kCheckerSquare, ((row + column) & 1) ? grey : white);
    }
  }
}

void FillPattern(HDC dc, Extent size, Point imageOrigin, const Image* pattern) {
  const int32_t width = GetImageWidth(pattern);
  const int32_t height = GetImageHeight(pattern);
  // A size of zero would divide by zero below and keep the loops from advancing.
  if (width <= 0 || height <= 0) return;
  // Finds a tile edge at or left of the buffer's edge. For a width of 32, an origin of -40 gives
  // -40 + 32 = -8, and an origin of 10 gives 10 - 32 = -22.
  const int32_t startX = imageOrigin.x - (imageOrigin.x / width + (imageOrigin.x > 0)) * width;
  const int32_t startY = imageOrigin.y - (imageOrigin.y / height + (imageOrigin.y > 0)) * height;
  for (int32_t y = startY; y < size.height; y += height)
    for (int32_t x = startX; x < size.width; x += width) DrawImage(pattern, dc, x, y, 0, 0, 0, 0);
}

void FillTransparencyBackground(const ViewerState& state, HDC dc, Extent size, Point imageOrigin) {
  const RECT all{0, 0, size.width, size.height};
  switch (GetSetting(Setting::kTransBackMethod)) {
    case kTransparencyChecker:
      FillChecker(dc, size, imageOrigin);
      return;
    case kTransparencyColor:
      if (HBRUSH brush = TransparencyBrush(SettingsOwner::kViewer)) FillRect(dc, &all, brush);
      return;
    case kTransparencyPattern:
      if (const Image* pattern = TransparencyPattern(SettingsOwner::kViewer)) FillPattern(dc, size, imageOrigin, pattern);
      return;
    default:
      FillRect(dc, &all, BackgroundBrush(state));
  }
}

void RebuildTransparencyBuffer(ViewerState& state) {
  // The old buffer is dropped first, so each early return leaves no context behind, and
  // DrawPicture then draws the image directly. The buffer is made just for images whose root has
  // transparency.
  state.transparency = TransparencyBuffer();
  const Image* image = DisplayedImage(state);
  if (!image || !state.root || state.root->transparency == kTransparencyNone) return;
  const ViewLayout layout = CurrentLayout(state);
  const Extent size = layout.destination;
  if (size.width <= 0 || size.height <= 0) return;
  BITMAPINFO info{};
  // The negative height asks for rows stored from the top down.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size.width, -size.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  GdiPtr<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  MemoryDcPtr dc(CreateCompatibleDC(nullptr));
  if (!bitmap || !dc) return;
  SelectObject(dc.get(), bitmap.get());
  state.transparency.bitmap = std::move(bitmap);
  state.transparency.dc = std::move(dc);
  state.transparency.size = size;
}

void DrawComposited(ViewerState& state, const Image* image, HDC dc, const ViewLayout& layout) {
  // The buffer covers only the visible part, whose size can change between paints. It is kept
  // while the size matches, but its contents are composed anew on each paint.
  if (state.transparency.size.width != layout.destination.width ||
      state.transparency.size.height != layout.destination.height)
    RebuildTransparencyBuffer(state);
  HDC buffer = state.transparency.dc.get();
  if (!buffer) return;
  const Zoom zoom = DrawingZoom(state);
  // The position of the image's top-left corner within the buffer: zero or negative, depending on
  // how far the picture has been scrolled.
  const Point imageOrigin{-Scaled(layout.source.x, zoom), -Scaled(layout.source.y, zoom)};
  FillTransparencyBackground(state, buffer, layout.destination, imageOrigin);
  DrawVisibleRows(image, buffer, layout, zoom, {0, 0}, layout.source.y, layout.source.y + layout.sourceSize.height,
                  state.antiAliasing, true);
  // The finished picture goes to the screen in one copy, so the background never shows through for
  // a moment.
  BitBlt(dc, layout.offset.x, layout.offset.y, layout.destination.width, layout.destination.height, buffer, 0, 0,
         SRCCOPY);
}

void DrawFileName(const ViewerState& state, HDC dc) {
  // A path without a backslash is shown whole. The name is drawn in black one pixel down and
  // right, then in white on top, so it can be read on both light and dark pictures.
  const char* slash = std::strrchr(state.path, '\\');
  const char* name = slash ? slash + 1 : state.path;
  const int length = static_cast<int>(std::strlen(name));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutA(dc, 11, 11, name, length);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutA(dc, 10, 10, name, length);
}

void EraseSurface(const ViewerState& state, HDC dc) {
  const Extent client = ClientExtent(state.surface);
  HBRUSH brush = BackgroundBrush(state);
  const Extent shown = DisplayedExtent(state);
  // Nothing to show, so the whole surface gets the background.
  if (shown.width <= 0 || shown.height <= 0) {
    FillBox(dc, 0, 0, client.width, client.height, brush);
    return;
  }
  const ViewLayout layout = CurrentLayout(state);
  const int32_t left = layout.offset.x, top = layout.offset.y;
  const int32_t right = left + layout.destination.width, bottom = top + layout.destination.height;
  // Only the four margins are filled, since painting over the picture's own area first would make
  // it flicker. For a 400 by 300 picture at (200, 150) in an 800 by 600 surface, the bands above
  // 150 and below 450 run the full width, and those left of 200 and right of 600 lie between them.
  FillBox(dc, 0, 0, client.width, top, brush);
  FillBox(dc, 0, bottom, client.width, client.height, brush);
  FillBox(dc, 0, top, left, bottom, brush);
  FillBox(dc, right, top, client.width, bottom, brush);
}

void DrawPicture(ViewerState& state, HDC dc) {
  if (const Image* image = DisplayedImage(state)) {
    const ViewLayout layout = CurrentLayout(state);
    if (state.showTransparency && state.transparency.dc)
      DrawComposited(state, image, dc, layout);
    else
      DrawVisibleRows(image, dc, layout, DrawingZoom(state), layout.offset, layout.source.y,
                      layout.source.y + layout.sourceSize.height, state.antiAliasing, false);
  }
  if (state.fullScreen && IsOn(Setting::kFullScreenShowFilename)) DrawFileName(state, dc);
}

// ---- Scrolling -------------------------------------------------------------------------

int32_t& ScrollPosition(ViewerState& state, int bar) { return bar == SB_HORZ ? state.scroll.x : state.scroll.y; }

int32_t ScrollRange(const ViewerState& state, int bar) {
  // With scroll bars off the range is 0, which also brings the stored position back to 0 in
  // UpdateScrollBar.
  if (!state.scrollBarsEnabled) return 0;
  const Extent image = DisplayedExtent(state);
  const Extent client = ClientExtent(state.surface);
  const Zoom zoom = DrawingZoom(state);
  return bar == SB_HORZ ? ScrollLimit(image.width, client.width, zoom) : ScrollLimit(image.height, client.height, zoom);
}

void UpdateScrollBar(ViewerState& state, int bar) {
  const int32_t range = ScrollRange(state, bar);
  int32_t& position = ScrollPosition(state, bar);
  // A smaller zoom, another page or a larger window may have shortened the range, so the stored
  // position is pulled back into it before it is used for a layout.
  position = std::clamp(position, 0, range);
  // The page size is 0, so the thumb can reach `range` itself. A range of 0 makes Windows hide the
  // bar.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_POS, 0, range, 0, position, 0};
  SetScrollInfo(state.surface, bar, &info, TRUE);
}

void UpdateScrollRanges(ViewerState& state) {
  UpdateScrollBar(state, SB_HORZ);
  UpdateScrollBar(state, SB_VERT);
}

}  // namespace

void Scroll(ViewerState& state, int bar, int request) {
  const Extent client = ClientExtent(state.surface);
  const int32_t page = ScrollPage(bar == SB_HORZ ? client.width : client.height, DrawingZoom(state));
  switch (request) {
    case SB_LINEUP: return ScrollBy(state, bar, -kScrollLine);
    case SB_LINEDOWN: return ScrollBy(state, bar, kScrollLine);
    case SB_PAGEUP: return ScrollBy(state, bar, -page);
    case SB_PAGEDOWN: return ScrollBy(state, bar, page);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The scroll message has room for only 16 bits of the thumb's position, so the full value is
      // asked for here. It is turned into a distance for ScrollBy: from 5000 to a thumb at 5200 is
      // 200.
      SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
      GetScrollInfo(state.surface, bar, &info);
      return ScrollBy(state, bar, info.nTrackPos - ScrollPosition(state, bar));
    }
    default: return;
  }
}

namespace {

// ---- Layout -----------------------------------------------------------------------------

int32_t WindowHeight(HWND window) {
  RECT rect{};
  // A bar that does not exist has no height, so LayOutChildren needs no special case for it.
  if (!window || !GetWindowRect(window, &rect)) return 0;
  return rect.bottom - rect.top;
}

void LayOutChildren(ViewerState& state) {
  const Extent client = ClientExtent(state.window);
  // The bars receive WM_SIZE first so that they can adjust themselves; their heights are measured
  // afterwards and the surface gets what remains. In a very low window that is 0, not a negative
  // height.
  for (HWND bar : {state.toolbar, state.statusBar})
    if (bar) SendMessageA(bar, WM_SIZE, 0, MAKELPARAM(client.width, client.height));
  const int32_t top = WindowHeight(state.toolbar);
  const int32_t bottom = client.height - WindowHeight(state.statusBar);
  MoveWindow(state.surface, 0, top, client.width, std::max(0, bottom - top), TRUE);
}

void OnSurfaceSize(ViewerState& state) {
  if (state.zoom.numerator == 0 || state.zoom.denominator == 0) ApplyFitRule(state);
  // The ranges come first because they correct the scroll position from which the transparency
  // buffer's layout is calculated.
  UpdateScrollRanges(state);
  RebuildTransparencyBuffer(state);
}

void SetClientEdge(HWND window, bool on) {
  LONG_PTR style = GetWindowLongPtrA(window, GWL_EXSTYLE);
  style = on ? (style | WS_EX_CLIENTEDGE) : (style & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  SetWindowLongPtrA(window, GWL_EXSTYLE, style);
  // Windows keeps the old frame after a style change until it is told to recalculate it with
  // SWP_FRAMECHANGED.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// ---- Animation ----------------------------------------------------------------------------

void ArmTimer(ViewerState& state) {
  // Frames may differ in their delays, so the timer is set again for each one; using the same id
  // replaces the running timer. With the limit on and a lowest delay of 50, a frame asking for 20
  // is shown for 50 milliseconds.
  int32_t delay = GetDelay(state.frame);
  if (IsOn(Setting::kAnimSpeedLimits)) delay = std::max(delay, GetSetting(Setting::kAnimLowestDelay));
  state.timerDelay = static_cast<uint32_t>(std::max(delay, 0));
  SetTimer(state.window, kAnimationTimer, state.timerDelay, nullptr);
}

bool Animates(const ViewerState& state) { return state.page && CountFrames(state.page) >= 2; }

void OnAnimationTick(ViewerState& state) {
  // A timer message may still be waiting after the animation was paused or its page replaced; it
  // must not advance anything.
  if (!Animates(state) || state.paused) return StopAnimation(state);
  state.frame = state.frame->nextFrame ? state.frame->nextFrame : state.page;
  Redraw(state, false);
  if (state.frame == state.page) {
    // Being back at the first frame ends a round. Starting with 3, the count goes to 2, then 1,
    // and the third return stops the animation on the first frame. A count of 0 is not lowered, so
    // it repeats without end.
    if (state.loopsLeft == 1) {
      state.paused = true;
      StopAnimation(state);
      UpdateCommandStates(state);
      return;
    }
    if (state.loopsLeft > 1) --state.loopsLeft;
  }
  ArmTimer(state);
}

void PauseAnimation(ViewerState& state) {
  state.paused = true;
  StopAnimation(state);
}

// ---- Mouse wheel: the first mouse mode's wheel bindings --------------------------------------

void OnMouseWheel(ViewerState& state, WPARAM wParam) {
  const std::span<const MouseMode> modes = MouseModes();
  if (modes.empty()) return;
  const int input = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? kMouseWheelUp : kMouseWheelDown;
  const WORD keys = GET_KEYSTATE_WPARAM(wParam);
  // Ctrl takes precedence when both keys are held.
  const int modifier = (keys & MK_CONTROL) ? kModifierCtrl : (keys & MK_SHIFT) ? kModifierShift : kModifierNone;
  const MouseBinding& binding = modes.front().bindings[input][modifier];
  if (binding.action == kMouseCommand) Dispatch(state, binding.command, nullptr, false);
}

// ---- Window procedures -------------------------------------------------------------------------

LRESULT CALLBACK SurfaceProc(HWND surface, UINT message, WPARAM wParam, LPARAM lParam) {
  ViewerState* state = ViewerOf(GetParent(surface));
  // While CreateWindowExA is still creating the surface, `state->surface` is not set yet. The
  // functions below use that handle, so those early messages take the default path.
  if (!state || !state->surface) return DefWindowProcA(surface, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND:
      EraseSurface(*state, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint sends WM_ERASEBKGND when erasing was asked for, so the margins are filled
      // before the picture is drawn.
      HDC dc = BeginPaint(surface, &paint);
      DrawPicture(*state, dc);
      EndPaint(surface, &paint);
      return 0;
    }
    case WM_SIZE:
      OnSurfaceSize(*state);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Scroll(*state, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(*state, wParam);
      return 0;
    default:
      return DefWindowProcA(surface, message, wParam, lParam);
  }
}

bool RegisterClasses() {
  HINSTANCE module = CoreModule();
  WNDCLASSA surface{};
  // A new size can move a centred picture and change its visible part, so the whole surface is
  // repainted instead of just the uncovered strip.
  surface.style = CS_HREDRAW | CS_VREDRAW;
  surface.lpfnWndProc = SurfaceProc;
  surface.hInstance = module;
  surface.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  surface.lpszClassName = kSurfaceClass;
  WNDCLASSA viewer{};
  viewer.lpfnWndProc = ViewerProc;
  viewer.hInstance = module;
  viewer.lpszClassName = kViewerClass;
  // Removes classes left behind by an earlier load of the module. On a first run there are none,
  // and the failure is ignored.
  UnregisterClassA(kSurfaceClass, module);
  UnregisterClassA(kViewerClass, module);
  return RegisterClassA(&viewer) && RegisterClassA(&surface);
}

bool CreateSurface(ViewerState& state) {
  state.surface = CreateWindowExA(WS_EX_CLIENTEDGE, kSurfaceClass, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                                  0, 0, 0, 0, state.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSurfaceControlId)),
                                  CoreModule(), nullptr);
  return state.surface != nullptr;
}

// Returning false makes ViewerProc answer WM_CREATE with -1, which makes Windows destroy the
// window again.
bool OnCreate(ViewerState& state) {
  state.zoom = {100, 100};
  state.displayWhileLoading = IsOn(Setting::kDisplayWhileLoading);
  state.centerImage = IsOn(Setting::kCenterImage);
  state.showTransparency = IsOn(Setting::kShowTransparency);
  state.antiAliasing = IsOn(Setting::kAntiAliasing);
  ShowToolbar(state, IsOn(Setting::kToolbar));
  ShowStatusBar(state, IsOn(Setting::kStatusBar));
  if (!CreateSurface(state)) return false;
  // The bars were made before the surface existed, so the layout has to run again to give the
  // surface its size.
  LayOutChildren(state);
  UpdateScrollRanges(state);
  ReadOpenWithPrograms(state.programs);
  state.recentFiles = ReadRecentFiles();
  BuildMenus(state);
  // Full screen changes the surface's style and rebuilds both bars, so it has to wait until the
  // surface exists.
  if (IsOn(Setting::kFullScreenAtStartup)) ToggleFullScreen(state);
  // Joins the chain of clipboard viewers. The returned window has to be passed every chain message
  // and is needed again in OnDestroy to leave the chain.
  state.nextClipboardViewer = SetClipboardViewer(state.window);
  return true;
}

void OnDestroy(ViewerState& state) {
  // The loader goes first, because it draws on the surface and posts to this window, and both are
  // about to disappear.
  StopLoader(state);
  StopAnimation(state);
  ChangeClipboardChain(state.window, state.nextClipboardViewer);
  if (state.recentFilesChanged) WriteRecentFiles(state.recentFiles);
  DetachMenus(state);
  state.rendered.reset();
  state.transparency = TransparencyBuffer();
  if (state.fullScreen) FreeFullScreenBrush();
  for (HWND* child : {&state.statusBar, &state.toolbar}) {
    if (*child) DestroyWindow(*child);
    *child = nullptr;
  }
  // Cleared before the root, which owns the images they point to.
  state.page = state.frame = nullptr;
  state.root.reset();
}

// The right button opens the context menu when the first mouse mode says
// so; the menu key always does, at the viewer's corner.
void OnContextMenu(ViewerState& state, LPARAM position) {
  POINT screen{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  if (position == -1) {
    screen = {0, 0};
    ClientToScreen(state.window, &screen);
  } else {
    const std::span<const MouseMode> modes = MouseModes();
    // Only the right button's binding without a modifier is looked at, and only in the first mode.
    if (modes.empty() || modes.front().bindings[kMouseRight][kModifierNone].action != kMouseContextMenu) return;
  }
  ShowContextMenu(state, screen);
}

void OnDropFiles(ViewerState& state, HDROP drop) {
  // This index asks for the number of files instead of a name. The files are opened one after the
  // other, each replacing the one before.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[kMaxPath];
    if (DragQueryFileA(drop, i, path, sizeof path)) OpenFile(state, path, true);
  }
  DragFinish(drop);
}

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE comes ahead of WM_CREATE, so the record is in place for the messages sent during
  // creation. Any message that arrives sooner finds no record and gets the default handling.
  if (message == WM_NCCREATE) {
    auto state = std::make_unique<ViewerState>();
    state->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
    ++liveViewers;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  ViewerState* state = ViewerOf(window);
  if (!state) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      return OnCreate(*state) ? 0 : -1;
    case WM_DESTROY:
      OnDestroy(*state);
      return 0;
    case WM_NCDESTROY: {
      // This is the window's last message, and the child windows are gone by now, so nothing needs
      // the record any more. The link is cleared so that ViewerOf gives null from here on; the
      // record itself is freed on return.
      std::unique_ptr<ViewerState> owned(state);
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      --liveViewers;
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_SIZE:
      LayOutChildren(*state);
      return 0;
    case WM_TIMER:
      if (wParam == kAnimationTimer) OnAnimationTick(*state);
      return 0;
    case MSG_OPENFILE: {
      // RequestOpen passes `state.path` itself, which OpenFile overwrites, so the text is copied
      // first. The copy leaves the last byte zero, and a null pointer gives an empty path, which
      // closes the file.
      char path[kMaxPath] = {};
      if (lParam) std::strncpy(path, reinterpret_cast<const char*>(lParam), sizeof path - 1);
      OpenFile(*state, path, true);
      return 0;
    }
    case MSG_LOADFINISHED:
      FinishLoad(*state);
      return 0;
    case MSG_RUNCOMMAND:
      return Dispatch(*state, static_cast<int32_t>(wParam), reinterpret_cast<const char*>(lParam), true);
    case WM_COMMAND:
      return Dispatch(*state, LOWORD(wParam), nullptr, false);
    case MSG_SHOWNFRAME:
      // While a file is loading, callers get 0 instead of a frame that may be about to go.
      return state->loading ? 0 : reinterpret_cast<LRESULT>(state->frame);
    case MSG_REFIT:
      if (!state->zoomLocked) {
        ApplyFitRule(*state);
        Redraw(*state, true);
      }
      return 0;
    case WM_DROPFILES:
      OnDropFiles(*state, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(*state, wParam);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (TranslateShortcut(*state, message, wParam, lParam)) return 0;
      // Keys without a shortcut are the parent's (a lister host's own keys).
      return SendMessageA(GetParent(window), message, wParam, lParam);
    case WM_CHAR:
    case WM_SYSCHAR:
      if (TranslateShortcut(*state, message, wParam, lParam)) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return SendMessageA(GetParent(window), message, wParam, lParam);
    case WM_CONTEXTMENU:
      OnContextMenu(*state, lParam);
      return 0;
    case WM_INITMENU:
      UpdateCommandStates(*state);
      return 0;
    case WM_CHANGECBCHAIN:
      // If the window leaving the chain is the next one, its successor takes its place. Otherwise
      // the message travels on until it reaches the window it concerns.
      if (reinterpret_cast<HWND>(wParam) == state->nextClipboardViewer)
        state->nextClipboardViewer = reinterpret_cast<HWND>(lParam);
      else if (state->nextClipboardViewer)
        SendMessageA(state->nextClipboardViewer, message, wParam, lParam);
      return 0;
    case WM_DRAWCLIPBOARD:
      UpdateCommandStates(*state);
      // Without this, the viewers further down the chain would not hear of the change.
      if (state->nextClipboardViewer) SendMessageA(state->nextClipboardViewer, message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

// ---- Creation and state -----------------------------------------------------------------------

HWND CreateViewerWindow(HWND parent, uint32_t flags) {
  if (liveViewers == 0 && !RegisterClasses()) return nullptr;
  SetFitEveryImage((flags & kViewerFitEveryImage) != 0);
  RECT area{};
  GetClientRect(parent, &area);
  // The creation messages are handled within this call, so the surface, bars and menus exist when
  // it returns. It returns null if OnCreate failed.
  HWND viewer = CreateWindowExA(WS_EX_ACCEPTFILES, kViewerClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                area.right, area.bottom, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kViewerControlId)), CoreModule(), nullptr);
  return viewer;
}

ViewerState* ViewerOf(HWND viewer) {
  char name[8] = {};
  // The user data of a window of another class is not a ViewerState, so the class name is checked
  // before the pointer is used. A longer name is cut to the buffer's 7 characters, which cannot
  // equal the 5 of this class.
  if (!viewer || !GetClassNameA(viewer, name, sizeof name) || std::strcmp(name, kViewerClass) != 0) return nullptr;
  return reinterpret_cast<ViewerState*>(GetWindowLongPtrA(viewer, GWLP_USERDATA));
}

bool FitEveryImage() { return fitEveryImage.load(); }
void SetFitEveryImage(bool on) { fitEveryImage.store(on); }

// Hands back the previous routine so that the caller can restore it later; null brings back the
// standard message box.
PromptRoutine SetPromptRoutine(PromptRoutine routine) { return promptRoutine.exchange(routine); }

int Prompt(HWND owner, const char* text, const char* caption, UINT type) {
  // Read once into a local, so a change on another thread between the test and the call cannot
  // turn it into null.
  if (PromptRoutine routine = promptRoutine.load()) return routine(owner, text, caption, type);
  return MessageBoxA(owner, text, caption, type);
}

// ---- Display ------------------------------------------------------------------------------------

Extent DisplayedExtent(const ViewerState& state) {
  if (const Image* image = DisplayedImage(state)) return {GetImageWidth(image), GetImageHeight(image)};
  // During a progressive load there is no image yet, but the described size already gives the
  // layout its final measure.
  return state.loading ? state.describedSize : Extent{};
}

void Redraw(ViewerState& state, bool erase) {
  // The order matters: the ranges correct the scroll position, and the buffer is then sized from
  // the layout that uses it. Erasing is needed only where the picture's outline may have changed,
  // so stepping through frames goes without it.
  UpdateScrollRanges(state);
  RefreshStatusBar(state);
  RebuildTransparencyBuffer(state);
  InvalidateRect(state.surface, nullptr, erase ? TRUE : FALSE);
}

void Fit(ViewerState& state, bool onlyBig) {
  const Image* first = state.page;
  // The loader thread draws with its own copy of the zoom, so the zoom has to stay put until the
  // load has finished.
  if (!first || state.loader) return;
  // Measures the page and not the rendering of a scalable file, whose size already depends on the
  // zoom.
  SetZoom(state, FitZoom({GetImageWidth(first), GetImageHeight(first)}, ClientExtent(state.surface), onlyBig));
}

void ApplyFitRule(ViewerState& state) {
  // Fitting every image takes precedence over fitting only the big ones. With neither set the zoom
  // stays as it is.
  if (FitEveryImage()) Fit(state, false);
  else if (IsOn(Setting::kFitOnlyBigImages)) Fit(state, true);
}

bool SetZoom(ViewerState& state, Zoom zoom) {
  if (!AcceptableZoom(zoom) || state.loader) return false;
  const Zoom previous = state.zoom;
  state.zoom = zoom;
  // A scalable file is read again at the new zoom instead of being stretched: 50/100 is passed on
  // as numerator and denominator, and the result is drawn 1:1. If that fails, the old zoom returns
  // and the old rendering stays, so the two still match.
  if (state.scalable && state.frame) {
    LoadRequest request{};
    request.format = state.format;
    request.scaleNum = zoom.numerator;
    request.scaleDen = zoom.denominator;
    ImagePtr rendered(
        LoadFile(&Registries().formats, state.path, &request, kLoadExtensionFirst | kLoadUseFormat | kLoadScale));
    if (!rendered) {
      state.zoom = previous;
      return false;
    }
    state.rendered = std::move(rendered);
  }
  Redraw(state, true);
  return true;
}

bool CanZoomIn(const ViewerState& state) {
  return state.frame && !state.loading && ZoomStepIn(state.zoom, ZoomSteps()).has_value();
}

bool CanZoomOut(const ViewerState& state) {
  return state.frame && !state.loading && ZoomStepOut(state.zoom, ZoomSteps()).has_value();
}

bool ZoomIn(ViewerState& state) {
  const auto step = ZoomStepIn(state.zoom, ZoomSteps());
  // CanZoomIn confirms that a further step exists, so `step` is dereferenced only after that test
  // has passed.
  return CanZoomIn(state) && SetZoom(state, *step);
}

bool ZoomOut(ViewerState& state) {
  const auto step = ZoomStepOut(state.zoom, ZoomSteps());
  return CanZoomOut(state) && SetZoom(state, *step);
}

void ZoomToNormal(ViewerState& state) { SetZoom(state, {100, 100}); }

void ToggleZoomLock(ViewerState& state) { state.zoomLocked = !state.zoomLocked; }

void ScrollBy(ViewerState& state, int bar, int32_t delta) {
  const int32_t range = ScrollRange(state, bar);
  if (range == 0) return;
  int32_t& position = ScrollPosition(state, bar);
  // From position 90 in a range of 100, a move by 30 stops at 100. A move that changes nothing
  // returns early and saves a repaint.
  const int32_t moved = std::clamp(position + delta, 0, range);
  if (moved == position) return;
  position = moved;
  // The bar must follow the stored position, because DrawImageRows reads the bar while a file is
  // loading.
  SetScrollPos(state.surface, bar, position, TRUE);
  InvalidateRect(state.surface, nullptr, FALSE);
}

bool ParentIsMainWindow(const ViewerState& state) {
  char name[16] = {};
  return GetClassNameA(GetParent(state.window), name, sizeof name) && std::strcmp(name, kMainWindowClass) == 0;
}

bool EmbeddedInHost(const ViewerState& state) {
  // A parent that is itself a child window means that the viewer sits inside another program's
  // window.
  return (GetWindowLongPtrA(GetParent(state.window), GWL_STYLE) & WS_CHILD) != 0;
}

void SetCaption(ViewerState& state) {
  std::string caption;
  if (ParentIsMainWindow(state)) {
    caption = kProductName;
  } else {
    std::string product = kProductName;
    product[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(product[0])));
    caption = "Lister (" + product + ")";
  }
  // An image without a path, such as a pasted one, gets a text from the language file as its name.
  // An empty viewer shows the product part alone. The title belongs to the parent, since the
  // viewer is a child window without a caption.
  if (state.root || state.path[0]) caption += " - [" + (state.path[0] ? std::string(state.path) : Text(50044)) + "]";
  SetWindowTextA(GetParent(state.window), caption.c_str());
}

void ShowStatusBar(ViewerState& state, bool on) {
  if (state.statusBar) DestroyWindow(state.statusBar);
  state.statusBar = on ? CreateStatusBar(state.window) : nullptr;
  LayOutChildren(state);
  RefreshStatusBar(state);
}

void ShowToolbar(ViewerState& state, bool on) {
  if (state.toolbar) DestroyWindow(state.toolbar);
  // Inside a host the setting overrides `on`, so a request to show the toolbar can still leave it
  // off.
  const bool quickView = EmbeddedInHost(state) && IsOn(Setting::kNotShowToolbarInQuickView);
  state.toolbar = on && !quickView ? CreateToolbar(state.window) : nullptr;
  LayOutChildren(state);
  UpdateCommandStates(state);
}

void RefreshStatusBar(ViewerState& state) {
  if (!state.statusBar) return;
  // The subject keeps a pointer into this string, so it has to live until RefreshStatus has
  // returned.
  std::string modeName;
  RefreshStatus(state.statusBar, ViewerStatusSubject(state, modeName));
}

StatusSubject ViewerStatusSubject(const ViewerState& state, std::string& modeName) {
  StatusSubject subject;
  subject.root = state.root.get();
  subject.frame = state.frame;
  // Without a page there is no frame to count from, so the index and count fields keep their
  // defaults.
  if (state.page) {
    subject.frameIndex = FrameIndex(state.frame);
    subject.frameCount = CountFrames(state.page);
    subject.pageIndex = PageIndex(state);
    subject.pageCount = PageCount(state);
  }
  subject.zoomNumerator = state.zoom.numerator;
  subject.zoomDenominator = state.zoom.denominator;
  subject.path = state.path;
  subject.infoFlags = state.request.infoFlags;
  subject.showFrameNumber = state.showFrameNumber;
  modeName.clear();
  if (!MouseModes().empty()) {
    const MouseMode& mode = MouseModes().front();
    modeName = mode.nameId ? Text(static_cast<uint32_t>(mode.nameId)) : std::string(mode.name);
  }
  subject.mouseModeName = modeName.c_str();
  subject.hasExif = state.hasExif;
  return subject;
}

void ClearSurface(const ViewerState& state) {
  HDC dc = GetDC(state.surface);
  if (!dc) return;
  const Extent client = ClientExtent(state.surface);
  // Unlike EraseSurface this covers the picture's area too, since a progressive load is about to
  // fill it row by row.
  FillBox(dc, 0, 0, client.width, client.height, BackgroundBrush(state));
  ReleaseDC(state.surface, dc);
}

void PaintSurface(ViewerState& state, HDC dc) {
  EraseSurface(state, dc);
  DrawPicture(state, dc);
}

SurfaceView CurrentSurfaceView(const ViewerState& state) {
  return {state.surface, state.zoom, state.centerImage, state.antiAliasing};
}

void DrawImageRows(const SurfaceView& view, const Image* image, HDC dc, int32_t firstRow, int32_t endRow) {
  // Runs on the loader thread, so the scroll position comes from the window's bars and not from
  // ViewerState. The layout is worked out anew on each call, so rows drawn after a scroll or a
  // change of size land in the right place.
  ViewLayout layout = LayOut({GetImageWidth(image), GetImageHeight(image)}, view.zoom, ClientExtent(view.surface),
                             {GetScrollPos(view.surface, SB_HORZ), GetScrollPos(view.surface, SB_VERT)}, view.center);
  DrawVisibleRows(image, dc, layout, view.zoom, layout.offset, firstRow, endRow, view.smooth, false);
}

// ---- Pages and animation ----------------------------------------------------------------------

void StopAnimation(ViewerState& state) {
  KillTimer(state.window, kAnimationTimer);
  state.timerDelay = 0;
}

void StartAnimation(ViewerState& state) {
  StopAnimation(state);
  state.paused = false;
  if (!Animates(state)) return;
  // One round for method 1 and the file's own count for method 2. A count of 0, the default case,
  // repeats endlessly in OnAnimationTick.
  switch (GetSetting(Setting::kAnimRepeatMethod)) {
    case 1: state.loopsLeft = 1; break;
    case 2: state.loopsLeft = GetLoopCount(state.page); break;
    default: state.loopsLeft = 0; break;
  }
  ArmTimer(state);
}

void StartOrPauseAnimation(ViewerState& state) {
  if (!Animates(state)) return;
  // Resuming keeps the current frame but sets the number of rounds afresh.
  if (state.paused) StartAnimation(state);
  else PauseAnimation(state);
}

void NextFrame(ViewerState& state) {
  if (!Animates(state)) return;
  // Paused first, so that the timer does not move on from the frame the user chose.
  PauseAnimation(state);
  state.frame = state.frame->nextFrame ? state.frame->nextFrame : state.page;
  Redraw(state, false);
}

void PreviousFrame(ViewerState& state) {
  if (!Animates(state)) return;
  PauseAnimation(state);
  // Stepping back from the first frame wraps round to the last.
  state.frame = state.frame == state.page ? LastFrame(state.page) : state.frame->prevFrame;
  Redraw(state, false);
}

bool GoToPage(ViewerState& state, int32_t index) {
  if (index < 0 || !state.root) return false;
  Image* page = state.root.get();
  // An index past the last page ends in null and returns false with the current page untouched:
  // index 2 of a two-page file, for instance.
  for (int32_t i = 0; i < index && page; ++i) page = page->nextPage;
  if (!page) return false;
  state.page = page;
  state.frame = page;
  // Prepares every frame that has no drawing cache yet, so the work is done before the animation
  // starts rather than between its frames.
  for (Image* frame = page; frame; frame = frame->nextFrame)
    if (!frame->drawImage) RefreshDrawCache(frame);
  StartAnimation(state);
  Redraw(state, true);
  return true;
}

int32_t PageIndex(const ViewerState& state) { return state.page ? vistrel::PageIndex(state.page) : 0; }

int32_t PageCount(const ViewerState& state) { return state.root ? CountPages(state.root.get()) : 0; }

// ---- Window commands ----------------------------------------------------------------------------

void ToggleFullScreen(ViewerState& state) {
  HWND parent = GetParent(state.window);
  if (!state.fullScreen) {
    // The brush is made before `fullScreen` is set, because BackgroundBrush uses it from that
    // moment on.
    CreateFullScreenBrush();
    // Placement, style and menu are recorded before any of them is changed; the other branch needs
    // the originals to undo the switch.
    state.savedPlacement = WINDOWPLACEMENT{};
    state.savedPlacement.length = sizeof(WINDOWPLACEMENT);
    GetWindowPlacement(parent, &state.savedPlacement);
    state.savedStyle = GetWindowLongPtrA(parent, GWL_STYLE);
    state.savedMenu = GetMenu(parent);
    constexpr LONG_PTR kFrame = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    SetWindowLongPtrA(parent, GWL_STYLE, state.savedStyle & ~kFrame);
    SetClientEdge(state.surface, false);
    if (state.savedMenu) SetMenu(parent, nullptr);
    // Set ahead of the bars' removal, so that the repaints it causes already use the full-screen
    // background.
    state.fullScreen = true;
    ShowToolbar(state, false);
    ShowStatusBar(state, false);
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // A parent that is not visible yet is shown minimised without being activated, instead of
    // taking over the screen.
    placement.showCmd = IsWindowVisible(parent) ? SW_SHOWNORMAL : SW_SHOWMINNOACTIVE;
    placement.rcNormalPosition = desktop;
    SetWindowPlacement(parent, &placement);
    SetWindowPos(parent, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  } else {
    // The style goes back before the placement, so the window returns to its saved rectangle with
    // its normal frame.
    SetWindowLongPtrA(parent, GWL_STYLE, state.savedStyle);
    SetClientEdge(state.surface, true);
    if (state.savedMenu) SetMenu(parent, state.savedMenu);
    state.fullScreen = false;
    SetWindowPlacement(parent, &state.savedPlacement);
    SetWindowPos(parent, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowToolbar(state, IsOn(Setting::kToolbar));
    ShowStatusBar(state, IsOn(Setting::kStatusBar));
    // Freed last, when `fullScreen` is already false and BackgroundBrush no longer asks for it.
    FreeFullScreenBrush();
  }
  UpdateCommandStates(state);
  // The surface has a new size in either direction, so the picture is fitted to it again.
  ApplyFitRule(state);
  Redraw(state, true);
}

void SetAlwaysOnTop(ViewerState& state, bool on) {
  state.alwaysOnTop = on;
  SetWindowPos(GetParent(state.window), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Clipboard --------------------------------------------------------------------------------

bool CopySelectionToClipboard(ViewerState& state) {
  // Copies the whole current frame. During a load it reports failure without touching the
  // clipboard.
  return state.frame && !state.loading && CopyImageToClipboard(state.frame, state.window) != 0;
}

// There is no selection yet: mouse selection comes with the mouse modes.
void ClearSelection(ViewerState&) {}

}  // namespace vistrel
