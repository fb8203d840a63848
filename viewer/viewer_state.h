// The record a viewer window keeps: created zeroed with the window, shared
// with its surface, freed when the window goes. Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/registry.h"
#include "core/render_win.h"
#include "viewer/file_list.h"
#include "viewer/menus_win.h"
#include "viewer/mouse_modes.h"
#include "viewer/settings.h"
#include "viewer/view_geometry.h"

namespace vistrel {

// A decode in progress; lives in viewer_open_win.cpp.
struct LoadJob;
struct LoadJobDeleter {
  void operator()(LoadJob* job) const;
};

// The directory thread; lives in file_list_win.cpp.
struct DirectoryWatch;
struct DirectoryWatchDeleter {
  void operator()(DirectoryWatch* watch) const;
};

// The composited picture of a transparent frame over its background,
// reused by every paint until the next Redraw or size change.
struct TransparencyBuffer {
  GdiPtr<HBITMAP> bitmap;  // outlives the context it is selected into
  MemoryDcPtr dc;
  Extent size;
};

struct ViewerState {
  // Window links.
  HWND window = nullptr;
  HWND surface = nullptr;
  HWND toolbar = nullptr;
  HWND statusBar = nullptr;
  HWND nextClipboardViewer = nullptr;

  // Images. `root` owns every page and frame; `page` and `frame` point into it.
  ImagePtr root;
  Image* page = nullptr;
  Image* frame = nullptr;
  TransparencyBuffer transparency;
  ImagePtr rendered;  // a scalable file drawn at the current zoom

  // File.
  char path[kMaxPath] = {};
  char loadingPath[kMaxPath] = {};
  const FormatEntry* format = nullptr;
  bool loading = false;
  bool addToRecent = false;
  LoadRequest request{};
  Extent describedSize;  // from the description pass, while the loader runs
  bool hasExif = false;

  // Display.
  Zoom zoom;
  bool zoomLocked = false;
  bool displayWhileLoading = false;
  bool centerImage = false;
  bool showTransparency = false;
  bool antiAliasing = false;
  bool showFrameNumber = false;
  bool scrollBarsEnabled = false;
  bool scalable = false;
  Point scroll{};
  bool fullScreen = false;
  HMENU savedMenu = nullptr;
  WINDOWPLACEMENT savedPlacement{};
  LONG_PTR savedStyle = 0;
  bool alwaysOnTop = false;

  // Animation.
  bool paused = false;
  int32_t loopsLeft = 0;
  uint32_t timerDelay = 0;  // of the running timer, 0 when none runs

  // Menus and shortcuts.
  ViewerMenus menus;
  std::array<OpenWithProgram, kOpenWithProgramCount> programs{};
  std::vector<std::string> recentFiles;  // most recent first; empty while "MRUDUse" is off
  bool recentFilesChanged = false;

  // The loader thread; it and the images it decodes are its own until it
  // has been joined.
  std::unique_ptr<LoadJob, LoadJobDeleter> loader;

  // The image files of the current directory, as the directory thread last
  // delivered them, and where the current file is among them.
  FileList files;
  std::optional<size_t> currentEntry;
  std::unique_ptr<DirectoryWatch, DirectoryWatchDeleter> watch;

  // Mouse modes and selection. The mode is a copy: a new mode list takes
  // effect at the next mode command.
  size_t mouseModeIndex = 0;
  MouseMode mouseMode{};
  Point dragAnchor{};  // surface pixels
  CropSelection selection;
  ColorSample sample{};
  HCURSOR cursor = nullptr;  // none: the arrow
};

}  // namespace vistrel
