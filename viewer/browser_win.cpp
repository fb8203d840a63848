/*
 * Runs the thumbnail browser: a folder tree and a picture list in a splitter, with menu, toolbar,
 * path combo and status bar around them. Choosing a tree node goes through SelectNode to
 * ListFolder, which fills the folder and file arrays, inserts the rows and starts a worker thread.
 * The window and the worker then pass one file index at a time back and forth by messages until
 * the files are done. Both threads use the same BrowserState without a lock, so the worker has to
 * be stopped before the arrays or paths change. Commands from menu, toolbar and keys meet in
 * RunBrowserCommand.
 */
#include "viewer/browser_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/render_win.h"
#include "core/texts.h"
#include "tools/preferences_win.h"
#include "viewer/command_states.h"
#include "viewer/commands.h"
#include "viewer/file_commands_win.h"
#include "viewer/language_win.h"
#include "viewer/settings_win.h"
#include "viewer/status_bar_win.h"
#include "viewer/status_fields.h"
#include "viewer/thumbnails.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

constexpr char kProductName[] = "Vistrel";
constexpr uint32_t kThumbnailText = 50049;
constexpr uint32_t kBppText = 50059;
constexpr uint32_t kObjectText = 50100;
constexpr uint32_t kObjectsText = 50101;
constexpr int kSplitterShare = 30;  // percent of the client width for the tree
constexpr int kCheckerSquare = 8;
constexpr int kStatusIconSize = 16;
constexpr int kStatusTextPadding = 12;
constexpr UINT_PTR kListSubclass = 1;
constexpr UINT_PTR kChildSubclass = 2;

// The browser's status fields: the values of the "BrowserStatusBar" list.
enum BrowserField : int32_t {
  kBrowserFieldCount = 0,
  kBrowserFieldName = 1,
  kBrowserFieldImageSize = 2,
  kBrowserFieldDateTime = 3,
  kBrowserFieldType = 4,
  kBrowserFieldSize = 5,
  kBrowserFieldExif = 6,
};

// The process-wide list of browsers; a window's state lives until its WM_NCDESTROY.
std::array<std::unique_ptr<BrowserState>, kMaxBrowsers>& Browsers() {
  // The slots hold pointers, so the address of a state stays the same for its whole life; window
  // procedures, subclasses and the worker keep that address.
  static std::array<std::unique_ptr<BrowserState>, kMaxBrowsers> browsers;
  return browsers;
}

// Cuts text that is too long and always writes the closing zero. The target must have at least one
// byte, since size() - 1 would wrap for an empty span.
void CopyText(std::span<char> target, std::string_view text) {
  const size_t length = std::min(text.size(), target.size() - 1);
  std::memcpy(target.data(), text.data(), length);
  target[length] = 0;
}

// ---- Shell namespace -----------------------------------------------------------------

ShellFolderPtr Desktop() {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  return ShellFolderPtr(desktop);
}

// The folder object of a node: the desktop itself for the root.
ShellFolderPtr BindFolder(IShellFolder* parent, const ITEMIDLIST* relative) {
  // A null parent marks the root node of the tree, whose own id list is then not used.
  if (!parent) return Desktop();
  IShellFolder* folder = nullptr;
  if (FAILED(parent->BindToObject(relative, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))))
    return nullptr;
  return ShellFolderPtr(folder);
}

PidlPtr Combine(const ITEMIDLIST* parent, const ITEMIDLIST* child) {
  return PidlPtr(ILCombine(parent, child));
}

std::string DisplayName(IShellFolder* folder, const ITEMIDLIST* relative, SHGDNF kind = SHGDN_INFOLDER) {
  STRRET name{};
  if (FAILED(folder->GetDisplayNameOf(relative, kind, &name))) return {};
  char text[kMaxPath] = {};
  // Also releases the string the shell may have allocated inside the STRRET. A failure leaves the
  // zeroed buffer, so the name comes out empty.
  StrRetToBufA(&name, relative, text, sizeof text);
  return text;
}

std::string PathOf(const ITEMIDLIST* absolute) {
  char path[kMaxPath] = {};
  // Virtual folders have no file-system path and give "", which callers treat as "no path".
  if (!SHGetPathFromIDListA(absolute, path)) return {};
  return path;
}

// ---- The cells -------------------------------------------------------------------------

struct CellBitmap {
  GdiPtr<HBITMAP> bitmap;
  MemoryDcPtr dc;
  HGDIOBJ previous = nullptr;
  // The bitmap has to leave the context before either is deleted. The members are destroyed after
  // this body, the context before the bitmap.
  ~CellBitmap() {
    if (dc && previous) SelectObject(dc.get(), previous);
  }
  // Hands the bitmap over deselected, because an image list cannot take one that is still selected
  // into a context. Clearing previous keeps the destructor from repeating the step.
  HBITMAP Release() {
    if (dc && previous) SelectObject(dc.get(), previous);
    previous = nullptr;
    return bitmap.release();
  }
};

// A 24-bit bitmap of the cell, selected into a memory context.
bool MakeCell(CellBitmap& cell, int32_t width, int32_t height) {
  BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  cell.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  cell.dc.reset(CreateCompatibleDC(nullptr));
  // On failure whichever object was made stays in the cell, whose destructor frees it.
  if (!cell.bitmap || !cell.dc) return false;
  cell.previous = SelectObject(cell.dc.get(), cell.bitmap.get());
  return true;
}

// The face colour with an etched edge.
void DrawEtchedCell(HDC dc, int32_t width, int32_t height) {
  RECT all{0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &all, EDGE_ETCHED, BF_RECT);
}

// Black with a white cross of two 3-pixel lines from corner to corner.
HBITMAP MakePlaceholder(int32_t width, int32_t height) {
  CellBitmap cell;
  if (!MakeCell(cell, width, height)) return nullptr;
  HDC dc = cell.dc.get();
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  GdiPtr<HPEN> pen(CreatePen(PS_SOLID, 3, RGB(255, 255, 255)));
  Selection selected(dc, pen.get());
  // LineTo leaves out its end point, so both lines aim one pixel past the corner: the first at
  // (width, height), the second from (width - 1, 0) at (-1, height).
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, width, height);
  MoveToEx(dc, width - 1, 0, nullptr);
  LineTo(dc, -1, height);
  return cell.Release();
}

// Centres the icon at the system's large size: a 32-pixel icon in a cell 110 wide starts at 39.
// The icon still belongs to the caller.
HBITMAP MakeIconCell(HICON icon, int32_t width, int32_t height) {
  CellBitmap cell;
  if (!MakeCell(cell, width, height)) return nullptr;
  DrawEtchedCell(cell.dc.get(), width, height);
  const int side = GetSystemMetrics(SM_CXICON);
  DrawIconEx(cell.dc.get(), (width - side) / 2, (height - side) / 2, icon, side, side, 0, nullptr, DI_NORMAL);
  return cell.Release();
}

void FillChecker(HDC dc, const RECT& area) {
  auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  auto grey = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  for (LONG top = area.top, row = 0; top < area.bottom; top += kCheckerSquare, ++row) {
    for (LONG left = area.left, column = 0; left < area.right; left += kCheckerSquare, ++column) {
      // Squares at the right and bottom edge are cut to the area: one 20 pixels wide gets columns
      // of 8, 8 and 4. The pattern starts at the area's own corner with white, not at the corner
      // of the cell.
      const RECT square{left, top, std::min(left + kCheckerSquare, area.right),
                        std::min(top + kCheckerSquare, area.bottom)};
      FillRect(dc, &square, ((row + column) & 1) ? grey : white);
    }
  }
}

// Where no brush, no pattern or an unknown method is found, nothing is painted and the etched face
// of the cell remains behind the picture.
void FillTransparencyBackground(HDC dc, const RECT& area) {
  switch (GetSetting(Setting::kBrowserTransBackMethod)) {
    case kTransparencyChecker: FillChecker(dc, area); return;
    case kTransparencyColor:
      if (HBRUSH brush = TransparencyBrush(SettingsOwner::kBrowser)) FillRect(dc, &area, brush);
      return;
    case kTransparencyPattern:
      if (const Image* pattern = TransparencyPattern(SettingsOwner::kBrowser)) {
        const int32_t width = GetImageWidth(pattern), height = GetImageHeight(pattern);
        // A zero size would keep the tiling loops below from ever advancing.
        if (width <= 0 || height <= 0) return;
        const int saved = SaveDC(dc);
        // The last tiles reach past the area, so drawing is clipped to it; RestoreDC takes the
        // clip away again.
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        for (LONG y = area.top; y < area.bottom; y += height)
          for (LONG x = area.left; x < area.right; x += width) DrawImage(pattern, dc, x, y, 0, 0, 0, 0);
        RestoreDC(dc, saved);
      }
      return;
    default: return;
  }
}

// The picture fitted and centred in an etched cell.
HBITMAP MakePictureCell(const Image* picture, int32_t width, int32_t height, bool showTransparency) {
  CellBitmap cell;
  if (!MakeCell(cell, width, height)) return nullptr;
  HDC dc = cell.dc.get();
  DrawEtchedCell(dc, width, height);
  const Point fitted = FitThumbnail({GetImageWidth(picture), GetImageHeight(picture)},
                                    {width - kThumbnailCellMargin, height - kThumbnailCellMargin});
  // The space left over is halved on each axis: a picture 60 wide in a cell 110 wide starts at 25.
  const LONG left = (width - fitted.x) / 2, top = (height - fitted.y) / 2;
  const RECT target{left, top, left + fitted.x, top + fitted.y};
  if (!SetStretchBltMode(dc, HALFTONE)) SetStretchBltMode(dc, COLORONCOLOR);
  // GDI requires the brush origin to be set again after switching to HALFTONE, or the dithering
  // may be misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  // The background is painted only for a picture that has transparency; other pictures cover the
  // target completely.
  if (showTransparency && GetTransparency(picture) != kTransparencyNone) {
    FillTransparencyBackground(dc, target);
    StretchImageTransparent(picture, dc, nullptr, &target);
  } else {
    StretchImage(picture, dc, nullptr, &target);
  }
  return cell.Release();
}

// ---- The thumbnail thread ------------------------------------------------------------

struct ThreadStart {
  BrowserState* state;
  HANDLE ready;
};

// Worker loop: it waits for a file index, makes that file's cell bitmap and posts the index back
// to the list window. It reads state->files directly, which works because ListFolder stops it
// before rebuilding the arrays and delete and rename hold a ThumbnailPause.
DWORD WINAPI ThumbnailMain(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  BrowserState* state = start->state;
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
  // A thread message can be posted only to a thread that has a queue, so the event is set after
  // the queue exists.
  SetEvent(start->ready);
  PostMessageA(state->list, kThumbnailStarted, 0, 0);
  // Read once for the life of the thread; a change of the setting shows in the pictures after
  // ListFolder has started a new one.
  const bool showTransparency = state->showTransparency;
  const Point area{state->cellWidth - kThumbnailCellMargin, state->cellHeight - kThumbnailCellMargin};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.message == kThumbnailStop) break;
    if (message.message != kThumbnailNext) continue;
    const size_t index = message.wParam;
    if (index >= state->files.size()) continue;
    BrowserItem& item = state->files[index];
    if (item.format && item.path[0]) {
      int32_t error = 0;
      ImagePtr picture =
          LoadThumbnailPicture(&Registries().formats, item.path, item.format, area, item.orientation, &error);
      if (picture) {
        // Fills the size in only if Describe found none, so a size read from the file itself is
        // kept.
        if (!item.width) {
          item.width = GetImageWidth(picture.get());
          item.height = GetImageHeight(picture.get());
          item.bitCount = GetBitCount(picture.get());
        }
        item.thumbnail = MakePictureCell(picture.get(), state->cellWidth, state->cellHeight, showTransparency);
      }
    }
    // Posted even when no picture could be made, since the reply is what makes the window ask for
    // the next file. It has to be a post: StopThumbnails blocks the window's thread while it waits
    // for this one, and a sent message would leave both waiting.
    PostMessageA(state->list, kThumbnailNext, index, 0);
  }
  return 0;
}

// From file `first` on.
void StartThumbnails(BrowserState& state, size_t first) {
  // The range is set even if no thread starts, so StopThumbnails still returns a sensible index.
  // With no files left there is nothing to start.
  state.nextItem = first;
  state.endItem = state.files.size();
  state.awaiting = false;
  if (first >= state.endItem) return;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return;
  ThreadStart start{&state, ready};
  state.thread = CreateThread(nullptr, 0, ThumbnailMain, &start, 0, &state.threadId);
  // The start record lives on this stack until the thread has read it.
  if (state.thread) WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

// Keeps the thumbnail thread stopped while the holder lives: it reads the
// paths and may hold a file open that a shell operation moves or deletes.
class ThumbnailPause {
 public:
  // The members are initialised in the order of their declaration: running_ has to look at the
  // thread before StopThumbnails clears it, and resume_ keeps the first file whose picture has not
  // been taken.
  explicit ThumbnailPause(BrowserState& state)
      : state_(state), running_(state.thread != nullptr), resume_(StopThumbnails(state)) {}
  ~ThumbnailPause() {
    // Runs when the holder goes out of scope, so the caller has already updated paths and marks;
    // early returns restart the thread as well. Without a thread before the pause nothing is
    // started.
    if (running_) StartThumbnails(state_, resume_);
  }
  ThumbnailPause(const ThumbnailPause&) = delete;
  ThumbnailPause& operator=(const ThumbnailPause&) = delete;

 private:
  BrowserState& state_;
  bool running_;
  size_t resume_;
};

// ---- Items -----------------------------------------------------------------------------

// Folders are numbered first, then files.
LPARAM ParamOf(const BrowserState& state, const BrowserItem& item) {
  // The item must be an element of the state's own arrays, as its number comes from its address:
  // with 3 folders, files[2] gets 5. isFile picks the array, so for a folder the number has to be
  // asked before isFile changes.
  if (item.isFile == 0) return static_cast<LPARAM>(&item - state.folders.data());
  return static_cast<LPARAM>(state.folders.size()) + static_cast<LPARAM>(&item - state.files.data());
}

// Looks the row up by its lParam, since deletions shift the row positions while the numbers stay.
// Gives -1 when no row has that number.
int ListIndexOf(const BrowserState& state, const BrowserItem& item) {
  LVFINDINFOA find{LVFI_PARAM, nullptr, ParamOf(state, item), {}, 0};
  return static_cast<int>(
      SendMessageA(state.list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// Reverses ParamOf: with 3 folders, 5 leads to files[2]. A number past both arrays, or a negative
// one turned into a huge index, gives none.
BrowserItem* ItemOfParam(BrowserState& state, LPARAM param) {
  const auto index = static_cast<size_t>(param);
  if (index < state.folders.size()) return &state.folders[index];
  if (index - state.folders.size() < state.files.size()) return &state.files[index - state.folders.size()];
  return nullptr;
}

BrowserItem* ItemAt(BrowserState& state, int listIndex) {
  // Accepts the -1 that ListView_GetNextItem returns when no row matches.
  if (listIndex < 0) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = listIndex;
  if (!SendMessageA(state.list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return ItemOfParam(state, item.lParam);
}

// The pointers lead into the state's arrays and hold until ListFolder empties them.
std::vector<BrowserItem*> SelectedItems(BrowserState& state) {
  std::vector<BrowserItem*> items;
  for (int index = ListView_GetNextItem(state.list, -1, LVNI_SELECTED); index >= 0;
       index = ListView_GetNextItem(state.list, index, LVNI_SELECTED)) {
    if (BrowserItem* item = ItemAt(state, index)) items.push_back(item);
  }
  return items;
}

void FreeItems(BrowserState& state) {
  for (auto* array : {&state.folders, &state.files})
    for (BrowserItem& item : *array)
      if (item.thumbnail) DeleteObject(item.thumbnail);
  state.folders.clear();
  state.files.clear();
  // The cached indexes belong to the current image list, which ListFolder is about to replace.
  state.systemIcons.clear();
}

// The image-list index of the shell icon of `item`, added in a frame the first time.
int32_t ShellIconImage(BrowserState& state, const BrowserItem& item) {
  SHFILEINFOA info{};
  // With SHGFI_PIDL the first argument is the id list itself rather than a path, so items without
  // a path get an icon too. Failures give image 0.
  if (!SHGetFileInfoA(reinterpret_cast<const char*>(item.absolute.get()), 0, &info, sizeof info,
                      SHGFI_PIDL | SHGFI_ICON | SHGFI_LARGEICON | SHGFI_SYSICONINDEX))
    return 0;
  // Items with the same shell icon share one image in the list. The handle was created by this
  // call in either case and has to be destroyed.
  for (const auto& [shellIndex, imageIndex] : state.systemIcons) {
    if (shellIndex == info.iIcon) {
      DestroyIcon(info.hIcon);
      return imageIndex;
    }
  }
  GdiPtr<HBITMAP> cell(MakeIconCell(info.hIcon, state.cellWidth, state.cellHeight));
  DestroyIcon(info.hIcon);
  if (!cell) return 0;
  // The image list copies the bitmap, so the cell can be freed on return.
  const int added = ImageList_Add(state.thumbnails, cell.get(), nullptr);
  if (added < 0) return 0;
  state.systemIcons.emplace_back(info.iIcon, added);
  return added;
}


// Fills the two arrays from the listed folder, each sorted as the folder sorts.
void EnumerateFolder(BrowserState& state) {
  IShellFolder* folder = state.folder.get();
  IEnumIDList* enumeration = nullptr;
  if (folder->EnumObjects(state.window, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                          &enumeration) != S_OK ||
      !enumeration)
    return;
  ITEMIDLIST* relative = nullptr;
  while (enumeration->Next(1, &relative, nullptr) == S_OK) {
    BrowserItem item;
    item.parent = folder;
    item.relative.reset(relative);
    item.absolute = Combine(state.folderPidl.get(), relative);
    SFGAOF attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM;
    const ITEMIDLIST* one = relative;
    // If the attributes cannot be read, the item counts as a file without a path.
    if (FAILED(folder->GetAttributesOf(1, &one, &attributes))) attributes = 0;
    CopyText(item.displayName, DisplayName(folder, relative));
    // The parsing name of a file-system item is its full path.
    if (attributes & SFGAO_FILESYSTEM) CopyText(item.path, DisplayName(folder, relative, SHGDN_FORPARSING));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const bool onDisk = item.path[0] && GetFileAttributesExA(item.path, GetFileExInfoStandard, &data);
    // The shell may call something a folder that is a file on disk, such as a zip archive. The
    // disk decides where there is a path; items that are not on disk follow the shell.
    const bool isFolder = (attributes & SFGAO_FOLDER) && (!onDisk || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
    if (isFolder) {
      state.folders.push_back(std::move(item));
      continue;
    }
    // The filter works on files alone, since folders were stored above. An item without a path is
    // judged by its display name.
    if (state.supportedFilesOnly &&
        !HasReadableExtension(&Registries().formats, item.path[0] ? item.path : item.displayName))
      continue;
    item.isFile = 1;
    if (onDisk) {
      item.hasFileData = true;
      item.fileSize = data.nFileSizeLow;
      item.lastWrite = data.ftLastWriteTime;
    }
    state.files.push_back(std::move(item));
  }
  enumeration->Release();
  auto byFolder = [folder](const BrowserItem& a, const BrowserItem& b) {
    // CompareIDs returns its order in the low 16 bits as a signed number, so the cast to short is
    // needed to see a negative result.
    return static_cast<short>(HRESULT_CODE(folder->CompareIDs(0, a.relative.get(), b.relative.get()))) < 0;
  };
  std::stable_sort(state.folders.begin(), state.folders.end(), byFolder);
  std::stable_sort(state.files.begin(), state.files.end(), byFolder);
}

// Runs on the window's thread before the worker starts. The format found here decides what a file
// shows: with one it waits for the worker's picture, without one it gets its shell icon.
void Describe(BrowserState& state) {
  const bool turn = GetSetting(Setting::kBrowserRotateAccordingToExif) != 0;
  for (BrowserItem& item : state.files) {
    if (!item.path[0]) continue;
    const ThumbnailDescription description = DescribeForThumbnail(&Registries().formats, item.path, turn);
    item.format = description.format;
    item.width = description.width;
    item.height = description.height;
    item.bitCount = description.bitCount;
    item.orientation = description.orientation;
    item.hasExif = description.hasExif;
  }
}

void RefreshBrowserStatus(BrowserState& state);
void UpdateBrowserCommands(BrowserState& state);
void HandleNotice(BrowserState& state, NMHDR& header);

void ListFolder(BrowserState& state) {
  // The worker writes into the files array, so it must have ended before FreeItems empties the
  // array.
  StopThumbnails(state);
  SendMessageA(state.list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(state.list);
  FreeItems(state);
  if (state.thumbnails) {
    // The list is created with LVS_SHAREIMAGELISTS and does not destroy its images; they are
    // detached and then destroyed here.
    ListView_SetImageList(state.list, nullptr, LVSIL_NORMAL);
    ImageList_Destroy(state.thumbnails);
    state.thumbnails = nullptr;
  }
  if (state.folder) {
    EnumerateFolder(state);
    Describe(state);
  }
  state.cellWidth = GetSetting(Setting::kBrowserThumbnailWidth) + kThumbnailCellMargin;
  state.cellHeight = GetSetting(Setting::kBrowserThumbnailHeight) + kThumbnailCellMargin;
  // Room for one picture per file and the placeholder, growing by 16 for the shell icons. The
  // placeholder is added first and so becomes image 0, the index that ShellIconImage returns on
  // failure.
  state.thumbnails = ImageList_Create(state.cellWidth, state.cellHeight, ILC_COLOR24,
                                      static_cast<int>(state.files.size()) + 1, 16);
  if (GdiPtr<HBITMAP> placeholder{MakePlaceholder(state.cellWidth, state.cellHeight)})
    ImageList_Add(state.thumbnails, placeholder.get(), nullptr);
  ListView_SetImageList(state.list, state.thumbnails, LVSIL_NORMAL);
  for (BrowserItem& item : state.files)
    if (!item.format) item.imageIndex = ShellIconImage(state, item);
  for (BrowserItem& item : state.folders) item.imageIndex = ShellIconImage(state, item);

  // Folders first, then files: the number of each is its lParam (ParamOf).
  const auto count = static_cast<LPARAM>(state.folders.size() + state.files.size());
  for (LPARAM param = 0; param < count; ++param) {
    LVITEMA entry{};
    entry.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    entry.iItem = static_cast<int>(param);
    // Text and image are asked for through LVN_GETDISPINFO whenever a row is drawn. A finished
    // thumbnail or a new name therefore needs a change in the item and a redraw, not a change of
    // the row.
    entry.pszText = LPSTR_TEXTCALLBACKA;
    entry.iImage = I_IMAGECALLBACK;
    entry.lParam = param;
    SendMessageA(state.list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&entry));
  }
  if (count > 0) ListView_SetItemState(state.list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  SendMessageA(state.list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(state.list, nullptr, TRUE);
  RefreshBrowserStatus(state);
  UpdateBrowserCommands(state);
  // Started last, because TakeThumbnail needs the rows and the image list in place.
  StartThumbnails(state, 0);
}

// The thread handed back `index`: show its picture and ask for the next.
void TakeThumbnail(BrowserState& state, size_t index) {
  state.awaiting = false;
  // The thread's start message arrives as an index out of range, which skips this block and leads
  // straight to the first request.
  if (index < state.files.size()) {
    BrowserItem& item = state.files[index];
    if (item.thumbnail) {
      // The image list copies the picture, so the bitmap is deleted whether or not it could be
      // added. An item deleted meanwhile has isFile -1 and gets no image.
      const int added = ImageList_Add(state.thumbnails, item.thumbnail, nullptr);
      DeleteObject(item.thumbnail);
      item.thumbnail = nullptr;
      if (added >= 0 && item.isFile == 1) {
        item.imageIndex = added;
        const int shown = ListIndexOf(state, item);
        if (shown >= 0) ListView_RedrawItems(state.list, shown, shown);
      }
    }
    if (state.statusBar) ShowProgress(state.statusBar, static_cast<int32_t>(index + 1),
                                      static_cast<int32_t>(state.files.size()));
  }
  // One request is out at a time, and awaiting records it so that StopThumbnails can step back to
  // it. After the last file the thread is ended and the normal status texts replace the progress
  // display.
  if (state.nextItem < state.endItem) {
    state.awaiting = PostThreadMessageA(state.threadId, kThumbnailNext, state.nextItem++, 0) != 0;
  } else {
    StopThumbnails(state);
    RefreshBrowserStatus(state);
  }
}

// ---- Status bar and info tips ------------------------------------------------------------

std::string ImageSizeText(const BrowserItem& item) {
  char text[64];
  // A picture of 640 by 480 with 24 bits gives "640 x 480 x 24 " before the unit text.
  std::snprintf(text, sizeof text, "%d x %d x %d ", item.width, item.height, item.bitCount);
  return text + Text(kBppText);
}

std::string DateTimeText(const FILETIME& time) {
  FILETIME local{};
  SYSTEMTIME system{};
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &system)) return {};
  char date[64] = {}, clock[64] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &system, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &system, nullptr, clock, sizeof clock);
  return std::string(date) + " " + clock;
}

// An empty result means the field has nothing to show, and RefreshBrowserStatus then leaves its
// part out. The item may be null when no row has the focus; the count field does not need one.
std::string FieldText(BrowserState& state, int32_t field, const BrowserItem* item) {
  switch (field) {
    case kBrowserFieldCount: {
      const int count = ListView_GetItemCount(state.list);
      const int selected = ListView_GetSelectedCount(state.list);
      std::string text = std::to_string(count) + " " + Text(count == 1 ? kObjectText : kObjectsText);
      // The selected count is added only when something is selected, with the singular or plural
      // text chosen for each number separately.
      if (selected > 0) text += " / " + std::to_string(selected) + " " + Text(selected == 1 ? kObjectText : kObjectsText);
      return text;
    }
    case kBrowserFieldName: return item ? item->displayName : "";
    case kBrowserFieldImageSize: return item && item->width > 0 ? ImageSizeText(*item) : "";
    case kBrowserFieldDateTime: return item && item->hasFileData ? DateTimeText(item->lastWrite) : "";
    case kBrowserFieldType: return item && item->format ? item->format->descriptor.name : "";
    case kBrowserFieldSize: return item && item->hasFileData ? SizeWithUnits(item->fileSize) : "";
    case kBrowserFieldExif: return item && item->hasExif ? Text(50042) : "";
    default: return "";
  }
}

// The picture before a field's text: the file's own small shell icon for its
// name, the library's clock and camera for the date and EXIF.
HICON FieldIcon(BrowserState& state, int32_t field, const BrowserItem* item) {
  switch (field) {
    case kBrowserFieldName: {
      // The state owns this icon because the status bar only borrows the handle. It is replaced at
      // the next refresh that shows the name.
      state.fileIcon.reset();
      SHFILEINFOA info{};
      if (item && SHGetFileInfoA(reinterpret_cast<const char*>(item->absolute.get()), 0, &info, sizeof info,
                                 SHGFI_PIDL | SHGFI_ICON | SHGFI_SMALLICON))
        state.fileIcon.reset(info.hIcon);
      return state.fileIcon.get();
    }
    case kBrowserFieldDateTime:
    case kBrowserFieldExif:
      // Icons loaded with LR_SHARED belong to the system and must not be destroyed, so they are
      // not kept in state.fileIcon.
      return static_cast<HICON>(LoadImageA(CoreModule(),
                                           MAKEINTRESOURCEA(field == kBrowserFieldExif ? kExifIcon : kDateTimeIcon),
                                           IMAGE_ICON, kStatusIconSize, kStatusIconSize, LR_SHARED));
    default: return nullptr;
  }
}

void RefreshBrowserStatus(BrowserState& state) {
  if (!state.statusBar) return;
  // The fields describe the row with the focus, which need not be selected.
  const BrowserItem* focused = ItemAt(state, ListView_GetNextItem(state.list, -1, LVNI_FOCUSED));
  struct Part {
    std::string text;
    HICON icon;
  };
  std::vector<Part> parts;
  for (int32_t field : StatusFields(SettingsOwner::kBrowser)) {
    std::string text = FieldText(state, field, focused);
    if (!text.empty()) parts.push_back({std::move(text), FieldIcon(state, field, focused)});
  }
  std::vector<int> edges;
  HDC dc = GetDC(state.statusBar);
  // The texts are measured in the bar's own font, as the widths would not match in the default
  // font of the context.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(state.statusBar, WM_GETFONT, 0, 0)));
  int right = 0;
  for (const Part& part : parts) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, part.text.c_str(), static_cast<int>(part.text.size()), &extent);
    // Edges add up from the left: a text of 80 without an icon ends at 92, and a following text of
    // 50 with an icon takes 50 + 12 + 20 and ends at 174.
    right += extent.cx + kStatusTextPadding + (part.icon ? kStatusIconSize + 4 : 0);
    edges.push_back(right);
  }
  SelectObject(dc, previous);
  ReleaseDC(state.statusBar, dc);
  // An edge of -1 runs to the right border, so the last part takes the remaining width. With no
  // fields one empty part is kept, which clears the old text and icon.
  if (edges.empty()) edges.push_back(-1);
  else edges.back() = -1;
  SendMessageA(state.statusBar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t index = 0; index < edges.size(); ++index) {
    const Part* part = index < parts.size() ? &parts[index] : nullptr;
    SendMessageA(state.statusBar, SB_SETTEXTA, index, reinterpret_cast<LPARAM>(part ? part->text.c_str() : ""));
    SendMessageA(state.statusBar, SB_SETICON, index, reinterpret_cast<LPARAM>(part ? part->icon : nullptr));
  }
}

std::string InfoTip(const BrowserItem& item) {
  std::string tip = item.displayName;
  if (item.width > 0) tip += "\n" + ImageSizeText(item);
  if (item.format) tip += std::string("\n") + item.format->descriptor.name;
  if (item.hasFileData) tip += "\n" + SizeWithUnits(item.fileSize) + "\n" + DateTimeText(item.lastWrite);
  return tip;
}

// ---- Caption and caption bar ----------------------------------------------------------

void SetBrowserCaption(BrowserState& state, const char* path) {
  const std::string caption = std::string(kProductName) + " " + Text(kThumbnailText) + " - [" + path + "]";
  SetWindowTextA(state.window, caption.c_str());
}

// Keeps the most recent path on top without duplicates: an earlier entry is removed first, then
// the last one if the list is full, and the path goes in at 0. Folders without a path are not
// recorded.
void AddToHistory(BrowserState& state, const char* path) {
  if (!state.combo || !path[0]) return;
  const LRESULT present = FindDirComboPath(state.combo, path);
  if (present != CB_ERR) DeleteDirComboItem(state.combo, static_cast<int>(present));
  if (SendMessageA(state.combo, CB_GETCOUNT, 0, 0) >= kCaptionHistoryLength)
    DeleteDirComboItem(state.combo, kCaptionHistoryLength - 1);
  const LRESULT added = AddDirComboPath(state.combo, path, 0);
  if (added != CB_ERR) SendMessageA(state.combo, CB_SETCURSEL, static_cast<WPARAM>(added), 0);
}

LRESULT CALLBACK CaptionProc(HWND caption, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // Leaves a margin of 2 pixels on both sides. The height of 300 is that of the opened
      // drop-down list.
      if (HWND combo = GetDlgItem(caption, kBrowserComboId))
        SetWindowPos(combo, nullptr, 2, 2, LOWORD(lParam) - 4, 300, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_DRAWITEM:
      DrawDirComboItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // Reacts when the user accepts an entry, not while moving through the open list.
      if (LOWORD(wParam) == kBrowserComboId && HIWORD(wParam) == CBN_SELENDOK) {
        BrowserState* state = BrowserOf(GetParent(caption));
        const LRESULT chosen = SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
        char path[kMaxPath] = {};
        if (state && chosen != CB_ERR && GetDirComboText(reinterpret_cast<HWND>(lParam), static_cast<int>(chosen), path))
          NavigateBrowser(*state, path);
      }
      return 0;
    default: return DefWindowProcA(caption, message, wParam, lParam);
  }
}

// ---- Tree ----------------------------------------------------------------------------------

TreeNode* NodeOf(BrowserState& state, HTREEITEM item) {
  TVITEMA entry{};
  entry.mask = TVIF_PARAM;
  entry.hItem = item;
  // The returned pointer is borrowed; state.nodes owns the node.
  if (!item || !SendMessageA(state.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&entry))) return nullptr;
  return reinterpret_cast<TreeNode*>(entry.lParam);
}

// Gives an index into the system's small image list, the list CreateChildren assigns to the tree.
int IconIndex(const ITEMIDLIST* absolute, UINT extra) {
  SHFILEINFOA info{};
  SHGetFileInfoA(reinterpret_cast<const char*>(absolute), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra);
  return info.iIcon;
}

HTREEITEM InsertNode(BrowserState& state, HTREEITEM parentItem, std::unique_ptr<TreeNode> node, const char* name,
                     bool hasChildren) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parentItem;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(name);
  insert.item.iImage = IconIndex(node->absolute.get(), 0);
  insert.item.iSelectedImage = IconIndex(node->absolute.get(), SHGFI_OPENICON);
  // Shows the expand button without reading the subfolders, which ExpandNode does on first use.
  insert.item.cChildren = hasChildren ? 1 : 0;
  insert.item.lParam = reinterpret_cast<LPARAM>(node.get());
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(state.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  // The tree keeps the raw pointer as lParam. Moving the unique_ptr into state.nodes leaves the
  // node where it is; when the insertion fails, the node is freed on return.
  if (item) state.nodes.push_back(std::move(node));
  return item;
}

int CALLBACK CompareNodes(LPARAM a, LPARAM b, LPARAM context) {
  auto* folder = reinterpret_cast<IShellFolder*>(context);
  const HRESULT order = folder->CompareIDs(0, reinterpret_cast<TreeNode*>(a)->relative.get(),
                                           reinterpret_cast<TreeNode*>(b)->relative.get());
  // The order is the signed low word of the result, as in EnumerateFolder.
  return static_cast<short>(HRESULT_CODE(order));
}

// Inserts the folders inside the node's folder once.
void ExpandNode(BrowserState& state, HTREEITEM item) {
  TreeNode* node = NodeOf(state, item);
  if (!node || node->expanded) return;
  // Set before the folder is read, so a folder that is empty or cannot be opened is not tried
  // again. Both the expand notice and NavigateBrowser call this function.
  node->expanded = true;
  ShellFolderPtr folder = BindFolder(node->parent.get(), node->relative.get());
  if (!folder) return;
  IEnumIDList* enumeration = nullptr;
  if (folder->EnumObjects(state.window, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, &enumeration) != S_OK ||
      !enumeration)
    return;
  ITEMIDLIST* relative = nullptr;
  while (enumeration->Next(1, &relative, nullptr) == S_OK) {
    // Owns the id at once, so that the continue below frees it.
    PidlPtr owned(relative);
    SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
    const ITEMIDLIST* one = relative;
    if (FAILED(folder->GetAttributesOf(1, &one, &attributes)) || !(attributes & SFGAO_FOLDER)) continue;
    auto child = std::make_unique<TreeNode>();
    // Each child holds its own reference to the folder; reset takes over the one added here, while
    // the local pointer releases its own at the end.
    folder->AddRef();
    child->parent.reset(folder.get());
    child->absolute = Combine(node->absolute.get(), relative);
    child->relative = std::move(owned);
    CopyText(child->path, PathOf(child->absolute.get()));
    const std::string name = DisplayName(folder.get(), relative);
    InsertNode(state, item, std::move(child), name.c_str(), (attributes & SFGAO_HASSUBFOLDER) != 0);
  }
  enumeration->Release();
  // Sorting waits until the children are in, and the comparison is made by the folder that holds
  // them.
  TVSORTCB sort{item, CompareNodes, reinterpret_cast<LPARAM>(folder.get())};
  SendMessageA(state.tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

// Makes the node's folder the current one. The folder object and its id list are set before
// ListFolder, which enumerates the one and builds absolute ids from the other.
void SelectNode(BrowserState& state, TreeNode& node) {
  state.folder = BindFolder(node.parent.get(), node.relative.get());
  state.folderPidl.reset(ILClone(node.absolute.get()));
  CopyText(state.folderPath, node.path);
  SetBrowserCaption(state, node.path);
  AddToHistory(state, node.path);
  ListFolder(state);
}

void FillTreeRoot(BrowserState& state) {
  auto root = std::make_unique<TreeNode>();
  ITEMIDLIST* desktop = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) return;
  root->absolute.reset(desktop);
  // A second copy, because the node frees absolute and relative separately. The parent stays null,
  // which tells BindFolder that this is the desktop.
  root->relative.reset(ILClone(desktop));
  CopyText(root->path, PathOf(desktop));
  std::string name = "Desktop";
  if (ShellFolderPtr folder = Desktop()) {
    STRRET text{};
    char buffer[kMaxPath] = {};
    if (SUCCEEDED(folder->GetDisplayNameOf(desktop, SHGDN_NORMAL, &text)) &&
        SUCCEEDED(StrRetToBufA(&text, desktop, buffer, sizeof buffer)))
      name = buffer;
  }
  InsertNode(state, TVI_ROOT, std::move(root), name.c_str(), true);
}

// ---- Commands ------------------------------------------------------------------------------

void OpenItem(BrowserState& state, BrowserItem& item) {
  if (item.isFile == 0) {
    // Navigating refills the arrays and so destroys the item; it must not be used after this call.
    NavigateBrowser(state, item.path);
    return;
  }
  if (item.isFile != 1) return;
  // Files with a known format go to the viewer while it is still open. Other files, and those
  // without a viewer, are opened by the shell through their id list, which works without a path as
  // well.
  if (item.format && state.viewer && IsWindow(state.viewer)) {
    SendMessageA(state.viewer, MSG_OPENFILE, 0, reinterpret_cast<LPARAM>(item.path));
    SetFocus(state.viewer);
    return;
  }
  SHELLEXECUTEINFOA execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_IDLIST;
  execute.hwnd = state.window;
  execute.lpVerb = "open";
  execute.lpIDList = item.absolute.get();
  execute.nShow = SW_SHOWNORMAL;
  ShellExecuteExA(&execute);
}

// Paths one after the other, each ended by a zero, and a second zero at the end.
std::string PathList(const std::vector<BrowserItem*>& items) {
  std::string list;
  for (const BrowserItem* item : items)
    if (item->path[0]) list.append(item->path).push_back('\0');
  list.push_back('\0');
  return list;
}

// Deletes on disk first and then drops the rows whose files are really gone, so a partly finished
// operation leaves the list correct for the rest.
void DeleteSelected(BrowserState& state, bool recycle) {
  std::vector<BrowserItem*> items = SelectedItems(state);
  if (items.empty()) return;
  const std::string paths = PathList(items);
  SHFILEOPSTRUCTA operation{};
  operation.hwnd = state.window;
  operation.wFunc = FO_DELETE;
  operation.pFrom = paths.c_str();
  // FOF_ALLOWUNDO is what sends files to the recycle bin; without it they are deleted for good.
  operation.fFlags = FOF_SILENT | (recycle ? FOF_ALLOWUNDO : 0);
  ThumbnailPause pause(state);
  if (SHFileOperationA(&operation) != 0 || operation.fAnyOperationsAborted) return;
  for (BrowserItem* item : items) {
    if (GetFileAttributesA(item->path) != INVALID_FILE_ATTRIBUTES) continue;  // still there
    // The row is looked up before isFile changes, because ParamOf uses isFile to tell folders from
    // files.
    const int shown = ListIndexOf(state, *item);
    if (shown >= 0) ListView_DeleteItem(state.list, shown);
    // The entry stays in its array as deleted. Erasing it would shift the entries behind it, and
    // the row numbers and the worker's indexes would then name the wrong items.
    item->isFile = -1;
  }
  RefreshBrowserStatus(state);
  UpdateBrowserCommands(state);
}

bool CopySelected(BrowserState& state) {
  const std::string paths = PathList(SelectedItems(state));
  // Without a single path the list is just its closing zero, so a size of 1 means there is nothing
  // to copy.
  if (paths.size() <= 1) return false;
  // CF_HDROP data is a DROPFILES header followed by the path list; pFiles gives the offset of the
  // list and fWide says that it holds single-byte text.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + paths.size());
  if (!memory) return false;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), paths.data(), paths.size());
  GlobalUnlock(memory);
  if (!OpenClipboard(state.window)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_HDROP, memory) != nullptr;
  CloseClipboard();
  // Once the clipboard has accepted the memory it belongs to the system, so it is freed here only
  // on failure.
  if (!placed) GlobalFree(memory);
  return placed;
}

bool PasteFiles(BrowserState& state) {
  if (!state.folderPath[0] || !OpenClipboard(state.window)) return false;
  std::string sources;
  if (auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      char path[kMaxPath] = {};
      if (DragQueryFileA(drop, i, path, sizeof path)) sources.append(path).push_back('\0');
    }
  }
  // The paths have been copied out, so the clipboard is released before the copying starts, which
  // may take long.
  CloseClipboard();
  if (sources.empty()) return false;
  sources.push_back('\0');
  // The target is a list as well and needs a second closing zero.
  std::string target = std::string(state.folderPath) + '\0' + '\0';
  SHFILEOPSTRUCTA operation{};
  operation.hwnd = state.window;
  operation.wFunc = FO_COPY;
  operation.pFrom = sources.c_str();
  operation.pTo = target.c_str();
  operation.fFlags = FOF_SILENT;
  const bool copied = SHFileOperationA(&operation) == 0;
  // Lists the folder again even after a failure, since some files may have been copied before it.
  ListFolder(state);
  return copied;
}

void ShowProperties(BrowserState& state) {
  std::vector<BrowserItem*> items = SelectedItems(state);
  if (items.empty() || !state.folder) return;
  std::vector<const ITEMIDLIST*> ids;
  // The menu is requested from the current folder, so the ids have to be relative to it rather
  // than absolute.
  for (const BrowserItem* item : items) ids.push_back(item->relative.get());
  IContextMenu* menu = nullptr;
  if (FAILED(state.folder->GetUIObjectOf(state.window, static_cast<UINT>(ids.size()), ids.data(), IID_IContextMenu,
                                          nullptr, reinterpret_cast<void**>(&menu))))
    return;
  CMINVOKECOMMANDINFO invoke{};
  invoke.cbSize = sizeof invoke;
  invoke.hwnd = state.window;
  invoke.lpVerb = "properties";
  invoke.nShow = SW_SHOWNORMAL;
  menu->InvokeCommand(&invoke);
  menu->Release();
}

void RenameFirstSelected(BrowserState& state) {
  const int first = ListView_GetNextItem(state.list, -1, LVNI_SELECTED);
  if (first >= 0) {
    // A list view starts label editing only while it has the focus. The new name comes back later
    // as LVN_ENDLABELEDIT and goes to RenameItem.
    SetFocus(state.list);
    ListView_EditLabel(state.list, first);
  }
}

bool RenameItem(BrowserState& state, BrowserItem& item, const char* name) {
  // Refuses characters that Windows does not allow in file names. Ruling out separators also keeps
  // the item in its folder.
  if (!name || !name[0] || !item.path[0] || std::strpbrk(name, "\\/:*?\"<>|")) return false;
  std::string target(item.path);
  const size_t slash = target.find_last_of('\\');
  // Keeps the folder with its backslash and replaces the name: "C:\pics\a.jpg" and "b.jpg" give
  // "C:\pics\b.jpg".
  target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + name;
  // The added zero and the one from c_str() together end the path list.
  const std::string from = std::string(item.path) + '\0';
  const std::string to = target + '\0';
  SHFILEOPSTRUCTA operation{};
  operation.hwnd = state.window;
  operation.wFunc = FO_RENAME;
  operation.pFrom = from.c_str();
  operation.pTo = to.c_str();
  ThumbnailPause pause(state);
  if (SHFileOperationA(&operation) != 0 || operation.fAnyOperationsAborted) return false;
  // The item is changed only after the shell has succeeded and while the worker is still paused;
  // the worker reads this path.
  CopyText(item.path, target);
  CopyText(item.displayName, name);
  return true;
}

void LayOut(BrowserState& state);

void ToggleChild(BrowserState& state, HWND child, Setting setting) {
  const bool shown = !IsWindowVisible(child);
  ShowWindow(child, shown ? SW_SHOW : SW_HIDE);
  SetSetting(setting, shown ? 1 : 0);
  LayOut(state);
}

void SetBrowserOnTop(BrowserState& state, bool onTop) {
  state.alwaysOnTop = onTop;
  SetWindowPos(state.window, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SavePlacement(BrowserState& state) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(state.window, &placement)) return;
  std::memcpy(state.placement.data(), &placement, kPlacementRecordSize);
  WriteWindowPlacement(SettingsOwner::kBrowser, state.placement);
}

bool ClipboardHasFiles() { return IsClipboardFormatAvailable(CF_HDROP) != 0; }

// The one place that decides whether a command is enabled and checked. The menu and toolbar
// display the answer, and RunBrowserCommand refuses a command that is disabled here. Commands not
// listed are enabled and unchecked.
CommandState BrowserCommandState(BrowserState& state, int32_t command) {
  const bool selection = state.list && ListView_GetSelectedCount(state.list) > 0;
  switch (command) {
    case kFileOpen:
    case kFileDelete:
    case kFileRename:
    case kFileProperties:
    case kEditCopy: return {selection, false};
    case kEditPaste: return {ClipboardHasFiles(), false};
    case kViewShowTransparency: return {true, state.showTransparency};
    case kViewDirectory: return {true, state.splitter && GetSplitterPane(state.splitter, 0) &&
                                           IsWindowVisible(GetSplitterPane(state.splitter, 0))};
    case kViewToolbar: return {true, state.toolbar && IsWindowVisible(state.toolbar)};
    case kViewStatusBar: return {true, state.statusBar && IsWindowVisible(state.statusBar)};
    case kViewCaptionBar: return {true, state.caption && IsWindowVisible(state.caption)};
    case kViewSupportedFilesOnly: return {true, state.supportedFilesOnly};
    case kWindowAlwaysOnTop: return {true, state.alwaysOnTop};
    default: return {true, false};
  }
}

void ApplyStates(BrowserState& state, HMENU menu) {
  // Goes down into submenus and sets entries by position. Separators have id 0 and are skipped.
  for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
    if (HMENU popup = GetSubMenu(menu, i)) {
      ApplyStates(state, popup);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const CommandState command = BrowserCommandState(state, static_cast<int32_t>(id));
    EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (command.enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (command.checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

void UpdateBrowserCommands(BrowserState& state) {
  if (state.menu) ApplyStates(state, state.menu.get());
  if (state.toolbar) {
    for (int32_t command : ToolbarButtons(SettingsOwner::kBrowser)) {
      if (command == kToolbarSeparator) continue;
      const CommandState commandState = BrowserCommandState(state, command);
      SetButtonState(state.toolbar, command, commandState.enabled);
      SetButtonCheck(state.toolbar, command, commandState.checked);
    }
  }
}

// ---- Layout, Tab ring, keys ------------------------------------------------------------------

void LayOut(BrowserState& state) {
  RECT client{};
  GetClientRect(state.window, &client);
  // Top and bottom move inwards by the height of each visible bar, and the splitter gets what is
  // left. In a very low window the height is held at 0 instead of becoming negative.
  int top = 0, bottom = client.bottom;
  if (state.toolbar && IsWindowVisible(state.toolbar)) {
    SendMessageA(state.toolbar, TB_AUTOSIZE, 0, 0);
    RECT bar{};
    GetWindowRect(state.toolbar, &bar);
    top += bar.bottom - bar.top;
  }
  if (state.caption && IsWindowVisible(state.caption)) {
    SetWindowPos(state.caption, nullptr, 0, top, client.right, kCaptionBarHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    top += kCaptionBarHeight;
  }
  if (state.statusBar && IsWindowVisible(state.statusBar)) {
    SendMessageA(state.statusBar, WM_SIZE, 0, 0);
    RECT bar{};
    GetWindowRect(state.statusBar, &bar);
    bottom -= bar.bottom - bar.top;
  }
  if (state.splitter)
    SetWindowPos(state.splitter, nullptr, 0, top, client.right, std::max(0, bottom - top), SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowTreePane(BrowserState& state, bool shown) {
  HWND pane = GetSplitterPane(state.splitter, 0);
  if (!pane) return;
  ShowWindow(pane, shown ? SW_SHOW : SW_HIDE);
  // The splitter gives a hidden pane's room to the other one when it lays out.
  RECT area{};
  GetClientRect(state.splitter, &area);
  SendMessageA(state.splitter, WM_SIZE, SIZE_RESTORED, MAKELPARAM(area.right, area.bottom));
}

void MoveFocus(BrowserState& state, HWND from, bool backwards) {
  std::vector<HWND> ring;
  for (HWND child : state.tabOrder)
    if (child && IsWindowVisible(child)) ring.push_back(child);
  if (ring.empty()) return;
  auto at = std::find(ring.begin(), ring.end(), from);
  size_t index = at == ring.end() ? 0 : static_cast<size_t>(at - ring.begin());
  // Steps around the ring of visible children: with 3 of them, going back from 0 gives (0 + 3 - 1)
  // % 3 = 2. Adding the size keeps the unsigned index from wrapping.
  index = backwards ? (index + ring.size() - 1) % ring.size() : (index + 1) % ring.size();
  SetFocus(ring[index]);
}

// Every focusable child: Tab moves in the ring, the accelerators reach the browser.
LRESULT CALLBACK ChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* state = reinterpret_cast<BrowserState*>(data);
  if (message == WM_KEYDOWN && wParam == VK_TAB) {
    // The edit field inside the combo is not in the ring itself, so the combo stands in for it.
    MoveFocus(*state, child == state->combo || GetParent(child) == state->combo ? state->combo : child,
              GetKeyState(VK_SHIFT) < 0);
    return 0;
  }
  if (message == WM_GETDLGCODE && lParam) {
    const MSG* pending = reinterpret_cast<const MSG*>(lParam);
    // Claims Tab, so that a loop with dialog handling passes the key on to this procedure.
    if (pending->message == WM_KEYDOWN && pending->wParam == VK_TAB) return DLGC_WANTALLKEYS;
  }
  if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && state->accelerators) {
    // Shortcuts are translated here because the child with the focus receives the key. The command
    // goes to the browser window, and a translated key is not passed on to the control.
    MSG key{child, message, wParam, lParam, 0, {}};
    if (TranslateAcceleratorA(state->window, state->accelerators.get(), &key)) return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(child, ChildProc, kChildSubclass);
  return DefSubclassProc(child, message, wParam, lParam);
}

// The list also talks with the thumbnail thread.
LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* state = reinterpret_cast<BrowserState*>(data);
  switch (message) {
    case kThumbnailStarted:
    case kThumbnailNext:
      if (!state->thread) return 0;  // left over from a stopped thread
      // The start message has no file, so it is given an index that is out of range; TakeThumbnail
      // then just asks for the first picture.
      if (message == kThumbnailNext) TakeThumbnail(*state, wParam);
      else TakeThumbnail(*state, static_cast<size_t>(-1));
      return 0;
    case WM_NCDESTROY: RemoveWindowSubclass(list, ListProc, kListSubclass); break;
    default: break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

// ---- Window ------------------------------------------------------------------------------------

BrowserState* NewSlot() {
  // Returns null when the slots are used up, in which case no further browser opens.
  for (std::unique_ptr<BrowserState>& slot : Browsers()) {
    if (slot) continue;
    slot = std::make_unique<BrowserState>();
    return slot.get();
  }
  return nullptr;
}

// Compares addresses without looking into the state, so a pointer whose state is already gone
// simply matches no slot.
void FreeSlot(const BrowserState* state) {
  for (std::unique_ptr<BrowserState>& slot : Browsers())
    if (slot.get() == state) slot.reset();
}

HMENU LoadBrowserMenu() {
  if (HMENU fromFile = MenuTemplate(kBrowserMenuSlot)) return fromFile;
  return LoadMenuA(CoreModule(), MAKEINTRESOURCEA(kBrowserMenuResource));
}

// The tree and the list notify the splitter that holds them.
LRESULT CALLBACK SplitterNotices(HWND splitter, UINT message, WPARAM, LPARAM lParam) {
  // Passes the notices of tree and list on to the browser that holds the splitter.
  if (message == WM_NOTIFY)
    if (BrowserState* state = BrowserOf(GetParent(splitter))) HandleNotice(*state, *reinterpret_cast<NMHDR*>(lParam));
  return 0;
}

void BuildMenuAndKeys(BrowserState& state) {
  MenuPtr menu(LoadBrowserMenu());
  if (menu) AppendShortcutNames(menu.get(), Shortcuts(SettingsOwner::kBrowser));
  // SetMenu does not destroy the menu it replaces, so the new one is attached first and the old
  // one is destroyed by the assignment that follows. RefreshBrowser calls this again to pick up
  // changed shortcuts.
  SetMenu(state.window, menu.get());
  state.menu = std::move(menu);
  state.accelerators = AcceleratorsOf(Shortcuts(SettingsOwner::kBrowser));
}

void MakeToolbar(BrowserState& state, bool shown) {
  if (state.toolbar) DestroyWindow(state.toolbar);
  state.toolbar = CreateToolbar(state.window, SettingsOwner::kBrowser);
  if (state.toolbar && !shown) ShowWindow(state.toolbar, SW_HIDE);
}

void MakeBackground(BrowserState& state) {
  // Only a brush made here is deleted; the one from GetSysColorBrush belongs to the system.
  if (state.ownsBackground) DeleteObject(state.background);
  state.ownsBackground = false;
  if (GetSetting(Setting::kBrowserUseSystemColors)) {
    state.background = GetSysColorBrush(COLOR_WINDOW);
  } else {
    // Stored as a Windows colour value, as the viewer's.
    state.background = CreateSolidBrush(static_cast<COLORREF>(GetSetting(Setting::kBrowserBackColor)));
    state.ownsBackground = state.background != nullptr;
  }
}

void PaintBackground(BrowserState& state) {
  LOGBRUSH brush{};
  // The controls want a colour, which is read back from the brush and so works for both kinds.
  // Without a brush the colours stay as they are.
  if (!state.tree || !state.list || !GetObjectA(state.background, sizeof brush, &brush)) return;
  TreeView_SetBkColor(state.tree, brush.lbColor);
  ListView_SetBkColor(state.list, brush.lbColor);
  ListView_SetTextBkColor(state.list, brush.lbColor);
}

// Builds the child windows during WM_CREATE. A false result cancels the window, which happens for
// the caption bar, splitter, tree or list; the other children may be missing and are tested for
// null where they are used.
bool CreateChildren(BrowserState& state) {
  HINSTANCE module = CoreModule();
  BuildMenuAndKeys(state);
  MakeToolbar(state, GetSetting(Setting::kBrowserToolbar) != 0);
  // The viewer's bar, for its progress display; the browser sets the texts itself.
  state.statusBar = CreateStatusBar(state.window);
  if (state.statusBar && !GetSetting(Setting::kBrowserStatusBar)) ShowWindow(state.statusBar, SW_HIDE);
  state.caption = CreateWindowExA(0, kBrowserCaptionClass, "", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, kCaptionBarHeight,
                                  state.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBrowserCaptionId)),
                                  module, nullptr);
  if (!state.caption) return false;
  state.combo = CreateDirCombo(0, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 2, 2, 100, 300, state.caption,
                               kBrowserComboId, module, nullptr);
  if (GetSetting(Setting::kBrowserCaptionBar)) ShowWindow(state.caption, SW_SHOW);

  RECT client{};
  GetClientRect(state.window, &client);
  // The tree gets 30 percent at the start: 300 pixels of a client width of 1000.
  SplitterCreate create{kSplitterPositionGiven | kSplitterFirstIdGiven | kSplitterHookGiven, 0,
                        client.right * kSplitterShare / 100, kBrowserTreeId, 0, SplitterNotices};
  state.splitter = CreateSplitter(state.window, kBrowserSplitterId, module, &create, nullptr);
  if (!state.splitter) return false;
  state.tree = CreateSplitterPane(state.splitter, 0, WC_TREEVIEWA, "",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                      TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                  WS_EX_CLIENTEDGE);
  state.list = CreateSplitterPane(state.splitter, 1, WC_LISTVIEWA, "",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_ICON | LVS_SHAREIMAGELISTS | LVS_EDITLABELS | LVS_SHOWSELALWAYS |
                                      LVS_AUTOARRANGE,
                                  WS_EX_CLIENTEDGE);
  if (!state.tree || !state.list) return false;
  ListView_SetExtendedListViewStyle(state.list, LVS_EX_INFOTIP);
  SHFILEINFOA info{};
  // The path serves to get the handle of the system image list, which is shared and must not be
  // destroyed here.
  auto small = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (small) SendMessageA(state.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(small));
  PaintBackground(state);
  SetWindowSubclass(state.list, ListProc, kListSubclass, reinterpret_cast<DWORD_PTR>(&state));
  // The order in which Tab visits the children; MoveFocus skips the empty last entry.
  state.tabOrder = {state.tree, state.list, state.combo, nullptr};
  for (HWND child : {state.tree, state.list, state.combo})
    SetWindowSubclass(child, ChildProc, kChildSubclass, reinterpret_cast<DWORD_PTR>(&state));
  // The combo's edit has the focus while one types in it.
  if (HWND edit = FindWindowExA(state.combo, nullptr, "Edit", nullptr))
    SetWindowSubclass(edit, ChildProc, kChildSubclass, reinterpret_cast<DWORD_PTR>(&state));
  if (!GetSetting(Setting::kBrowserDirectory)) ShowTreePane(state, false);
  FillTreeRoot(state);
  LayOut(state);
  UpdateBrowserCommands(state);
  return true;
}

void OnDestroy(BrowserState& state) {
  // Set first, because tearing down the tree sends selection notices that would otherwise start
  // listing folders again.
  state.closing = true;
  // The worker posts to the list and writes into the items, so it ends before either goes away.
  StopThumbnails(state);
  if (GetSetting(Setting::kBrowserSavePosition)) SavePlacement(state);
  if (state.splitter) DestroySplitter(state.splitter);
  state.splitter = state.tree = state.list = nullptr;
  FreeItems(state);
  if (state.thumbnails) ImageList_Destroy(state.thumbnails);
  state.thumbnails = nullptr;
  // The tree's rows hold pointers to these nodes, so the nodes are freed after the tree has been
  // destroyed with the splitter.
  state.nodes.clear();
  // Windows destroys a menu that is still attached to a destroyed window. Detaching it leaves
  // state.menu as the one owner.
  SetMenu(state.window, nullptr);
  state.menu.reset();
  state.accelerators.reset();
  if (state.ownsBackground) DeleteObject(state.background);
}

void HandleListNotice(BrowserState& state, NMHDR& header) {
  switch (header.code) {
    case LVN_GETDISPINFOA: {
      auto& display = reinterpret_cast<NMLVDISPINFOA&>(header);
      // The row's number leads to its item, whose current name and image index answer the request.
      // The name is cut to the size of the list's buffer.
      BrowserItem* item = ItemOfParam(state, display.item.lParam);
      if (!item) return;
      if (display.item.mask & LVIF_TEXT) lstrcpynA(display.item.pszText, item->displayName, display.item.cchTextMax);
      if (display.item.mask & LVIF_IMAGE) display.item.iImage = item->imageIndex;
      return;
    }
    case LVN_GETINFOTIPA: {
      auto& tip = reinterpret_cast<NMLVGETINFOTIPA&>(header);
      if (BrowserItem* item = ItemAt(state, tip.iItem)) lstrcpynA(tip.pszText, InfoTip(*item).c_str(), tip.cchTextMax);
      return;
    }
    case LVN_ITEMCHANGED:
      RefreshBrowserStatus(state);
      UpdateBrowserCommands(state);
      return;
    case NM_DBLCLK:
    case NM_RETURN: RunBrowserCommand(state, kFileOpen); return;
    default: return;
  }
}

void HandleNotice(BrowserState& state, NMHDR& header) {
  if (state.closing) return;  // the tree's selection moves while it is destroyed
  if (header.hwndFrom == state.list) {
    if (header.code == LVN_ENDLABELEDITA) {
      // The label is a callback text: a renamed item shows its new name when redrawn.
      auto& edit = reinterpret_cast<NMLVDISPINFOA&>(header);
      BrowserItem* item = ItemAt(state, edit.item.iItem);
      if (item && edit.item.pszText && RenameItem(state, *item, edit.item.pszText))
        ListView_RedrawItems(state.list, edit.item.iItem, edit.item.iItem);
      return;
    }
    HandleListNotice(state, header);
    return;
  }
  if (header.hwndFrom == state.tree) {
    auto& tree = reinterpret_cast<NMTREEVIEWA&>(header);
    // ExpandNode fills the node before the tree opens it; collapsing needs no work.
    if (header.code == TVN_ITEMEXPANDINGA && tree.action == TVE_EXPAND) ExpandNode(state, tree.itemNew.hItem);
    // A selection made by the user and one made by NavigateBrowser both arrive here, so the folder
    // is listed from one place.
    if (header.code == TVN_SELCHANGEDA)
      if (TreeNode* node = NodeOf(state, tree.itemNew.hItem)) SelectNode(state, *node);
    return;
  }
  return;
}

LRESULT CALLBACK BrowserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Stores the handle at the first creation message; BrowserOf finds the state by it, so later
    // messages, WM_CREATE included, reach their state.
    static_cast<BrowserState*>(create->lpCreateParams)->window = window;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  BrowserState* state = BrowserOf(window);
  // Windows sends some messages before WM_NCCREATE, when there is no state yet.
  if (!state) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    // Answering -1 makes Windows destroy the window and CreateWindowExA return null.
    case WM_CREATE: return CreateChildren(*state) ? 0 : -1;
    case WM_SIZE: LayOut(*state); return 0;
    case WM_SETFOCUS:
      if (state->list) SetFocus(state->list);
      return 0;
    case WM_INITMENUPOPUP: UpdateBrowserCommands(*state); return 0;
    case WM_COMMAND:
      // An lParam of 0 means a menu or an accelerator. Of the controls only the toolbar sends
      // commands; notices of other children go to the default handling.
      if (lParam == 0 || reinterpret_cast<HWND>(lParam) == state->toolbar) {
        RunBrowserCommand(*state, LOWORD(wParam));
        return 0;
      }
      break;
    case WM_NOTIFY:
      HandleNotice(*state, *reinterpret_cast<NMHDR*>(lParam));
      return 0;
    case WM_DESTROY: OnDestroy(*state); return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      // This frees the state, so only the message's own arguments may be used after it.
      FreeSlot(state);
      return DefWindowProcA(window, message, wParam, lParam);
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterClasses() {
  HINSTANCE module = CoreModule();
  WNDCLASSA existing{};
  // The classes stay registered for the process, so a second browser finds them and skips the
  // rest.
  if (GetClassInfoA(module, kBrowserClass, &existing)) return true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA browser{};
  browser.lpfnWndProc = BrowserProc;
  browser.hInstance = module;
  browser.hIcon = LoadIconA(module, MAKEINTRESOURCEA(kBrowserIcon));
  browser.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  browser.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  browser.lpszClassName = kBrowserClass;
  WNDCLASSA caption{};
  caption.lpfnWndProc = CaptionProc;
  caption.hInstance = module;
  caption.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  caption.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  caption.lpszClassName = kBrowserCaptionClass;
  return RegisterClassA(&browser) && RegisterClassA(&caption);
}

HWND CreateBrowserWindow(HWND viewer) {
  if (!RegisterClasses()) return nullptr;
  BrowserState* state = NewSlot();
  if (!state) return nullptr;
  // The state is filled before the window exists, because WM_CREATE runs inside CreateWindowExA
  // and already uses it.
  state->viewer = viewer;
  state->showTransparency = GetSetting(Setting::kBrowserShowTransparency) != 0;
  state->supportedFilesOnly = GetSetting(Setting::kBrowserSupportedFilesOnly) != 0;
  MakeBackground(*state);
  HWND window = CreateWindowExA(0, kBrowserClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, CoreModule(), state);
  if (!window) {
    FreeSlot(state);  // a window that got as far as WM_NCDESTROY has freed it already
    return nullptr;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  if (GetSetting(Setting::kBrowserLoadPosition) &&
      ReadWindowPlacement(SettingsOwner::kBrowser, std::span<uint8_t, kPlacementRecordSize>(state->placement))) {
    std::memcpy(&placement, state->placement.data(), kPlacementRecordSize);
    const UINT shown = placement.showCmd;
    // The record covers only part of the structure's bytes as stored, so length is set again
    // before the call.
    placement.length = sizeof placement;
    // Hiding applies the saved position without showing the window. The saved show state goes back
    // into the record for ShowAsPlaced, after the folder has been loaded.
    placement.showCmd = SW_HIDE;
    SetWindowPlacement(window, &placement);
    placement.showCmd = shown;
  }
  std::memcpy(state->placement.data(), &placement, kPlacementRecordSize);
  return window;
}

void ShowAsPlaced(BrowserState& state) {
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, state.placement.data(), kPlacementRecordSize);
  switch (placement.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: ShowWindow(state.window, SW_SHOWMINIMIZED); break;
    case SW_SHOWMAXIMIZED: ShowWindow(state.window, SW_SHOWMAXIMIZED); break;
    // Other values, SW_HIDE among them, show the window normally, so a saved record cannot keep it
    // invisible.
    default: ShowWindow(state.window, SW_SHOWNORMAL); break;
  }
}

std::string FolderOf(const char* path) {
  std::string folder(path);
  const size_t slash = folder.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  // "C:\pics\a.jpg" gives "C:\pics", but "C:\a.jpg" keeps its backslash and gives "C:\", as "C:"
  // alone would not mean the root.
  folder.resize(slash == 2 && folder[1] == ':' ? slash + 1 : slash);
  return folder;
}

}  // namespace

BrowserState* BrowserOf(HWND window) {
  // Searches the slots instead of the window's user data, so a closed window or one of another
  // kind gives null. Callers use this to find out whether a browser still exists.
  if (!window) return nullptr;
  for (const std::unique_ptr<BrowserState>& state : Browsers())
    if (state && state->window == window) return state.get();
  return nullptr;
}

int BrowserCount() {
  return static_cast<int>(std::count_if(Browsers().begin(), Browsers().end(),
                                       [](const std::unique_ptr<BrowserState>& state) { return state != nullptr; }));
}

size_t StopThumbnails(BrowserState& state) {
  // Without a thread nothing changes, and the result is the next index as it stands.
  if (!state.thread) return state.nextItem;
  PostThreadMessageA(state.threadId, kThumbnailStop, 0, 0);
  // A picture in progress is finished first, so this can take as long as loading one file.
  WaitForSingleObject(state.thread, INFINITE);
  CloseHandle(state.thread);
  state.thread = nullptr;
  state.threadId = 0;
  MSG left;
  // Drops replies still queued for the list, which a newly started thread would otherwise seem to
  // have sent.
  while (state.list && PeekMessageA(&left, state.list, kThumbnailStarted, kThumbnailStop, PM_REMOVE)) {
  }
  // Pictures made for items the window never took.
  for (BrowserItem& item : state.files) {
    if (item.thumbnail) DeleteObject(item.thumbnail);
    item.thumbnail = nullptr;
  }
  // The item handed to the thread last came back too late.
  if (state.awaiting) --state.nextItem;
  state.awaiting = false;
  return state.nextItem;
}

HWND OpenBrowser(HWND viewer, const char* path, bool pathGiven) {
  // With pathGiven false the folder of the viewer's picture is used. A path given as null or empty
  // opens the browser without a folder.
  std::string folder = pathGiven && path ? std::string(path) : std::string();
  if (!pathGiven) {
    if (const ViewerState* shown = ViewerOf(viewer); shown && shown->path[0]) folder = FolderOf(shown->path);
  }
  BrowserState* state = nullptr;
  if (GetSetting(Setting::kBrowserOnlyOneInstance)) {
    for (const std::unique_ptr<BrowserState>& existing : Browsers())
      if (existing && existing->window) {
        state = existing.get();
        break;
      }
  }
  if (state) {
    // A reused browser is tied to the viewer that asked last, and files are opened there from then
    // on.
    state->viewer = viewer;
    SetForegroundWindow(state->window);
  } else {
    HWND window = CreateBrowserWindow(viewer);
    if (!window) return nullptr;
    state = BrowserOf(window);
  }
  if (folder.empty() || !NavigateBrowser(*state, folder.c_str())) SetBrowserCaption(*state, "");
  // A new window is shown only after its folder has been listed.
  if (!IsWindowVisible(state->window)) ShowAsPlaced(*state);
  return state->window;
}

void CloseAllBrowsers() {
  // Destroying a window empties its slot during the loop, which is possible because the array
  // itself has a fixed length.
  for (const std::unique_ptr<BrowserState>& state : Browsers())
    if (state && state->window) DestroyWindow(state->window);
}

bool NavigateBrowser(BrowserState& state, const char* path) {
  ShellFolderPtr desktop = Desktop();
  if (!desktop || !path || !path[0]) return false;
  wchar_t wide[kMaxPath] = {};
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kMaxPath)) return false;
  ITEMIDLIST* parsed = nullptr;
  // A path the shell cannot resolve ends here and leaves the current folder unchanged.
  if (FAILED(desktop->ParseDisplayName(state.window, nullptr, wide, nullptr, &parsed, nullptr)) || !parsed) return false;
  PidlPtr target(parsed);
  // Walk from the desktop down the target's item ids, expanding on the way.
  HTREEITEM current = TreeView_GetRoot(state.tree);
  for (const ITEMIDLIST* rest = target.get(); current && rest->mkid.cb; rest = ILGetNext(rest)) {
    TreeNode* node = NodeOf(state, current);
    if (!node) return false;
    // The children have to be in the tree before they can be searched; on a node already filled
    // this does nothing.
    ExpandNode(state, current);
    ShellFolderPtr folder = BindFolder(node->parent.get(), node->relative.get());
    // Takes just the next id, as the tree holds one level per node.
    PidlPtr first(ILCloneFirst(rest));
    if (!folder || !first) return false;
    HTREEITEM found = nullptr;
    for (HTREEITEM child = TreeView_GetChild(state.tree, current); child; child = TreeView_GetNextSibling(state.tree, child)) {
      TreeNode* candidate = NodeOf(state, child);
      if (candidate && HRESULT_CODE(folder->CompareIDs(0, candidate->relative.get(), first.get())) == 0) {
        found = child;
        break;
      }
    }
    if (!found) {
      // Not a folder the tree shows (a file's path): settle on the folder that holds it.
      std::string holding = FolderOf(path);
      // For "C:\pics\a.jpg" the walk fails at the file and is repeated with "C:\pics". The
      // comparison stops the recursion where a path is its own folder, as "C:\" is.
      return !holding.empty() && holding != path && NavigateBrowser(state, holding.c_str());
    }
    current = found;
  }
  if (!current) return false;
  // Selecting the node that is already selected sends no notice, so its folder is listed directly.
  // In the other case the selection notice leads to SelectNode.
  if (TreeView_GetSelection(state.tree) == current) {
    if (TreeNode* node = NodeOf(state, current)) SelectNode(state, *node);
  } else {
    TreeView_SelectItem(state.tree, current);
  }
  TreeView_EnsureVisible(state.tree, current);
  return true;
}

void RefreshBrowser(BrowserState& state, bool pushView) {
  // With pushView false the bars stay as they are; the toolbar's visibility is noted because
  // MakeToolbar builds a new one.
  bool toolbar = state.toolbar && IsWindowVisible(state.toolbar);
  if (pushView) {
    state.showTransparency = GetSetting(Setting::kBrowserShowTransparency) != 0;
    state.supportedFilesOnly = GetSetting(Setting::kBrowserSupportedFilesOnly) != 0;
    toolbar = GetSetting(Setting::kBrowserToolbar) != 0;
    if (state.statusBar) ShowWindow(state.statusBar, GetSetting(Setting::kBrowserStatusBar) ? SW_SHOW : SW_HIDE);
    if (state.caption) ShowWindow(state.caption, GetSetting(Setting::kBrowserCaptionBar) ? SW_SHOW : SW_HIDE);
    ShowTreePane(state, GetSetting(Setting::kBrowserDirectory) != 0);
  }
  BuildMenuAndKeys(state);
  MakeToolbar(state, toolbar);
  MakeBackground(state);
  PaintBackground(state);
  LayOut(state);
  RefreshBrowserStatus(state);
  UpdateBrowserCommands(state);
  InvalidateRect(state.window, nullptr, TRUE);
}

int32_t RunBrowserCommand(BrowserState& state, int32_t command) {
  // A shortcut can arrive for a command that is greyed in the menu, so the state is tested again
  // here.
  if (!BrowserCommandState(state, command).enabled) return 0;
  // A character the shortcut left behind would go to the list's type-ahead search.
  MSG pending;
  while (PeekMessageA(&pending, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE)) {
  }
  switch (command) {
    case kFileOpen: {
      std::vector<BrowserItem*> items = SelectedItems(state);
      if (items.empty()) return 0;
      OpenItem(state, *items.front());
      return 1;
    }
    case kFileDelete: DeleteSelected(state, GetSetting(Setting::kDeleteToRecycleBin) != 0); return 1;
    case kFileDeleteDirectly: DeleteSelected(state, false); return 1;
    case kFileRename: RenameFirstSelected(state); return 1;
    case kFileProperties: ShowProperties(state); return 1;
    // The state is gone after this call, so it returns at once instead of going on to
    // UpdateBrowserCommands.
    case kFileClose: DestroyWindow(state.window); return 1;
    case kEditCopy: return CopySelected(state) ? 1 : 0;
    case kEditPaste: return PasteFiles(state) ? 1 : 0;
    case kEditSelectAll: ListView_SetItemState(state.list, -1, LVIS_SELECTED, LVIS_SELECTED); return 1;
    case kViewShowTransparency:
      state.showTransparency = !state.showTransparency;
      // The background is drawn into the finished pictures, so switching it means making them
      // again.
      ListFolder(state);
      return 1;
    case kViewSupportedFilesOnly:
      state.supportedFilesOnly = !state.supportedFilesOnly;
      ListFolder(state);
      return 1;
    case kViewDirectory: {
      const bool shown = !IsWindowVisible(GetSplitterPane(state.splitter, 0));
      SetSetting(Setting::kBrowserDirectory, shown ? 1 : 0);
      ShowTreePane(state, shown);
      break;
    }
    case kViewToolbar: ToggleChild(state, state.toolbar, Setting::kBrowserToolbar); break;
    case kViewStatusBar: ToggleChild(state, state.statusBar, Setting::kBrowserStatusBar); break;
    case kViewCaptionBar: ToggleChild(state, state.caption, Setting::kBrowserCaptionBar); break;
    case kViewMoveToParent:
      // Selecting the parent is enough: the tree's notice lists the folder. At the root there is
      // no parent and nothing happens.
      if (HTREEITEM parent = TreeView_GetParent(state.tree, TreeView_GetSelection(state.tree)))
        TreeView_SelectItem(state.tree, parent);
      break;
    case kViewReread: ListFolder(state); break;
    case kWindowMinimize: ShowWindow(state.window, SW_MINIMIZE); break;
    case kWindowMaximize: ShowWindow(state.window, IsZoomed(state.window) ? SW_RESTORE : SW_MAXIMIZE); break;
    case kWindowAlwaysOnTop: SetBrowserOnTop(state, !state.alwaysOnTop); break;
    case kWindowSavePosition: SavePlacement(state); break;
    case kOptionsPreferences: {
      // The browser may be closed with its viewer while the sheet runs.
      HWND window = state.window;
      state.relistAfterPreferences = false;
      ShowBrowserPreferences(window);
      // Only the address of state is compared here; its fields are used again after the window is
      // known to be the same browser.
      if (BrowserOf(window) != &state) return 1;
      if (state.relistAfterPreferences) ListFolder(state);
      state.relistAfterPreferences = false;
      break;
    }
    case kHelpIndex: ShowHelpIndex(state.window); break;
    case kHelpAbout:
      if (state.viewer && IsWindow(state.viewer)) SendMessageA(state.viewer, WM_COMMAND, kHelpAbout, 0);
      break;
    default: return 0;
  }
  UpdateBrowserCommands(state);
  return 1;
}

}  // namespace vistrel
