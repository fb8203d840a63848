/*
 * Checks how a language's menu and text files reach real Windows objects. The menu cases parse a
 * file, load a slot as an HMENU and flatten it with Describe, so that one string comparison covers
 * nesting, order and ids. The dialog cases build a template in memory, create a hidden dialog from
 * it, parse a text file and read back what LocalizeWindow did to the title, the controls and their
 * font. The parsed files are state shared by the whole process, so each fixture frees what it
 * loaded before the next test starts.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "tests/test_support.h"
#include "viewer/language_win.h"
#include "viewer/settings_win.h"

namespace vistrel {
namespace {

// Views the characters without copying them, so the text must outlive the span. The callers pass
// literals or strings held by the test parameter.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// "Popup{Item=id, -, ...}" of a loaded menu.
std::string Describe(HMENU menu) {
  std::string description;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (i) description += ", ";
    char text[256] = {};
    GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
    // The popup test has to come first. For a popup GetMenuState returns the item count in the
    // high byte, so one with 8 items gives 0x0800, which is MF_SEPARATOR.
    if (HMENU popup = GetSubMenu(menu, i)) description += std::string(text) + "{" + Describe(popup) + "}";
    else if (GetMenuState(menu, i, MF_BYPOSITION) & MF_SEPARATOR) description += "-";
    else description += std::string(text) + "=" + std::to_string(GetMenuItemID(menu, i));
  }
  return description;
}

struct MenuCase {
  const char* name;
  std::string file;
  std::string menu;
};

class MenuTemplateWinTest : public ::testing::TestWithParam<MenuCase> {
 protected:
  // Without this a menu parsed for one case would still be there for the next.
  void TearDown() override { FreeLanguage(); }
};

TEST_P(MenuTemplateWinTest, LoadsWithTheItemsOfTheFile) {
  ParseMenuFile(Bytes(GetParam().file));
  HMENU menu = MenuTemplate(kBrowserMenuSlot);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), GetParam().menu);
  DestroyMenu(menu);
  // The files hold a MENU 132 block and no other, so the viewer's slot has to stay empty.
  EXPECT_EQ(MenuTemplate(kViewerMenuSlot), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuTemplateWinTest,
    ::testing::Values(
        MenuCase{"Typical",
                 "MENU 132\r\nPOPUP \"&File\"\r\n  MENUITEM \"&Open...\", 40036\r\n  MENUITEM SEPARATOR\r\n"
                 "  MENUITEM \"&Close\", 40066\r\nEND_POPUP\r\nPOPUP \"&View\"\r\n  POPUP \"&Page\"\r\n"
                 "    MENUITEM \"&Next\", 40041\r\n  END_POPUP\r\n  MENUITEM \"Zoom &in\", 40034\r\nEND_POPUP\r\nEND_MENU\r\n",
                 "&File{&Open...=40036, -, &Close=40066}, &View{&Page{&Next=40041}, Zoom &in=40034}"},
        MenuCase{"FileEndingInsidePopups",
                 "MENU 132 MENUITEM \"top\", 9 POPUP \"A\" MENUITEM \"a\", 1 POPUP \"B\" MENUITEM \"b\", 2",
                 "top=9, A{a=1, B{b=2}}"},
        MenuCase{"EmptyPopupDropped", "MENU 132 POPUP \"A\" END_POPUP POPUP \"B\" MENUITEM \"b\", 2 END_POPUP END_MENU",
                 "B{b=2}"}),
    [](const auto& info) { return info.param.name; });

// An in-memory dialog template: title, then items of the predefined classes.
class DialogTemplate {
 public:
  // Writes the fixed head of a DLGTEMPLATE as 16-bit words. Style and extended style take words 0
  // to 3, so countAt_ becomes 4, the place of the item count that Add raises later.
  explicit DialogTemplate(const char* title) {
    Dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
    Dword(0);
    countAt_ = words_.size();
    Word(0);
    for (int i = 0; i < 4; ++i) Word(0);
    Word(0);  // no menu
    Word(0);  // the default class
    Text(title);
  }

  // Appends one DLGITEMTEMPLATE. The order of the writes is the binary layout Windows reads, so
  // none of them can be moved.
  void Add(uint16_t id, uint16_t atom, DWORD style, const char* text) {
    while (words_.size() % 2) Word(0);  // items start on DWORD boundaries
    Dword(WS_CHILD | WS_VISIBLE | style);
    Dword(0);
    Word(5);
    // Stacks the items by the number already added: the first gets y = 5, the second 17, the third
    // 29.
    Word(static_cast<uint16_t>(5 + 12 * words_[countAt_]));
    Word(80);
    Word(10);
    Word(id);
    // 0xFFFF announces that the class follows as a predefined atom and not as a string.
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
    ++words_[countAt_];
  }

  // Points into words_, so a later Add can invalidate it when the vector grows.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(uint16_t value) { words_.push_back(value); }
  // The low word goes first, as a little-endian DWORD lies in memory.
  void Dword(DWORD value) {
    Word(static_cast<uint16_t>(value & 0xFFFF));
    Word(static_cast<uint16_t>(value >> 16));
  }
  void Text(const char* text) {
    while (*text) Word(static_cast<uint8_t>(*text++));
    Word(0);
  }

  std::vector<uint16_t> words_;
  size_t countAt_ = 0;
};

constexpr uint16_t kButton = 0x0080;
constexpr uint16_t kStatic = 0x0082;

// FALSE leaves every message to the default dialog handling.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class LocalizeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSettings(dir.path().string(), nullptr);
    CreateSettingsResources();
    DialogTemplate dialog("Original");
    dialog.Add(1, kButton, BS_PUSHBUTTON, "Okay");
    dialog.Add(1006, kButton, BS_AUTOCHECKBOX, "Centre");
    dialog.Add(1001, kStatic, SS_LEFT, "keep me");
    // 0xFFFF is the usual id of static controls that are not addressed individually.
    dialog.Add(0xFFFF, kStatic, SS_LEFT, "static");
    window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), nullptr, IgnoreMessages, 0);
    ASSERT_NE(window, nullptr);
  }
  // Takes things down in the reverse order of SetUp, with the window gone before the resources and
  // settings it was made under.
  void TearDown() override {
    if (window) DestroyWindow(window);
    FreeSettingsResources();
    FreeSettings();
  }

  test::TempDir dir;
  HWND window = nullptr;
};

TEST_F(LocalizeWindowTest, TitleAndControlsTakeTheTextsOfTheirIds) {
  // One file serves both uses: 110 is the dialog id passed below and names the title, 1 is the id
  // of a button.
  ParseTextFile(Bytes("110 = \"Image Information (translated)\"\n1 = \"Fine\"\n"));
  LocalizeWindow(window, 110);
  EXPECT_EQ(TextOf(window), "Image Information (translated)");
  EXPECT_EQ(TextOf(GetDlgItem(window, 1)), "Fine");
  EXPECT_EQ(TextOf(GetDlgItem(window, 1006)), "&Center image") << "the built-in text when the file has none";
  EXPECT_EQ(TextOf(GetDlgItem(window, 1001)), "keep me") << "no text for the id anywhere";
  EXPECT_EQ(TextOf(GetDlgItem(window, 0xFFFF)), "static");
  ASSERT_NE(LanguageFont(), nullptr);
  for (int id : {1, 1006, 1001})
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(window, id, WM_GETFONT, 0, 0)), LanguageFont()) << id;
}

TEST_F(LocalizeWindowTest, DialogIdZeroKeepsTheTitle) {
  // The file does have a text for id 0, so a kept title shows that 0 means no title lookup, not
  // that the lookup failed. The controls are still localized, here from the built-in text for id
  // 1.
  ParseTextFile(Bytes("0 = \"zero\"\n"));
  LocalizeWindow(window, 0);
  EXPECT_EQ(TextOf(window), "Original");
  EXPECT_EQ(TextOf(GetDlgItem(window, 1)), "OK");
}

}  // namespace
}  // namespace vistrel
