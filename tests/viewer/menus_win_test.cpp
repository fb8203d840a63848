/*
 * Builds the viewer's menus and accelerator table from a fixed set of filters, programs and
 * shortcuts, and compares the result as text or entry by entry. Most checks write a popup out with
 * DescribeMenu, so order, ids, separators and gray or check marks are tested together. Expected
 * key names come from the keyboard driver at run time, since they differ between systems. A parsed
 * menu file is state shared by the whole process, so the test that loads one frees it again before
 * it ends.
 */
#include "viewer/menus_win.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/viewer/menu_description_win.h"
#include "viewer/commands.h"
#include "viewer/language.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

constexpr uint8_t kVirtual = kShortcutVirtualKey;

// The keyboard driver's name of a scan code; 0x100 marks an extended key.
// The driver names keys in its own way (Wine's differs from Windows'), so
// the expected names come from it and the tests check which keys are asked
// for, in which order and how they are joined.
std::string DriverName(int scanCode) {
  char name[64] = {};
  // GetKeyNameTextA takes the scan code in bits 16 to 23 and the extended flag in bit 24. For
  // 0x151 that gives 0x510000 plus 0x1000000, or 0x1510000.
  GetKeyNameTextA(((scanCode & 0xFF) << 16) | ((scanCode & 0x100) << 16), name, sizeof name);
  return name;
}

// These are the left-hand keys, which carry no extended flag.
constexpr int kCtrlScan = 0x1D;
constexpr int kAltScan = 0x38;
constexpr int kShiftScan = 0x2A;

OpenWithProgram Program(const char* name, const char* path) {
  // Starting from zeros and copying one byte less than the field holds leaves a closing null even
  // when a text is cut short.
  OpenWithProgram program{};
  std::strncpy(program.name, name, sizeof program.name - 1);
  std::strncpy(program.path, path, sizeof program.path - 1);
  return program;
}

// The popup of a menu whose title is `title`, searched depth first.
HMENU Popup(HMENU menu, const std::string& title) {
  // The title must match exactly, with its "&" and dots. A popup is compared before its own
  // contents are searched, and the result still belongs to `menu`, so the caller must not destroy
  // it.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU popup = GetSubMenu(menu, i);
    if (!popup) continue;
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (title == text) return popup;
    if (HMENU inner = Popup(popup, title)) return inner;
  }
  return nullptr;
}

// The search by command also covers nested popups, so any menu above the item will do. An unknown
// id gives an empty text.
std::string ItemText(HMENU menu, UINT command) {
  char text[512] = {};
  GetMenuStringA(menu, command, text, sizeof text, MF_BYCOMMAND);
  return text;
}

class MenusTest : public ::testing::Test {
 protected:
  const char* const filters[2] = {"Blur", "Sharpen"};
  // Covers the three kinds of slot: a program with a name, one with only a path, and two unused
  // ones.
  const OpenWithProgram programs[kOpenWithProgramCount] = {
      Program("Paint", "C:\\paint.exe"), Program("", "C:\\tools\\edit.exe"), Program("", ""), Program("", "")};
  // kFileReopen appears twice on purpose: its menu item has to show both shortcuts, in the order
  // of this list.
  const std::vector<ShortcutItem> shortcuts = {
      {'O', kVirtual | kShortcutCtrl, 0, kFileOpen},
      {VK_F5, kVirtual, 0, kFileReopen},
      {'R', kVirtual | kShortcutCtrl | kShortcutShift, 0, kFileReopen},
      {VK_NEXT, kVirtual, 0, kFileNext},
      {VK_UP, kVirtual, 0, kImageScrollUp},
      {'B', kVirtual | kShortcutAlt, 0, kFirstFilterCommand + 1},
  };
  MenuContent Content() const { return {filters, {}, {}, programs, shortcuts}; }
};

TEST_F(MenusTest, ContextMenuHoldsTheWholeTemplateUnderOneUntitledEntry) {
  ViewerMenus menus = BuildViewerMenus(Content(), false);
  ASSERT_NE(menus.context, nullptr);
  EXPECT_EQ(menus.menuBar, nullptr);
  ASSERT_EQ(GetMenuItemCount(menus.context.get()), 1);
  // Starts out non-empty, so a buffer that was never written cannot pass for an empty title.
  char title[16] = "x";
  GetMenuStringA(menus.context.get(), 0, title, sizeof title, MF_BYPOSITION);
  EXPECT_STREQ(title, "");
  HMENU shown = GetSubMenu(menus.context.get(), 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(GetMenuItemCount(shown), 9);
  EXPECT_NE(Popup(shown, "&Help"), nullptr);
}

TEST_F(MenusTest, ItemsShowShortcutsProgramsAndFilters) {
  ViewerMenus menus = BuildViewerMenus(Content(), true);
  ASSERT_NE(menus.menuBar, nullptr);
  HMENU shown = GetSubMenu(menus.context.get(), 0);
  for (HMENU menu : {shown, menus.menuBar.get()}) {
    EXPECT_EQ(ItemText(menu, kFileOpen), "&Open...\t" + DriverName(kCtrlScan) + "+" + DriverName(0x18));
    // Two shortcuts of one command are joined with " or ". Within a shortcut, Ctrl comes before
    // Shift and the key comes last.
    EXPECT_EQ(ItemText(menu, kFileReopen), "&Reopen\t" + DriverName(0x3F) + " or " + DriverName(kCtrlScan) + "+" +
                                               DriverName(kShiftScan) + "+" + DriverName(0x13));
    EXPECT_EQ(ItemText(menu, kFileNext), "&Next\t" + DriverName(0x151));
    // A slot without a name shows its path, and one with neither shows "None". Each slot keeps its
    // own id, counting up from 40093.
    EXPECT_EQ(test::DescribeMenu(Popup(menu, "Open &with")),
              "Paint=40093, C:\\tools\\edit.exe=40094, None=40095, None=40096, -, &Configure...=40092");
    // A filter's id is its index added to kFirstFilterCommand, so Sharpen at index 1 gets 50001
    // and with it the Alt+B shortcut. Blur has no shortcut and so no tab.
    EXPECT_EQ(test::DescribeMenu(Popup(menu, "&Filter")),
              "&Blur=50000, &Sharpen\t" + DriverName(kAltScan) + "+" + DriverName(0x30) +
                  "=50001, -, &Browse...=40039");
  }
  EXPECT_EQ(test::DescribeMenu(shown), test::DescribeMenu(menus.menuBar.get()));
}

TEST_F(MenusTest, AcceleratorTableHasEveryShortcutInOrder) {
  ViewerMenus menus = BuildViewerMenus(Content(), false);
  ASSERT_NE(menus.accelerators, nullptr);
  // One entry more than expected, so a table that is too long gives a larger count instead of
  // being cut to the right one.
  std::vector<ACCEL> table(shortcuts.size() + 1);
  ASSERT_EQ(CopyAcceleratorTableA(menus.accelerators.get(), table.data(), static_cast<int>(table.size())),
            static_cast<int>(shortcuts.size()));
  for (size_t i = 0; i < shortcuts.size(); ++i) {
    EXPECT_EQ(table[i].fVirt & ~0x80, shortcuts[i].flags) << i;  // 0x80 marks the last entry
    EXPECT_EQ(table[i].key, shortcuts[i].key) << i;
    EXPECT_EQ(table[i].cmd, shortcuts[i].command) << i;
  }
  // Without shortcuts there is no accelerator table at all, rather than an empty one.
  EXPECT_EQ(BuildViewerMenus({}, false).accelerators, nullptr);
}

TEST_F(MenusTest, MenuFileTemplateReplacesTheBuiltInMenu) {
  const char file[] = "MENU 101\r\nPOPUP \"&Datei\"\r\n  MENUITEM \"&Laden\", 40036\r\nEND_POPUP\r\nEND_MENU\r\n";
  // The length leaves out the closing null of the literal, which is not part of the file text.
  ParseMenuFile({reinterpret_cast<const uint8_t*>(file), sizeof file - 1});
  ViewerMenus menus = BuildViewerMenus(Content(), false);
  // Freed before the check, so a failure cannot leave this menu to later tests. The finished menu
  // does not depend on the parsed text any more.
  FreeLanguage();
  EXPECT_EQ(test::DescribeMenu(GetSubMenu(menus.context.get(), 0)),
            "&Datei{&Laden\t" + DriverName(kCtrlScan) + "+" + DriverName(0x18) + "=40036}");
}

TEST(RecentFileItemsTest, ReplaceTheOldItemsBeforeExit) {
  MenuPtr menu = LoadViewerMenuTemplate();
  HMENU file = Popup(menu.get(), "&File");
  // Rebuilding changes the popup in place, so the one handle serves for all three calls.
  auto tail = [&] {
    std::string all = test::DescribeMenu(file);
    return all.substr(all.find("P&roperties"));
  };
  // The empty third entry gets no item, but its number stays used: the fourth is still "&4" with
  // id 49903. The folder is compared without regard to case, so a.gif loses its path, while d.gif
  // in a subfolder keeps it.
  const std::string first[] = {"C:\\Pics\\a.gif", "D:\\other\\b.png", "", "C:\\pics\\sub\\d.gif"};
  RebuildRecentFileItems(menu.get(), first, "c:\\PICS\\");
  EXPECT_EQ(tail(), "P&roperties=40098, -, &1 a.gif=49900, &2 D:\\other\\b.png=49901, "
                    "&4 C:\\pics\\sub\\d.gif=49903, -, E&xit=40033");
  const std::string second[] = {"C:\\c.gif"};
  RebuildRecentFileItems(menu.get(), second, "C:\\");
  EXPECT_EQ(tail(), "P&roperties=40098, -, &1 c.gif=49900, -, E&xit=40033");
  // An empty list also removes the separator that belonged to the items.
  RebuildRecentFileItems(menu.get(), {}, "C:\\");
  EXPECT_EQ(tail(), "P&roperties=40098, -, E&xit=40033");
}

// A key name part is a scan code for the driver to name, or a fixed text.
struct KeyPart {
  int scanCode;
  // When set, this text is expected as it stands and the scan code is not used.
  const char* text = nullptr;
};

struct KeyCase {
  ShortcutItem shortcut;
  std::vector<KeyPart> parts;
};

class KeyNameTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyNameTest, NamesModifiersThenTheKey) {
  std::string expected;
  for (const KeyPart& part : GetParam().parts) {
    if (!expected.empty()) expected += " + ";
    expected += part.text ? part.text : DriverName(part.scanCode);
  }
  EXPECT_EQ(KeyName(GetParam().shortcut, " + "), expected);
}

// The modifiers come out as Ctrl, Alt, Shift, whatever order the flags are written in. Delete,
// Home, Apps, Divide and Num Lock need the extended flag, while Clear and Pause have fixed names
// that do not come from the driver.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNameTest,
    ::testing::Values(
        KeyCase{{VK_F5, kVirtual | kShortcutShift | kShortcutCtrl, 0, 0}, {{kCtrlScan}, {kShiftScan}, {0x3F}}},
        KeyCase{{VK_DELETE, kVirtual | kShortcutAlt | kShortcutShift | kShortcutCtrl, 0, 0},
                {{kCtrlScan}, {kAltScan}, {kShiftScan}, {0x153}}},
        KeyCase{{VK_HOME, kVirtual, 0, 0}, {{0x147}}},
        KeyCase{{VK_APPS, kVirtual, 0, 0}, {{0x15D}}},
        KeyCase{{VK_DIVIDE, kVirtual, 0, 0}, {{0x135}}},
        KeyCase{{VK_NUMLOCK, kVirtual, 0, 0}, {{0x145}}},
        KeyCase{{VK_CLEAR, kVirtual | kShortcutCtrl, 0, 0}, {{kCtrlScan}, {0, "Clear"}}},
        KeyCase{{VK_PAUSE, kVirtual, 0, 0}, {{0, "Pause"}}}));

TEST(CommandStatesMenuTest, GraysAndChecksEveryCommandItem) {
  MenuPtr menu = LoadViewerMenuTemplate();
  CommandContext context{};
  // Every field not set below stays zero, so nothing is selected and the clipboard offers nothing;
  // that grays Cut, Paste and Clear clipboard.
  context.imageShown = true;
  context.fullScreen = true;
  context.zoomIsOneToOne = true;
  ApplyCommandStates(menu.get(), context);
  EXPECT_EQ(test::DescribeMenu(Popup(menu.get(), "&Edit")),
            "Cu&t=40103!, &Copy=40001, &Paste=40050!, -, Clear c&lipboard=40068!, -, Select &all=40089");
  EXPECT_EQ(test::DescribeMenu(Popup(menu.get(), "&Rotate")),
            "&Left=40017, &Right=40018, &180=40019, -, &Free...=40046");
  std::string view = test::DescribeMenu(Popup(menu.get(), "&View"));
  EXPECT_NE(view.find("F&ull screen=40045*"), std::string::npos) << view;
  // The zoom is already one to one, so the command that would set it is grayed.
  EXPECT_NE(view.find("Zoom to 100%=40047!"), std::string::npos) << view;

  context.loading = true;
  context.fullScreen = false;
  // Applied to the same menu again, so marks left by the first call have to be removed as well as
  // new ones set.
  ApplyCommandStates(menu.get(), context);
  EXPECT_EQ(test::DescribeMenu(Popup(menu.get(), "&Rotate")),
            "&Left=40017!, &Right=40018!, &180=40019!, -, &Free...=40046!");
  view = test::DescribeMenu(Popup(menu.get(), "&View"));
  // The comma right after the id shows that neither "!" nor "*" follows it.
  EXPECT_NE(view.find("F&ull screen=40045,"), std::string::npos) << view;
}

}  // namespace
}  // namespace vistrel
