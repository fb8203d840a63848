// What the viewer and main-window tests share: the message pump, settings
// of their own, the prompts a viewer shows, and a host window for viewers.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "formats/formats.h"
#include "tests/test_support.h"
#include "tests/viewer/message_pump_win.h"
#include "viewer/browser_win.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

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

// A test of thumbnail browsers: the browser options of a plain start (no
// saved position, one window per call, every file listed, 80 x 80 cells)
// and a viewer in a host window to open them from.
class BrowserSettingsTest : public EmptySettingsTest {
 protected:
  void SetUp() override {
    EmptySettingsTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetSetting(Setting::kBrowserLoadPosition, 0);
    SetSetting(Setting::kBrowserSavePosition, 0);
    SetSetting(Setting::kBrowserOnlyOneInstance, 0);
    SetSetting(Setting::kBrowserSupportedFilesOnly, 0);
    SetSetting(Setting::kBrowserThumbnailWidth, 80);
    SetSetting(Setting::kBrowserThumbnailHeight, 80);
    SetSetting(Setting::kDeleteToRecycleBin, 0);
    CreateSettingsResources();
    host_ = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    viewer_ = CreateViewerWindow(host_, 0);
    ASSERT_NE(viewer_, nullptr);
  }

  void TearDown() override {
    CloseAllBrowsers();
    if (IsWindow(host_)) DestroyWindow(host_);
    PumpPending();
    FreeSettingsResources();
    CoUninitialize();
    EmptySettingsTest::TearDown();
  }

  // The labels of the browser's list, in order.
  static std::vector<std::string> ListedNames(const BrowserState& state) {
    std::vector<std::string> names;
    for (int i = 0; i < ListView_GetItemCount(state.list); ++i) {
      char text[kMaxPath] = {};
      ListView_GetItemText(state.list, i, 0, text, sizeof text);
      names.push_back(text);
    }
    return names;
  }

  TempDir files_;
  HWND host_ = nullptr;
  HWND viewer_ = nullptr;
};

// The questions and errors a viewer showed through its prompt routine, each
// answered with `promptAnswer`.
struct PromptRecord {
  std::string text;
  std::string caption;
  UINT type;
};
inline std::vector<PromptRecord> prompts;
inline int promptAnswer = IDNO;

inline int RecordPrompt(HWND, const char* text, const char* caption, UINT type) {
  prompts.push_back({text ? text : "", caption ? caption : "", type});
  return promptAnswer;
}

// A visible top-level window of class `className` (registered once with
// `procedure`) that hosts viewers; none when it cannot be made.
inline HWND CreateHostWindow(const char* className, WNDPROC procedure, int width, int height) {
  WNDCLASSA existing{};
  if (!GetClassInfoA(GetModuleHandleA(nullptr), className, &existing)) {
    WNDCLASSA host{};
    host.lpfnWndProc = procedure;
    host.hInstance = GetModuleHandleA(nullptr);
    host.lpszClassName = className;
    if (!RegisterClassA(&host)) return nullptr;
  }
  return CreateWindowExA(0, className, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, width, height, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

// A viewer in a hidden host window of its own, showing `path` once it is
// loaded; both windows go with it.
class ViewerShowing {
 public:
  explicit ViewerShowing(const std::string& path)
      : host_(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr)),
        viewer_(CreateViewerWindow(host_, 0)) {
    if (!viewer_) return;
    ViewerState& shown = state();
    RequestOpen(shown, path.c_str());
    loaded_ = PumpUntil([&] { return shown.frame && !shown.loading; });
  }
  ~ViewerShowing() {
    if (IsWindow(viewer_)) DestroyWindow(viewer_);
    DestroyWindow(host_);
    PumpPending();
  }
  ViewerShowing(const ViewerShowing&) = delete;
  ViewerShowing& operator=(const ViewerShowing&) = delete;

  bool loaded() const { return loaded_; }
  HWND viewer() const { return viewer_; }
  ViewerState& state() const { return *ViewerOf(viewer_); }

 private:
  HWND host_;
  HWND viewer_;
  bool loaded_ = false;
};

// Viewers in one host window per suite (Wine maps and unmaps a top-level
// window slowly), with the built-in formats, the settings each test starts
// from and its prompts recorded.
class HostedViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    host_ = CreateHostWindow("VistrelViewerHost", DefWindowProcA, 700, 600);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    PumpPending();
  }

  // Call first in SetUp.
  void StartWith(std::initializer_list<std::pair<Setting, int32_t>> values, int answer) {
    ASSERT_NE(host_, nullptr);
    LoadViewerSettings(settingsDir_, "", values);
    prompts.clear();
    promptAnswer = answer;
    previousPrompt_ = SetPromptRoutine(RecordPrompt);
  }

  void TearDown() override {
    if (IsWindow(viewer_)) DestroyWindow(viewer_);
    PumpPending();
    SetPromptRoutine(previousPrompt_);
    FreeSettingsResources();
    FreeSettings();
  }

  ViewerState& NewViewer() {
    viewer_ = CreateViewerWindow(host_, 0);
    EXPECT_NE(viewer_, nullptr);
    return *ViewerOf(viewer_);
  }

  TempDir dir_;
  TempDir settingsDir_;
  static inline HWND host_ = nullptr;
  HWND viewer_ = nullptr;
  PromptRoutine previousPrompt_ = nullptr;
};

}  // namespace vistrel::test
