// Which commands a viewer offers at a moment, and which carry a check mark:
// one rule per command, applied to its menus and its toolbar.
#pragma once

#include <cstdint>

#include "viewer/settings.h"

namespace vistrel {

// What the rules look at, gathered from the viewer when states are refreshed.
struct CommandContext {
  bool imageShown;    // I
  bool fileOpen;      // F
  bool loading;       // L
  bool scalable;      // S
  bool embedded;      // T: the viewer's parent is itself a child window
  bool inMainWindow;  // M
  int32_t frameCount;  // frames of the current page
  bool nextPageExists;
  bool previousPageExists;
  int32_t frameBitCount;  // bits per pixel of the current frame
  bool hasTransparency;
  bool clipboardHasDib;
  bool selectionExists;
  bool fileHasExif;
  bool canZoomIn;
  bool canZoomOut;
  bool zoomIsOneToOne;
  bool openWithProgramSet[kOpenWithProgramCount];  // the program's path is not empty
  int32_t filterCount;  // convolution filters that have a name
  bool paused;
  bool transparencyShown;
  bool antiAliasing;
  bool frameNumberShown;
  bool toolbarShown;
  bool statusBarShown;
  bool fullScreen;
  bool zoomLocked;
  bool alwaysOnTop;
};

struct CommandState {
  bool enabled;
  bool checked;
};

// For command ids, filter ids (50000 + i) and recent-file ids alike.
CommandState CommandStateOf(const CommandContext& context, uint32_t command);

}  // namespace vistrel
