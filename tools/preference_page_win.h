// What every page of the preferences sheet shares: the page record kept in
// the dialog, the owner window, change notification, check boxes bound to
// settings, writing and re-reading groups, and refreshing the owner's
// viewer. A page is a record type with some of these members:
//   void Fill(HWND page)                          from the settings, at creation
//   bool Command(HWND page, int id, int code)     true: the message is a change
//   void Apply(HWND page)                         into the settings, on OK or Apply after a change
//   bool Message(HWND page, UINT, WPARAM, LPARAM, INT_PTR& result)   anything else
// and a public `PageBase` base. Windows only.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <initializer_list>
#include <memory>
#include <span>

#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_state.h"

namespace vistrel {

struct PageBase {
  HWND owner = nullptr;
  // While Fill runs the page's own notifications are no change.
  bool filling = false;
  // The sheet asks every page it made to apply; one without a change since
  // its last apply leaves its groups alone.
  bool changed = false;
};

struct CheckBinding {
  int control;
  Setting setting;
};

void FillChecks(HWND page, std::span<const CheckBinding> checks);
void StoreChecks(HWND page, std::span<const CheckBinding> checks);
bool IsChecked(HWND page, int control);
// An edit's number; `fallback` when it holds none.
int32_t EditNumber(HWND page, int control, int32_t fallback);

// Writes each group, then reads it back so clamped and derived values take effect.
void RewriteGroups(std::initializer_list<SettingsGroup> groups);

// The viewer of the owner: the owner itself or the main window's viewer; none
// for other owners.
ViewerState* OwnerViewer(HWND owner);
// The owner's viewer after a change of settings: its brushes, menus,
// accelerators, bars and picture. `pushDisplay` (the View page) also sets
// the viewer's display values and shows or hides its bars as the settings
// say; otherwise they stay as the user left them.
void RefreshOwnerViewer(HWND owner, bool pushDisplay = false);

// After a page of either sheet changed its owner's settings: the viewer as
// above, or the browser's menu, accelerators, toolbar, status bar and colours.
void RefreshOwner(HWND owner, SettingsOwner whose);
// The owner browser lists its folder again when its sheet closes.
void MarkOwnerRelisting(HWND owner);

template <typename Page>
INT_PTR CALLBACK PreferencePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The page owns its record until WM_DESTROY.
    auto owned = std::make_unique<Page>();
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    owned->owner = sheetPage ? reinterpret_cast<HWND>(sheetPage->lParam) : nullptr;
    Page* record = DialogRecord<Page>(page, message, reinterpret_cast<LPARAM>(owned.release()));
    LocalizeWindow(page, 0);
    record->filling = true;
    if constexpr (requires { record->Fill(page); }) record->Fill(page);
    record->filling = false;
    return TRUE;
  }
  Page* record = DialogRecord<Page>(page, message, lParam);
  if (!record) return FALSE;
  if constexpr (requires(INT_PTR& result) { record->Message(page, message, wParam, lParam, result); }) {
    INT_PTR result = 0;
    if (record->Message(page, message, wParam, lParam, result)) return result;
  }
  switch (message) {
    case WM_COMMAND: {
      bool changed = false;
      if constexpr (requires { record->Command(page, 0, 0); })
        changed = record->Command(page, LOWORD(wParam), HIWORD(wParam));
      else
        changed = HIWORD(wParam) == BN_CLICKED;
      if (changed && !record->filling) {
        record->changed = true;
        PropSheet_Changed(GetParent(page), page);
      }
      return changed;
    }
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(PSN_APPLY)) {
        if constexpr (requires { record->Apply(page); })
          if (record->changed) record->Apply(page);
        record->changed = false;
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      SetWindowLongPtrA(page, DWLP_USER, 0);
      std::unique_ptr<Page> released(record);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace vistrel
