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
constexpr int kSeparator = 1097;
constexpr uint32_t kSeparatorText = 50045;
constexpr CheckBinding kViewerChecks[] = {{1166, Setting::kToolbarFlatStyle}, {1201, Setting::kToolbarText}};
constexpr CheckBinding kBrowserChecks[] = {{1166, Setting::kBrowserToolbarFlatStyle}, {1201, Setting::kBrowserToolbarText}};

template <SettingsOwner Whose>
struct ToolbarPage : PageBase {
  static constexpr std::span<const CheckBinding> kChecks =
      Whose == SettingsOwner::kViewer ? std::span<const CheckBinding>(kViewerChecks) : std::span<const CheckBinding>(kBrowserChecks);

  OrderedList buttons;
  ImageListPtr icons;

  void Fill(HWND page) {
    FillChecks(page, kChecks);
    icons = LoadCommandIcons();
    HWND commands = GetDlgItem(page, kCommands);
    FillCommandRows(commands);
    SendMessageA(commands, LB_SETCURSEL, 0, 0);
    buttons.rowData = [](int32_t item) { return static_cast<LPARAM>(item == kToolbarSeparator ? kSeparatorText : item); };
    buttons.Create(page, kButtons);
    buttons.Take(ToolbarButtons(Whose));
    buttons.Show(-1);
    buttons.EnableRemove(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kSeparator) {
      if (code != BN_CLICKED) return false;
      buttons.InsertAfterSelection(kToolbarSeparator, kToolbarCapacity);
      buttons.EnableRemove(page);
      return true;
    }
    if (const std::optional<bool> listChange = buttons.Command(
            page, id, code, kCommands, DefaultToolbarButtons(Whose), kToolbarCapacity))
      return *listChange;
    return code == BN_CLICKED;  // the check boxes
  }

  void Apply(HWND page) {
    StoreChecks(page, kChecks);
    SetToolbarButtons(Whose, buttons.items);
    RewriteGroups({Whose == SettingsOwner::kViewer ? SettingsGroup::kToolbar : SettingsGroup::kBrowserToolbar});
    RefreshOwner(owner, Whose);
  }

  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (buttons.Message(page, message, wParam, lParam, result)) return true;
    if (CommandRowMessage(message, lParam, icons.get(), result)) return true;
    if (message == WM_DESTROY) buttons.Release();
    return false;
  }
};

}  // namespace

INT_PTR CALLBACK ToolbarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ToolbarPage<SettingsOwner::kViewer>>(page, message, wParam, lParam);
}

INT_PTR CALLBACK BrowserToolbarPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ToolbarPage<SettingsOwner::kBrowser>>(page, message, wParam, lParam);
}

}  // namespace vistrel
