/*
 * Shows an image pixel for pixel in a modal dialog whose client area is filled by one child view.
 * ShowImageWindow registers the view's class and runs an empty dialog template built in memory;
 * WM_INITDIALOG then sizes the frame and creates the view, handing it the image pointer. The view
 * keeps that pointer in its window data and its position in its own scroll bars, so scrolling sets
 * a position and invalidates, and painting reads both back. The image is only borrowed and must
 * outlive the modal call.
 */
#include "tools/image_window_win.h"

#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "core/render_win.h"

namespace vistrel {

namespace {

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | DS_MODALFRAME;
constexpr DWORD kWindowExtendedStyle = WS_EX_DLGMODALFRAME;

// Lives on ShowImageWindow's stack, which lasts long enough because the modal call returns only
// after the dialog has ended. A null title leaves the caption as it is.
struct ImageWindowRequest {
  const Image* image;
  const char* title;
};

const Image* ImageOf(HWND view) { return reinterpret_cast<const Image*>(GetWindowLongPtrA(view, GWLP_USERDATA)); }

int ImageExtent(const Image* image, int bar) { return bar == SB_HORZ ? GetImageWidth(image) : GetImageHeight(image); }

// A client rectangle starts at 0, so right and bottom are the extents. Visible scroll bars are
// already left out of it.
int ClientExtent(HWND view, int bar) {
  RECT client;
  GetClientRect(view, &client);
  return static_cast<int>(bar == SB_HORZ ? client.right : client.bottom);
}

// The range is the number of hidden pixels: an image 1000 wide in a client of 600 scrolls from 0
// to 400. A smaller image gives 0 to 0, for which Windows hides the bar. The old position is
// clamped to the new limit, so a window that grows never shows space past the image's edge.
void UpdateRange(HWND view, int bar) {
  const int limit = std::max(0, ImageExtent(ImageOf(view), bar) - ClientExtent(view, bar));
  const int position = std::clamp(GetScrollPos(view, bar), 0, limit);
  SetScrollRange(view, bar, 0, limit, FALSE);
  SetScrollPos(view, bar, position, TRUE);
}

// A scroll bar that appears narrows the other direction, so both are set twice.
void UpdateRanges(HWND view) {
  for (int pass = 0; pass < 2; ++pass) {
    UpdateRange(view, SB_HORZ);
    UpdateRange(view, SB_VERT);
  }
  InvalidateRect(view, nullptr, FALSE);
}

// Clamps to the range that UpdateRange has set. An unchanged position returns early, so a key held
// down at the end of the range causes no repainting.
void ScrollTo(HWND view, int bar, int position) {
  int low = 0, high = 0;
  GetScrollRange(view, bar, &low, &high);
  position = std::clamp(position, 0, std::max(0, high));
  if (position == GetScrollPos(view, bar)) return;
  SetScrollPos(view, bar, position, TRUE);
  InvalidateRect(view, nullptr, FALSE);
}

void ScrollBy(HWND view, int bar, int delta) { ScrollTo(view, bar, GetScrollPos(view, bar) + delta); }

// A client of 600 gives steps of 200; the minimum of 1 keeps paging alive in a tiny window.
int PageOf(HWND view, int bar) { return std::max(1, ClientExtent(view, bar) / kImageViewPageDivisor); }

void Scroll(HWND view, int bar, int request) {
  switch (request) {
    case SB_LINEUP: ScrollBy(view, bar, -kImageViewLine); break;
    case SB_LINEDOWN: ScrollBy(view, bar, kImageViewLine); break;
    case SB_PAGEUP: ScrollBy(view, bar, -PageOf(view, bar)); break;
    case SB_PAGEDOWN: ScrollBy(view, bar, PageOf(view, bar)); break;
    // The position carried by the message has only 16 bits, so the 32-bit track position is
    // fetched instead; images with a longer range would otherwise jump while dragged.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(view, bar, &info)) ScrollTo(view, bar, info.nTrackPos);
      break;
    }
    default: break;
  }
}

// True means the key was used; other keys go on to the default procedure. Home and End page
// sideways here and do not jump to the ends.
bool ScrollForKey(HWND view, WPARAM key) {
  switch (key) {
    case VK_PRIOR: Scroll(view, SB_VERT, SB_PAGEUP); return true;
    case VK_NEXT: Scroll(view, SB_VERT, SB_PAGEDOWN); return true;
    case VK_HOME: Scroll(view, SB_HORZ, SB_PAGEUP); return true;
    case VK_END: Scroll(view, SB_HORZ, SB_PAGEDOWN); return true;
    case VK_UP: Scroll(view, SB_VERT, SB_LINEUP); return true;
    case VK_DOWN: Scroll(view, SB_VERT, SB_LINEDOWN); return true;
    case VK_LEFT: Scroll(view, SB_HORZ, SB_LINEUP); return true;
    case VK_RIGHT: Scroll(view, SB_HORZ, SB_LINEDOWN); return true;
    default: return false;
  }
}

// 1:1 from the scroll position, centred where the image is the smaller; the
// rest black.
void Paint(HWND view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(view, &paint);
  RECT client;
  GetClientRect(view, &client);
  const int clientWidth = client.right, clientHeight = client.bottom;
  const Image* image = ImageOf(view);
  if (image) {
    const int width = GetImageWidth(image), height = GetImageHeight(image);
    // Half of the spare room: an image 400 wide in a client of 600 starts at 100, and one wider
    // than the client starts at 0.
    const int x = std::max(0, (clientWidth - width) / 2);
    const int y = std::max(0, (clientHeight - height) / 2);
    // A direction with a margin has nothing hidden, so its source starts at 0.
    const int sourceX = x > 0 ? 0 : GetScrollPos(view, SB_HORZ);
    const int sourceY = y > 0 ? 0 : GetScrollPos(view, SB_VERT);
    // Limited by what is left of the image as well as by the room in the client, so neither is
    // overrun.
    const int shownWidth = std::min(width - sourceX, clientWidth - x);
    const int shownHeight = std::min(height - sourceY, clientHeight - y);
    if (shownWidth > 0 && shownHeight > 0) {
      DrawImage(image, dc, x, y, sourceX, sourceY, shownWidth, shownHeight);
      // The picture's area is taken out of the clip region, so the black fill below reaches only
      // the margins and does not overpaint the picture.
      ExcludeClipRect(dc, x, y, x + shownWidth, y + shownHeight);
    }
  }
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EndPaint(view, &paint);
}

LRESULT CALLBACK ImageViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Stored this early because the WM_SIZE sent during creation already reads the image to set
      // the ranges. The message must still reach the default procedure, or creation fails.
      SetWindowLongPtrA(view, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      break;
    case WM_SIZE:
      UpdateRanges(view);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing as done: Paint covers the whole client area itself, and erasing first
      // would flicker.
      return 1;
    case WM_PAINT:
      Paint(view);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Scroll(view, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      return 0;
    case WM_GETDLGCODE:
      // Without this answer the dialog manager would take the arrow keys for moving the focus.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (ScrollForKey(view, wParam)) return 0;
      break;
    // Each message scrolls one line step, whatever the size of its delta; only the sign counts.
    // Ctrl turns the wheel sideways.
    case WM_MOUSEWHEEL: {
      const int bar = (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) ? SB_HORZ : SB_VERT;
      Scroll(view, bar, GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? SB_LINEDOWN : SB_LINEUP);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(view, message, wParam, lParam);
}

// The class stays registered after a window closes, so later calls find it and succeed at once.
bool RegisterImageView(HINSTANCE instance) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, kImageViewClass, &existing)) return true;
  WNDCLASSEXA view{};
  view.cbSize = sizeof view;
  view.style = CS_HREDRAW | CS_VREDRAW;
  view.lpfnWndProc = ImageViewProc;
  view.hInstance = instance;
  view.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  view.lpszClassName = kImageViewClass;
  return RegisterClassExA(&view) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The client area equals the image, within the work area, centred in it.
void PlaceWindow(HWND window, const Image* image) {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame{0, 0, GetImageWidth(image), GetImageHeight(image)};
  // Grows the image's size by caption and borders, using the styles the window really has.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  const int width = std::min<int>(frame.right - frame.left, work.right - work.left);
  const int height = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
  // The work area need not start at 0, for instance with a taskbar at the left, so its origin is
  // added to the centring offset.
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ImageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto& request = *reinterpret_cast<const ImageWindowRequest*>(lParam);
      if (request.title) SetWindowTextA(window, request.title);
      // Done before the client area is measured, so that the view is created at its final size.
      PlaceWindow(window, request.image);
      RECT client;
      GetClientRect(window, &client);
      auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
      // The scroll bars come with the ranges that need them.
      HWND view = CreateWindowExA(0, kImageViewClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                  0, 0, client.right, client.bottom, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kImageViewId)), instance,
                                  const_cast<Image*>(request.image));
      SetFocus(view);
      // FALSE keeps the focus just given to the view; TRUE would let the dialog manager set it
      // anew.
      return FALSE;
    }
    case WM_ERASEBKGND:
      // A dialog procedure returns only whether it handled the message; the answer itself goes
      // through DWLP_MSGRESULT.
      SetWindowLongPtrA(window, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_SIZE:
      // While PlaceWindow runs the view does not exist yet, so the lookup finds no child and
      // nothing is moved.
      MoveWindow(GetDlgItem(window, kImageViewId), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return TRUE;
    case WM_COMMAND:
      // Esc and the caption's close button both arrive as IDCANCEL.
      if (LOWORD(wParam) != IDCANCEL) return FALSE;
      EndDialog(window, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowImageWindow(HWND owner, HINSTANCE instance, const Image* image, const char* title, uint32_t flags) {
  if (!image || !RegisterImageView(instance)) return;
  // A dialog without controls: style, extended style, count, x, y, cx, cy,
  // then no menu, the standard class and no title, in words.
  alignas(4) std::array<WORD, 12> dialogTemplate{};
  // The size of 100 by 100 dialog units is provisional; PlaceWindow replaces it.
  DLGTEMPLATE header{kWindowStyle, kWindowExtendedStyle, 0, 0, 0, 100, 100};
  // Two fields of 4 bytes and five of 2 make 18 bytes, or nine words. The last three of the twelve
  // words stay zero for menu, class and title.
  static_assert(offsetof(DLGTEMPLATE, cy) + sizeof(short) == 18);
  std::memcpy(dialogTemplate.data(), &header, 18);
  ImageWindowRequest request{image, (flags & kImageWindowTitleGiven) ? title : nullptr};
  DialogBoxIndirectParamA(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
                          ImageWindowProc, reinterpret_cast<LPARAM>(&request));
}

}  // namespace vistrel
