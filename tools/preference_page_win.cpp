#include "tools/preference_page_win.h"

#include <cstdlib>

#include "viewer/browser_win.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

void FillChecks(HWND page, std::span<const CheckBinding> checks) {
  for (const CheckBinding& check : checks)
    CheckDlgButton(page, check.control, GetSetting(check.setting) ? BST_CHECKED : BST_UNCHECKED);
}

void StoreChecks(HWND page, std::span<const CheckBinding> checks) {
  for (const CheckBinding& check : checks) SetSetting(check.setting, IsChecked(page, check.control) ? 1 : 0);
}

bool IsChecked(HWND page, int control) { return IsDlgButtonChecked(page, control) == BST_CHECKED; }

int32_t EditNumber(HWND page, int control, int32_t fallback) {
  char text[32] = {};
  GetDlgItemTextA(page, control, text, sizeof text);
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return fallback;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void RewriteGroups(std::initializer_list<SettingsGroup> groups) {
  for (SettingsGroup group : groups) {
    WriteSettingsGroup(group);
    ReadSettingsGroup(group);
  }
}

ViewerState* OwnerViewer(HWND owner) {
  if (!owner) return nullptr;
  if (ViewerState* viewer = ViewerOf(owner)) return viewer;
  return ViewerOf(GetDlgItem(owner, kViewerControlId));
}

void RefreshOwnerViewer(HWND owner, bool pushDisplay) {
  CreateSettingsResources();
  ViewerState* viewer = OwnerViewer(owner);
  if (!viewer) return;
  bool toolbar = viewer->toolbar != nullptr, statusBar = viewer->statusBar != nullptr;
  if (pushDisplay) {
    viewer->displayWhileLoading = GetSetting(Setting::kDisplayWhileLoading) != 0;
    viewer->centerImage = GetSetting(Setting::kCenterImage) != 0;
    viewer->showTransparency = GetSetting(Setting::kShowTransparency) != 0;
    viewer->antiAliasing = GetSetting(Setting::kAntiAliasing) != 0;
    toolbar = GetSetting(Setting::kToolbar) != 0;
    statusBar = GetSetting(Setting::kStatusBar) != 0;
  }
  BuildMenus(*viewer);
  ShowToolbar(*viewer, toolbar);
  ShowStatusBar(*viewer, statusBar);
  if (pushDisplay && GetSetting(Setting::kFitOnlyBigImages) && !viewer->zoomLocked) ApplyFitRule(*viewer);
  Redraw(*viewer, true);
}

void RefreshOwner(HWND owner, SettingsOwner whose) {
  if (whose == SettingsOwner::kViewer) {
    RefreshOwnerViewer(owner);
    return;
  }
  if (BrowserState* browser = BrowserOf(owner)) RefreshBrowser(*browser);
}

void MarkOwnerRelisting(HWND owner) {
  if (BrowserState* browser = BrowserOf(owner)) browser->relistAfterPreferences = true;
}

}  // namespace vistrel
