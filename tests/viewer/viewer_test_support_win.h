// What the viewer and main-window tests share: the message pump and
// settings of their own.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/registry.h"
#include "tests/test_support.h"
#include "tests/viewer/message_pump_win.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"

namespace vistrel::test {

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
