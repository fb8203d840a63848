// What the viewer and main-window tests share: the message pump and
// settings of their own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/registry.h"
#include "formats/formats.h"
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

// A test with the built-in formats and an empty settings file of its own.
class EmptySettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }
  void SetUp() override {
    WriteBytes(settings_.path() / "Vistrel.Ini", {});
    LoadSettings(settings_.path().string() + "\\", &Registries().formats);
  }
  void TearDown() override { FreeSettings(); }

  TempDir settings_;
};

}  // namespace vistrel::test
