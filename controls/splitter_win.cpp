// "Splitter": two panes with a bar between them that the mouse drags.
#include <windows.h>
#include <windowsx.h>

#include <memory>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"

namespace vistrel {

namespace {

constexpr char kSplitterClass[] = "Splitter";

struct SplitterState {
  int32_t orientation = 0;
  int32_t position = 0;
  int32_t firstId = 1;
  int32_t thickness = 4;
  SplitterHook hook = nullptr;
  HCURSOR cursor = nullptr;
  bool dragging = false;
};

struct SplitterCreation {
  const SplitterCreate* create;
  SplitterHook hook;
};

SplitterState* StateOf(HWND splitter) { return controls::StateOf<SplitterState>(splitter); }

// A pane that is not hidden, whether or not the splitter is shown yet.
HWND VisiblePane(HWND splitter, const SplitterState& state, int which) {
  HWND pane = GetDlgItem(splitter, state.firstId + which);
  return pane && (GetWindowLongPtrA(pane, GWL_STYLE) & WS_VISIBLE) ? pane : nullptr;
}

void Layout(HWND splitter, const SplitterState& state) {
  RECT client;
  GetClientRect(splitter, &client);
  HWND first = VisiblePane(splitter, state, 0);
  HWND second = VisiblePane(splitter, state, 1);
  const int half = state.thickness / 2;
  auto place = [](HWND pane, int x, int y, int width, int height) {
    MoveWindow(pane, x, y, width, height, TRUE);
    UpdateWindow(pane);
  };
  if (first && second) {
    if (state.orientation == 0) {
      place(first, 0, 0, state.position - half, client.bottom);
      place(second, state.position + half, 0, client.right - state.position - half, client.bottom);
    } else {
      place(first, 0, 0, client.right, state.position - half);
      place(second, 0, state.position + half, client.right, client.bottom - state.position - half);
    }
  } else if (HWND only = first ? first : second) {
    place(only, 0, 0, client.right, client.bottom);
  }
}

void EraseBar(HWND splitter, const SplitterState& state, HDC dc) {
  if (!VisiblePane(splitter, state, 0) || !VisiblePane(splitter, state, 1)) return;
  RECT bar;
  GetClientRect(splitter, &bar);
  const int half = state.thickness / 2;
  if (state.orientation == 0) {
    bar.left = state.position - half;
    bar.right = state.position + half;
  } else {
    bar.top = state.position - half;
    bar.bottom = state.position + half;
  }
  FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));
}

void Create(HWND splitter, const CREATESTRUCTA& creation) {
  auto state = std::make_unique<SplitterState>();
  const auto* given = static_cast<const SplitterCreation*>(creation.lpCreateParams);
  const SplitterCreate* create = given ? given->create : nullptr;
  const uint32_t flags = create ? create->flags : 0;
  if (flags & kSplitterOrientationGiven) state->orientation = create->orientation != 0 ? 1 : 0;
  RECT parent{};
  if (creation.hwndParent) GetClientRect(creation.hwndParent, &parent);
  state->position = (state->orientation == 0 ? parent.right : parent.bottom) / 2;
  if (flags & kSplitterPositionGiven) state->position = create->position;
  if (flags & kSplitterFirstIdGiven) state->firstId = create->firstId;
  if (flags & kSplitterThicknessGiven) state->thickness = create->thickness;
  state->hook = given ? given->hook : nullptr;
  if (flags & kSplitterHookGiven) state->hook = create->hook;
  state->cursor = LoadCursorA(nullptr, state->orientation == 0 ? IDC_SIZEWE : IDC_SIZENS);
  controls::AttachState(splitter, std::move(state));
}

void Drag(HWND splitter, SplitterState& state, LPARAM point) {
  if (!state.dragging) {
    SetCapture(splitter);
    state.dragging = true;
  }
  state.position = state.orientation == 0 ? GET_X_LPARAM(point) : GET_Y_LPARAM(point);
  Layout(splitter, state);
  InvalidateRect(splitter, nullptr, TRUE);
}

LRESULT CALLBACK SplitterProc(HWND splitter, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    Create(splitter, *reinterpret_cast<CREATESTRUCTA*>(lParam));
    return DefWindowProcA(splitter, message, wParam, lParam);
  }
  SplitterState* state = StateOf(splitter);
  if (!state) return DefWindowProcA(splitter, message, wParam, lParam);
  if (state->hook) state->hook(splitter, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      Layout(splitter, *state);
      return 0;
    case WM_ERASEBKGND:
      EraseBar(splitter, *state, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_LBUTTONDOWN:
      Drag(splitter, *state, lParam);
      return 0;
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) Drag(splitter, *state, lParam);
      return 0;
    case WM_LBUTTONUP:
      if (state->dragging) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      state->dragging = false;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) != HTCLIENT) break;
      SetCursor(state->cursor);
      return TRUE;
    case WM_NCDESTROY:
      controls::DetachState<SplitterState>(splitter);
      break;
    default:
      break;
  }
  return DefWindowProcA(splitter, message, wParam, lParam);
}

}  // namespace

HWND CreateSplitter(HWND parent, int id, HINSTANCE instance, const SplitterCreate* create, SplitterHook hook) {
  WNDCLASSEXA window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = SplitterProc;
  window.hInstance = instance;
  window.lpszClassName = kSplitterClass;
  if (!controls::RegisterOnce(window)) return nullptr;
  RECT client{};
  GetClientRect(parent, &client);
  SplitterCreation creation{create, hook};
  return CreateWindowExA(0, kSplitterClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                         client.bottom, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, &creation);
}

void DestroySplitter(HWND splitter) {
  for (int which = 0; which < 2; ++which)
    if (HWND pane = GetSplitterPane(splitter, which)) DestroyWindow(pane);
  DestroyWindow(splitter);
}

int32_t GetSplitterPosition(HWND splitter) {
  const SplitterState* state = StateOf(splitter);
  return state ? state->position : 0;
}

void SetSplitterPosition(HWND splitter, int32_t position) {
  SplitterState* state = StateOf(splitter);
  if (!state) return;
  state->position = position;
  Layout(splitter, *state);
  InvalidateRect(splitter, nullptr, TRUE);
}

int32_t GetSplitterFirstId(HWND splitter) {
  const SplitterState* state = StateOf(splitter);
  return state ? state->firstId : 0;
}

void SetSplitterFirstId(HWND splitter, int32_t firstId) {
  if (SplitterState* state = StateOf(splitter)) state->firstId = firstId;
}

HWND GetSplitterPane(HWND splitter, int which) {
  const SplitterState* state = StateOf(splitter);
  return state ? GetDlgItem(splitter, state->firstId + which) : nullptr;
}

HWND CreateSplitterPane(HWND splitter, int which, const char* className, const char* text, DWORD style,
                        DWORD extendedStyle) {
  const SplitterState* state = StateOf(splitter);
  if (!state) return nullptr;
  HWND pane = CreateWindowExA(extendedStyle, className, text, style | WS_CHILD, 0, 0, 0, 0, splitter,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(state->firstId + which)),
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(splitter, GWLP_HINSTANCE)), nullptr);
  if (pane) Layout(splitter, *state);
  return pane;
}

}  // namespace vistrel
