// The "Misc" page: file handling, the file list's order and the recent files.
#include <algorithm>

#include "core/texts.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr CheckBinding kChecks[] = {
    {1013, Setting::kAskToOverwrite},   {1011, Setting::kNotNotifyLoopDir},       {1034, Setting::kDeleteToRecycleBin},
    {1106, Setting::kRenameIncorrectExtension}, {1144, Setting::kRotateAccordingToExif}, {1160, Setting::kIgnoreErrors},
    {1037, Setting::kSortFileListReverse}, {1115, Setting::kMrudUse},
};
constexpr int kSortBy = 1036;
// The names have consecutive text ids in the order of the methods, so method 3 is text 50009,
// "Date".
constexpr uint32_t kFirstSortName = 50006;  // "None", "Name", "Extension", "Date", "Size"
constexpr int kSortMethods = 5;
constexpr int kCount = 1157;
constexpr int kCountSpin = 1158;
constexpr int kClearAll = 1103;
constexpr int32_t kMaxRecentFiles = 32;

// Only the exact value 1 counts as in use; other nonzero values do not.
bool RecentFilesInUse() { return GetSetting(Setting::kMrudUse) == 1; }

struct MiscPage : PageBase {
  void Fill(HWND page) {
    FillChecks(page, kChecks);
    HWND sortBy = GetDlgItem(page, kSortBy);
    // The row number is the stored method, so the rows must keep the order of the text ids. The
    // temporary string lives until SendMessageA has returned, long enough for the list to copy it.
    for (int method = 0; method < kSortMethods; ++method)
      SendMessageA(sortBy, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Text(kFirstSortName + static_cast<uint32_t>(method)).c_str()));
    // An index outside the list clears the selection; Apply then reads -1 and leaves the stored
    // method alone.
    SendMessageA(sortBy, CB_SETCURSEL, static_cast<WPARAM>(GetSetting(Setting::kSortFileListMethod)), 0);
    SetDlgItemInt(page, kCount, static_cast<UINT>(std::max(GetSetting(Setting::kMrudCount), 0)), FALSE);
  }

  bool Command(HWND, int id, int code) {
    switch (id) {
      case kSortBy: return code == CBN_SELCHANGE;
      case kCount: return code == EN_CHANGE;
      case kClearAll:
        if (code == BN_CLICKED) ClearRecentFiles();
        // Clearing has already taken effect, so it does not count as a change waiting to be
        // applied.
        return false;
      default: return code == BN_CLICKED;
    }
  }

  // Acts at once, not on apply.
  void ClearRecentFiles() {
    if (!RecentFilesInUse()) return;
    // The stored list is emptied first, then the viewer's copy, and the menus are rebuilt last so
    // that they no longer show the old files.
    WriteRecentFiles({});
    if (ViewerState* viewer = OwnerViewer(owner)) {
      viewer->recentFiles.clear();
      BuildMenus(*viewer);
    }
  }

  // Stepping down from 1 would give 0 and is ignored. There is no upper limit here: 33 can be
  // shown, and Apply brings it back to 32.
  void Step(HWND page, int request) {
    const int32_t count = EditNumber(page, kCount, 0) + (request == SB_LINEUP ? 1 : -1);
    if (count < 1) return;
    SetDlgItemInt(page, kCount, static_cast<UINT>(count), FALSE);
  }

  void Apply(HWND page) {
    StoreChecks(page, kChecks);
    const auto method = static_cast<int32_t>(SendDlgItemMessageA(page, kSortBy, CB_GETCURSEL, 0, 0));
    if (method >= 0) SetSetting(Setting::kSortFileListMethod, method);
    SetSetting(Setting::kMrudCount, std::clamp(EditNumber(page, kCount, 1), 1, kMaxRecentFiles));
    // Shows the limited number, so that after typing 50 the field reads the 32 that was stored.
    SetDlgItemInt(page, kCount, static_cast<UINT>(GetSetting(Setting::kMrudCount)), FALSE);
    RewriteGroups({SettingsGroup::kRecentFiles});
    ViewerState* viewer = OwnerViewer(owner);
    if (viewer && RecentFilesInUse()) {
      WriteRecentFiles(viewer->recentFiles);
      // Reading the list back gives the viewer what was actually kept, after the new count has
      // been stored and its group rewritten.
      viewer->recentFiles = ReadRecentFiles();
    }
    RewriteGroups({SettingsGroup::kFiles});
    RefreshOwnerViewer(owner);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (message != WM_VSCROLL || reinterpret_cast<HWND>(lParam) != GetDlgItem(page, kCountSpin)) return false;
    // Other scroll requests, such as the one ending a click, are claimed as handled but change
    // nothing.
    if (LOWORD(wParam) == SB_LINEUP || LOWORD(wParam) == SB_LINEDOWN) Step(page, LOWORD(wParam));
    result = 0;
    return true;
  }
};

}  // namespace

INT_PTR CALLBACK MiscPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<MiscPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
