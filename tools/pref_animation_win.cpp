// The "Animation" page: how often animations repeat and the lowest frame delay.
#include <algorithm>
#include <array>

#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"

namespace vistrel {

namespace {

// AnimRepeatMethod 0..2, in that order.
constexpr std::array<int, 3> kMethods = {1192, 1193, 1194};
constexpr int kSpeedLimits = 1196;
constexpr int kDelayTrack = 1198;
constexpr int kDelayEdit = 1199;
constexpr int kDelayMaximum = 1000;

// The edit field holds the delay that Apply stores; the track bar only mirrors it within 0..1000.
// A stored delay of 1500 shows as 1500 in the field with the track bar at its end.
struct AnimationPage : PageBase {
  void Enable(HWND page) {
    const bool on = IsChecked(page, kSpeedLimits);
    EnableWindow(GetDlgItem(page, kDelayTrack), on);
    EnableWindow(GetDlgItem(page, kDelayEdit), on);
  }

  void Fill(HWND page) {
    const int32_t method = GetSetting(Setting::kAnimRepeatMethod);
    // A stored method outside 0..2 checks no button, and Apply then leaves the setting as it was
    // unless the user picks one.
    if (method >= 0 && method < static_cast<int32_t>(kMethods.size()))
      CheckRadioButton(page, kMethods.front(), kMethods.back(), kMethods[static_cast<size_t>(method)]);
    CheckDlgButton(page, kSpeedLimits, GetSetting(Setting::kAnimSpeedLimits) ? BST_CHECKED : BST_UNCHECKED);
    HWND track = GetDlgItem(page, kDelayTrack);
    // The range goes first because a track bar limits its position to the range it has at that
    // moment.
    SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, kDelayMaximum));
    SendMessageA(track, TBM_SETTICFREQ, 100, 0);
    SendMessageA(track, TBM_SETPAGESIZE, 0, 100);
    const int32_t delay = GetSetting(Setting::kAnimLowestDelay);
    SendMessageA(track, TBM_SETPOS, TRUE, std::clamp(delay, 0, kDelayMaximum));
    SetDlgItemInt(page, kDelayEdit, static_cast<UINT>(std::max(delay, 0)), FALSE);
    Enable(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kDelayEdit) {
      // Setting the field's text also sends EN_CHANGE, so a move of the track bar is reported as a
      // change from here too.
      if (code != EN_CHANGE) return false;
      // Only typing moves the track bar; the track bar's own writes do not.
      if (GetFocus() == GetDlgItem(page, kDelayEdit))
        SendDlgItemMessageA(page, kDelayTrack, TBM_SETPOS, TRUE, std::clamp(EditNumber(page, kDelayEdit, 0), 0, kDelayMaximum));
      return true;
    }
    if (code != BN_CLICKED) return false;
    if (id == kSpeedLimits) Enable(page);
    return true;
  }

  void Apply(HWND page) {
    // The index of the checked button is the stored value, so 1194 stores 2.
    for (size_t method = 0; method < kMethods.size(); ++method)
      if (IsChecked(page, kMethods[method])) SetSetting(Setting::kAnimRepeatMethod, static_cast<int32_t>(method));
    SetSetting(Setting::kAnimSpeedLimits, IsChecked(page, kSpeedLimits) ? 1 : 0);
    // Not limited to the track bar's 1000; only negative numbers are raised to 0.
    SetSetting(Setting::kAnimLowestDelay, std::max(EditNumber(page, kDelayEdit, 0), 0));
    RewriteGroups({SettingsGroup::kAnimation});
  }

  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    // A track bar passes its own handle in lParam. Writing its position to the field does not loop
    // back, since the focus is not in the field while the bar is dragged.
    if (message != WM_HSCROLL || reinterpret_cast<HWND>(lParam) != GetDlgItem(page, kDelayTrack)) return false;
    const auto position = static_cast<UINT>(SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
    SetDlgItemInt(page, kDelayEdit, position, FALSE);
    result = 0;
    return true;
  }
};

}  // namespace

INT_PTR CALLBACK AnimationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<AnimationPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
