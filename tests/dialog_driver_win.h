// Drives the modal dialogs a call opens on the test's own thread, the way a
// person would: find the dialog that has the input, set its fields, press its
// buttons. Shared by every test of a dialog.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vistrel::test {

// Hands the dialogs that `call` opens, one timer tick at a time, to the steps
// in order. A step that opens or closes a dialog posts its click, so the
// nested loop never runs inside the timer. Past the deadline every dialog
// still open is cancelled, so a fault fails the test instead of hanging it.
class DialogScript {
 public:
  using Step = std::function<void(HWND dialog)>;

  // True when every step ran before the deadline.
  static bool Run(std::vector<Step> steps, const std::function<void()>& call) {
    DialogScript script(std::move(steps));
    current_ = &script;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
    call();
    KillTimer(nullptr, timer);
    current_ = nullptr;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return !script.timedOut_ && script.next_ == script.steps_.size();
  }

 private:
  explicit DialogScript(std::vector<Step> steps)
      : steps_(std::move(steps)), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(20)) {}

  static BOOL CALLBACK KeepIfActiveDialog(HWND window, LPARAM result) {
    char className[16];
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }

  // The dialog that has the input: visible and not disabled by one it opened.
  static HWND ActiveDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), KeepIfActiveDialog, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogScript* script = current_;
    if (!script || script->busy_) return;
    HWND dialog = ActiveDialog();
    if (!dialog) return;
    if (std::chrono::steady_clock::now() > script->deadline_) {
      script->timedOut_ = true;
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    if (script->next_ == script->steps_.size()) return;
    script->busy_ = true;
    script->steps_[script->next_++](dialog);
    script->busy_ = false;
  }

  static inline DialogScript* current_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool busy_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

inline std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

inline std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

inline void Click(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// The file types a file dialog lists, in order.
inline std::vector<std::string> FileTypesOf(HWND fileDialog) {
  HWND types = GetDlgItem(fileDialog, cmb1);
  std::vector<std::string> items;
  LRESULT count = SendMessageA(types, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[4096] = {};
    if (SendMessageA(types, CB_GETLBTEXTLEN, i, 0) >= LRESULT{sizeof text}) continue;
    SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// Types a name into a file dialog and confirms it.
inline DialogScript::Step ChooseInFileDialog(std::string path) {
  return [path](HWND fileDialog) {
    auto nameEdit = reinterpret_cast<HWND>(SendDlgItemMessageA(fileDialog, cmb13, CBEM_GETEDITCONTROL, 0, 0));
    SetWindowTextA(nameEdit, path.c_str());
    PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
  };
}

inline DialogScript::Step CancelDialog() {
  return [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); };
}

}  // namespace vistrel::test
