// The built-in menu 101 as it is compiled into every module that carries the
// viewer (Vistrel.dll, and this test program).
#include <windows.h>

#include <string>

#include "tests/viewer/menu_description_win.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// The position is counted from 0 along the menu bar and picks both the title and the popup; the
// items are in the notation of DescribeMenu.
struct PopupCase {
  int position;
  const char* title;
  const char* items;
};

class BuiltinMenuTest : public ::testing::TestWithParam<PopupCase> {};

TEST_P(BuiltinMenuTest, PopupHasTheListedItems) {
  // Loads the resource from the running executable, the test program itself. Each call makes a new
  // menu that belongs to no window, so the test has to destroy it.
  HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
  ASSERT_NE(menu, nullptr);
  // One case below for each of the nine positions 0 to 8. A popup added to the resource fails this
  // in every case, even though no case lists it.
  EXPECT_EQ(GetMenuItemCount(menu), 9);
  char title[64] = {};
  GetMenuStringA(menu, static_cast<UINT>(GetParam().position), title, sizeof title, MF_BYPOSITION);
  EXPECT_STREQ(title, GetParam().title);
  // The popup belongs to the menu and goes with it in DestroyMenu, so it needs no call of its own.
  HMENU popup = GetSubMenu(menu, GetParam().position);
  ASSERT_NE(popup, nullptr);
  // DescribeMenu would write "!" or "*" after grayed or checked items. The expected texts have
  // neither, so the resource must come without any such state; the viewer sets it at run time.
  EXPECT_EQ(test::DescribeMenu(popup), GetParam().items);
  DestroyMenu(menu);
}

// Texts, ids, separators and their order are compared exactly, so any edit of the menu resource
// needs the same edit here. Nested braces are popups within the popup, such as the one for
// rotating under the image menu.
INSTANTIATE_TEST_SUITE_P(
    Menu101, BuiltinMenuTest,
    ::testing::Values(
        PopupCase{0, "&File",
                  "&Open...=40036, &Reopen=40048, &Close=40066, Open &with{Program1=40093, Program2=40094, "
                  "Program3=40095, Program4=40096, -, &Configure...=40092}, -, &Save=40067, Save &as...=40002, -, "
                  "&Print...=40075, -, "
                  "Select &TWAIN source...=40101, Ac&quire...=40102, -, &Next=40030, &Previous=40031, &First=40099, "
                  "&Last=40100, -, &Copy...=40077, &Move...=40078, &Delete...=40049, R&ename...=40082, "
                  "P&roperties=40098, -, E&xit=40033"},
        PopupCase{1, "&Edit", "Cu&t=40103, &Copy=40001, &Paste=40050, -, Clear c&lipboard=40068, -, Select &all=40089"},
        PopupCase{2, "&Image",
                  "&Information...=40006, &EXIF Information...=40051, -, &Vertical flip=40007, "
                  "&Horizontal flip=40008, -, &Grayscale=40009, &Negative=40010, -, Change color &depth...=40011, "
                  "Resi&ze...=40074, -, &Swap colors{RGB -> BGR=40012, RGB -> RBG=40013, RGB -> GRB=40014, "
                  "RGB -> BRG=40015, RGB -> GBR=40016}, &Rotate{&Left=40017, &Right=40018, &180=40019, -, "
                  "&Free...=40046}, Set as &wallpaper{C&entered=40020, &Tiled=40021, &Stretched=40022}, "
                  "&Filter{&Browse...=40039}, &Palette{&Edit...=40023, &Import...=40065, E&xport...=40038}, "
                  "&Transparency{&Set...=40062, &Clear=40063}"},
        PopupCase{3, "&Animation",
                  "&Pause=40026, &Next frame=40027, Pre&vious frame=40081, -, Extract current &frame...=40003, "
                  "&Extract all frames...=40004, -, E&xport{&AVI video...=40005}"},
        PopupCase{4, "&View",
                  "&Page{&Previous=40042, &Next=40041, -, &First=40043, &Last=40044}, "
                  "&Mouse mode{&Next=40090, &Previous=40091}, -, Toolba&r=40064, &Status bar=40029, -, "
                  "Show &frame number=40032, Fit only &big images=40037, F&ull screen=40045, -, "
                  "Show &transparency=40028, &Anti aliasing=40079, -, Zoon &in=40034, Zoom &out=40035, "
                  "Zoom to 100%=40047, &Lock zoom=40088"},
        PopupCase{5, "&Options", "&Preferences...=40024"},
        PopupCase{6, "&Tools", "&Thumbnail...=40070, Create &multiple page...=40083, &Batch conversion...=40104"},
        PopupCase{7, "&Window", "Mi&nimize=40072, Ma&ximize=40073, -, Always on t&op=40069, &Save position=40080"},
        PopupCase{8, "&Help",
                  "&Index=40076, -, &Supported file formats...=40071, Installed &plugins...=40040, -, "
                  "&About...=40025"}),
    [](const auto& info) {
      // Test names may hold only letters and digits, so the mnemonic mark is dropped: "&File"
      // becomes "File". The titles are single words, so nothing else has to be removed, and they
      // differ, which keeps the names unique.
      std::string name;
      for (const char* c = info.param.title; *c; ++c)
        if (*c != '&') name += *c;
      return name;
    });

}  // namespace
}  // namespace vistrel
