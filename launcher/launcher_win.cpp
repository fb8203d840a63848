// Vistrel.exe: creates the main window through the core beside it and runs
// the thread's message loop until the window ends it.
#include <windows.h>

#include "plugin/core_binding.h"

namespace {

// Bit 0 of the creation flags: the main window's destruction ends the loop.
constexpr uint32_t kQuitWhenDestroyed = 1;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace vistrel;
  if (!binding::BindCore()) {
    MessageBoxA(nullptr, "Vistrel.DLL is missing from the program's folder or cannot be loaded.", "Vistrel",
                MB_ICONERROR | MB_OK);
    return 1;
  }
  // No window: a running instance took the command line over, or the
  // command line held only switches that have already run.
  auto* window = static_cast<HWND>(
      binding::Core()->createMainWindow(nullptr, GetCommandLineA(), nullptr, kQuitWhenDestroyed));
  int result = 0;
  if (window) {
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    result = static_cast<int>(message.wParam);
  }
  binding::ReleaseCore();
  return result;
}
