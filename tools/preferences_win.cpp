/*
 * Builds modal property sheets from constant tables that tie a dialog template and an icon to a
 * dialog procedure. For the viewer, the owner window is first turned into three host flags, these
 * filter the table to a list of dialog ids, and the sheet is made from the rows on that list. The
 * thumbnail browser skips the filter and passes all its rows. Both ways end in RunSheet, which
 * blocks until the user closes the sheet. The order of rows in a table is the order of the tabs.
 */
#include "tools/preferences_win.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "shell/associations_win.h"
#include "shell/extension_page_win.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"
#include "viewer/main_window_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr char kProductName[] = "Vistrel";

// Conditions on where the viewer sits, tested against PreferencesHost by Allowed. A new value
// needs its own case there, since the default branch already serves kOwnLauncherNotInLister.
enum class Shown { kAlways, kNotInLister, kNotInMainWindow, kOwnLauncherNotInLister };

struct PageRow {
  int dialog;
  int icon;
  Shown shown;
  DLGPROC procedure;  // none: the page is not available in this build
};

// Row order is tab order. Dialog ids are the keys by which PreferencePages reports rows and
// RunSheet finds them again, so two rows with one id would both appear when either is allowed.
constexpr PageRow kPages[] = {
    {103, 145, Shown::kAlways, BackgroundPageProc},
    {104, 146, Shown::kAlways, ViewPageProc},
    {105, 147, Shown::kAlways, MiscPageProc},
    {142, 148, Shown::kAlways, AnimationPageProc},
    {168, 167, Shown::kAlways, FullScreenPageProc},
    {106, 149, Shown::kAlways, LanguagePageProc},
    {117, 150, Shown::kAlways, ShortcutPageProc},
    {119, 151, Shown::kAlways, ToolbarPageProc},
    {140, 152, Shown::kAlways, StatusBarPageProc},
    {135, 153, Shown::kAlways, MousePageProc},
    {122, 154, Shown::kNotInLister, WindowPageProc},
    {120, 155, Shown::kNotInMainWindow, ListerPageProc},
    {kExtensionPage, 156, Shown::kOwnLauncherNotInLister, ExtensionPageProc},
    {129, 157, Shown::kNotInLister, ShellExtensionPageProc},
};

// The thumbnail browser's sheet: every page, always.
constexpr uint32_t kThumbnailText = 50049;
constexpr PageRow kBrowserPages[] = {
    {134, 145, Shown::kAlways, BrowserBackgroundPageProc}, {133, 146, Shown::kAlways, BrowserViewPageProc},
    {144, 124, Shown::kAlways, BrowserThumbnailPageProc},  {141, 147, Shown::kAlways, BrowserMiscPageProc},
    {117, 150, Shown::kAlways, BrowserShortcutPageProc},   {119, 151, Shown::kAlways, BrowserToolbarPageProc},
    {140, 152, Shown::kAlways, BrowserStatusBarPageProc},  {122, 154, Shown::kAlways, BrowserWindowPageProc},
};
// Sizes the arrays in RunSheet for the longer table, here 14 rows against 8, so a full sheet of
// either kind fits.
constexpr size_t kMostPages = std::max(std::size(kPages), std::size(kBrowserPages));

bool Allowed(const PageRow& row, const PreferencesHost& host) {
  switch (row.shown) {
    case Shown::kAlways: return true;
    case Shown::kNotInLister: return !host.insideLister;
    case Shown::kNotInMainWindow: return !host.insideMainWindow;
    default: return host.ownLauncher && !host.insideLister;
  }
}

// The match is exact and case-sensitive. The buffer holds 31 characters and a terminator; a longer
// class name arrives cut and cannot match in full. A null window, such as the parent of a
// top-level viewer, gives false.
bool HasClass(HWND window, const char* className) {
  char name[32] = {};
  return window && GetClassNameA(window, name, sizeof name) && std::strcmp(name, className) == 0;
}

}  // namespace

PreferencesHost HostOf(HWND owner) {
  const ViewerState* viewer = OwnerViewer(owner);
  if (!viewer) return {false, false, true};
  HWND parent = GetParent(viewer->window);
  return {HasClass(parent, "TLister"), HasClass(parent, kMainWindowClass),
          IsProductLauncher(GetModuleHandleA(nullptr))};
}

std::vector<int> PreferencePages(const PreferencesHost& host, int pageId) {
  std::vector<int> pages;
  // A row needs a procedure, a matching id and an open condition. Asking for page 120 inside the
  // main window therefore gives an empty list, and RunSheet returns 0 without opening anything.
  for (const PageRow& row : kPages)
    if (row.procedure && (pageId == 0 || row.dialog == pageId) && Allowed(row, host)) pages.push_back(row.dialog);
  return pages;
}

namespace {

// Runs a sheet of the rows whose dialogs are `shown`, each page keeping `owner`.
// The viewer's caption is a properties title, the browser's stands as given.
int RunSheet(HWND owner, std::span<const PageRow> rows, const std::vector<int>& shown, const char* caption,
             DWORD headerFlags) {
  // The page structures point into these strings, so the array lives until the modal sheet has
  // returned.
  std::string titles[kMostPages];
  HPROPSHEETPAGE pages[kMostPages] = {};
  UINT count = 0;
  for (const PageRow& row : rows) {
    if (std::find(shown.begin(), shown.end(), row.dialog) == shown.end()) continue;
    titles[count] = Text(static_cast<uint32_t>(row.dialog));
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE | PSP_USEICONID;
    page.hInstance = CoreModule();
    page.pszTemplate = MAKEINTRESOURCEA(row.dialog);
    page.pszIcon = MAKEINTRESOURCEA(row.icon);
    page.pszTitle = titles[count].c_str();
    page.pfnDlgProc = row.procedure;
    // The Extension page takes the program to associate, none for this process's.
    page.lParam = row.dialog == kExtensionPage ? 0 : reinterpret_cast<LPARAM>(owner);
    // The count moves on only for a page that was made, so a failed one leaves no gap and its
    // title slot is used again.
    if (HPROPSHEETPAGE made = CreatePropertySheetPageA(&page)) pages[count++] = made;
  }
  if (count == 0) return 0;
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.dwFlags = headerFlags;
  header.hwndParent = owner;
  header.hInstance = CoreModule();
  header.pszCaption = caption;
  header.nPages = count;
  // An array of handles, as PSH_PROPSHEETPAGE is not among the flags. The sheet destroys these
  // pages itself when it closes, so they are not freed here.
  header.phpage = pages;
  PropertySheetA(&header);
  return 1;
}

}  // namespace

int ShowPreferences(HWND owner, int pageId) {
  return RunSheet(owner, kPages, PreferencePages(HostOf(owner), pageId), kProductName, PSH_PROPTITLE);
}

int ShowBrowserPreferences(HWND browser) {
  std::vector<int> shown;
  for (const PageRow& row : kBrowserPages) shown.push_back(row.dialog);
  const std::string caption = std::string(kProductName) + " " + Text(kThumbnailText);
  return RunSheet(browser, kBrowserPages, shown, caption.c_str(), 0);
}

}  // namespace vistrel
