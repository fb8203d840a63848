#include <windows.h>
#include "controls/controls_internal_win.h"

namespace vistrel::controls {

bool RegisterOnce(WNDCLASSEXA window) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(window.hInstance, window.lpszClassName, &existing)) return true;
  return RegisterClassExA(&window) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool RegisterSuperclass(Superclass& superclass, HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA window{};
  window.cbSize = sizeof window;
  if (!GetClassInfoExA(nullptr, superclass.base, &window)) return false;
  if (!superclass.baseProcedure) superclass.baseProcedure = window.lpfnWndProc;
  window.lpfnWndProc = procedure;
  window.hInstance = instance;
  window.lpszClassName = superclass.name;
  window.style &= ~CS_GLOBALCLASS;
  return RegisterOnce(window);
}

HWND CreateSuperclassWindow(Superclass& superclass, WNDPROC procedure, DWORD addedStyle, DWORD extendedStyle,
                            const char* text, DWORD style, int x, int y, int width, int height, HWND parent, int id,
                            HINSTANCE instance, void* parameter) {
  if (!RegisterSuperclass(superclass, instance, procedure)) return nullptr;
  return CreateWindowExA(extendedStyle, superclass.name, text, style | addedStyle, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, parameter);
}

}  // namespace vistrel::controls
