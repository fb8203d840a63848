// The context menu of the shell extension: its items, the owner-drawn
// preview item and the preview window that shows the picture over it.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/core_module_win.h"
#include "core/registry.h"
#include "core/texts.h"
#include "processing/geometry.h"
#include "shell/shell_extension_win.h"
#include "shell/shell_object_win.h"
#include "shell/thumbnail_win.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr UINT_PTR kPreviewTimer = 1;
constexpr int32_t kPreviewBorder = 2;  // one pixel on each side
// Room around the preview in its menu item: 20 in width and 10 in height, which DrawPreviewItem
// splits evenly between opposite sides.
constexpr int32_t kItemMarginWidth = 20;
constexpr int32_t kItemMarginHeight = 10;
constexpr uint32_t kBppText = 50059;

// ---- Building the menu ---------------------------------------------------------------------

// Inserts items by position; each insertion moves the position, and each one
// that carries a command (or holds a submenu) uses up an identifier.
struct MenuBuilder {
  HMENU menu;
  UINT position;
  // A pointer, because the main menu and the submenu draw identifiers from one counter and must
  // not hand out the same one twice.
  UINT* nextCommand;

  // Adds one item and returns false if Windows refuses it. Command 0 means an item without a
  // command, so it gets neither identifier nor item data.
  bool Insert(UINT type, int32_t command, const char* text = nullptr, HMENU submenu = nullptr) {
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE;
    item.fType = type;
    if (command) {
      item.fMask |= MIIM_ID | MIIM_DATA;
      // The identifier comes from the range Explorer assigned, while the program's own command
      // number travels in the item data, so neither numbering depends on the other.
      item.wID = *nextCommand;
      item.dwItemData = static_cast<ULONG_PTR>(command);
    }
    if (text) {
      item.fMask |= MIIM_STRING;
      // The cast only satisfies the structure, which also serves for reading items back. Insertion
      // copies the text, so a temporary string is enough.
      item.dwTypeData = const_cast<char*>(text);
    }
    if (submenu) {
      item.fMask |= MIIM_SUBMENU;
      item.hSubMenu = submenu;
    }
    // A failed insertion returns before the position and the counter move, leaving no gap in
    // either.
    if (!InsertMenuItemA(menu, position, TRUE, &item)) return false;
    ++position;
    if (command || submenu) ++*nextCommand;
    return true;
  }

  void Separator() { Insert(MFT_SEPARATOR, 0); }
  void Command(int32_t command) { Insert(MFT_STRING, command, Text(static_cast<uint32_t>(command)).c_str()); }
};

// Marks a separator in the list below, so a command numbered 0 could not be listed there.
constexpr int32_t kSeparator = 0;
constexpr int32_t kSubmenuCommands[] = {
    kFileOpen,   kFileSaveAs,  kFilePrint, kSeparator, kEditCopy,           kSeparator, kImageWallpaperCentered,
    kImageWallpaperTiled,      kImageWallpaperStretched, kSeparator, kOptionsPreferences, kSeparator, kHelpIndex,
    kHelpAbout};

struct Description {
  int32_t width, height, bitCount;
};

// Reads only the file's header, since the caption needs no pixels. The size is given as seen after
// turning upright, and `description` is written only on success.
bool DescribeFile(const char* path, int32_t orientation, Description* description) {
  LoadRequest request{};
  ImagePtr header(LoadFile(&Registries().formats, path, &request, kLoadHeaderOnly | kLoadFirstPage | kLoadExtensionFirst));
  if (!header) return false;
  Point size{GetImageWidth(header.get()), GetImageHeight(header.get())};
  OrientedSize(&size, orientation);
  *description = {size.x, size.y, GetBitCount(header.get())};
  return true;
}

// Asks the loader for a picture near the menu's size instead of the full one. The caller owns the
// result. The picture is turned before the draw caches are refreshed, so that they match the
// turned pixels.
Image* LoadPreview(const char* path, int32_t orientation) {
  LoadRequest request{};
  request.wantWidth = GetSetting(Setting::kContextMenuWidth);
  request.wantHeight = GetSetting(Setting::kContextMenuHeight);
  Image* preview = LoadFile(&Registries().formats, path, &request, kLoadReducedSize | kLoadFirstPage | kLoadExtensionFirst);
  if (!preview) return nullptr;
  preview = TurnUpright(preview, orientation);
  if (GetSetting(Setting::kShowTransparency))
    for (Image* page = preview; page; page = NextPage(page))
      for (Image* frame = page; frame; frame = NextFrame(frame)) RefreshDrawCache(frame);
  return preview;
}

// The window goes first, because its paint and timer handlers read the frames freed here. `frame`
// points into the chain of `preview`, so both are cleared together.
void DropPreview(ShellExtension& object) {
  ClosePreview(object);
  DestroyImage(object.preview);
  object.preview = object.frame = nullptr;
}

// ---- The preview window ------------------------------------------------------------------

ShellExtension* ObjectOfWindow(HWND window) {
  // Null before WM_NCCREATE has stored the pointer and again after WM_DESTROY, so callers have to
  // check it.
  return reinterpret_cast<ShellExtension*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

UINT FrameDelay(const Image* frame) {
  // A negative delay would turn into a huge unsigned one. With the speed limit on, a delay of 10
  // and a lowest delay of 50 give 50.
  int32_t delay = std::max(GetDelay(frame), 0);
  if (GetSetting(Setting::kAnimSpeedLimits)) delay = std::max(delay, GetSetting(Setting::kAnimLowestDelay));
  return static_cast<UINT>(delay);
}

void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  Selection selected(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  // LineTo leaves out the end point, and the coordinates in PaintPreview count on that.
  LineTo(dc, x2, y2);
}

// Composes the frame off screen over a fresh background, so that neither flicker nor the previous
// frame shows through its transparent parts. The buffer is made on first use and kept until
// ClosePreview, so it serves all frames of one preview window.
void DrawTransparentFrame(ShellExtension& object, HDC dc, const RECT& inner) {
  const int32_t width = inner.right - inner.left, height = inner.bottom - inner.top;
  if (!object.transparentFrame) object.transparentFrame = CreateDeviceBitmap(width, height);
  HDC buffer = object.transparentFrame ? OpenDeviceBitmapDC(object.transparentFrame, dc) : nullptr;
  if (!buffer) return;
  HBRUSH background = ViewerBackgroundBrush();
  PaintTransparencyBackground(buffer, {width, height}, {0, 0},
                              background ? background : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ChooseStretchMode(buffer, true);
  const RECT all{0, 0, width, height};
  StretchImageTransparent(object.frame, buffer, nullptr, &all);
  CloseDeviceBitmapDC(object.transparentFrame);
  DrawDeviceBitmap(object.transparentFrame, dc, inner.left, inner.top, 0, 0, 0, 0);
}

void PaintPreview(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even when there is nothing to draw: they mark the window as
  // painted, and without them WM_PAINT would keep coming.
  HDC dc = BeginPaint(window, &paint);
  ShellExtension* object = ObjectOfWindow(window);
  if (dc && object && object->frame) {
    RECT rect = object->previewClient;
    GdiPtr<HPEN> shadow(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
    GdiPtr<HPEN> highlight(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)));
    // The four lines meet without overlapping. For a 102 x 82 window the top covers x 0 to 100,
    // the left side y 1 to 80, the bottom x 0 to 101 and the right side y 0 to 80.
    Line(dc, shadow.get(), rect.left, rect.top, rect.right - 1, rect.top);
    Line(dc, shadow.get(), rect.left, rect.top + 1, rect.left, rect.bottom - 1);
    Line(dc, highlight.get(), rect.left, rect.bottom - 1, rect.right, rect.bottom - 1);
    Line(dc, highlight.get(), rect.right - 1, rect.top, rect.right - 1, rect.bottom - 1);
    // Steps inside the border: 102 x 82 leaves 100 x 80 for the picture, the size before
    // kPreviewBorder was added.
    InflateRect(&rect, -1, -1);
    if (rect.right > rect.left && rect.bottom > rect.top) {
      if (GetSetting(Setting::kShowTransparency) && object->frame->transparency != kTransparencyNone) {
        DrawTransparentFrame(*object, dc, rect);
      } else {
        ChooseStretchMode(dc, true);
        StretchImage(object->frame, dc, nullptr, &rect);
      }
    }
  }
  EndPaint(window, &paint);
}

void NextPreviewFrame(HWND window) {
  ShellExtension* object = ObjectOfWindow(window);
  if (!object || !object->frame) return;
  Image* next = NextFrame(object->frame);
  // After the last frame the animation starts over from the first.
  object->frame = next ? next : object->preview;
  InvalidateRect(window, nullptr, FALSE);
  // Setting a timer with the same identifier replaces the running one, which is how each frame
  // gets its own delay.
  SetTimer(window, kPreviewTimer, FrameDelay(object->frame), nullptr);
}

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Stores the object that OpenPreview passed at creation. The case then goes on to
      // DefWindowProcA, because returning 0 here would cancel the window.
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      break;
    case WM_PAINT:
      PaintPreview(window);
      return 0;
    case WM_TIMER:
      if (wParam == kPreviewTimer) NextPreviewFrame(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kPreviewTimer);
      // Handlers that run after this find no object and do nothing.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterPreviewClass() {
  WNDCLASSA existing{};
  // Registering a name twice fails, so a class left from an earlier preview is used as it is.
  if (GetClassInfoA(CoreModule(), kShellPreviewClass, &existing)) return true;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = PreviewProc;
  windowClass.hInstance = CoreModule();
  windowClass.lpszClassName = kShellPreviewClass;
  return RegisterClassA(&windowClass) != 0;
}

void OpenPreview(ShellExtension& object, HDC menuDc) {
  if (!RegisterPreviewClass()) return;
  // The item's rectangle is in the menu window's client coordinates, while a popup is placed in
  // screen coordinates; the window behind the DC provides the conversion.
  HWND owner = WindowFromDC(menuDc);
  POINT corner{object.previewRect.left, object.previewRect.top};
  if (owner) ClientToScreen(owner, &corner);
  object.previewClient = {0, 0, object.previewRect.width, object.previewRect.height};
  object.previewWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kShellPreviewClass, "", WS_POPUP, corner.x, corner.y,
                                         object.previewRect.width, object.previewRect.height, owner, nullptr,
                                         CoreModule(), &object);
  if (!object.previewWindow) return;
  // Shown without activation, since taking the focus away would close the menu.
  ShowWindow(object.previewWindow, SW_SHOWNOACTIVATE);
  UpdateWindow(object.previewWindow);
  // A still picture needs no timer.
  if (CountFrames(object.preview) > 1) SetTimer(object.previewWindow, kPreviewTimer, FrameDelay(object.frame), nullptr);
}

void FillBox(HDC dc, LONG left, LONG top, LONG right, LONG bottom, HBRUSH brush) {
  if (right <= left || bottom <= top) return;
  const RECT box{left, top, right, bottom};
  FillRect(dc, &box, brush);
}

// Centres the preview in its item and paints only the surroundings. For an item of 122 x 92 and a
// preview of 102 x 82, left is 10 and top is 5. The four boxes leave out the middle, which the
// preview window covers.
void DrawPreviewItem(ShellExtension& object, const DRAWITEMSTRUCT& item) {
  const RECT& area = item.rcItem;
  auto& preview = object.previewRect;
  preview.left = area.left + (area.right - area.left - preview.width) / 2;
  preview.top = area.top + (area.bottom - area.top - preview.height) / 2;
  const LONG right = preview.left + preview.width, bottom = preview.top + preview.height;
  HBRUSH brush = GetSysColorBrush((item.itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_MENU);
  FillBox(item.hDC, area.left, area.top, area.right, preview.top, brush);
  FillBox(item.hDC, area.left, bottom, area.right, area.bottom, brush);
  FillBox(item.hDC, area.left, preview.top, preview.left, bottom, brush);
  FillBox(item.hDC, right, preview.top, area.right, bottom, brush);
  // The item is drawn again whenever its selection changes; the window opened the first time
  // stays.
  if (!object.previewWindow) OpenPreview(object, item.hDC);
}

}  // namespace

// Fills the menu for the first selected file and prepares the state that the measure and draw
// messages rely on. Files that cannot be described or loaded add no items.
HRESULT BuildShellMenu(ShellExtension& object, HMENU menu, UINT index, UINT firstCommand, UINT flags) {
  const HRESULT nothing = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1);
  // Plain requests, with the low four bits clear, pass. CMF_DEFAULTONLY alone (1) is declined, but
  // together with CMF_EXPLORE (5) it passes.
  if ((flags & 0x0F) && !(flags & (CMF_VERBSONLY | CMF_EXPLORE))) return nothing;
  const char* path = FirstSelectedFile(object);
  if (!path) return nothing;
  const int32_t orientation = UprightOrientation(path);
  Description description{};
  if (!DescribeFile(path, orientation, &description)) return nothing;
  Image* preview = LoadPreview(path, orientation);
  if (!preview) return nothing;
  // The previous preview is dropped only once the new one has loaded, as Explorer may ask the same
  // object for a menu again.
  DropPreview(object);
  object.preview = object.frame = preview;

  const Extent box{GetSetting(Setting::kContextMenuWidth), GetSetting(Setting::kContextMenuHeight)};
  const Extent shown = FitWithin({GetImageWidth(preview), GetImageHeight(preview)}, box);
  // Only the size is known here; DrawPreviewItem fills in left and top. A picture fitted to 100 x
  // 80 gives 102 x 82.
  object.previewRect = {0, 0, shown.width + kPreviewBorder, shown.height + kPreviewBorder};

  object.menu = menu;
  object.firstCommand = firstCommand;
  UINT nextCommand = firstCommand;
  MenuBuilder items{menu, index, &nextCommand};
  items.Separator();
  items.Insert(MFT_OWNERDRAW, kFileOpen);

  HMENU submenu = CreatePopupMenu();
  MenuBuilder commands{submenu, 0, &nextCommand};
  for (int32_t command : kSubmenuCommands) {
    if (command == kSeparator) commands.Separator();
    else commands.Command(command);
  }
  // The 48 extra bytes hold the numbers: three of at most 11 characters and 7 characters between
  // them make 40, plus the final NUL.
  char caption[kTextSize + 48];
  std::snprintf(caption, sizeof caption, "%d x %d x %d %s", description.width, description.height,
                description.bitCount, Text(kBppText).c_str());
  // Once inserted, the submenu belongs to the menu and is destroyed with it; only a failed
  // insertion leaves it to be destroyed here.
  if (submenu && !items.Insert(MFT_STRING, 0, caption, submenu)) DestroyMenu(submenu);

  if (CountFrames(preview) > 1) items.Command(kAnimationExtractAllFrames);
  if (object.fileCount > 1) {
    items.Command(kToolCreateMultiplePage);
    items.Command(kToolBatchConversion);
  }
  items.Separator();
  // Explorer expects the highest identifier offset plus one. For a single still picture the
  // preview item takes offset 0, the ten submenu commands 1 to 10 and the submenu itself 11, so
  // the answer is 12. An animated first file with others selected gives 15.
  return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, static_cast<USHORT>(nextCommand - firstCommand));
}

bool HandleShellMenuMessage(ShellExtension& object, UINT message, WPARAM wParam, LPARAM lParam) {
  // Menus send these two messages with wParam 0, controls with their identifier. Without a preview
  // there is no size to report.
  if (wParam != 0 || !object.preview || !lParam) return false;
  if (message == WM_MEASUREITEM) {
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    // A preview 102 wide asks for 122. This relies on BuildShellMenu having set the size.
    item->itemWidth = static_cast<UINT>(object.previewRect.width + kItemMarginWidth);
    item->itemHeight = static_cast<UINT>(object.previewRect.height + kItemMarginHeight);
    return true;
  }
  if (message == WM_DRAWITEM) {
    DrawPreviewItem(object, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return true;
  }
  return false;
}

void ClosePreview(ShellExtension& object) {
  // DestroyWindow delivers WM_DESTROY before it returns, so the timer is stopped before the
  // drawing buffer goes. The frames themselves stay; DropPreview and DestroyObject free them.
  if (object.previewWindow) DestroyWindow(object.previewWindow);
  object.previewWindow = nullptr;
  FreeDeviceBitmap(object.transparentFrame);
  object.transparentFrame = nullptr;
}

// Windows refuses this while a window of the class still exists, so previews have to be closed
// first.
void UnregisterShellPreviewClass() { UnregisterClassA(kShellPreviewClass, CoreModule()); }

}  // namespace vistrel
