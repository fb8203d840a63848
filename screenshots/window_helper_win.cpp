// Finds, places and drives the windows of a running Vistrel for the screenshot
// script: it runs beside the program under Wine and answers on standard output.
//
//   window_helper find CLASS MILLISECONDS        a visible top-level window of CLASS
//   window_helper place HWND X Y WIDTH HEIGHT    moves and sizes it
//   window_helper command HWND ID MILLISECONDS   sends command ID, waits for the window it opens
//   window_helper post HWND ID                   sends command ID and waits until it is handled
//   window_helper report HWND                    where the window is now
//   window_helper close HWND                     closes a window as its close box would
//
// `find`, `command` and `report` print "HWND X Y WIDTH HEIGHT CAPTION" of the window, the
// rectangle in screen pixels; they exit with 2 when no window came in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr DWORD kPoll = 50;

BOOL CALLBACK AddIfVisible(HWND window, LPARAM found) {
  if (IsWindowVisible(window)) reinterpret_cast<std::set<HWND>*>(found)->insert(window);
  return TRUE;
}

std::set<HWND> VisibleTopLevelWindows() {
  std::set<HWND> windows;
  EnumWindows(AddIfVisible, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND Handle(const char* text) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 0))); }

// Waits until the window's thread has handled everything before this and has
// painted, so that what a screenshot takes is what a person would see.
void Settle(HWND window) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  Sleep(300);  // the X server shows what Wine drew a moment later
}

int Report(HWND window) {
  Settle(window);
  RECT rect{};
  GetWindowRect(window, &rect);
  char caption[256] = "";
  GetWindowTextA(window, caption, sizeof caption);
  std::printf("%#llx %ld %ld %ld %ld %s\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, caption);
  return 0;
}

int Find(const char* windowClass, DWORD wait) {
  for (DWORD waited = 0;; waited += kPoll) {
    HWND window = FindWindowA(windowClass, nullptr);
    if (window && IsWindowVisible(window)) return Report(window);
    if (waited >= wait) return 2;
    Sleep(kPoll);
  }
}

int Command(HWND target, WPARAM id, DWORD wait) {
  const std::set<HWND> before = VisibleTopLevelWindows();
  if (!PostMessageA(target, WM_COMMAND, id, 0)) return 1;
  for (DWORD waited = 0;; waited += kPoll) {
    for (HWND window : VisibleTopLevelWindows()) {
      if (!before.count(window)) return Report(window);
    }
    if (waited >= wait) return 2;
    Sleep(kPoll);
  }
}

int Close(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  for (DWORD waited = 0; IsWindow(window) && IsWindowVisible(window) && waited < 5000; waited += kPoll) Sleep(kPoll);
  return IsWindow(window) && IsWindowVisible(window) ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "find" && argc == 4) return Find(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (verb == "place" && argc == 7) {
    return SetWindowPos(Handle(argv[2]), nullptr, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                        std::atoi(argv[6]), SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (verb == "command" && argc == 5) {
    return Command(Handle(argv[2]), std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
  }
  if (verb == "post" && argc == 4) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(Handle(argv[2]), WM_COMMAND, std::strtoul(argv[3], nullptr, 10), 0, SMTO_NORMAL, 5000,
                               &ignored)
               ? 0
               : 1;
  }
  if (verb == "report" && argc == 3) return IsWindow(Handle(argv[2])) ? Report(Handle(argv[2])) : 2;
  if (verb == "close" && argc == 3) return Close(Handle(argv[2]));
  std::fprintf(stderr,
               "usage: window_helper find CLASS MS | place HWND X Y W H | command HWND ID MS | post HWND ID | report HWND"
               " | close HWND\n");
  return 1;
}
