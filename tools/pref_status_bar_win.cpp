// The "Status bar" page: the viewer's status fields in order, edited on a
// copy of the status-bar list.
#include "controls/controls.h"
#include "core/texts.h"
#include "tools/ordered_list_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/status_fields.h"

namespace vistrel {

namespace {

constexpr int kFields = 1184;
constexpr int kShown = 1185;
constexpr int kAdd = 1095;
constexpr int kUp = 1098;
constexpr int kDown = 1099;
constexpr int kRemove = 1084;
constexpr int kResetAll = 1090;

std::string FieldName(int32_t field) {
  const std::optional<StatusFieldRow> row = StatusFieldRowOf(field);
  return row ? Text(row->titleId) : std::string();
}

struct StatusBarPage : PageBase {
  OrderedList fields;

  void EnableRemove(HWND page) { EnableWindow(GetDlgItem(page, kRemove), fields.Selected() >= 0); }

  // The mouse-mode field the store appends is not the user's to edit.
  void Take(std::span<const int32_t> source) {
    fields.items.clear();
    for (int32_t field : source)
      if (!(field & kMouseModeStatusField)) fields.items.push_back(field);
  }

  void Fill(HWND page) {
    HWND all = GetDlgItem(page, kFields);
    for (int32_t field = 0; field < kViewerFieldCount; ++field) {
      const auto row = SendMessageA(all, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FieldName(field).c_str()));
      if (row >= 0) SendMessageA(all, LB_SETITEMDATA, static_cast<WPARAM>(row), field);
    }
    SendMessageA(all, LB_SETCURSEL, 0, 0);
    fields.rowData = [](int32_t field) { return static_cast<LPARAM>(field); };
    fields.rowText = [](LPARAM field) { return FieldName(static_cast<int32_t>(field)); };
    fields.Create(page, kShown);
    Take(StatusFields(SettingsOwner::kViewer));
    fields.Show(-1);
    EnableRemove(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kShown || id == kFields) {
      if (code == LBN_SELCHANGE) EnableRemove(page);
      return false;
    }
    if (code != BN_CLICKED) return false;
    bool changed = true;
    switch (id) {
      case kAdd: {
        const LRESULT row = SendDlgItemMessageA(page, kFields, LB_GETCURSEL, 0, 0);
        if (row < 0) return false;
        fields.InsertAfterSelection(
            static_cast<int32_t>(SendDlgItemMessageA(page, kFields, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)),
            kStatusFieldCapacity);
        break;
      }
      case kUp: changed = fields.MoveSelected(-1); break;
      case kDown: changed = fields.MoveSelected(1); break;
      case kRemove: changed = fields.RemoveSelected(); break;
      case kResetAll:
        Take(DefaultStatusFields(SettingsOwner::kViewer));
        fields.Show(-1);
        break;
      default: return false;
    }
    EnableRemove(page);
    return changed;
  }

  void Apply(HWND) {
    SetStatusFields(SettingsOwner::kViewer, fields.items);
    RewriteGroups({SettingsGroup::kStatusBar});
    RefreshOwnerViewer(owner);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    LRESULT dragged = 0;
    if (HandleDragListNotification(page, message, wParam, lParam, dragged)) {
      SetWindowLongPtrA(page, DWLP_MSGRESULT, dragged);
      result = TRUE;
      return true;
    }
    if (message == WM_DESTROY) fields.Release();
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK StatusBarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<StatusBarPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
