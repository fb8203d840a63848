// The viewer window (class "Child") and its drawing surface (class "View"):
// one image file with its pages and frames, zoomed, scrolled and centred,
// with progressive display while a file decodes. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "viewer/command_states.h"
#include "viewer/status_fields.h"
#include "viewer/viewer_state.h"

namespace vistrel {

// Messages between windows and threads.
constexpr UINT MSG_OPENFILE = 1280;
constexpr UINT MSG_LOADFINISHED = 1281;
constexpr UINT MSG_STOPLOADER = 1282;
constexpr UINT MSG_DIRLISTED = 1285;
constexpr UINT MSG_DIRRESCAN = 1286;
constexpr UINT MSG_DIRQUIT = 1287;
constexpr UINT MSG_RUNCOMMAND = 1288;
constexpr UINT MSG_OPENED = 1289;
constexpr UINT MSG_REFIT = 1291;

constexpr int kViewerControlId = 1;
constexpr UINT_PTR kAnimationTimer = 1;

// Creation flag bit 0: fit every image to the window (process-wide).
constexpr uint32_t kViewerFitEveryImage = 0x01;

// ---- Creation and state -------------------------------------------------------------

// A visible child of `parent` with control id 1 that accepts dropped files;
// none when the window cannot be made.
HWND CreateViewerWindow(HWND parent, uint32_t flags);
// The state of a viewer window; none for any other window.
ViewerState* ViewerOf(HWND viewer);

// The fit-every-image flag shared by all viewers.
bool FitEveryImage();
void SetFitEveryImage(bool on);

// Where the viewer asks the user (errors, the rename question): MessageBoxA
// unless replaced; answers as MessageBoxA does. Returns the previous routine.
using PromptRoutine = int (*)(HWND owner, const char* text, const char* caption, UINT type);
PromptRoutine SetPromptRoutine(PromptRoutine routine);
int Prompt(HWND owner, const char* text, const char* caption, UINT type);

// ---- Opening (viewer_open_win.cpp) ----------------------------------------------------

// An empty path closes the current image.
void OpenFile(ViewerState& state, const char* path, bool addToRecent);
// Stores the path, sets the caption and delivers MSG_OPENFILE to the viewer.
void RequestOpen(ViewerState& state, const char* path);
// Shows the clipboard's bitmap.
void Paste(ViewerState& state);
// Shows `image` (taken over; none empties the viewer) in place of the
// current images, with no file name.
void ShowImage(ViewerState& state, Image* image);
// Joins the loader thread after it posted MSG_LOADFINISHED and completes the
// open. The add-to-recent flag the message carries is the one the open kept
// in the state.
void FinishLoad(ViewerState& state);
// Stops a running loader and drops its result; nothing when none runs.
void StopLoader(ViewerState& state);
// Moves the viewer's file to `target` with the shell's silent move; on
// success the path becomes `target` and the caption follows. A failed move
// leaves the path alone.
bool MoveViewerFile(ViewerState& state, const std::string& target);
// Runs after every open, paste and close; `fromThread` after a threaded
// load, whose caption was set when it started.
void CompleteOpen(ViewerState& state, bool fromThread);

// ---- Display ------------------------------------------------------------------------

// Recomputes scroll ranges, refreshes the status bar and the transparency
// buffer, and invalidates the surface.
void Redraw(ViewerState& state, bool erase);
// Fitting and zooming wait while a loader thread runs: it draws at the zoom.
void Fit(ViewerState& state, bool onlyBig);
// The fit rule of completion: every image, or only big ones, or nothing.
void ApplyFitRule(ViewerState& state);
// False for a zero denominator or a failed re-render of a scalable file.
bool SetZoom(ViewerState& state, Zoom zoom);
bool ZoomIn(ViewerState& state);
bool ZoomOut(ViewerState& state);
void ZoomToNormal(ViewerState& state);
void ToggleZoomLock(ViewerState& state);
bool CanZoomIn(const ViewerState& state);
bool CanZoomOut(const ViewerState& state);
// Scrolls by `delta` image pixels along one axis; nothing when that axis cannot scroll.
void ScrollBy(ViewerState& state, int bar, int32_t delta);
void SetCaption(ViewerState& state);
void ShowStatusBar(ViewerState& state, bool on);
void ShowToolbar(ViewerState& state, bool on);
void RefreshStatusBar(ViewerState& state);
// What the status bar shows of the viewer; `modeName` holds the text the
// subject's mode name points to.
StatusSubject ViewerStatusSubject(const ViewerState& state, std::string& modeName);
// HALFTONE stretching with brush origin 0,0; COLORONCOLOR when `smooth` is
// off or the device refuses halftoning.
void ChooseStretchMode(HDC dc, bool smooth);
// The viewer's transparency background ("TransBackMethod") over a `size`
// area whose checker or pattern starts at `imageOrigin`; the method that
// draws nothing fills it with `otherwise`.
void PaintTransparencyBackground(HDC dc, Extent size, Point imageOrigin, HBRUSH otherwise);
// Fills the whole surface with the background at once.
void ClearSurface(const ViewerState& state);
// Draws the surface as a paint would (bands, picture, selection) into `dc`.
void PaintSurface(ViewerState& state, HDC dc);
// The layout of the surface and the zoom its picture is drawn at.
ViewLayout SurfaceLayout(const ViewerState& state);
Zoom SurfaceZoom(const ViewerState& state);
// How the surface shows an image, copied for the loader thread when it
// starts; the scroll position is read from the surface at each draw.
struct SurfaceView {
  HWND surface;
  Zoom zoom;
  bool center;
  bool smooth;
};
SurfaceView CurrentSurfaceView(const ViewerState& state);
// Draws rows [firstRow, endRow) of `image` as the surface would show them.
void DrawImageRows(const SurfaceView& view, const Image* image, HDC dc, int32_t firstRow, int32_t endRow);
// The size the surface lays out: the current frame's, the re-rendered
// image's, or while loading the described one.
Extent DisplayedExtent(const ViewerState& state);

// ---- Pages and animation ------------------------------------------------------------

void StartAnimation(ViewerState& state);
void StopAnimation(ViewerState& state);
void StartOrPauseAnimation(ViewerState& state);
void NextFrame(ViewerState& state);
void PreviousFrame(ViewerState& state);
bool GoToPage(ViewerState& state, int32_t index);
int32_t PageIndex(const ViewerState& state);
int32_t PageCount(const ViewerState& state);

// ---- Changing the current page (viewer_commands_win.cpp) -------------------------------

// Puts the chain `replacement` in the current page's place (the root when
// the page was the first), destroys the old page and shows the new one.
int32_t ReplaceCurrentPage(ViewerState& state, Image* replacement);
// A new page made frame by frame with `make`, which answers none for a frame
// it cannot make: that frame is left out. Each result takes its source's
// delay and attributes; the progress goes to the status bar. The page is
// replaced when at least one frame was made (1), else nothing changes (0).
int32_t RebuildCurrentPage(ViewerState& state, const std::function<Image*(const Image*)>& make);

// ---- Window commands ----------------------------------------------------------------

void ToggleFullScreen(ViewerState& state);
void SetAlwaysOnTop(ViewerState& state, bool on);
// The viewer sits in a host's child window (a lister), not a top-level one.
bool EmbeddedInHost(const ViewerState& state);
// The parent is the stand-alone main window (class "Vistrel").
bool ParentIsMainWindow(const ViewerState& state);

// ---- Clipboard ----------------------------------------------------------------------

// The selection of the current frame, or the whole frame while there is
// none (mouse_modes_win.cpp).
bool CopySelectionToClipboard(ViewerState& state);
void ClearSelection(ViewerState& state);

// ---- Commands (viewer_commands_win.cpp) ------------------------------------------------------

// Runs one command: a handler of the table, a filter (50000 + i) or a recent
// file (49900 + i). Unless it comes from the command line, a command whose
// context-menu item is grayed is ignored. Answers the handler's result (0 for
// ids nobody serves, and for handlers that start an open, which refreshes at
// its completion); a non-zero result refreshes the command states.
int32_t Dispatch(ViewerState& state, int32_t command, const char* argument, bool fromCommandLine);
// What the command-state rules see of this viewer.
CommandContext ViewerCommandContext(const ViewerState& state);
bool CommandEnabled(const ViewerState& state, int32_t command);
// Applies enabled states and check marks to both menus and the toolbar.
void UpdateCommandStates(ViewerState& state);
// (Re)creates the context menu, the main window's menu bar, the dynamic
// items and the accelerator table.
void BuildMenus(ViewerState& state);
// Takes the menu bar off the parent and frees the menus.
void DetachMenus(ViewerState& state);
void ShowContextMenu(ViewerState& state, POINT screen);
// Runs the command of a shortcut key; false when the key has none.
bool TranslateShortcut(ViewerState& state, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a completed open's path at the top of the recent files.
void AddRecentFile(ViewerState& state, const char* path);
// Scrolls the surface as a scroll-bar request (SB_LINEUP ... SB_THUMBPOSITION) does.
void Scroll(ViewerState& state, int bar, int request);

}  // namespace vistrel
