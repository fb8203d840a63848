// File associations written into the registry and taken back, with the
// previous owner of each extension kept and restored.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/texts.h"
#include "shell/associations_win.h"
#include "shell/extension_page_win.h"
#include "tests/dialog_driver_win.h"
#include "tests/shell/shell_fixture_win.h"

namespace vistrel {
namespace {

using test::KeyExists;
using test::ReadValue;
using test::ShellTest;
using test::WriteValue;

// The expected registry text is built from this path: the open command wraps it in quotes and the
// icon value adds ",1" to it.
constexpr char kLauncher[] = "C:\\Programs\\Vistrel\\Vistrel.exe";
// Ends in the dot of the extension, so callers append the bare name: "JPG" gives the key
// "...\\FileExts\\.JPG".
const std::string kPerUserKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.";

const FormatEntry* Format(const char* name) { return FindFormatByName(&Registries().formats, name); }

// Removes what a test wrote for the extensions of `format`.
void ForgetExtensions(const FormatEntry* format) {
  char extension[16];
  // The index runs from 0 until GetExtension answers false, so every extension of the format is
  // visited. The whole per-user key goes, including a ProgID the test itself wrote as the previous
  // owner.
  for (int32_t i = 0; GetExtension(format, extension, sizeof extension, i); ++i) {
    DeleteKeyTree(HKEY_CURRENT_USER, kPerUserKey + extension);
    DeleteKeyTree(HKEY_CLASSES_ROOT, FileTypeName(extension));
  }
}

// The version is filled in by hand, so the outcome does not depend on the system running the test.
// Platform and version both count: 5.0 and 5.1 differ only in the minor number, while 6.0 is per
// user although its minor number is 0, so a check on the minor number alone would fail here.
TEST_F(ShellTest, AssociationsArePerUserFromWindowsXpOn) {
  struct Case {
    DWORD platform, major, minor;
    AssociationMode mode;
  };
  constexpr Case kCases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, AssociationMode::kClassic},  {VER_PLATFORM_WIN32_NT, 5, 1, AssociationMode::kPerUser},
      {VER_PLATFORM_WIN32_NT, 5, 2, AssociationMode::kPerUser},  {VER_PLATFORM_WIN32_NT, 6, 0, AssociationMode::kPerUser},
      {VER_PLATFORM_WIN32_NT, 4, 0, AssociationMode::kClassic},  {VER_PLATFORM_WIN32_WINDOWS, 4, 90, AssociationMode::kClassic},
  };
  for (const Case& c : kCases) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = c.platform;
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    EXPECT_EQ(AssociationModeFor(version), c.mode) << c.platform << " " << c.major << "." << c.minor;
  }
}

// JPG starts with an owner and JPEG is given none, so one format takes both paths: a value that
// must be backed up and restored, and one that must simply disappear again.
TEST_F(ShellTest, AssociatingKeepsThePreviousOwnerAndRemovingRestoresIt) {
  const FormatEntry* jpeg = Format("JPEG - JFIF Compliant");
  ASSERT_NE(jpeg, nullptr);
  const std::string extensionKey = kPerUserKey + "JPG";
  WriteValue(HKEY_CURRENT_USER, extensionKey, "ProgID", "jpegfile");
  // A ProgID that belongs to somebody else does not count as associated.
  EXPECT_FALSE(IsAssociated(jpeg, AssociationMode::kPerUser));

  AssociateFormat(jpeg, true, kLauncher, AssociationMode::kPerUser);
  EXPECT_TRUE(IsAssociated(jpeg, AssociationMode::kPerUser));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, "ProgID"), "Vistrel.JPG");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), "jpegfile");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", "ProgID"), "Vistrel.JPEG");
  // The test wrote no ProgID for JPEG, so there is nothing to back up. The absent backup is what
  // makes removal delete the ProgID instead of restoring one.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", kBackupValue), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG", nullptr), "Vistrel.JPG");
  // The quotes keep a launcher path with spaces in one piece, and the shell puts the file's path
  // in place of %1.
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG\\Shell\\open\\command", nullptr),
            std::string("\"") + kLauncher + "\" \"%1\"");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG\\DefaultIcon", nullptr), std::string(kLauncher) + ",1");

  // The second time the extension is already ours: the first backup stays.
  AssociateFormat(jpeg, true, kLauncher, AssociationMode::kPerUser);
  // A second backup would store "Vistrel.JPG" over "jpegfile", and removal would then restore our
  // own type instead of the previous owner.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), "jpegfile");

  AssociateFormat(jpeg, false, kLauncher, AssociationMode::kPerUser);
  EXPECT_FALSE(IsAssociated(jpeg, AssociationMode::kPerUser));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, "ProgID"), "jpegfile");
  // The backup goes once it has been restored; a stale one could otherwise be taken for the
  // previous owner at the next association.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", "ProgID"), std::nullopt);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.JPG"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.JPEG"));
  // Removal has put "jpegfile" back, so the key written at the start of the test still exists and
  // has to be deleted here.
  ForgetExtensions(jpeg);
}

TEST_F(ShellTest, ClassicAssociationsOfIconsShowTheFilesOwnIcon) {
  const FormatEntry* icons = Format("Windows Icon");
  ASSERT_NE(icons, nullptr);
  // The extension may or may not have an owner on the machine running the test. The optional holds
  // either state, and the comparison after removal covers both.
  const std::optional<std::string> before = ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr);
  AssociateFormat(icons, true, kLauncher, AssociationMode::kClassic);
  EXPECT_TRUE(IsAssociated(icons, AssociationMode::kClassic));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr), "Vistrel.ICO");
  // With "%1" as the icon source the shell reads the icon from the file itself, unlike JPEG, whose
  // files get an icon out of the launcher.
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.ICO\\DefaultIcon", nullptr), "%1");

  AssociateFormat(icons, false, kLauncher, AssociationMode::kClassic);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr), before);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.ICO"));
}

TEST_F(ShellTest, OnlyTheLauncherAssociates) {
  // Mapped as a data file, the launcher runs no code and only its contents can be read, so
  // IsProductLauncher has to recognise it from those.
  HMODULE launcher = LoadLibraryExA(launcher_.string().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(launcher, nullptr);
  EXPECT_TRUE(IsProductLauncher(launcher));
  FreeLibrary(launcher);
  EXPECT_FALSE(IsProductLauncher(GetModuleHandleA(nullptr)));

  const FormatEntry* gif = Format("Graphics Interchange Format");
  // Associate takes no launcher path, unlike AssociateFormat. Called from the test program, which
  // is not the launcher, it must answer 0 and leave the registry as it was.
  EXPECT_EQ(Associate(gif, true), 0);
  EXPECT_FALSE(IsAssociated(gif));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.GIF"));
}

// ---- The "Extension" page ----------------------------------------------------------------

int RowOf(HWND list, const std::string& extensions) {
  // Column 0 is compared exactly, so the caller has to spell the list in the page's own order,
  // such as "JPG,JPE,JPEG". The answer is -1 when no row matches.
  const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row)
    if (GetListViewExText(list, row, 0) == extensions) return row;
  return -1;
}

// A click on the row's check box, as a person ticks it.
void ClickRow(HWND list, int row) {
  RECT cell{};
  // LVM_GETITEMRECT reads which rectangle is wanted from `left` before it overwrites the
  // structure, so this must be set first.
  cell.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
  // Eight pixels in from the row's left edge is where the check box is hit, at half the row's
  // height: a row from 20 to 36 is clicked at 28.
  const LPARAM at = MAKELPARAM(cell.left + 8, (cell.top + cell.bottom) / 2);
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(list, WM_LBUTTONUP, 0, at);
}

TEST_F(ShellTest, ExtensionPageListsFormatsAndAppliesTheTicks) {
  const FormatEntry* gif = Format("Graphics Interchange Format");
  const FormatEntry* jpeg = Format("JPEG - JFIF Compliant");
  const std::string launcher = launcher_.string();
  // GIF is associated before the page exists, so the page has one row to show ticked and, later,
  // one association to take away.
  AssociateFormat(gif, true, launcher, CurrentAssociationMode());

  // The page as the preferences sheet makes it: its record in lParam, and a
  // window above it that the sheet would be.
  PROPSHEETPAGEA sheetPage{};
  sheetPage.dwSize = sizeof sheetPage;
  // The page gets a bare pointer to the launcher's path, so the string `launcher` has to outlive
  // the page.
  sheetPage.lParam = reinterpret_cast<LPARAM>(launcher.c_str());
  HWND sheet = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "Preferences", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  HWND page = CreateDialogParamA(CoreModule(), MAKEINTRESOURCEA(kExtensionPage), sheet, ExtensionPageProc,
                                 reinterpret_cast<LPARAM>(&sheetPage));
  ASSERT_NE(page, nullptr);
  HWND list = GetDlgItem(page, kExtensionList);
  ASSERT_NE(list, nullptr);

  // One row per readable format, by extension list; the associated one ticked.
  int readable = 0;
  // A format counts only if it has both a name and a reader; one that can only be written gets no
  // row.
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next)
    readable += entry->descriptor.name && entry->descriptor.read ? 1 : 0;
  const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  EXPECT_EQ(rows, readable);
  // Each row is compared with the one above it, ignoring case. Equal neighbours are allowed.
  for (int row = 1; row < rows; ++row)
    EXPECT_LE(lstrcmpiA(GetListViewExText(list, row - 1, 0).c_str(), GetListViewExText(list, row, 0).c_str()), 0) << row;
  const int jpegRow = RowOf(list, "JPG,JPE,JPEG"), gifRow = RowOf(list, "GIF");
  ASSERT_GE(jpegRow, 0);
  ASSERT_GE(gifRow, 0);
  EXPECT_EQ(GetListViewExText(list, jpegRow, 1), "JPEG - JFIF Compliant");
  EXPECT_TRUE(GetListViewExCheck(list, gifRow));
  EXPECT_FALSE(GetListViewExCheck(list, jpegRow));
  // The button's control identifier is also the identifier of its text.
  EXPECT_EQ(test::ItemText(page, kSelectAllButton), Text(kSelectAllButton));

  // The list fills the page but for 10 pixels around and 50 below; the
  // buttons sit 10 pixels above the bottom, Clear all 10 pixels after Select all.
  auto placed = [page](HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect answers in screen coordinates. Mapping both corners as two points makes them
    // relative to the page's client area, where the distances below are measured.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  RECT client{};
  GetClientRect(page, &client);
  const RECT listRect = placed(list), selectAll = placed(GetDlgItem(page, kSelectAllButton)),
             clearAll = placed(GetDlgItem(page, kClearAllButton));
  EXPECT_EQ(listRect.left, 10);
  EXPECT_EQ(listRect.top, 10);
  EXPECT_EQ(listRect.right, client.right - 10);
  // In a page 300 pixels high the list runs from 10 to 260 and the buttons end at 290.
  EXPECT_EQ(listRect.bottom, client.bottom - 40);
  EXPECT_EQ(selectAll.left, 10);
  EXPECT_EQ(selectAll.bottom, client.bottom - 10);
  EXPECT_EQ(clearAll.left, selectAll.right + 10);
  EXPECT_EQ(clearAll.bottom, client.bottom - 10);

  // Select all, Clear all, then tick JPEG alone and apply.
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(kSelectAllButton, BN_CLICKED), 0);
  for (int row = 0; row < rows; ++row) EXPECT_TRUE(GetListViewExCheck(list, row)) << row;
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(kClearAllButton, BN_CLICKED), 0);
  for (int row = 0; row < rows; ++row) EXPECT_FALSE(GetListViewExCheck(list, row)) << row;
  ClickRow(list, jpegRow);
  EXPECT_TRUE(GetListViewExCheck(list, jpegRow));
  // The apply notification is what a property sheet sends its pages when OK or Apply is pressed,
  // here with the plain window as its sender.
  PSHNOTIFY apply{{sheet, 0, static_cast<UINT>(PSN_APPLY)}, 0};
  SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
  // A dialog procedure returns only whether it handled a message; the answer to the notification
  // itself is left in DWLP_MSGRESULT.
  EXPECT_EQ(GetWindowLongPtrA(page, DWLP_MSGRESULT), PSNRET_NOERROR);
  EXPECT_TRUE(IsAssociated(jpeg));
  // Applying works in both directions: JPEG was ticked and is now associated, while GIF was
  // associated at the start and lost it because its row is clear.
  EXPECT_FALSE(IsAssociated(gif));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG\\Shell\\open\\command", nullptr),
            "\"" + launcher + "\" \"%1\"");

  // The page is a child of this window, so it and its list are destroyed along with it.
  DestroyWindow(sheet);
  AssociateFormat(jpeg, false, launcher, CurrentAssociationMode());
  ForgetExtensions(jpeg);
  ForgetExtensions(gif);
}

}  // namespace
}  // namespace vistrel
