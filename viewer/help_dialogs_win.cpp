// The help menu's dialogs: the supported file formats (125), the installed
// plug-ins (108) and the about box (115).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "plugin/external.h"
#include "tools/list_dialog_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/product_info.h"
#include "viewer/viewer_dialogs_win.h"

namespace vistrel {

namespace {

constexpr int kList = 1104;
// The same text also heads the version column of the plug-in list.
constexpr uint32_t kVersionText = 50026;

// ---- The two lists ----------------------------------------------------------------------------

using Row = std::vector<std::string>;

// What one list dialog shows. The caller fills in everything but the window handle, and ListProc
// turns it into a list; the columns are only referenced, so their array must outlive the dialog.
struct ListContent {
  int dialogId;
  std::span<const ListColumn> columns;
  std::vector<Row> rows;
  // Null until WM_INITDIALOG has created the list.
  HWND list = nullptr;
};

// Turns "jpg;jpeg" into "jpg,jpeg"; null gives an empty string.
std::string JoinedExtensions(const char* extensions) {
  std::string joined(extensions ? extensions : "");
  std::replace(joined.begin(), joined.end(), ';', ',');
  return joined;
}

// Null counts as an empty string, so entries without a text sort first.
bool LessIgnoringCase(const char* a, const char* b) { return lstrcmpiA(a ? a : "", b ? b : "") < 0; }

INT_PTR CALLBACK ListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs before the record is looked up; a message it handles goes no further.
  if (ForwardListDrawing(dialog, message, lParam)) return TRUE;
  auto* content = DialogRecord<ListContent>(dialog, message, lParam);
  if (!content) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      LocalizeWindow(dialog, content->dialogId);
      content->list = CreateDialogList(dialog, kList, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
      // The columns must exist before the rows, whose texts are placed into them, and the layout
      // comes last, once the list is filled.
      AddListColumns(content->list, content->columns);
      for (const Row& row : content->rows) AddListRow(content->list, row, 0);
      LayOutListDialog(dialog, content->list, 0);
      return TRUE;
    case WM_SIZE:
      // A size message can arrive before the list exists, and then there is nothing to lay out.
      if (content->list) LayOutListDialog(dialog, content->list, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;
      // Both buttons end the dialog alike, as ShowList does not look at the result.
      EndDialog(dialog, IDOK);
      return TRUE;
    default: return FALSE;
  }
}

// Returns only after the dialog is closed, so the content may be a local variable of the caller.
void ShowList(HWND owner, ListContent& content) {
  DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(content.dialogId), owner, ListProc,
                  reinterpret_cast<LPARAM>(&content));
}

// ---- The about box ------------------------------------------------------------------------------

constexpr int kTitleLine = 1177;
constexpr int kPlatformLine = 1096;
constexpr int kVersionLine = 1078;
constexpr int kNoticeLineId = 1209;
constexpr int kHomePageButton = 1076;
constexpr int kMailButton = 1077;

void InitAbout(HWND dialog, bool listerHost) {
  LocalizeWindow(dialog, kAboutDialog);
  // This localized word is used twice: after the host's name in the platform line and before the
  // number in the version line. Were it "Version", the platform line would read "(Windows ANSI
  // Version)".
  const std::string version = Text(kVersionText);
  const std::string title = std::string(kAboutProductName) + " - " + "Image/Animation Viewer";
  const std::string platform =
      std::string("(") + (listerHost ? "Total Commander Lister Plugin" : "Windows ANSI") + " " + version + ")";
  const std::string versionLine = version + " " + kProductVersion + " (" + kBuildDate + ")";
  SetDlgItemTextA(dialog, kTitleLine, title.c_str());
  SetDlgItemTextA(dialog, kPlatformLine, platform.c_str());
  SetDlgItemTextA(dialog, kVersionLine, versionLine.c_str());
  SetDlgItemTextA(dialog, kNoticeLineId, kNoticeLine);
}

// The shell picks the program by the target's scheme, so one call serves both the home page and
// the mail link.
void OpenLink(HWND dialog, const std::string& target) {
  ShellExecuteA(dialog, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Presets the subject to the product name and version in square brackets.
std::string MailLink() {
  return std::string("mailto:") + kSupportAddress + "?subject=[" + kAboutProductName + " " + kProductVersion + "]";
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Only WM_INITDIALOG carries ShowAbout's flag in lParam. It is used up here, so this dialog
    // needs no record.
    InitAbout(dialog, lParam != 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kHomePageButton: OpenLink(dialog, kHomePageUrl); return TRUE;
    case kMailButton: OpenLink(dialog, MailLink()); return TRUE;
    case IDOK:
    case IDCANCEL: EndDialog(dialog, LOWORD(wParam)); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void ShowSupportedFormats(HWND owner) {
  static constexpr ListColumn kColumns[] = {{50027, 190}, {50050, 50}, {50051, 50}, {50008, 145}};
  // Pointers are collected so that sorting leaves the registry's own linked list in its order.
  // Entries without a name, or that can neither read nor write, are left out.
  std::vector<const FormatEntry*> formats;
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next)
    if (entry->descriptor.name && (entry->descriptor.read || entry->descriptor.write)) formats.push_back(entry);
  // Stable, so formats whose extensions compare equal keep their registry order.
  std::stable_sort(formats.begin(), formats.end(), [](const FormatEntry* a, const FormatEntry* b) {
    return LessIgnoringCase(a->descriptor.extensions, b->descriptor.extensions);
  });
  ListContent content{kSupportedFormatsDialog, kColumns, {}};
  // "O" marks an operation the format has a function for and "X" one it lacks: a format that only
  // reads shows O, then X. The cells follow the order of the columns.
  for (const FormatEntry* entry : formats)
    content.rows.push_back({entry->descriptor.name, entry->descriptor.read ? "O" : "X",
                            entry->descriptor.write ? "O" : "X", JoinedExtensions(entry->descriptor.extensions)});
  ShowList(owner, content);
}

void ShowInstalledPlugins(HWND owner) {
  static constexpr ListColumn kColumns[] = {{50025, 80}, {50026, 60}, {50027, 166}};
  ListContent content{kInstalledPluginsDialog, kColumns, {}};
  // Ends when GetPlugin returns null for an index or at the first entry without a module,
  // whichever comes first.
  for (int32_t i = 0; const PluginInfo* plugin = GetPlugin(i); ++i) {
    if (!plugin->module) break;
    const char* version = plugin->description.version;
    const char* description = plugin->description.description;
    // A std::string must not be built from a null pointer, so a missing version or description
    // becomes an empty cell.
    content.rows.push_back({plugin->fileName, version ? version : "", description ? description : ""});
  }
  ShowList(owner, content);
}

void ShowAbout(HWND owner, bool listerHost) {
  DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kAboutDialog), owner, AboutProc, listerHost ? 1 : 0);
}

}  // namespace vistrel
