// The viewer's status bar and toolbar. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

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
// The "File date/time" field's text in the user's date and time formats;
// none when the file cannot be read.
std::optional<std::string> FileDateTimeText(const char* path);

// The picture that shows where a frame is transparent: alpha as an 8-bit
// grey picture of 255 - alpha; for the other kinds the mask of the drawing
// cache (white where transparent). None when it cannot be made.
ImagePtr MaskPicture(const Image* frame);

// Control id 3, from the owner's toolbar list, flat style and text labels
// per its settings.
HWND CreateToolbar(HWND viewer, SettingsOwner owner = SettingsOwner::kViewer);
void SetButtonState(HWND toolbar, int32_t commandId, bool enabled);
void SetButtonCheck(HWND toolbar, int32_t commandId, bool marked);

// Classes a DLL registers outlive it unless it removes them: call at detach.
void UnregisterStatusBarClasses();

}  // namespace vistrel
