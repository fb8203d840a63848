// Drives the modal dialogs a call opens on the test's own thread, the way a
// person would: find the dialog that has the input, set its fields, press its
// buttons. Shared by every test of a dialog.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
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
    // What the dialogs left behind is handled, but a quit request stays for the caller.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      DispatchMessageA(&message);
    }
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

// Moves a horizontal trackbar and tells its dialog, as dragging the thumb does.
inline void SlideTrackbar(HWND dialog, int id, int position) {
  HWND track = GetDlgItem(dialog, id);
  SendMessageA(track, TBM_SETPOS, TRUE, position);
  SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(track));
}

// The titles of a property sheet's tabs, in order.
inline std::vector<std::string> TabTitles(HWND sheet) {
  HWND tabs = PropSheet_GetTabControl(sheet);
  std::vector<std::string> titles;
  const auto count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    titles.emplace_back(text);
  }
  return titles;
}

// The texts of a combo box's items, in order.
inline std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[4096] = {};
    if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= LRESULT{sizeof text}) continue;
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// A file list packed as the tool dialogs take it: each name ended by a NUL,
// the list by an empty name.
inline std::string PackedNames(const std::vector<std::string>& names) {
  std::string packed;
  for (const std::string& name : names) packed.append(name).push_back('\0');
  packed.push_back('\0');
  return packed;
}

// The file types a file dialog lists, in order.
inline std::vector<std::string> FileTypesOf(HWND fileDialog) { return ComboItems(GetDlgItem(fileDialog, cmb1)); }

// Types a name into a file dialog and confirms it.
inline DialogScript::Step ChooseInFileDialog(std::string path) {
  return [path](HWND fileDialog) {
    auto nameEdit = reinterpret_cast<HWND>(SendDlgItemMessageA(fileDialog, cmb13, CBEM_GETEDITCONTROL, 0, 0));
    SetWindowTextA(nameEdit, path.c_str());
    PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
  };
}

// Picks the file type whose text starts with `prefix`, as a click in the
// list does: the selection, then the notifications a click sends.
inline bool ChooseFileType(HWND fileDialog, const std::string& prefix) {
  const std::vector<std::string> types = FileTypesOf(fileDialog);
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].rfind(prefix, 0) != 0) continue;
    HWND combo = GetDlgItem(fileDialog, cmb1);
    SendMessageA(combo, CB_SETCURSEL, i, 0);
    for (WORD code : {CBN_SELCHANGE, CBN_SELENDOK})
      SendMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(cmb1, code), reinterpret_cast<LPARAM>(combo));
    return true;
  }
  return false;
}

// A control anywhere inside `window`, also in a child dialog it holds.
inline HWND FindControl(HWND window, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) != wanted->id) return TRUE;
        wanted->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Presses a button wherever it sits inside `window`.
inline void ClickControl(HWND window, int id) {
  HWND button = FindControl(window, id);
  PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The text of a message box.
inline std::string MessageText(HWND box) { return ItemText(box, 0xFFFF); }

// The children of `window` of one window class.
inline int CountControls(HWND window, const char* className) {
  struct Count {
    const char* className;
    int count;
  } count{className, 0};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* counting = reinterpret_cast<Count*>(data);
        char name[64] = {};
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, counting->className) == 0) ++counting->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.count;
}

inline DialogScript::Step CancelDialog() {
  return [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); };
}

}  // namespace vistrel::test
