// The "Status bar" page: the viewer's or the browser's status fields in
// order, edited on a copy of the owner's status-bar list.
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

// The titles of the browser's fields, by value: file count, file name, image
// size, file date/time, file type, file size, EXIF.
constexpr uint32_t kBrowserFieldTitles[] = {50091, 50025, 50085, 50090, 50086, 50092, 50042};

template <SettingsOwner Whose>
std::string FieldName(int32_t field) {
  if constexpr (Whose == SettingsOwner::kBrowser) {
    if (field < 0 || field >= static_cast<int32_t>(std::size(kBrowserFieldTitles))) return {};
    return Text(kBrowserFieldTitles[field]);
  } else {
    const std::optional<StatusFieldRow> row = StatusFieldRowOf(field);
    return row ? Text(row->titleId) : std::string();
  }
}

template <SettingsOwner Whose>
struct StatusBarPage : PageBase {
  static constexpr int32_t kFieldCount =
      Whose == SettingsOwner::kViewer ? kViewerFieldCount : static_cast<int32_t>(std::size(kBrowserFieldTitles));

  OrderedList fields;

  void Fill(HWND page) {
    HWND all = GetDlgItem(page, kFields);
    for (int32_t field = 0; field < kFieldCount; ++field) {
      const auto row = SendMessageA(all, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FieldName<Whose>(field).c_str()));
      if (row >= 0) SendMessageA(all, LB_SETITEMDATA, static_cast<WPARAM>(row), field);
    }
    SendMessageA(all, LB_SETCURSEL, 0, 0);
    fields.rowData = [](int32_t field) { return static_cast<LPARAM>(field); };
    fields.rowText = [](LPARAM field) { return FieldName<Whose>(static_cast<int32_t>(field)); };
    // The mouse-mode field the store appends is not the user's to edit.
    fields.hidden = [](int32_t field) { return (field & kMouseModeStatusField) != 0; };
    fields.Create(page, kShown);
    fields.Take(StatusFields(Whose));
    fields.Show(-1);
    fields.EnableRemove(page);
  }

  bool Command(HWND page, int id, int code) {
    return fields.Command(page, id, code, kFields, DefaultStatusFields(Whose), kStatusFieldCapacity)
        .value_or(false);
  }

  void Apply(HWND) {
    SetStatusFields(Whose, fields.items);
    RewriteGroups({Whose == SettingsOwner::kViewer ? SettingsGroup::kStatusBar : SettingsGroup::kBrowserStatusBar});
    RefreshOwner(owner, Whose);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (fields.Message(page, message, wParam, lParam, result)) return true;
    if (message == WM_DESTROY) fields.Release();
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK StatusBarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<StatusBarPage<SettingsOwner::kViewer>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserStatusBarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<StatusBarPage<SettingsOwner::kBrowser>>(page, message, wParam, lParam);
}

}  // namespace vistrel
