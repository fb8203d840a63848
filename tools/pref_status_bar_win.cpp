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

std::string FieldName(int32_t field) {
  const std::optional<StatusFieldRow> row = StatusFieldRowOf(field);
  return row ? Text(row->titleId) : std::string();
}

struct StatusBarPage : PageBase {
  OrderedList fields;

  void Fill(HWND page) {
    HWND all = GetDlgItem(page, kFields);
    for (int32_t field = 0; field < kViewerFieldCount; ++field) {
      const auto row = SendMessageA(all, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FieldName(field).c_str()));
      if (row >= 0) SendMessageA(all, LB_SETITEMDATA, static_cast<WPARAM>(row), field);
    }
    SendMessageA(all, LB_SETCURSEL, 0, 0);
    fields.rowData = [](int32_t field) { return static_cast<LPARAM>(field); };
    fields.rowText = [](LPARAM field) { return FieldName(static_cast<int32_t>(field)); };
    // The mouse-mode field the store appends is not the user's to edit.
    fields.hidden = [](int32_t field) { return (field & kMouseModeStatusField) != 0; };
    fields.Create(page, kShown);
    fields.Take(StatusFields(SettingsOwner::kViewer));
    fields.Show(-1);
    fields.EnableRemove(page);
  }

  bool Command(HWND page, int id, int code) {
    return fields.Command(page, id, code, kFields, DefaultStatusFields(SettingsOwner::kViewer), kStatusFieldCapacity)
        .value_or(false);
  }

  void Apply(HWND) {
    SetStatusFields(SettingsOwner::kViewer, fields.items);
    RewriteGroups({SettingsGroup::kStatusBar});
    RefreshOwnerViewer(owner);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (fields.Message(page, message, wParam, lParam, result)) return true;
    if (message == WM_DESTROY) fields.Release();
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK StatusBarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<StatusBarPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
