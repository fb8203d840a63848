/*
 * Checks the texts and menus that language files can replace. Tests pass file contents to
 * ParseTextFile, LoadTextFile or ParseMenuFile and read the outcome back through LoadText,
 * ErrorText, CompressionText or MenuTemplateBytes. What has been loaded is state shared by the
 * whole process and builds up over several calls, so FreeLanguage has to separate the tests. A
 * text that was not replaced falls back to the built-in one, while a menu that was not replaced
 * leaves its slot empty. Menu templates are decoded into one-line descriptions, so the cases can
 * compare plain strings.
 */
#include "viewer/language.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Only a view is made, so the text must live until the parse call has returned.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Keeps "not found" apart from an empty text by returning none for the former.
std::optional<std::string> Lookup(uint32_t id) {
  char text[kTextSize];
  if (!LoadText(id, text)) return std::nullopt;
  return std::string(text);
}

class LanguageTest : public ::testing::Test {
 protected:
  // Runs after each test of this fixture and the ones derived from it, so loaded texts and menus
  // do not leak into the next.
  void TearDown() override { FreeLanguage(); }
};

// ---- Built-in texts ------------------------------------------------------------------

struct BuiltinCase {
  uint32_t id;
  // None means that the id must not be found.
  std::optional<std::string> text;
};

class BuiltinTextTest : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinTextTest, FindsTheTextOfTheLibrary) {
  // This fixture does not derive from LanguageTest, so it clears what an earlier test may have
  // loaded before it looks at the built-in texts.
  FreeLanguage();
  EXPECT_EQ(Lookup(GetParam().id), GetParam().text) << GetParam().id;
}

// The last five ids have no text: zero, two gaps between used ids, the largest 16-bit value, and
// 70001, which does not fit into 16 bits and must not be found under a shortened id.
INSTANTIATE_TEST_SUITE_P(
    Table, BuiltinTextTest,
    ::testing::Values(
        BuiltinCase{1, "OK"}, BuiltinCase{168, "Full screen"}, BuiltinCase{1000, "&Colorize"},
        BuiltinCase{1074, "16,7 million colors (&24BPP)"}, BuiltinCase{40012, "RGB -> BGR"},
        BuiltinCase{40034, "Zoom in"}, BuiltinCase{40105, "Uninstall"}, BuiltinCase{50005, "Warning"},
        BuiltinCase{50001, "No more files in directory.\n\nJump to the first file?"},
        BuiltinCase{50046, "The file \"%s\" is a %s file with incorrect extension.\n\nRename the extension?"},
        BuiltinCase{52007, "Write error"}, BuiltinCase{52014, "Can't get information"},
        BuiltinCase{53011, "JBIG"}, BuiltinCase{54088, "CFA pattern"},
        BuiltinCase{54537, "A directly photographed image"}, BuiltinCase{0, std::nullopt},
        BuiltinCase{1001, std::nullopt}, BuiltinCase{50061, std::nullopt}, BuiltinCase{65535, std::nullopt},
        BuiltinCase{70001, std::nullopt}));

TEST_F(LanguageTest, TextsAreCutToTheBuffer) {
  // Five bytes hold four characters and the terminator, so "Warning" becomes "Warn". Cutting still
  // counts as success, and loaded texts follow the same rule as built-in ones.
  char small[5];
  ASSERT_TRUE(LoadText(50005, small));
  EXPECT_STREQ(small, "Warn");
  ParseTextFile(Bytes("7=\"translated\""));
  ASSERT_TRUE(LoadText(7, small));
  EXPECT_STREQ(small, "tran");
}

TEST_F(LanguageTest, ErrorAndCompressionNamesComeFromTheStringTable) {
  EXPECT_EQ(ErrorText(kErrorWrite), "Write error");
  // -1 and kErrorCodeCount lie just outside the valid codes on either side, and both give the
  // fallback text.
  EXPECT_EQ(ErrorText(-1), "Unknown error");
  EXPECT_EQ(ErrorText(kErrorCodeCount), "Unknown error");
  EXPECT_EQ(CompressionText(kCompressionJpeg), "JPEG/JFIF");
  EXPECT_EQ(CompressionText(11), "None");
  // The names were already read once above, so this also shows that they are looked up on every
  // call and not remembered.
  ParseTextFile(Bytes("52007 = \"Schreibfehler\"\n53006 = \"JPEG\"\n"));
  EXPECT_EQ(ErrorText(kErrorWrite), "Schreibfehler");
  EXPECT_EQ(CompressionText(kCompressionJpeg), "JPEG");
  // The loaded file has no entry for this error, so the built-in text remains.
  EXPECT_EQ(ErrorText(kErrorRead), "Read error");
}

// ---- Text files -----------------------------------------------------------------------

struct TextFileCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  std::string file;
  uint32_t id;
  std::optional<std::string> text;
};

class TextFileTest : public LanguageTest, public ::testing::WithParamInterface<TextFileCase> {};

TEST_P(TextFileTest, GivesTheTextOfTheEntry) {
  ParseTextFile(Bytes(GetParam().file));
  EXPECT_EQ(Lookup(GetParam().id), GetParam().text);
}

// The cases fix how lenient the parser is. An unknown escape such as \q drops its backslash,
// unquoted text ends at a space, and quotes inside a token only protect what they enclose. Loaded
// texts are cut at 251 characters. The id 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits,
// so id 1 must still give "OK". A file that breaks off keeps the entries read before that point.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileTest,
    ::testing::Values(
        TextFileCase{"Quoted", "40036 = \"&Open...\"\r\n", 40036, "&Open..."},
        TextFileCase{"Escapes", "7=\"a\\nb\\t\\\"c\\\" \\\\ \\'x\\'\\q\"", 7, "a\nb\t\"c\" \\ 'x'q"},
        TextFileCase{"CommentsAndBlankLines", "; head\n\n  ; more\n7 = \"x\" ; tail\n;8=\"y\"\n", 7, "x"},
        TextFileCase{"CommentedEntry", "; head\n\n  ; more\n7 = \"x\" ; tail\n;8=\"y\"\n", 8, std::nullopt},
        TextFileCase{"Unquoted", "7=Hello", 7, "Hello"},
        TextFileCase{"UnquotedEndsAtSpace", "7=Hello World", 7, "Hello"},
        TextFileCase{"QuotesInsideAToken", "7=ab\"c d\"e", 7, "abc d"},
        TextFileCase{"EqualsInsideQuotes", "7=\"a=b\"", 7, "a=b"},
        TextFileCase{"AnySeparatorCharacter", "7 :x", 7, "x"},
        TextFileCase{"IdIsItsLeadingDigits", "12abc=x", 12, "x"},
        TextFileCase{"TextMissingAtTheEnd", "7=\"x\"\n8=", 8, std::nullopt},
        TextFileCase{"EntriesBeforeAMissingTextStay", "7=\"x\"\n8=", 7, "x"},
        TextFileCase{"SeparatorMissingAtTheEnd", "7=\"x\"\n8", 7, "x"},
        TextFileCase{"UnclosedQuoteAtTheEnd", "7=\"abc", 7, "abc"},
        TextFileCase{"LaterDuplicateWins", "7=\"first\"\n9=\"other\"\n7=\"second\"\n", 7, "second"},
        TextFileCase{"LongTextCut", "7=\"" + std::string(300, 'w') + "\"", 7, std::string(251, 'w')},
        TextFileCase{"LargestId", "65534=\"y\"", 65534, "y"},
        TextFileCase{"IdAboveLargestNeverFound", "65535=\"x\"", 65535, std::nullopt},
        TextFileCase{"HugeIdNeverFound", "4294967297=\"x\"", 1, "OK"},
        TextFileCase{"ReplacesOneBuiltinText", "1=\"Fine\"", 1, "Fine"},
        TextFileCase{"OtherBuiltinTextsStay", "1=\"Fine\"", 2, "Cancel"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LanguageTest, AFileThatCannotBeReadIsSkipped) {
  // Loaded first so that the missing file has something to spoil: the text must survive it, and
  // the readable file afterwards must replace it.
  ParseTextFile(Bytes("7=\"kept\""));
  test::TempDir dir;
  LoadTextFile(dir.File("missing.lng").c_str());
  EXPECT_EQ(Lookup(7), "kept");
  std::string lng = "7=\"from file\"";
  test::WriteBytes(dir.File("de.lng"), test::Bytes(lng.begin(), lng.end()));
  LoadTextFile(dir.File("de.lng").c_str());
  EXPECT_EQ(Lookup(7), "from file");
}

// ---- Menu files ----------------------------------------------------------------------------

// Reads a template the way LoadMenuIndirectA does and describes it as
// "Popup{Item=id, -, ...}"; none when a level runs past the bytes.
std::optional<std::string> DescribeLevel(ByteCursor& cursor, size_t depth) {
  std::string description;
  for (;;) {
    // Bit 0x10 marks a popup and bit 0x80 the last item of its level, as in the Windows menu
    // flags.
    uint16_t option = cursor.U16LE();
    bool popup = option & 0x10;
    // A popup has no id field in the template. Reading one would swallow the first character of
    // its text.
    uint16_t id = popup ? 0 : cursor.U16LE();
    std::string text;
    // Texts are 16-bit characters ending in zero. The ok() test ends the loop when the bytes run
    // out. Each character is narrowed to one byte, which is enough for the plain texts used here.
    for (uint16_t c = cursor.U16LE(); c != 0 && cursor.ok(); c = cursor.U16LE()) text += static_cast<char>(c);
    if (!cursor.ok()) return std::nullopt;
    if (!description.empty()) description += ", ";
    if (popup) {
      // The items of a popup follow its text directly, so the recursion reads them and leaves the
      // cursor at the popup's next sibling.
      std::optional<std::string> items = DescribeLevel(cursor, depth + 1);
      if (!items) return std::nullopt;
      description += text + "{" + *items + "}";
    } else {
      // An item with neither id nor text is a separator.
      description += id == 0 && text.empty() ? "-" : text + "=" + std::to_string(id);
    }
    // Tested only after the popup's items have been read, because a popup that is the last of its
    // level still has its own items behind it.
    if (option & 0x80) return description;
  }
}

// "" for an empty slot.
std::optional<std::string> DescribeMenu(MenuSlot slot) {
  std::span<const uint8_t> bytes = MenuTemplateBytes(slot);
  if (bytes.empty()) return "";
  ByteCursor cursor(bytes);
  // The template starts with two 16-bit words, version and header size. Both must be zero, so they
  // are read as one value.
  if (cursor.U32LE() != 0) return std::nullopt;
  std::optional<std::string> description = DescribeLevel(cursor, 0);
  // Bytes left behind the last level mean that an end flag came too early, and the template counts
  // as malformed.
  if (cursor.remaining() != 0) return std::nullopt;
  return description;
}

struct MenuFileCase {
  const char* name;
  std::string file;
  // Expected descriptions of the two slots; "" means that the slot must stay empty.
  std::string viewer;
  std::string browser;
};

class MenuFileTest : public LanguageTest, public ::testing::WithParamInterface<MenuFileCase> {};

TEST_P(MenuFileTest, BuildsTheTemplates) {
  ParseMenuFile(Bytes(GetParam().file));
  // Both slots are checked in every case, so a menu that lands in the wrong one fails. A malformed
  // template gives none, which does not equal even an empty description.
  EXPECT_EQ(DescribeMenu(kViewerMenuSlot), GetParam().viewer);
  EXPECT_EQ(DescribeMenu(kBrowserMenuSlot), GetParam().browser);
}

// One character after an item's text is taken as the comma. Without a comma, 40034 loses its 4 and
// the remaining 0034 gives id 34. Menus other than 101 and 132 are read but dropped, and a
// repeated menu replaces the earlier one. END_POPUP at the top level ends the menu, so "b" is lost
// there. Popups left without items vanish, and a menu that ends up empty leaves its slot empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuFileTest,
    ::testing::Values(
        MenuFileCase{"Typical",
                     "MENU 101\r\nPOPUP \"&File\"\r\n  MENUITEM \"&Open...\", 40036\r\n  MENUITEM SEPARATOR\r\n"
                     "  MENUITEM \"E&xit\", 40033\r\nEND_POPUP\r\nPOPUP \"&Help\"\r\n  MENUITEM \"&About...\", 40025\r\n"
                     "END_POPUP\r\nEND_MENU\r\n",
                     "&File{&Open...=40036, -, E&xit=40033}, &Help{&About...=40025}", ""},
        MenuFileCase{"MissingCommaEatsADigit", "MENU 101 POPUP \"V\" MENUITEM \"Zoom in\" 40034 END_POPUP END_MENU",
                     "V{Zoom in=34}", ""},
        MenuFileCase{"KeywordsInAnyCaseWithComments",
                     "; a menu\nmenu 101 ; viewer\n popup \"A\"\n  Popup \"B\"\n   menuitem \"x\",5\n  end_popup\n"
                     " End_Popup\nend_menu\n",
                     "A{B{x=5}}", ""},
        MenuFileCase{"OnlyTheBrowserMenu", "MENU 132 MENUITEM \"Open\", 40036 END_MENU", "", "Open=40036"},
        MenuFileCase{"OtherMenusReadAndDropped",
                     "MENU 200 POPUP \"Z\" MENUITEM \"z\",1 END_POPUP END_MENU MENU 101 MENUITEM \"first\",1 END_MENU "
                     "MENU 101 MENUITEM \"second\",2 END_MENU",
                     "second=2", ""},
        MenuFileCase{"TokensBetweenItemsIgnored", "junk MENU 101 POPUP \"A\" junk MENUITEM \"a\", 1 END_POPUP END_MENU",
                     "A{a=1}", ""},
        MenuFileCase{"EscapesInTexts", "MENU 101 MENUITEM \"Tab\\tKey\", 7 END_MENU", "Tab\tKey=7", ""},
        MenuFileCase{"EndPopupEndsTheTopLevelToo", "MENU 101 MENUITEM \"a\", 1 END_POPUP MENUITEM \"b\", 2",
                     "a=1", ""},
        MenuFileCase{"FileEndingInsidePopupsEndsEveryLevel",
                     "MENU 132 MENUITEM \"top\", 9 POPUP \"A\" MENUITEM \"a\", 1 POPUP \"B\" MENUITEM \"b\", 2", "",
                     "top=9, A{a=1, B{b=2}}"},
        MenuFileCase{"FileEndingInsideAnItem", "MENU 101 POPUP \"A\" MENUITEM \"a\", 1 MENUITEM \"b\"", "A{a=1}", ""},
        MenuFileCase{"EmptyPopupDropped",
                     "MENU 101 POPUP \"A\" END_POPUP POPUP \"B\" POPUP \"C\" END_POPUP MENUITEM \"b\",2 END_POPUP "
                     "POPUP \"D\" END_POPUP END_MENU",
                     "B{b=2}", ""},
        MenuFileCase{"EmptyMenuLeavesTheBuiltinMenu", "MENU 101 END_MENU MENU 132 POPUP \"A\" END_POPUP END_MENU", "",
                     ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(LanguageTest, AMenuFileReplacesOnlyTheMenusItDefines) {
  ParseMenuFile(Bytes("MENU 101 MENUITEM \"v\", 1 END_MENU MENU 132 MENUITEM \"b\", 2 END_MENU"));
  // This second file defines only menu 132, so menu 101 must survive from the first.
  ParseMenuFile(Bytes("MENU 132 MENUITEM \"new\", 3 END_MENU"));
  EXPECT_EQ(DescribeMenu(kViewerMenuSlot), "v=1");
  EXPECT_EQ(DescribeMenu(kBrowserMenuSlot), "new=3");
  FreeLanguage();
  EXPECT_EQ(DescribeMenu(kViewerMenuSlot), "");
  EXPECT_EQ(DescribeMenu(kBrowserMenuSlot), "");
}

TEST_F(LanguageTest, NestingIsBounded) {
  std::string file = "MENU 101";
  // No popup is closed, so each one nests in the one before it. The item gives every level some
  // content, since an empty popup would be dropped and not counted.
  for (int level = 0; level < 40; ++level) file += " POPUP \"p\" MENUITEM \"i\", 1";
  file += " MENUITEM \"deep\", 1";
  ParseMenuFile(Bytes(file));
  std::optional<std::string> menu = DescribeMenu(kViewerMenuSlot);
  // A missing end flag on any level would make the description none.
  ASSERT_TRUE(menu.has_value()) << "the template still ends every level";
  // The description has one brace per popup, and the popups form a single chain, so the count is
  // the depth reached. The test asks only for a limit below 40, not for an exact value.
  size_t depth = static_cast<size_t>(std::count(menu->begin(), menu->end(), '{'));
  EXPECT_GT(depth, 0u);
  EXPECT_LT(depth, 40u);
  EXPECT_EQ(menu->find("deep"), std::string::npos) << "the parse stops where nesting gets too deep";
}

}  // namespace
}  // namespace vistrel
