// The viewer's small dialogs besides the palette editor: colour depth (113),
// the filter browser (128), the supported formats (125), the installed
// plug-ins (108) and the about box (115). Windows only.
#pragma once

#include <windows.h>

#include "viewer/viewer_state.h"

namespace vistrel {

constexpr int kColorDepthDialog = 113;
constexpr int kFilterBrowserDialog = 128;
constexpr int kSupportedFormatsDialog = 125;
constexpr int kInstalledPluginsDialog = 108;
constexpr int kAboutDialog = 115;

// Dialog 113, then every frame of the current page converted to the chosen
// depth; true when the page was replaced.
bool ChangeColorDepth(ViewerState& state);
// Dialog 128 previewing each named filter, then the chosen one applied to
// every frame of the page; true when the page was replaced.
bool BrowseFilters(ViewerState& state);

void ShowSupportedFormats(HWND owner);
void ShowInstalledPlugins(HWND owner);
// `listerHost`: the viewer sits in the file manager's lister.
void ShowAbout(HWND owner, bool listerHost);

}  // namespace vistrel
