// What the controls' sources share: registering a class once, and the
// superclass creation that adds a control's own styles.
#pragma once

#include <windows.h>

#include <memory>

namespace vistrel::controls {

// Registers `window` once per process under `instance` (the first caller's).
bool RegisterOnce(WNDCLASSEXA window);

// A class that extends a system class: its procedure passes what it does not
// handle to the system class's procedure, taken once at registration (a
// window's first messages arrive before anything could be stored with it).
struct Superclass {
  const char* base;
  const char* name;
  WNDPROC baseProcedure = nullptr;

  LRESULT CallBase(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    return CallWindowProcA(baseProcedure, window, message, wParam, lParam);
  }
};

bool RegisterSuperclass(Superclass& superclass, HINSTANCE instance, WNDPROC procedure);

// Creates a window of the superclass with `addedStyle` added to `style`.
HWND CreateSuperclassWindow(Superclass& superclass, WNDPROC procedure, DWORD addedStyle, DWORD extendedStyle,
                            const char* text, DWORD style, int x, int y, int width, int height, HWND parent, int id,
                            HINSTANCE instance, void* parameter);

// The state record a control keeps in its window's user data (or, for the
// behaviours attached to dialog controls, in a window property).
template <class State>
State* StateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

template <class State>
void AttachState(HWND window, std::unique_ptr<State> state) {
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
}

// Detaches the state so that it is freed with the holder.
template <class State>
std::unique_ptr<State> DetachState(HWND window) {
  return std::unique_ptr<State>(reinterpret_cast<State*>(SetWindowLongPtrA(window, GWLP_USERDATA, 0)));
}

}  // namespace vistrel::controls
