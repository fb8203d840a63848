// The "Background" page: the viewer's background colour and the background
// drawn behind transparent pictures.
#include <array>

#include "controls/controls.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/file_commands_win.h"

namespace vistrel {

namespace {

constexpr int kUseSystemColors = 1165;
constexpr int kBackColor = 1001;
constexpr int kTransBackColor = 1005;
constexpr int kPatternFile = 1024;
constexpr int kBrowse = 1041;
// TransBackMethod 0..3, in that order.
constexpr std::array<int, 4> kMethods = {1002, 1003, 1004, 1190};
// This and the next are ids from the list above, named for SelectMethod: 1003 is stored as method
// 1 and 1004 as method 2.
constexpr int kColorize = 1003;
constexpr int kPattern = 1004;

// What the page edits for each owner.
struct BackgroundSettings {
  Setting useSystemColors, backColor, transBackMethod, transBackColor;
  TextSetting patternFile;
  SettingsGroup background, transparencyBackground;
};
constexpr BackgroundSettings kViewerBackground{Setting::kUseSystemColors, Setting::kBackColor, Setting::kTransBackMethod,
                                               Setting::kTransBackColor, TextSetting::kTransBackFilename,
                                               SettingsGroup::kBackground, SettingsGroup::kTransparencyBackground};
constexpr BackgroundSettings kBrowserBackground{
    Setting::kBrowserUseSystemColors, Setting::kBrowserBackColor, Setting::kBrowserTransBackMethod,
    Setting::kBrowserTransBackColor, TextSetting::kBrowserTransBackFilename, SettingsGroup::kBrowserBackground,
    SettingsGroup::kBrowserTransparencyBackground};

// One page for both owners. The owner is a template argument, so the set of settings and the extra
// step for the browser are chosen at compile time.
template <SettingsOwner Whose>
struct BackgroundPage : PageBase {
  // Both operands are constants of the same type, so the reference binds to the chosen table
  // itself and no copy is made.
  static constexpr const BackgroundSettings& kSet = Whose == SettingsOwner::kViewer ? kViewerBackground : kBrowserBackground;

  void Fill(HWND page) {
    CheckDlgButton(page, kUseSystemColors, GetSetting(kSet.useSystemColors) ? BST_CHECKED : BST_UNCHECKED);
    // What MakeColorButton sets up for the two colour buttons is given back by FreeColorButton in
    // Message when the page is destroyed; a further colour button needs both calls.
    MakeColorButton(GetDlgItem(page, kBackColor), static_cast<COLORREF>(GetSetting(kSet.backColor)));
    MakeColorButton(GetDlgItem(page, kTransBackColor), static_cast<COLORREF>(GetSetting(kSet.transBackColor)));
    const int32_t method = GetSetting(kSet.transBackMethod);
    // A stored method outside 0..3 checks no button, and Apply then leaves that setting untouched
    // unless one is chosen.
    if (method >= 0 && method < static_cast<int32_t>(kMethods.size()))
      CheckRadioButton(page, kMethods.front(), kMethods.back(), kMethods[static_cast<size_t>(method)]);
    // One less than the buffer Apply reads into, which leaves room for the terminating zero.
    SendDlgItemMessageA(page, kPatternFile, EM_LIMITTEXT, kMaxPath - 1, 0);
    SetDlgItemTextA(page, kPatternFile, GetTextSetting(kSet.patternFile));
  }

  void SelectMethod(HWND page, int control) {
    // CheckDlgButton does not clear the neighbours of a radio button, so each of the four is set
    // or cleared here.
    for (int method : kMethods) CheckDlgButton(page, method, method == control ? BST_CHECKED : BST_UNCHECKED);
  }

  bool Command(HWND page, int id, int code) {
    switch (id) {
      case kBackColor: return code == BN_CLICKED && PickColorButtonColor(GetDlgItem(page, kBackColor));
      case kTransBackColor:
        // A cancelled colour dialog must leave the method alone, so the method is switched only
        // after a colour was picked.
        if (code != BN_CLICKED || !PickColorButtonColor(GetDlgItem(page, kTransBackColor))) return false;
        SelectMethod(page, kColorize);
        return true;
      case kBrowse: {
        char path[kMaxPath] = {};
        // On cancel neither the file name nor the method changes. A chosen file also selects the
        // pattern method, which would otherwise not use it.
        if (code != BN_CLICKED || !ChooseFileToOpen(page, path)) return false;
        SetDlgItemTextA(page, kPatternFile, path);
        SelectMethod(page, kPattern);
        return true;
      }
      case kPatternFile: return code == EN_CHANGE;
      default: return code == BN_CLICKED;
    }
  }

  // The settings are stored first, then their groups are rewritten, and the owner is refreshed
  // last so that it draws with the new values.
  void Apply(HWND page) {
    SetSetting(kSet.useSystemColors, IsChecked(page, kUseSystemColors) ? 1 : 0);
    SetSetting(kSet.backColor, static_cast<int32_t>(GetColorButtonColor(GetDlgItem(page, kBackColor))));
    SetSetting(kSet.transBackColor, static_cast<int32_t>(GetColorButtonColor(GetDlgItem(page, kTransBackColor))));
    // The position in the list is the stored value: with 1190 checked, method 3 is stored.
    for (size_t method = 0; method < kMethods.size(); ++method)
      if (IsChecked(page, kMethods[method])) SetSetting(kSet.transBackMethod, static_cast<int32_t>(method));
    char path[kMaxPath] = {};
    GetDlgItemTextA(page, kPatternFile, path, sizeof path);
    SetTextSetting(kSet.patternFile, path);
    RewriteGroups({kSet.background, kSet.transparencyBackground});
    // Only the browser's instance contains this call; the viewer has no folder listing to redo.
    if constexpr (Whose == SettingsOwner::kBrowser) MarkOwnerRelisting(owner);
    RefreshOwner(owner, Whose);
  }

  bool Message(HWND page, UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    // The control id is not looked at, so an owner-drawn control added to this page would be drawn
    // as a colour button too.
    if (message == WM_DRAWITEM) {
      DrawColorButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return true;
    }
    // Frees the buttons but still returns false, so the message is not reported as handled.
    if (message == WM_DESTROY) {
      FreeColorButton(GetDlgItem(page, kBackColor));
      FreeColorButton(GetDlgItem(page, kTransBackColor));
    }
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK BackgroundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<BackgroundPage<SettingsOwner::kViewer>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserBackgroundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<BackgroundPage<SettingsOwner::kBrowser>>(page, message, wParam, lParam);
}

}  // namespace vistrel
