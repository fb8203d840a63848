/*
 * Runs the frame window around one viewer. CreateMainWindow either passes its command line to a
 * running instance through WM_COPYDATA, or registers the class, creates frame and viewer and runs
 * the first pass of pending commands. MainWindowProc finds its MainWindowState through the
 * window's user data, where it lives from WM_NCCREATE to WM_NCDESTROY, and forwards menu, wheel,
 * drop and refit messages to the viewer. Commands that must wait go into the state's queue and
 * come back as MSG_RUNPOSTED, while MSG_OPENED starts the deferred pass. The placement is read at
 * WM_CREATE and written at WM_DESTROY, each under its own setting.
 */
#include "viewer/main_window_win.h"

#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string_view>

#include "core/core_module_win.h"
#include "shell/associations_win.h"
#include "shell/shell_registration_win.h"
#include "viewer/command_line.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kProgramIcon = 114;
// Runs the oldest posted command (private to the main window).
constexpr UINT MSG_RUNPOSTED = WM_APP + 1;

// Stays false when registration fails, so that the next CreateMainWindow tries again.
bool classRegistered = false;

struct MainWindowState {
  HWND window = nullptr;
  // Null until CreateMainWindow has made the viewer, and again after OnDestroy. Messages arrive in
  // both spans, so the window procedure tests it before forwarding.
  HWND viewer = nullptr;
  uint32_t flags = 0;
  CommandLine commandLine{};
  // Backs the pointer that MainWindowPlacement returns: each call overwrites it, and it is freed
  // with the window.
  WINDOWPLACEMENT placement{};
  // Posted commands wait here, each with its own argument, until their turn
  // in the thread's queue comes.
  std::deque<PendingCommand> posted;
};

MainWindowState* StateOf(HWND window) {
  // One byte more than the class name needs. GetClassNameA cuts a longer name to fit, so in an
  // 8-byte buffer "VistrelX" would be read as "Vistrel" and a foreign window's user data taken for
  // a state.
  char name[sizeof kMainWindowClass + 1] = {};
  if (!window || !GetClassNameA(window, name, sizeof name) || std::strcmp(name, kMainWindowClass) != 0) return nullptr;
  return reinterpret_cast<MainWindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void RunCommand(HWND viewer, const PendingCommand& command) {
  SendMessageA(viewer, MSG_RUNCOMMAND, command.command, reinterpret_cast<LPARAM>(command.argument));
}

// Lives on the stack for one pass only; whatever has to outlast the pass is kept in the
// MainWindowState it refers to.
class ViewerDelivery final : public PendingCommandHost {
 public:
  explicit ViewerDelivery(MainWindowState& state) : state_(state) {}

  void OpenPath(const char* path) override {
    if (ViewerState* viewer = ViewerOf(state_.viewer)) RequestOpen(*viewer, path);
  }

  void Deliver(const PendingCommand& command, Delivery delivery) override {
    if (delivery == Delivery::kSend) {
      RunCommand(state_.viewer, command);
      return;
    }
    // One message is posted for each queued command, and each message runs the front entry, so
    // commands run in the order they were delivered.
    state_.posted.push_back(command);
    PostMessageA(state_.window, MSG_RUNPOSTED, 0, 0);
  }

  void Uninstall() override {
    RemoveAllAssociations();
    UnregisterShellServer();
  }

 private:
  MainWindowState& state_;
};

WindowVerdict RunPending(MainWindowState& state, PendingPass pass) {
  ViewerDelivery host(state);
  return RunPendingCommands(state.commandLine, pass, host);
}

// In full screen the window covers the screen; the placement to keep is the
// one the viewer will restore.
WINDOWPLACEMENT CurrentPlacement(const MainWindowState& state) {
  // Needs the viewer window to be alive, since only the viewer knows the placement from before
  // full screen.
  const ViewerState* viewer = ViewerOf(state.viewer);
  if (viewer && viewer->fullScreen) return viewer->savedPlacement;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(state.window, &placement);
  return placement;
}

void WritePlacement(const MainWindowState& state) {
  // The settings keep the structure as raw bytes, so its size must equal the record's exactly.
  static_assert(sizeof(WINDOWPLACEMENT) == kPlacementRecordSize);
  const WINDOWPLACEMENT placement = CurrentPlacement(state);
  WriteWindowPlacement(SettingsOwner::kViewer, std::span<const uint8_t, kPlacementRecordSize>(
                                                   reinterpret_cast<const uint8_t*>(&placement), sizeof placement));
}

void RestorePlacement(MainWindowState& state) {
  // Returning early, here or when nothing can be read, leaves the window at the default position
  // it was created with.
  if (!GetSetting(Setting::kLoadPosition)) return;
  WINDOWPLACEMENT placement{};
  if (!ReadWindowPlacement(SettingsOwner::kViewer, std::span<uint8_t, kPlacementRecordSize>(
                                                       reinterpret_cast<uint8_t*>(&placement), sizeof placement)))
    return;
  // SetWindowPlacement checks this field, so it is set afresh and not taken from the stored bytes.
  placement.length = sizeof placement;
  // Hidden now; the creator's show then uses the restored rectangle.
  placement.showCmd = SW_HIDE;
  state.placement = placement;
  SetWindowPlacement(state.window, &placement);
}

void OnCopyData(MainWindowState& state, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != COPYDATA_COMMANDLINE || !data->lpData) return;
  ParseCommandLine(std::string_view(static_cast<const char*>(data->lpData), data->cbData), state.commandLine);
  // The window stays whatever the pass decides.
  RunPending(state, PendingPass::kFirst);
}

void OnDestroy(MainWindowState& state) {
  // Written before the viewer goes: in full screen CurrentPlacement takes the rectangle from the
  // viewer, and without it would store the one that covers the screen.
  if (GetSetting(Setting::kSavePosition)) WritePlacement(state);
  if (state.viewer) DestroyWindow(state.viewer);
  state.viewer = nullptr;
  // MSG_RUNPOSTED messages still in the thread's queue find nothing to run.
  state.posted.clear();
  if (state.flags & kMainWindowEndsMessageLoop) PostQuitMessage(0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto state = std::make_unique<MainWindowState>();
    // The window owns the state from here on; WM_NCDESTROY takes it back and deletes it.
    state->window = window;
    state->placement.length = sizeof state->placement;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
    return DefWindowProcA(window, message, wParam, lParam);
  }
  MainWindowState* state = StateOf(window);
  // Windows sends some messages before WM_NCCREATE, when no state exists yet.
  if (!state) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      RestorePlacement(*state);
      return 0;
    case WM_SIZE:
      // Sizes that arrive while the frame is being created or restored come before there is a
      // viewer.
      if (state->viewer) MoveWindow(state->viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (state->viewer) SetFocus(state->viewer);
      return 0;
    case WM_COPYDATA:
      OnCopyData(*state, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return TRUE;
    case MSG_OPENED:
      RunPending(*state, PendingPass::kDeferred);
      return 0;
    case MSG_RUNPOSTED:
      if (!state->posted.empty() && state->viewer) {
        // Copied and removed before it runs: the command may bring further messages to this
        // window, or even destroy it and free the state, so nothing touches the state afterwards.
        const PendingCommand command = state->posted.front();
        state->posted.pop_front();
        RunCommand(state->viewer, command);
      }
      return 0;
    // The menu bar and the drop target belong to the frame, but the viewer does the work; its
    // result is returned as the frame's own.
    case WM_COMMAND:
    case WM_MOUSEWHEEL:
    case WM_DROPFILES:
    case MSG_REFIT:
    case WM_INITMENU:
      return state->viewer ? SendMessageA(state->viewer, message, wParam, lParam) : 0;
    case WM_DESTROY:
      OnDestroy(*state);
      return 0;
    case WM_NCDESTROY: {
      // Frees the state only after DefWindowProcA has returned. The user data is cleared first, so
      // that StateOf finds nothing for a message arriving in between.
      std::unique_ptr<MainWindowState> owned(state);
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return DefWindowProcA(window, message, wParam, lParam);
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool RegisterMainWindowClass() {
  if (classRegistered) return true;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = CoreModule();
  windowClass.hIcon = LoadIconA(CoreModule(), MAKEINTRESOURCEA(kProgramIcon));
  windowClass.lpszClassName = kMainWindowClass;
  classRegistered = RegisterClassA(&windowClass) != 0;
  return classRegistered;
}

}  // namespace

HWND CreateMainWindow(const char* commandLine, uint32_t flags) {
  const char* text = commandLine ? commandLine : "";
  if (GetSetting(Setting::kOnlyOneInstance)) {
    if (HWND running = FindWindowA(kMainWindowClass, nullptr)) {
      if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
      SetForegroundWindow(running);
      // The length includes the terminating null: "a.exe" goes over as 6 bytes, and an empty
      // command line still as 1.
      COPYDATASTRUCT data{COPYDATA_COMMANDLINE, static_cast<DWORD>(std::strlen(text) + 1), const_cast<char*>(text)};
      // Has to be sent, not posted: the data is valid only during the call. This start therefore
      // waits until the running instance has finished its first pass.
      SendMessageA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
      return nullptr;
    }
  }
  if (!RegisterMainWindowClass()) return nullptr;
  HWND window = CreateWindowExA(WS_EX_ACCEPTFILES, kMainWindowClass, kMainWindowClass, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                CoreModule(), nullptr);
  // Covers a failed creation too, because StateOf answers null for a null window.
  MainWindowState* state = StateOf(window);
  if (!state) return nullptr;
  state->flags = flags;
  ParseCommandLine(text, state->commandLine);
  state->viewer = CreateViewerWindow(window, 0);
  // DestroyWindow goes through OnDestroy, so with kMainWindowEndsMessageLoop set a quit message is
  // posted although the caller gets null.
  if (!state->viewer || RunPending(*state, PendingPass::kFirst) == WindowVerdict::kDestroy) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

WINDOWPLACEMENT* MainWindowPlacement(HWND window) {
  MainWindowState* state = StateOf(window);
  if (!state) return nullptr;
  state->placement = CurrentPlacement(*state);
  return &state->placement;
}

void SaveMainWindowPlacement(HWND window) {
  if (const MainWindowState* state = StateOf(window)) WritePlacement(*state);
}

void UnregisterMainWindowClass() {
  if (classRegistered) UnregisterClassA(kMainWindowClass, CoreModule());
  classRegistered = false;
}

}  // namespace vistrel
