/*
 * Turns a comctl32 status bar into one that paints itself, with icons, a colour swatch, a progress
 * bar and a tooltip for its parts. CreateStatusBar hangs a BarState on the window, and the refresh
 * functions find it there and do nothing on a window without one. RefreshStatus composes the texts
 * and sets the parts, RefreshModeField rewrites only the last part, and ShowProgress covers the
 * last part for a while. BarProc paints from that state, sends clicks to the parent window as
 * commands and frees the state when the bar is destroyed.
 */
#include "viewer/status_bar_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/core_module_win.h"
#include "core/render_win.h"
#include "core/texts.h"
#include "processing/pixel_ops.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"

namespace vistrel {
namespace {

constexpr int kStatusBarId = 2;
// Together with BarProc this number identifies the subclass, so installing and removing must use
// the same one.
constexpr UINT_PTR kBarSubclass = 1;
// Added to the measured text width of a part. It has to cover the 1-pixel inset on both sides and
// the left margin of 2, which leaves 8 pixels of air.
constexpr int kTextPadding = 12;
// The 16-pixel picture and a gap of 4. RefreshStatus adds it to the part's width and DrawPart
// shifts the text by it, so both must use the same value.
constexpr int kPictureRoom = 20;
constexpr int kIconSize = 16;
constexpr int kLeftMargin = 2;
constexpr uint32_t kMaskTitle = 50012;
constexpr char kMaskWindowClass[] = "VistrelMask";
// The window property that finds a bar's state (comctl32 exports no lookup
// of subclass data by name).
constexpr char kStateProperty[] = "VistrelStatusBarState";

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// Owned by the bar window from the end of CreateStatusBar until WM_NCDESTROY; other code only
// borrows it through StateOf or the subclass data.
struct BarState {
  StatusLayout layout;
  Color swatch = 0;
  IconPtr fileIcon;
  HWND tooltip = nullptr;
  // The tools now registered in the tooltip. It differs from the number of parts between composing
  // a new layout and ReplaceTools, so loops over existing tools must use this count.
  size_t toolCount = 0;
  // True only while the total is above 0, because DrawProgress divides by it.
  bool inProgress = false;
  int32_t progressDone = 0;
  int32_t progressTotal = 0;
};

// Fields whose draw routine puts a picture before the text.
bool HasPicture(int32_t field) {
  auto row = StatusFieldRowOf(field);
  // The file name counts even when no icon was found: its part is then wider than needed, and
  // DrawPart starts the text at the left margin.
  return field == kFieldFileName || field == (kMouseModeStatusField | kModeColorInformation) ||
         (row && row->iconId != 0);
}

// The caller must not destroy the result: the file icon belongs to the state, and resource icons
// are loaded with LR_SHARED, so the system keeps them.
HICON FieldIcon(const BarState& state, int32_t field) {
  if (field == kFieldFileName) return state.fileIcon.get();
  auto row = StatusFieldRowOf(field);
  if (!row || !row->iconId) return nullptr;
  return static_cast<HICON>(LoadImageA(CoreModule(), MAKEINTRESOURCEA(row->iconId), IMAGE_ICON, kIconSize,
                                       kIconSize, LR_SHARED));
}

// Used both for measuring in RefreshStatus and for drawing in PaintBar; different fonts there
// would make texts overrun their parts.
HFONT BarFont() {
  HFONT font = StatusBarFont();
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The first format the system enumerates, through a callback without context.
thread_local std::string enumeratedFormat;
BOOL CALLBACK TakeFirstFormat(LPSTR format) {
  enumeratedFormat = format;
  // FALSE stops the enumeration, so later formats cannot overwrite the first.
  return FALSE;
}

std::string FirstDateFormat() {
  // Without this a failed enumeration would return the text left by an earlier date or time call.
  // Empty makes FileDateTimeText fall back to the locale's default format.
  enumeratedFormat.clear();
  EnumDateFormatsA(TakeFirstFormat, LOCALE_USER_DEFAULT, DATE_LONGDATE);
  return enumeratedFormat;
}

std::string FirstTimeFormat() {
  enumeratedFormat.clear();
  EnumTimeFormatsA(TakeFirstFormat, LOCALE_USER_DEFAULT, 0);
  return enumeratedFormat;
}

// Handed to ComposeStatus as the source of field texts; it answers the file date itself and passes
// other fields on to RefreshText.
std::optional<std::string> WindowsFieldText(int32_t field, const StatusSubject& subject) {
  if (field == kFieldFileDateTime) return FileDateTimeText(subject.path);
  return RefreshText(field, subject);
}

int PartCount(HWND bar) { return static_cast<int>(SendMessageA(bar, SB_GETPARTS, 0, 0)); }

RECT PartRect(HWND bar, size_t part) {
  RECT rect{};
  SendMessageA(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// A mode field shows its own current text as the tip; for other fields the tip is the title of the
// field, and empty when the field has no row.
std::string ToolText(const BarState& state, const StatusPart& part) {
  if (IsModeField(part.field)) return std::string(state.layout.TextOf(part));
  auto row = StatusFieldRowOf(part.field);
  return row ? Text(row->titleId) : std::string();
}

TOOLINFOA ToolOf(HWND bar, size_t part) {
  TOOLINFOA tool{};
  // The structure's size without its last member. Older comctl32 libraries reject the full size,
  // and the tools would then not be added.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = bar;
  // The window and the part index together name a tool, so updating or deleting one needs the same
  // index it was added with.
  tool.uId = part;
  return tool;
}

void SetToolText(HWND bar, const BarState& state, size_t part) {
  TOOLINFOA tool = ToolOf(bar, part);
  std::string text = ToolText(state, state.layout.parts[part]);
  tool.lpszText = text.data();
  SendMessageA(state.tooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

void UpdateToolRects(HWND bar, const BarState& state) {
  for (size_t part = 0; part < state.toolCount; ++part) {
    TOOLINFOA tool = ToolOf(bar, part);
    tool.rect = PartRect(bar, part);
    SendMessageA(state.tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void ReplaceTools(HWND bar, BarState& state) {
  // The old tools go first, while toolCount still tells how many there are; taking the new count
  // before this would leave tools behind or delete ones that do not exist.
  for (size_t part = 0; part < state.toolCount; ++part) {
    TOOLINFOA tool = ToolOf(bar, part);
    SendMessageA(state.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  state.toolCount = state.layout.parts.size();
  for (size_t part = 0; part < state.toolCount; ++part) {
    TOOLINFOA tool = ToolOf(bar, part);
    // Without TTF_SUBCLASS the tooltip does not watch the bar itself, which is why BarProc relays
    // the mouse messages.
    tool.uFlags = 0;
    tool.rect = PartRect(bar, part);
    std::string text = ToolText(state, state.layout.parts[part]);
    tool.lpszText = text.data();
    SendMessageA(state.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void DrawSwatch(HDC dc, const RECT& part, Color color) {
  RECT swatch{part.left + kLeftMargin, part.top + 2, part.left + kLeftMargin + kIconSize, part.bottom - 2};
  // Color keeps red in the high byte and COLORREF in the low one, so the channels are taken apart:
  // 0xFF8000 becomes RGB(255, 128, 0).
  GdiPtr<HBRUSH> fill(CreateSolidBrush(RGB(color >> 16 & 255, color >> 8 & 255, color & 255)));
  FillRect(dc, &swatch, fill.get());
  FrameRect(dc, &swatch, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void DrawPart(HDC dc, const BarState& state, const StatusPart& part, RECT rect) {
  // Stays inside the sunken edge that PaintBar has drawn around the part.
  InflateRect(&rect, -1, -1);
  RECT textRect = rect;
  textRect.left += kLeftMargin;
  if (part.field == (kMouseModeStatusField | kModeColorInformation)) {
    DrawSwatch(dc, rect, state.swatch);
    textRect.left += kPictureRoom;
  } else if (HasPicture(part.field)) {
    if (HICON icon = FieldIcon(state, part.field)) {
      int top = rect.top + (rect.bottom - rect.top - kIconSize) / 2;
      DrawIconEx(dc, rect.left + kLeftMargin, top, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
      textRect.left += kPictureRoom;
    }
  }
  std::string_view text = state.layout.TextOf(part);
  // DT_NOPREFIX keeps an ampersand, as in a file name, from being swallowed as an underline mark.
  DrawTextA(dc, text.data(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void DrawProgress(HDC dc, const BarState& state, RECT rect) {
  InflateRect(&rect, -1, -1);
  FillRect(dc, &rect, GetSysColorBrush(COLOR_3DFACE));
  int64_t width = std::max<int64_t>(rect.right - rect.left - 2, 0);
  // The 64-bit product cannot overflow for large totals. With a width of 200, 30 done of 120 fills
  // 50 pixels and the text reads 25%.
  int64_t filled = width * state.progressDone / state.progressTotal;
  RECT bar{rect.left, rect.top + 2, rect.left + static_cast<LONG>(filled), rect.bottom - 4};
  FillRect(dc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
  std::string percent = std::to_string(int64_t{state.progressDone} * 100 / state.progressTotal) + "%";
  HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  DrawTextA(dc, percent.c_str(), static_cast<int>(percent.size()), &rect,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  SelectObject(dc, previous);
}

void PaintBar(HWND bar, HDC dc, const BarState& state) {
  RECT client;
  GetClientRect(bar, &client);
  // Covers the whole client area, since WM_ERASEBKGND erases nothing.
  FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
  HGDIOBJ previousFont = SelectObject(dc, BarFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (size_t part = 0; part < state.layout.parts.size(); ++part) {
    RECT rect = PartRect(bar, part);
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
    DrawPart(dc, state, state.layout.parts[part], rect);
  }
  // Asks the control, not the layout: with no fields configured the layout is empty but the bar
  // still has one part for the progress. Drawn last, the progress hides that part's normal
  // content.
  int parts = PartCount(bar);
  if (state.inProgress && parts > 0) DrawProgress(dc, state, PartRect(bar, parts - 1));
  SelectObject(dc, previousFont);
}

// The window owns the picture it shows, keeping it in its user data from WM_NCCREATE to
// WM_NCDESTROY. Messages that come before WM_NCCREATE find null there, hence the tests before
// drawing.
LRESULT CALLBACK MaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* picture = reinterpret_cast<Image*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      // DefWindowProcA must still see this message, as its result lets the creation go on and it
      // sets the title.
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (picture) DrawImage(picture, dc, 0, 0, 0, 0, 0, 0);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (picture) DrawImage(picture, reinterpret_cast<HDC>(wParam), 0, 0, 0, 0, 0, 0);
      return 0;
    case WM_NCDESTROY: {
      // Frees the picture on leaving this block; the user data is cleared so that no later message
      // can reach it.
      ImagePtr owned(picture);
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Opens a window with the frame's mask picture, and does nothing for a missing or opaque frame or
// when no mask can be built. The frame is only read; the window gets a picture of its own.
void ShowMaskWindow(HWND bar, const Image* frame) {
  if (!frame || GetTransparency(frame) == kTransparencyNone) return;
  ImagePtr picture = MaskPicture(frame);
  if (!picture) return;
  HINSTANCE module = CoreModule();
  WNDCLASSA windowClass{};
  // The class is registered on first use and found again by later calls, until
  // UnregisterStatusBarClasses removes it.
  if (!GetClassInfoA(module, kMaskWindowClass, &windowClass)) {
    windowClass.lpfnWndProc = MaskWindowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    windowClass.lpszClassName = kMaskWindowClass;
    if (!RegisterClassA(&windowClass)) return;
  }
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  RECT frameRect{0, 0, GetImageWidth(picture.get()), GetImageHeight(picture.get())};
  // Grows the picture's size by borders and caption, so the client area fits the picture exactly
  // unless the screen size cuts it below.
  AdjustWindowRectEx(&frameRect, kStyle, FALSE, 0);
  int width = std::min<int>(frameRect.right - frameRect.left, GetSystemMetrics(SM_CXSCREEN));
  int height = std::min<int>(frameRect.bottom - frameRect.top, GetSystemMetrics(SM_CYSCREEN));
  std::string title = Text(kMaskTitle);
  // Owned by the viewer's top window, so it goes when the viewer goes.
  HWND window = CreateWindowExA(0, kMaskWindowClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                                GetAncestor(bar, GA_ROOT), nullptr, module, picture.get());
  // From here the window procedure frees the picture, so the smart pointer must let go of it.
  if (window) picture.release();
}

// ---- Clicks and the bar's messages ------------------------------------------------

void Click(HWND bar, const BarState& state, POINT point, bool right) {
  for (size_t part = 0; part < state.layout.parts.size(); ++part) {
    RECT rect = PartRect(bar, part);
    if (!PtInRect(&rect, point)) continue;
    int32_t field = state.layout.parts[part].field;
    // Handled here instead of through the row's command: the parent is asked for the frame it
    // shows, and the mask window opens on it.
    if (right && field == kFieldTransparency)
      return ShowMaskWindow(bar, reinterpret_cast<const Image*>(SendMessageA(GetParent(bar), MSG_SHOWNFRAME, 0, 0)));
    auto row = StatusFieldRowOf(field);
    // A field without a row, or with command 0 for this button, ignores the click.
    int32_t command = row ? (right ? row->rightCommand : row->leftCommand) : 0;
    if (command) SendMessageA(GetParent(bar), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return;
  }
}

void RelayToTooltip(HWND bar, const BarState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG relayed{bar, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
  relayed.pt.x = GET_X_LPARAM(lParam);
  relayed.pt.y = GET_Y_LPARAM(lParam);
  SendMessageA(state.tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

// The subclass data is the BarState given in CreateStatusBar. Cases that break go on to the
// control's own handling, those that return replace it.
LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* state = reinterpret_cast<BarState*>(data);
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      RelayToTooltip(bar, *state, message, wParam, lParam);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      RelayToTooltip(bar, *state, message, wParam, lParam);
      bool right = message == WM_RBUTTONDOWN;
      // Only the plain button: with keys or other buttons held nothing happens.
      if (wParam == static_cast<WPARAM>(right ? MK_RBUTTON : MK_LBUTTON)) {
        Click(bar, *state, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, right);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased; letting the control erase it before PaintBar fills it
      // again would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(bar, &paint);
      PaintBar(bar, dc, *state);
      EndPaint(bar, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBar(bar, reinterpret_cast<HDC>(wParam), *state);
      return 0;
    case WM_SIZE: {
      // The control has to lay out its parts first, because the tool rectangles are read back from
      // it.
      LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
      UpdateToolRects(bar, *state);
      return result;
    }
    case WM_NCDESTROY: {
      // Holds the state until this case returns, so it is still there while the tooltip is
      // destroyed. The property goes first, after which StateOf gives null for this bar.
      std::unique_ptr<BarState> owned(state);
      RemovePropA(bar, kStateProperty);
      // Needed because a popup created for a child window is owned by the top-level window above
      // it, so it would outlive the bar.
      DestroyWindow(owned->tooltip);
      RemoveWindowSubclass(bar, BarProc, kBarSubclass);
      return DefSubclassProc(bar, message, wParam, lParam);
    }
  }
  return DefSubclassProc(bar, message, wParam, lParam);
}

BarState* StateOf(HWND bar) { return bar ? static_cast<BarState*>(GetPropA(bar, kStateProperty)) : nullptr; }

void TakeFileIcon(BarState& state, std::span<const int32_t> fields, const StatusSubject& subject) {
  // Dropped before the checks, so the icon of the previous file never stays beside another name.
  // The shell is asked only when the file name field is configured, and the handle it returns is
  // ours to destroy.
  state.fileIcon.reset();
  if (!subject.path || !*subject.path || std::find(fields.begin(), fields.end(), kFieldFileName) == fields.end()) {
    return;
  }
  SHFILEINFOA info{};
  if (SHGetFileInfoA(subject.path, 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON)) state.fileIcon.reset(info.hIcon);
}

}  // namespace

// ---- The mask picture -------------------------------------------------------------

ImagePtr MaskPicture(const Image* frame) {
  int32_t width = GetImageWidth(frame), height = GetImageHeight(frame);
  // Alpha frames give an 8-bit grey picture, and other transparent frames the mask that
  // BuildDrawPair makes for drawing. Null means there is no mask to show.
  if (GetTransparency(frame) == kTransparencyAlpha) {
    if (GetBitCount(frame) != 32) return nullptr;
    ImagePtr picture(CreateImage(width, height, 8, nullptr, 0));
    if (!picture) return nullptr;
    PaletteEntry grey[256];
    for (int level = 0; level < 256; ++level) {
      // Entry n is grey level n, so the pixel values written below are directly the brightness
      // shown.
      grey[level] = {static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level), 0};
    }
    SetPalette(picture.get(), grey);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Inverted alpha from the top byte: an opaque pixel (255) turns black, a fully transparent
        // one (0) white, and alpha 64 gives 191.
        SetPixelValue(picture.get(), x, y, 255 - (GetPixelValue(frame, x, y) >> 24 & 255));
      }
    }
    return picture;
  }
  DrawPair pair{};
  if (!BuildDrawPair(frame, &pair)) return nullptr;
  // The pair hands over two images; only the mask is kept, and its ownership passes to the caller.
  DestroyImage(pair.drawImage);
  return ImagePtr(pair.drawMask);
}


// Call it once the mask windows are closed, as Windows refuses to unregister a class that still
// has a window.
void UnregisterStatusBarClasses() { UnregisterClassA(kMaskWindowClass, CoreModule()); }

// Returns null when the bar cannot be created or its state cannot be attached. The size of 0 is no
// mistake: a status control places itself along its parent's bottom edge when it receives WM_SIZE.
HWND CreateStatusBar(HWND viewer) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE module = CoreModule();
  HWND bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, viewer,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), module, nullptr);
  if (!bar) return nullptr;
  auto state = std::make_unique<BarState>();
  state->tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, bar, nullptr, module,
                                   nullptr);
  if (!SetPropA(bar, kStateProperty, state.get()) ||
      !SetWindowSubclass(bar, BarProc, kBarSubclass, reinterpret_cast<DWORD_PTR>(state.get()))) {
    // BarProc is not installed on this path, so WM_NCDESTROY will not clean up: the property and
    // tooltip are removed by hand, and the unique_ptr frees the state.
    RemovePropA(bar, kStateProperty);
    DestroyWindow(state->tooltip);
    DestroyWindow(bar);
    return nullptr;
  }
  // BarProc owns the state from now on.
  state.release();
  SendMessageA(bar, WM_SETFONT, reinterpret_cast<WPARAM>(BarFont()), FALSE);
  return bar;
}

// Rebuilds the bar for a new subject or field list. The order matters: the layout gives the texts
// to measure, the measured widths set the parts, and the tools need the final part rectangles.
void RefreshStatus(HWND statusBar, const StatusSubject& subject) {
  BarState* state = StateOf(statusBar);
  if (!state) return;
  std::span<const int32_t> fields = StatusFields(SettingsOwner::kViewer);
  state->layout = ComposeStatus(fields, subject, WindowsFieldText);
  TakeFileIcon(*state, fields, subject);

  std::vector<int> edges;
  {
    HDC dc = GetDC(statusBar);
    HGDIOBJ previous = SelectObject(dc, BarFont());
    int right = 0;
    for (const StatusPart& part : state->layout.parts) {
      std::string_view text = state->layout.TextOf(part);
      SIZE extent{};
      GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &extent);
      // Edges are running sums: a text of 50 pixels with a picture ends at 82, and a following one
      // of 30 without a picture at 124. A mode field gets -1, which stretches it to the bar's
      // right end.
      right += extent.cx + kTextPadding + (HasPicture(part.field) ? kPictureRoom : 0);
      edges.push_back(IsModeField(part.field) ? -1 : right);
    }
    SelectObject(dc, previous);
    ReleaseDC(statusBar, dc);
  }
  // Keeps one part across the whole bar, so there is a place for the progress.
  if (edges.empty()) edges.push_back(-1);
  SendMessageA(statusBar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t part = 0; part < edges.size(); ++part) {
    const char* text = part < state->layout.parts.size()
                           ? state->layout.text.data() + state->layout.parts[part].offset
                           : "";
    // PaintBar draws from the layout and does not read this copy back; it keeps the control's own
    // text in step. Only a pointer is passed, so the text in the buffer must end with a zero.
    SendMessageA(statusBar, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(text));
  }
  ReplaceTools(statusBar, *state);
  InvalidateRect(statusBar, nullptr, TRUE);
}

// Updates the mode field alone, without measuring or moving parts, which works because that part
// runs to the bar's end. Does nothing unless the last part is a mode field, so RefreshStatus must
// have run before.
void RefreshModeField(HWND statusBar, int32_t modeIndex, const StatusSubject& subject, POINT imagePoint,
                      RECT selection) {
  BarState* state = StateOf(statusBar);
  if (!state || state->layout.parts.empty() || !IsModeField(state->layout.parts.back().field)) return;
  StatusPart& part = state->layout.parts.back();
  std::optional<std::string> text =
      ModeFieldText(modeIndex, subject, {imagePoint.x, imagePoint.y},
                    {selection.left, selection.top, selection.right, selection.bottom});
  // A text that does not fit in what is left of the buffer is not shown.
  if (!text || text->size() + 1 > state->layout.text.size() - part.offset) text.emplace();
  // DrawPart chooses the swatch by this value, so an empty text is stored under the bare
  // mode-field value.
  part.field = text->empty() ? kMouseModeStatusField : (kMouseModeStatusField | modeIndex);
  char* target = state->layout.text.data() + part.offset;
  std::copy(text->begin(), text->end(), target);
  // The zero is the extra 1 in the size check above: 10 bytes left hold at most 9 characters.
  target[text->size()] = 0;
  part.length = static_cast<uint32_t>(text->size());
  if (modeIndex == kModeColorInformation && !text->empty()) {
    state->swatch = GetPixelColor(subject.frame, imagePoint.x, imagePoint.y);
  }
  size_t index = state->layout.parts.size() - 1;
  SendMessageA(statusBar, SB_SETTEXTA, index, reinterpret_cast<LPARAM>(target));
  // The tip repeats the field's text and is read from the layout, so this must follow the changes
  // to the part above.
  SetToolText(statusBar, *state, index);
  RECT rect = PartRect(statusBar, index);
  InvalidateRect(statusBar, &rect, TRUE);
}

// Gives the last write time in local time, as date, space, time. No value results from an empty
// path, unreadable attributes, or a date or time that cannot be converted or formatted into its
// buffer.
std::optional<std::string> FileDateTimeText(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !*path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return std::nullopt;
  FILETIME local;
  SYSTEMTIME time;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &time)) {
    return std::nullopt;
  }
  std::string dateFormat = FirstDateFormat(), timeFormat = FirstTimeFormat();
  char date[128], clock[64];
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, dateFormat.empty() ? nullptr : dateFormat.c_str(), date,
                      sizeof date) ||
      !GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, timeFormat.empty() ? nullptr : timeFormat.c_str(), clock,
                      sizeof clock)) {
    return std::nullopt;
  }
  return std::string(date) + " " + clock;
}

void ShowProgress(HWND statusBar, int32_t done, int32_t total) {
  BarState* state = StateOf(statusBar);
  if (!state) return;
  // Reaching the total ends the display: 3 of 10 shows 30%, while 10 of 10 or a total of 0 returns
  // the bar to its fields.
  state->inProgress = total > 0 && done >= 0 && done < total;
  state->progressDone = done;
  state->progressTotal = total;
  int parts = PartCount(statusBar);
  if (state->inProgress && parts > 0) {
    RECT rect = PartRect(statusBar, parts - 1);
    InvalidateRect(statusBar, &rect, FALSE);
  } else {
    // Repaints the whole bar, which brings back the field the progress had covered.
    InvalidateRect(statusBar, nullptr, TRUE);
  }
  // The callers are busy loops: paint now, not when they are done.
  UpdateWindow(statusBar);
}

}  // namespace vistrel
