// The "Toolbar" page: the viewer's toolbar buttons in order, edited on a
// copy of the toolbar list, and the toolbar's look.
#include "controls/controls.h"
#include "core/texts.h"
#include "tools/command_rows_win.h"
#include "tools/ordered_list_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"

namespace vistrel {

namespace {

constexpr int kCommands = 1079;
constexpr int kButtons = 1082;
constexpr int kAdd = 1095;
constexpr int kSeparator = 1097;
constexpr int kUp = 1098;
constexpr int kDown = 1099;
constexpr int kRemove = 1084;
constexpr int kResetAll = 1090;
constexpr uint32_t kSeparatorText = 50045;
constexpr CheckBinding kChecks[] = {{1166, Setting::kToolbarFlatStyle}, {1201, Setting::kToolbarText}};

struct ToolbarPage : PageBase {
  OrderedList buttons;
  HIMAGELIST icons = nullptr;

  void EnableRemove(HWND page) { EnableWindow(GetDlgItem(page, kRemove), buttons.Selected() >= 0); }

  void Fill(HWND page) {
    FillChecks(page, kChecks);
    icons = LoadCommandIcons();
    HWND commands = GetDlgItem(page, kCommands);
    FillCommandRows(commands);
    SendMessageA(commands, LB_SETCURSEL, 0, 0);
    buttons.rowData = [](int32_t item) { return static_cast<LPARAM>(item == kToolbarSeparator ? kSeparatorText : item); };
    buttons.Create(page, kButtons);
    buttons.Take(ToolbarButtons(SettingsOwner::kViewer));
    buttons.Show(-1);
    EnableRemove(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kButtons || id == kCommands) {
      if (code == LBN_SELCHANGE) EnableRemove(page);
      return false;
    }
    if (code != BN_CLICKED) return false;
    bool changed = true;
    switch (id) {
      case kAdd: {
        const LRESULT row = SendDlgItemMessageA(page, kCommands, LB_GETCURSEL, 0, 0);
        if (row < 0) return false;
        buttons.InsertAfterSelection(
            static_cast<int32_t>(SendDlgItemMessageA(page, kCommands, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)),
            kToolbarCapacity);
        break;
      }
      case kSeparator: buttons.InsertAfterSelection(kToolbarSeparator, kToolbarCapacity); break;
      case kUp: changed = buttons.MoveSelected(-1); break;
      case kDown: changed = buttons.MoveSelected(1); break;
      case kRemove: changed = buttons.RemoveSelected(); break;
      case kResetAll:
        buttons.Take(DefaultToolbarButtons(SettingsOwner::kViewer));
        buttons.Show(-1);
        break;
      default: break;  // the check boxes
    }
    EnableRemove(page);
    return changed;
  }

  void Apply(HWND page) {
    StoreChecks(page, kChecks);
    SetToolbarButtons(SettingsOwner::kViewer, buttons.items);
    RewriteGroups({SettingsGroup::kToolbar});
    RefreshOwnerViewer(owner);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    LRESULT dragged = 0;
    if (HandleDragListNotification(page, message, wParam, lParam, dragged)) {
      SetWindowLongPtrA(page, DWLP_MSGRESULT, dragged);
      result = TRUE;
      return true;
    }
    switch (message) {
      case WM_MEASUREITEM:
        MeasureCommandRow(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        result = TRUE;
        return true;
      case WM_DRAWITEM:
        DrawCommandRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), icons);
        result = TRUE;
        return true;
      case WM_DESTROY:
        buttons.Release();
        if (icons) ImageList_Destroy(icons);
        return false;
      default:
        return false;
    }
  }
};

}  // namespace

INT_PTR CALLBACK ToolbarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ToolbarPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
