// What the tests of the viewer's dialogs share: a viewer window in a host of
// the test showing a picture the test made, with settings of its own and
// the viewer's questions recorded, and commands run through the dispatcher
// while a script drives the dialogs they open.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "tests/dialog_driver_win.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel::test {

class ViewerDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    host_ = CreateWindowExA(0, "STATIC", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 640, 480, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    PumpPending();
  }

  void SetUp() override {
    LoadViewerSettings(settings_, "",
                       {{Setting::kToolbar, 0},
                        {Setting::kStatusBar, 1},
                        {Setting::kDisplayWhileLoading, 0},
                        {Setting::kRotateAccordingToExif, 0},
                        {Setting::kRenameIncorrectExtension, 0}});
    prompts_.clear();
    answer_ = IDNO;
    previousPrompt_ = SetPromptRoutine(RecordPrompt);
    viewer_ = CreateViewerWindow(host_, 0);
    ASSERT_NE(viewer_, nullptr);
    MoveWindow(viewer_, 0, 0, 600, 400, TRUE);
  }

  void TearDown() override {
    if (IsWindow(viewer_)) DestroyWindow(viewer_);
    PumpPending();
    SetPromptRoutine(previousPrompt_);
    FreeSettingsResources();
    FreeSettings();
  }

  ViewerState& state() { return *ViewerOf(viewer_); }

  // Shows `image` as if it had been opened from `path` ("" as if pasted).
  ViewerState& Show(ImagePtr image, const std::string& path = "") {
    ViewerState& viewer = state();
    viewer.root = std::move(image);
    viewer.page = viewer.frame = viewer.root.get();
    std::memset(viewer.path, 0, sizeof viewer.path);
    path.copy(viewer.path, sizeof viewer.path - 1);
    Redraw(viewer, true);
    UpdateCommandStates(viewer);
    return viewer;
  }

  // Runs `command` as a menu would while `steps` drive its dialogs; true
  // when every step ran. The command's answer goes to `result`.
  bool Run(int32_t command, std::vector<DialogScript::Step> steps, int32_t* result = nullptr) {
    int32_t answer = 0;
    const bool ran = DialogScript::Run(std::move(steps), [&] { answer = Dispatch(state(), command, nullptr, false); });
    if (result) *result = answer;
    return ran;
  }

  static int RecordPrompt(HWND, const char* text, const char*, UINT) {
    prompts_.emplace_back(text ? text : "");
    return answer_;
  }

  TempDir files_;
  TempDir settings_;
  HWND viewer_ = nullptr;
  PromptRoutine previousPrompt_ = nullptr;
  static inline HWND host_ = nullptr;
  static inline std::vector<std::string> prompts_;
  static inline int answer_ = IDNO;
};

// A page of `count` pattern frames, each a little different from the one
// before it; frame i (from 0) waits 100 + i milliseconds.
inline ImagePtr PatternFrames(int32_t width, int32_t height, int32_t bitCode, int32_t count) {
  ImagePtr first = PatternImage(width, height, bitCode);
  SetDelay(first.get(), 100);
  Image* last = first.get();
  for (int32_t i = 1; i < count; ++i) {
    ImagePtr frame = PatternImage(width, height, bitCode);
    frame->bits[0] = static_cast<uint8_t>(frame->bits[0] ^ (0x11 * i));
    SetDelay(frame.get(), 100 + i);
    InsertFrameAfter(frame.get(), last);
    last = frame.release();
  }
  return first;
}

// Presses a button (a radio button gets set) without leaving the step.
inline void Press(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Types `text` into an edit, which tells its dialog as typing would.
inline void Type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

// Picks item `index` of a drop-down or list box and tells the dialog.
inline void Choose(HWND dialog, int id, int index, bool listBox = false) {
  HWND control = GetDlgItem(dialog, id);
  SendMessageA(control, listBox ? LB_SETCURSEL : CB_SETCURSEL, index, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, listBox ? LBN_SELCHANGE : CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(control));
}

// The texts of a report list, row by row.
inline std::vector<std::vector<std::string>> ListRows(HWND list, int columns) {
  std::vector<std::vector<std::string>> rows;
  const auto count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> texts;
    for (int column = 0; column < columns; ++column) texts.push_back(GetListViewExText(list, row, column));
    rows.push_back(std::move(texts));
  }
  return rows;
}

}  // namespace vistrel::test
