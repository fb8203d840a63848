// What the viewer and main-window tests share: the test thread's message
// loop while a window under test works, and settings of their own.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/registry.h"
#include "tests/test_support.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"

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

// Reads a settings file of `text` in `folder`, then sets `values`: the
// starting point of each test, whatever the defaults are.
inline void LoadViewerSettings(const TempDir& folder, const std::string& text,
                               std::initializer_list<std::pair<Setting, int32_t>> values) {
  FreeSettingsResources();
  WriteBytes(folder.File("Vistrel.Ini"), Bytes(text.begin(), text.end()));
  LoadSettings(folder.path().string() + "\\", &Registries().formats);
  for (const auto& [setting, value] : values) SetSetting(setting, value);
  CreateSettingsResources();
}

}  // namespace vistrel::test
