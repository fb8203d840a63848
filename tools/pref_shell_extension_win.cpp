// The "Shell Extension" page: which of the Explorer handlers are registered
// and the size of the context menu's preview, shown hatched.
#include <algorithm>

#include "shell/shell_registration_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"

namespace vistrel {

namespace {

constexpr int kContextMenu = 1164;
constexpr int kThumbnail = 1167;
constexpr int kPreview = 1108;
constexpr int kWidthTrack = 1202;
constexpr int kHeightTrack = 1203;
constexpr int kWidthEdit = 1118;
constexpr int kHeightEdit = 1119;
// Disabled with the context menu: the group, its labels, edits, track bars and preview.
constexpr int kSizeControls[] = {1049, 50047, 50048, kWidthEdit, kHeightEdit, kWidthTrack, kHeightTrack, kPreview};
constexpr int kSizeMaximum = 256;

struct ShellExtensionPage : PageBase {
  void Enable(HWND page) {
    const bool on = IsChecked(page, kContextMenu);
    for (int control : kSizeControls) EnableWindow(GetDlgItem(page, control), on);
  }

  void Fill(HWND page) {
    HWND preview = GetDlgItem(page, kPreview);
    RECT box{};
    GetWindowRect(preview, &box);
    SetWindowPos(preview, nullptr, 0, 0, box.right - box.left, box.right - box.left, SWP_NOMOVE | SWP_NOZORDER);
    const struct {
      int track, edit;
      Setting setting;
    } sizes[] = {{kWidthTrack, kWidthEdit, Setting::kContextMenuWidth}, {kHeightTrack, kHeightEdit, Setting::kContextMenuHeight}};
    for (const auto& size : sizes) {
      HWND track = GetDlgItem(page, size.track);
      SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(1, kSizeMaximum));
      SendMessageA(track, TBM_SETPAGESIZE, 0, 10);
      SendMessageA(track, TBM_SETPOS, TRUE, GetSetting(size.setting));
      SetDlgItemInt(page, size.edit, static_cast<UINT>(GetSetting(size.setting)), FALSE);
    }
    CheckDlgButton(page, kContextMenu, ContextMenuHandlerRegistered() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kThumbnail, ThumbnailHandlersRegistered() ? BST_CHECKED : BST_UNCHECKED);
    Enable(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kWidthEdit || id == kHeightEdit) {
      if (code != EN_CHANGE) return false;
      if (GetFocus() == GetDlgItem(page, id))
        SendDlgItemMessageA(page, id == kWidthEdit ? kWidthTrack : kHeightTrack, TBM_SETPOS, TRUE,
                            std::clamp(EditNumber(page, id, 1), 1, kSizeMaximum));
      InvalidateRect(GetDlgItem(page, kPreview), nullptr, FALSE);
      return true;
    }
    if (code != BN_CLICKED) return false;
    if (id == kContextMenu) Enable(page);
    return id == kContextMenu || id == kThumbnail;
  }

  void Apply(HWND page) {
    // Only what differs from the registry is changed, so an apply for the
    // sizes leaves the registration alone.
    const bool menu = IsChecked(page, kContextMenu), thumbnail = IsChecked(page, kThumbnail);
    const bool menuChanges = menu != ContextMenuHandlerRegistered(), thumbnailChanges = thumbnail != ThumbnailHandlersRegistered();
    if ((menuChanges || thumbnailChanges) && (menu || thumbnail)) RegisterShellClass();
    if (menuChanges) {
      if (menu) RegisterContextMenuHandler();
      else UnregisterContextMenuHandler();
    }
    if (thumbnailChanges) {
      if (thumbnail) RegisterThumbnailHandlers();
      else UnregisterThumbnailHandlers();
    }
    if ((menuChanges || thumbnailChanges) && !menu && !thumbnail) UnregisterShellClass();
    SetSetting(Setting::kContextMenuWidth, EditNumber(page, kWidthEdit, GetSetting(Setting::kContextMenuWidth)));
    SetSetting(Setting::kContextMenuHeight, EditNumber(page, kHeightEdit, GetSetting(Setting::kContextMenuHeight)));
    RewriteGroups({SettingsGroup::kContextMenu});
  }

  void Paint(HWND page, const DRAWITEMSTRUCT& item) {
    const RECT area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    const int width = std::min<int>(std::clamp(EditNumber(page, kWidthEdit, 1), 0, kSizeMaximum), area.right - area.left);
    const int height = std::min<int>(std::clamp(EditNumber(page, kHeightEdit, 1), 0, kSizeMaximum), area.bottom - area.top);
    const int left = area.left + (area.right - area.left - width) / 2, top = area.top + (area.bottom - area.top - height) / 2;
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_WINDOWTEXT));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldBrush = SelectObject(item.hDC, hatch), oldPen = SelectObject(item.hDC, pen);
    SetBkMode(item.hDC, TRANSPARENT);
    Rectangle(item.hDC, left, top, left + width, top + height);
    SelectObject(item.hDC, oldBrush);
    SelectObject(item.hDC, oldPen);
    DeleteObject(hatch);
    DeleteObject(pen);
  }

  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    if (message == WM_DRAWITEM) {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlID != kPreview) return false;
      Paint(page, item);
      result = TRUE;
      return true;
    }
    if (message != WM_HSCROLL && message != WM_VSCROLL) return false;
    HWND track = reinterpret_cast<HWND>(lParam);
    const int id = GetDlgCtrlID(track);
    if (id != kWidthTrack && id != kHeightTrack) return false;
    SetDlgItemInt(page, id == kWidthTrack ? kWidthEdit : kHeightEdit,
                  static_cast<UINT>(SendMessageA(track, TBM_GETPOS, 0, 0)), FALSE);
    result = 0;
    return true;
  }
};

}  // namespace

INT_PTR CALLBACK ShellExtensionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ShellExtensionPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
