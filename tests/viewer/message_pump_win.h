// Runs the thread's message loop while a window under test or benchmark
// works. Plain Win32, for tests and benchmarks alike.
#pragma once

#include <windows.h>

#include <functional>

namespace vistrel::test {

// Dispatches messages until `done` holds or `milliseconds` pass; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 10000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
      if (done()) return true;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

inline void PumpPending() { PumpUntil([] { return false; }, 50); }

}  // namespace vistrel::test
