// "DragListBox": a list box whose dragged item moves while the pointer
// passes over the other items.
#include <windows.h>
#include <commctrl.h>

#include <array>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"

namespace vistrel {

namespace {

controls::Superclass dragListBox{"LISTBOX", "DragListBox"};

struct DragListState {
  void* parameter = nullptr;
  DragListMoveRoutine move = nullptr;
  int dragged = -1;
};

DragListState* StateOf(HWND list) { return controls::StateOf<DragListState>(list); }

LRESULT CALLBACK DragListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto state = std::make_unique<DragListState>();
    state->parameter = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
    controls::AttachState(list, std::move(state));
  } else if (message == WM_NCDESTROY) {
    controls::DetachState<DragListState>(list);
  }
  return dragListBox.CallBase(list, message, wParam, lParam);
}

void MoveItemText(HWND list, int from, int to) {
  std::array<char, 128> text{};
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, from, 0);
  if (length < 0 || static_cast<size_t>(length) >= text.size()) return;
  SendMessageA(list, LB_GETTEXT, from, reinterpret_cast<LPARAM>(text.data()));
  SendMessageA(list, LB_DELETESTRING, from, 0);
  const LRESULT inserted = SendMessageA(list, LB_INSERTSTRING, to, reinterpret_cast<LPARAM>(text.data()));
  if (inserted >= 0) SendMessageA(list, LB_SETCURSEL, inserted, 0);
}

}  // namespace

HWND CreateDragListBox(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                       HWND parent, int id, HINSTANCE instance, void* parameter) {
  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&classes);
  HWND list = controls::CreateSuperclassWindow(dragListBox, DragListProc, WS_CHILD, extendedStyle, text, style, x, y,
                                               width, height, parent, id, instance, parameter);
  if (list && !MakeDragList(list)) {
    DestroyWindow(list);
    return nullptr;
  }
  return list;
}

void SetDragListMoveRoutine(HWND list, DragListMoveRoutine move) {
  if (DragListState* state = StateOf(list)) state->move = move;
}

UINT DragListMessage() {
  static const UINT message = RegisterWindowMessageA(DRAGLISTMSGSTRING);
  return message;
}

bool HandleDragListNotification(HWND dialog, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
  if (message != DragListMessage()) return false;
  const auto& drag = *reinterpret_cast<const DRAGLISTINFO*>(lParam);
  DragListState* state = StateOf(drag.hWnd);
  result = 0;
  if (!state) return false;
  switch (drag.uNotification) {
    case DL_BEGINDRAG: {
      const int item = LBItemFromPt(drag.hWnd, drag.ptCursor, TRUE);
      if (item < 0) break;
      DrawInsert(dialog, drag.hWnd, item);
      state->dragged = item;
      result = TRUE;
      break;
    }
    case DL_DRAGGING: {
      const int item = LBItemFromPt(drag.hWnd, drag.ptCursor, TRUE);
      DrawInsert(dialog, drag.hWnd, item);
      result = DL_MOVECURSOR;
      if (item < 0 || state->dragged < 0 || item == state->dragged) break;
      (state->move ? state->move : MoveItemText)(drag.hWnd, state->dragged, item);
      state->dragged = item;
      break;
    }
    case DL_DROPPED:
    case DL_CANCELDRAG:
      DrawInsert(dialog, drag.hWnd, -1);
      state->dragged = -1;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace vistrel
