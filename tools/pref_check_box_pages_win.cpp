// The pages of plain check boxes: "Full screen", "Window" and "Lister".
#include "controls/controls.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/settings_win.h"

namespace vistrel {

namespace {

// The table is a reference template argument, so each pair of table and settings group makes a
// page type of its own without a line of extra code. The table must have static storage, as the
// constants below do.
template <const auto& Checks, SettingsGroup Group>
struct CheckBoxPage : PageBase {
  void Fill(HWND page) { FillChecks(page, Checks); }
  void Apply(HWND page) {
    StoreChecks(page, Checks);
    RewriteGroups({Group});
  }
};

constexpr CheckBinding kWindowChecks[] = {
    {1145, Setting::kLoadPosition}, {1146, Setting::kSavePosition}, {1149, Setting::kOnlyOneInstance}};
// The same three control ids as for the viewer, bound to the browser's settings.
constexpr CheckBinding kBrowserWindowChecks[] = {{1145, Setting::kBrowserLoadPosition},
                                                 {1146, Setting::kBrowserSavePosition},
                                                 {1149, Setting::kBrowserOnlyOneInstance}};
constexpr CheckBinding kListerChecks[] = {{1100, Setting::kNotShowToolbarInQuickView}};
constexpr CheckBinding kFullScreenChecks[] = {{1015, Setting::kFullScreenShowFilename},
                                              {1212, Setting::kFullScreenAtStartup}};
constexpr int kFullScreenColor = 1014;

// Adds a colour button to the plain page. Fill and Apply wrap those of the base, so the check
// boxes stay driven by their table.
struct FullScreenPage : CheckBoxPage<kFullScreenChecks, SettingsGroup::kFullScreen> {
  void Fill(HWND page) {
    CheckBoxPage::Fill(page);
    MakeColorButton(GetDlgItem(page, kFullScreenColor), static_cast<COLORREF>(GetSetting(Setting::kFullScreenBackColor)));
  }
  bool Command(HWND page, int id, int code) {
    if (code != BN_CLICKED) return false;
    // A click on another button is a change at once; a click on the colour button is one only when
    // a colour was picked, not when the dialog was cancelled.
    return id != kFullScreenColor || PickColorButtonColor(GetDlgItem(page, kFullScreenColor));
  }
  void Apply(HWND page) {
    // Stored before the base's Apply, which rewrites the group, so the new colour is already in
    // place by then.
    SetSetting(Setting::kFullScreenBackColor, static_cast<int32_t>(GetColorButtonColor(GetDlgItem(page, kFullScreenColor))));
    CheckBoxPage::Apply(page);
    // The brush exists only while a viewer is in full screen.
    ViewerState* viewer = OwnerViewer(owner);
    // The colour setting is stored by now, so a brush made here can take it up. The surface is
    // redrawn in or out of full screen, and an owner without a viewer skips both.
    if (viewer && viewer->fullScreen) CreateFullScreenBrush();
    if (viewer) InvalidateRect(viewer->surface, nullptr, TRUE);
  }
  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    // The id is not checked: an owner-drawn control on this page is taken for a colour button.
    if (message == WM_DRAWITEM) {
      DrawColorButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return true;
    }
    // Pairs with MakeColorButton in Fill; false is still returned, so the message is not claimed.
    if (message == WM_DESTROY) FreeColorButton(GetDlgItem(page, kFullScreenColor));
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK WindowPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<CheckBoxPage<kWindowChecks, SettingsGroup::kWindow>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserWindowPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<CheckBoxPage<kBrowserWindowChecks, SettingsGroup::kBrowserWindow>>(page, message, wParam,
                                                                                              lParam);
}

INT_PTR CALLBACK ListerPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<CheckBoxPage<kListerChecks, SettingsGroup::kQuickView>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK FullScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<FullScreenPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
