// The GDI objects that follow the settings values: background brushes and
// the fonts of dialogs and status bars. Windows only.
#pragma once

#include <windows.h>

#include "viewer/settings.h"

namespace vistrel {

// Builds every brush and font from the current values, replacing those that
// exist: after LoadSettings, and again after a preferences page has changed
// colours, the transparency background or the font.
void CreateSettingsResources();
void FreeSettingsResources();

// The viewer's background: the system window colour with "UseSystemColors",
// else "BackColor".
HBRUSH ViewerBackgroundBrush();
// "TransBackColor" while the transparency background method is the colour;
// none otherwise (the pattern method draws TransparencyPattern).
HBRUSH TransparencyBrush(SettingsOwner owner);
// The font made from "Font", set on every translated dialog.
HFONT LanguageFont();
// The system's status-bar font.
HFONT StatusBarFont();

// The full-screen background ("FullScreenBackColor") exists only while a
// viewer is in full-screen mode.
void CreateFullScreenBrush();
void FreeFullScreenBrush();
HBRUSH FullScreenBrush();

}  // namespace vistrel
