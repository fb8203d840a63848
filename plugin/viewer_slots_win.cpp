/*
 * Connects the viewer slots of the plug-in table to the real windows, turning untyped handles into
 * HWNDs and finding a viewer's state through ViewerOf.
 */
#include "plugin/viewer_slots.h"

#include "shell/thumbnail_win.h"
#include "viewer/main_window_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

WindowHandle VT_CALL CreateViewerWindowSlot(WindowHandle parent, const char* path, uint32_t flags) {
  HWND viewer = CreateViewerWindow(static_cast<HWND>(parent), flags);
  // When ViewerOf finds no state, the file is not opened and the handle is returned as it is.
  if (ViewerState* state = ViewerOf(viewer)) RequestOpen(*state, path);
  return viewer;
}

WindowHandle VT_CALL CreateMainWindowSlot(void*, const char* commandLine, void*, uint32_t flags) {
  return CreateMainWindow(commandLine, flags);
}

int32_t VT_CALL CopyToClipboardSlot(WindowHandle viewer) {
  ViewerState* state = ViewerOf(static_cast<HWND>(viewer));
  return state && CopySelectionToClipboard(*state) ? 1 : 0;
}

int32_t VT_CALL ApplyViewerParamsSlot(WindowHandle viewer, int32_t fit) {
  // Set before the viewer is looked up, so the choice holds even when the handle belongs to no
  // viewer; the answer is 1 either way.
  SetFitEveryImage(fit != 0);
  if (ViewerState* state = ViewerOf(static_cast<HWND>(viewer))) {
    if (fit) Fit(*state, false);
    else SetZoom(*state, {100, 100});
    Redraw(*state, true);
  }
  return 1;
}

void* VT_CALL GetMainWindowPlacementSlot(WindowHandle mainWindow) {
  return MainWindowPlacement(static_cast<HWND>(mainWindow));
}

BitmapHandle VT_CALL MakeThumbnailSlot(const char* path, int32_t width, int32_t height) {
  return MakeThumbnail(path, width, height);
}

}  // namespace vistrel
