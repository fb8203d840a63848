// The thumbnail browser's own pages: "View", "Thumbnail" and "Misc". The
// browser lists its folder again after the sheet when one of them changed.
#include <algorithm>
#include <string>

#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/browser_win.h"

namespace vistrel {

namespace {

// Each entry ties a check box id to its setting. Fill and Apply use the same table, so a new box
// needs only an entry here and a control in the template.
constexpr CheckBinding kViewChecks[] = {
    {1008, Setting::kBrowserShowTransparency}, {1230, Setting::kBrowserDirectory},
    {1093, Setting::kBrowserToolbar},          {1012, Setting::kBrowserStatusBar},
    {1231, Setting::kBrowserCaptionBar},       {1232, Setting::kBrowserSupportedFilesOnly}};
constexpr CheckBinding kMiscChecks[] = {{1144, Setting::kBrowserRotateAccordingToExif}};

struct ViewPage : PageBase {
  void Fill(HWND page) { FillChecks(page, kViewChecks); }
  void Apply(HWND page) {
    StoreChecks(page, kViewChecks);
    RewriteGroups({SettingsGroup::kBrowserView});
    MarkOwnerRelisting(owner);
    // An open browser is refreshed at once, in addition to the mark for relisting; without a
    // browser there is nothing to refresh.
    if (BrowserState* browser = BrowserOf(owner)) RefreshBrowser(*browser, true);
  }
};

// Unlike the view page, this one only marks the owner for relisting and does not refresh an open
// browser itself.
struct MiscPage : PageBase {
  void Fill(HWND page) { FillChecks(page, kMiscChecks); }
  void Apply(HWND page) {
    StoreChecks(page, kMiscChecks);
    RewriteGroups({SettingsGroup::kBrowserExif});
    MarkOwnerRelisting(owner);
  }
};

constexpr int kWidthBar = 1234;
constexpr int kWidthValue = 1235;
constexpr int kHeightBar = 1237;
constexpr int kHeightValue = 1238;
constexpr int kPreview = 1239;
constexpr int kSmallestCell = 1;
constexpr int kLargestCell = 256;
constexpr int kPageStep = 10;

// Width and height of the cells, each a trackbar with its value beside it,
// and a preview of one cell at its real size.
struct ThumbnailPage : PageBase {
  // The track bars hold the only copy of the sizes being edited; the value fields, the preview and
  // Apply all read them through here.
  int BarValue(HWND page, int bar) const {
    return static_cast<int>(SendDlgItemMessageA(page, bar, TBM_GETPOS, 0, 0));
  }

  void ShowValues(HWND page) {
    SetDlgItemInt(page, kWidthValue, static_cast<UINT>(BarValue(page, kWidthBar)), FALSE);
    SetDlgItemInt(page, kHeightValue, static_cast<UINT>(BarValue(page, kHeightBar)), FALSE);
    // The preview is owner-drawn, so invalidating it brings a WM_DRAWITEM that ends in DrawPreview
    // with the new sizes.
    InvalidateRect(GetDlgItem(page, kPreview), nullptr, TRUE);
  }

  void Fill(HWND page) {
    const std::pair<int, Setting> bars[] = {{kWidthBar, Setting::kBrowserThumbnailWidth},
                                            {kHeightBar, Setting::kBrowserThumbnailHeight}};
    for (const auto& [bar, setting] : bars) {
      // Must come before the position: a new track bar ranges over 0..100, and a width of 150 set
      // first would be cut to 100.
      SendDlgItemMessageA(page, bar, TBM_SETRANGE, FALSE, MAKELPARAM(kSmallestCell, kLargestCell));
      SendDlgItemMessageA(page, bar, TBM_SETPAGESIZE, 0, kPageStep);
      // A stored size outside the range is pulled into it, 0 to 1 and 400 to 256, and Apply then
      // stores the pulled value.
      SendDlgItemMessageA(page, bar, TBM_SETPOS, TRUE, std::clamp(GetSetting(setting), kSmallestCell, kLargestCell));
    }
    ShowValues(page);
  }

  void Apply(HWND page) {
    SetSetting(Setting::kBrowserThumbnailWidth, BarValue(page, kWidthBar));
    SetSetting(Setting::kBrowserThumbnailHeight, BarValue(page, kHeightBar));
    RewriteGroups({SettingsGroup::kBrowserThumbnailSize});
    MarkOwnerRelisting(owner);
  }

  void DrawPreview(HWND page, const DRAWITEMSTRUCT& draw) {
    FillRect(draw.hDC, &draw.rcItem, GetSysColorBrush(COLOR_WINDOW));
    const int width = BarValue(page, kWidthBar), height = BarValue(page, kHeightBar);
    // Centres the cell: in a preview from 0 to 300, a width of 100 gives left 100 and right 200.
    const int left = (draw.rcItem.left + draw.rcItem.right - width) / 2;
    const int top = (draw.rcItem.top + draw.rcItem.bottom - height) / 2;
    RECT cell{left, top, left + width, top + height};
    // A cell larger than the preview is cut to it. With a width of 256 in a preview of 200, left
    // is -28 and right 228, which become 0 and 200.
    IntersectRect(&cell, &cell, &draw.rcItem);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, GetSysColor(COLOR_WINDOWTEXT));
    // Without a hatch brush the cell is just framed. The hatch is created here and must be
    // deleted; the system colour brushes belong to Windows and must not be.
    if (hatch) {
      FillRect(draw.hDC, &cell, hatch);
      DeleteObject(hatch);
    }
    FrameRect(draw.hDC, &cell, GetSysColorBrush(COLOR_WINDOWTEXT));
  }

  // Nothing arriving as a command counts as a change, including notifications from the value
  // fields that ShowValues writes; changes are reported from the track bars in Message.
  bool Command(HWND, int, int) { return false; }

  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    // lParam is null when a window's own scroll bar sends the message, and the handle of the
    // control otherwise.
    if (message == WM_HSCROLL && lParam) {
      ShowValues(page);
      // Moves while the page is being filled are not the user's. Otherwise the page is flagged and
      // the sheet told, which enables its Apply button.
      if (!filling) {
        changed = true;
        PropSheet_Changed(GetParent(page), page);
      }
      result = TRUE;
      return true;
    }
    if (message == WM_DRAWITEM && reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlID == kPreview) {
      DrawPreview(page, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return true;
    }
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK BrowserViewPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ViewPage>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserThumbnailPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ThumbnailPage>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserMiscPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<MiscPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
