// The viewer's status bar and toolbar. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer/status_fields.h"  // StatusSubject

namespace vistrel {

// Control id 2, child of the viewer; clicks on parts send WM_COMMAND(command)
// to the viewer.
//
// The bar keeps no image: for the mask picture it asks the viewer for the
// frame shown with MSG_SHOWNFRAME, answered with the frame or 0.
constexpr UINT MSG_SHOWNFRAME = 1300;
HWND CreateStatusBar(HWND viewer);
// Uses the "StatusBar" list of the viewer settings.
void RefreshStatus(HWND statusBar, const StatusSubject& subject);
void RefreshModeField(HWND statusBar, int32_t modeIndex, const StatusSubject& subject,
                      POINT imagePoint, RECT selection);
void ShowProgress(HWND statusBar, int32_t done, int32_t total);

// Control id 3, from the owner's toolbar list, flat style and text labels
// per its settings.
HWND CreateToolbar(HWND viewer, SettingsOwner owner = SettingsOwner::kViewer);
void SetButtonState(HWND toolbar, int32_t commandId, bool enabled);
void SetButtonCheck(HWND toolbar, int32_t commandId, bool marked);

// Classes a DLL registers outlive it unless it removes them: call at detach.
void UnregisterStatusBarClasses();

}  // namespace vistrel
