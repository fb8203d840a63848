// The thumbnail browser: a top-level window with the folders of the shell
// namespace as a tree and the selected folder's contents as thumbnails,
// which a worker thread makes one file after the other while the list is
// already usable. Opening an image hands it to the viewer that opened the
// browser. Windows only.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/registry.h"
#include "viewer/menus_win.h"
#include "viewer/settings.h"

namespace vistrel {

constexpr char kBrowserClass[] = "Browser";
constexpr char kBrowserCaptionClass[] = "BrowserCaption";
constexpr int kMaxBrowsers = 10;
constexpr int kBrowserMenuResource = 132;
constexpr int kBrowserIcon = 124;
constexpr int kCaptionBarHeight = 28;
constexpr int kCaptionHistoryLength = 32;

// Child ids of the browser.
constexpr int kBrowserCaptionId = 4;
constexpr int kBrowserSplitterId = 5;
constexpr int kBrowserTreeId = 1;  // the splitter's first pane; the list is the next id
constexpr int kBrowserComboId = 6;

// Between the list and its thumbnail thread.
constexpr UINT kThumbnailStarted = 1280;  // thread -> list: ready for the first item
constexpr UINT kThumbnailNext = 1281;     // list -> thread: make the next; thread -> list: item wParam is made
constexpr UINT kThumbnailStop = 1282;     // list -> thread

struct PidlDeleter {
  void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
};
using PidlPtr = std::unique_ptr<ITEMIDLIST, PidlDeleter>;

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

struct ComReleaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
using ShellFolderPtr = std::unique_ptr<IShellFolder, ComReleaser>;

struct BrowserItem {
  IShellFolder* parent = nullptr;  // the listed folder, held by the state
  PidlPtr relative;
  PidlPtr absolute;
  char displayName[kMaxPath] = {};
  char path[kMaxPath] = {};
  int32_t imageIndex = 0;
  int32_t isFile = 0;  // 0 folder, 1 file, -1 deleted
  bool hasFileData = false;
  uint32_t fileSize = 0;
  FILETIME lastWrite{};
  const FormatEntry* format = nullptr;
  int32_t width = 0, height = 0, bitCount = 0;
  int32_t orientation = 1;
  bool hasExif = false;
  // Made by the thread, added to the image list by the window.
  HBITMAP thumbnail = nullptr;
};

// A node of the tree: the folder and where it sits in the namespace.
struct TreeNode {
  ShellFolderPtr parent;  // none for the desktop
  PidlPtr relative;
  PidlPtr absolute;
  char path[kMaxPath] = {};
  bool expanded = false;
};

struct BrowserState {
  HWND window = nullptr;
  HWND viewer = nullptr;
  HWND splitter = nullptr;
  HWND tree = nullptr;
  HWND list = nullptr;
  HWND caption = nullptr;
  HWND combo = nullptr;
  HWND toolbar = nullptr;
  HWND statusBar = nullptr;
  IconPtr fileIcon;  // shown in the status bar's file-name field
  MenuPtr menu;
  AcceleratorPtr accelerators;
  bool showTransparency = false;
  bool supportedFilesOnly = false;
  // A page of the preferences sheet asks for a new listing once the sheet closes.
  bool relistAfterPreferences = false;
  HBRUSH background = nullptr;  // owned when not a system brush
  bool ownsBackground = false;
  ShellFolderPtr folder;  // listed now
  PidlPtr folderPidl;
  char folderPath[kMaxPath] = {};
  std::vector<BrowserItem> folders;
  std::vector<BrowserItem> files;
  std::vector<std::pair<int32_t, int32_t>> systemIcons;  // shell icon index, image-list index
  HIMAGELIST thumbnails = nullptr;
  int32_t cellWidth = 0, cellHeight = 0;
  // The thumbnail thread's.
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  size_t nextItem = 0;
  size_t endItem = 0;
  bool awaiting = false;  // the thread has an item it has not handed back yet
  std::vector<std::unique_ptr<TreeNode>> nodes;
  std::array<uint8_t, kPlacementRecordSize> placement{};
  bool alwaysOnTop = false;
  std::array<HWND, 4> tabOrder{};
  bool closing = false;
};

// Opens a browser for `viewer` (the target of opened images) on `path`, or
// on the folder of the viewer's file when no path is given. With
// "OnlyOneInstance" an existing browser is reused. None when ten browsers
// exist already or the window cannot be made.
HWND OpenBrowser(HWND viewer, const char* path, bool pathGiven);
// Destroys every browser window.
void CloseAllBrowsers();
int BrowserCount();
BrowserState* BrowserOf(HWND window);
// Selects the tree node of `path` (expanding on the way); false when the
// namespace has no such folder.
bool NavigateBrowser(BrowserState& state, const char* path);
// Runs a browser command as its menu would; 0 when it was ignored.
int32_t RunBrowserCommand(BrowserState& state, int32_t command);
// After the preferences changed the browser's settings: menu, accelerators,
// toolbar, status bar and colours again from them; `pushView` also takes
// the view options and shows or hides the bars and the tree as they say.
void RefreshBrowser(BrowserState& state, bool pushView = false);
// Stops the thumbnail thread and waits for it; answers the first file whose
// thumbnail is still to be made.
size_t StopThumbnails(BrowserState& state);

}  // namespace vistrel
