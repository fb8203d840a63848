// The multi-page dialog driven as a person would: files given and added,
// rows moved, the preview looked at, the pages saved through the save
// dialog; the file written is read back page by page.
#include "tools/multi_page_dialog_win.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"

namespace vistrel {
namespace {

using test::Click;
using test::DialogScript;

constexpr const char* kTiff = "Tagged Image File Format";
constexpr const char* kBmp = "Windows or OS/2 Bitmap";

// LB_GETTEXT is told no buffer size, so a row's path and its terminator have to fit in the 512
// characters.
std::vector<std::string> Rows(HWND dialog) {
  HWND list = GetDlgItem(dialog, kMultiPageList);
  std::vector<std::string> rows;
  for (LRESULT row = 0; row < SendMessageA(list, LB_GETCOUNT, 0, 0); ++row) {
    char text[512] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    rows.emplace_back(text);
  }
  return rows;
}

// Gives LB_ERR, which is -1, when no row is selected.
LRESULT Selected(HWND dialog) { return SendDlgItemMessageA(dialog, kMultiPageList, LB_GETCURSEL, 0, 0); }

// LB_SETCURSEL sends no notification to the parent, so LBN_SELCHANGE is sent by hand, as a click
// on the row would cause it.
void Select(HWND dialog, int row) {
  SendDlgItemMessageA(dialog, kMultiPageList, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kMultiPageList, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, kMultiPageList)));
}

// The width of each row's image, in row order.
std::vector<int32_t> RowWidths(HWND dialog) {
  // The item data of a row is its image pointer. Reading widths through it shows whether the image
  // moved with the text, which Rows alone cannot tell.
  HWND list = GetDlgItem(dialog, kMultiPageList);
  std::vector<int32_t> widths;
  for (LRESULT row = 0; row < SendMessageA(list, LB_GETCOUNT, 0, 0); ++row)
    widths.push_back(GetImageWidth(reinterpret_cast<const Image*>(SendMessageA(list, LB_GETITEMDATA, row, 0))));
  return widths;
}

// The drag-list notification the list sends the dialog, the pointer over `row`.
void Drag(HWND dialog, UINT notification, int row) {
  // LB_GETITEMRECT answers in the list's client coordinates, while DRAGLISTINFO carries the
  // pointer in screen coordinates, hence the conversion after taking the middle of the row.
  HWND list = GetDlgItem(dialog, kMultiPageList);
  RECT rect{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  DRAGLISTINFO drag{notification, list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}};
  ClientToScreen(list, &drag.ptCursor);
  // Sent and not posted, because the structure lives on this stack frame and must last until the
  // dialog has handled it.
  SendMessageA(dialog, DragListMessage(), kMultiPageList, reinterpret_cast<LPARAM>(&drag));
}

// Write puts encoded images into the temporary directory, and Run opens the dialog on a list of
// such paths and plays the steps against it. Steps usually copy what they see into locals of the
// test, which are compared once the dialog has closed.
class MultiPageDialogTest : public test::EmptySettingsTest {
 protected:
  std::string Write(const std::string& name, Image* image, const char* format) {
    test::WriteBytes(files_.File(name), test::EncodeImage(image, format));
    return files_.File(name);
  }

  // A TIFF of three pages 10, 11 and 12 pixels wide.
  std::string ThreePageTiff() {
    ImagePtr first = test::SolidImage(10, 8, 0xFF0000);
    Image* previous = first.get();
    for (int32_t width : {11, 12}) {
      // The page leaves its ImagePtr because the chain that starts at first takes it over. Left in
      // the pointer, it would be freed at the end of the pass while still linked.
      Image* page = test::SolidImage(width, 8, 0x00FF00).release();
      InsertPageAfter(page, previous);
      // Moving on to the new page keeps the order 10, 11, 12. Inserting after first each time
      // would give 10, 12, 11.
      previous = page;
    }
    return Write("three.tif", first.get(), kTiff);
  }

  bool Run(const std::vector<std::string>& files, std::vector<DialogScript::Step> steps) {
    // The parameter points into this string, so it must live until Run returns.
    std::string packed = test::PackedNames(files);
    FileListParameter parameter{packed.c_str(), 0};
    return DialogScript::Run(std::move(steps), [&] {
      // With no files the dialog gets a null parameter and no flag, and so opens without a given
      // list. It is expected to return 1 either way.
      EXPECT_EQ(ShowMultiPageDialog(nullptr, files.empty() ? nullptr : &parameter, files.empty() ? 0 : kFileListGiven), 1);
    });
  }

  test::TempDir files_;
};

TEST_F(MultiPageDialogTest, ATiffAndASingleImageSaveAsOneFourPageTiffInRowOrder) {
  const std::string tiff = ThreePageTiff();
  ImagePtr single = test::SolidImage(13, 8, 0x0000FF);
  const std::string bitmap = Write("single.bmp", single.get(), kBmp);
  const std::string typed = files_.File("pages");  // no extension: the format's is added
  std::vector<std::string> types;
  // Three steps for three moments: the dialog presses Save, the file dialog picks type and name,
  // and the first dialog is looked at again after the save.
  ASSERT_TRUE(Run({tiff, bitmap}, {[&](HWND dialog) { Click(dialog, kMultiPageSave); },
                                   [&](HWND fileDialog) {
                                     types = test::FileTypesOf(fileDialog);
                                     ASSERT_TRUE(test::ChooseFileType(fileDialog, kTiff));
                                     test::ChooseInFileDialog(typed)(fileDialog);
                                   },
                                   [&](HWND dialog) {
                                     EXPECT_EQ(Rows(dialog).size(), 2u);  // the dialog stays with its list
                                     Click(dialog, kMultiPageClose);
                                   }}));
  // rfind with position 0 can match only at the start, so this tests for a prefix and allows the
  // type text to go on after the format name. Neither format may be offered for this save.
  for (const std::string& type : types) {
    EXPECT_NE(type.rfind("Graphics Interchange Format", 0), 0u) << type;
    EXPECT_NE(type.rfind("Portable Network Graphics", 0), 0u) << type;
  }
  EXPECT_TRUE(std::any_of(types.begin(), types.end(), [](const std::string& t) { return t.rfind(kTiff, 0) == 0; }));
  LoadRequest request{};
  // The name was typed without an extension, so the file is looked for with .TIF added.
  ImagePtr saved(LoadFile(&Registries().formats, (typed + ".TIF").c_str(), &request, 0));
  ASSERT_TRUE(saved) << request.error;
  std::vector<int32_t> widths;
  // Two rows give four pages: the TIFF's three stay together in their order, and the bitmap
  // follows.
  for (const Image* page = saved.get(); page; page = page->nextPage) widths.push_back(GetImageWidth(page));
  EXPECT_EQ(widths, (std::vector<int32_t>{10, 11, 12, 13}));
  // NthPage counts from zero, so 3 is the fourth page, the blue bitmap.
  EXPECT_EQ(GetPixelColor(NthPage(saved.get(), 3), 0, 0), 0x0000FFu);
}

TEST_F(MultiPageDialogTest, RowsMoveUpAndDownAndTheLastGoesNoFurther) {
  ImagePtr picture = test::SolidImage(5, 5, 0);
  const std::string a = Write("a.bmp", picture.get(), kBmp), b = Write("b.bmp", picture.get(), kBmp),
                    c = Write("c.bmp", picture.get(), kBmp);
  const std::string broken = files_.File("broken.bmp");
  // Only the two signature bytes of a bitmap, with no header behind them, so it cannot be loaded.
  test::WriteBytes(broken, {'B', 'M'});
  std::vector<std::string> given, afterDown, afterUp, afterRemove;
  // -1 is also what the list gives for no selection, so a step that never ran cannot pass for a
  // valid row.
  LRESULT selectedAfterDown = -1, selectedAfterUp = -1, selectedAfterRemove = -1;
  ASSERT_TRUE(Run({a, broken, b, c}, {[&](HWND dialog) {
                    given = Rows(dialog);
                    // Row 2 is c, as the broken file took no row.
                    Select(dialog, 2);
                    SendMessageA(dialog, WM_COMMAND, kMultiPageDown, 0);  // already the last
                    afterDown = Rows(dialog);
                    selectedAfterDown = Selected(dialog);
                    // c moves from row 2 to row 1, and the selection goes with it.
                    SendMessageA(dialog, WM_COMMAND, kMultiPageUp, 0);
                    afterUp = Rows(dialog);
                    selectedAfterUp = Selected(dialog);
                    // Row 2 now holds b. With it removed, the selection falls back to row 1, the
                    // new last row.
                    Select(dialog, 2);
                    SendMessageA(dialog, WM_COMMAND, kMultiPageRemove, 0);
                    afterRemove = Rows(dialog);
                    selectedAfterRemove = Selected(dialog);
                    Click(dialog, kMultiPageClose);
                  }}));
  EXPECT_EQ(given, (std::vector<std::string>{a, b, c}));  // the broken file is left out
  EXPECT_EQ(afterDown, given);
  EXPECT_EQ(selectedAfterDown, 2);
  EXPECT_EQ(afterUp, (std::vector<std::string>{a, c, b}));
  EXPECT_EQ(selectedAfterUp, 1);
  EXPECT_EQ(afterRemove, (std::vector<std::string>{a, c}));
  EXPECT_EQ(selectedAfterRemove, 1);
}

TEST_F(MultiPageDialogTest, ADraggedRowTakesItsImageAlong) {
  std::vector<std::string> files;
  for (const char* name : {"10", "11", "12"}) {
    // The file name is also the width, so row texts and row images can be checked against each
    // other.
    ImagePtr picture = test::SolidImage(std::atoi(name), 4, 0);
    files.push_back(Write(std::string(name) + ".bmp", picture.get(), kBmp));
  }
  std::vector<std::string> rows;
  std::vector<int32_t> widths;
  LRESULT selected = -1;
  ASSERT_TRUE(Run(files, {[&](HWND dialog) {
                    // Plays the notifications in the order a drag list sends them: begin on row 0,
                    // pass over rows 1 and 2, drop on 2. The rows passed close up, so 10, 11, 12
                    // becomes 11, 12, 10, with the dragged row still selected.
                    Drag(dialog, DL_BEGINDRAG, 0);
                    Drag(dialog, DL_DRAGGING, 1);
                    Drag(dialog, DL_DRAGGING, 2);
                    Drag(dialog, DL_DROPPED, 2);
                    rows = Rows(dialog);
                    widths = RowWidths(dialog);
                    selected = Selected(dialog);
                    Click(dialog, kMultiPageClose);
                  }}));
  EXPECT_EQ(rows, (std::vector<std::string>{files[1], files[2], files[0]}));
  EXPECT_EQ(widths, (std::vector<int32_t>{11, 12, 10}));
  EXPECT_EQ(selected, 2);
}

TEST_F(MultiPageDialogTest, AFileAddedGoesAfterTheSelectedRowAndThePreviewShowsTheSelectedImage) {
  ImagePtr wide = test::SolidImage(40, 10, 0xFF0000);
  ImagePtr small = test::SolidImage(6, 6, 0x00FF00);
  const std::string a = Write("a.bmp", wide.get(), kBmp), b = Write("b.bmp", wide.get(), kBmp);
  const std::string added = Write("added.bmp", small.get(), kBmp);
  std::vector<std::string> rows;
  // empty starts at 1, which is not black, so the last check needs a pixel really read from the
  // preview.
  COLORREF centre = 0, corner = 0, empty = 1;
  ASSERT_TRUE(Run({a, b}, {[&](HWND dialog) {
                             // The selection decides where the new file goes: after row 0 means
                             // between a and b, not at the end.
                             Select(dialog, 0);
                             Click(dialog, kMultiPageAdd);
                           },
                           test::ChooseInFileDialog(added),
                           [&](HWND dialog) {
                             rows = Rows(dialog);
                             HWND preview = GetDlgItem(dialog, kMultiPagePreview);
                             RECT client{};
                             GetClientRect(preview, &client);
                             // Selects a again, since the preview is to show the red picture and
                             // not the green one just added.
                             Select(dialog, 0);
                             // Forces the pending paint now, as GetPixel reads what is on the
                             // window at that moment.
                             UpdateWindow(preview);
                             HDC dc = GetDC(preview);
                             centre = GetPixel(dc, client.right / 2, client.bottom / 2);
                             corner = GetPixel(dc, 1, 1);
                             // Clears the selection. No LBN_SELCHANGE follows from this, so the
                             // preview is invalidated by hand to make it paint its empty state.
                             SendDlgItemMessageA(dialog, kMultiPageList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
                             InvalidateRect(preview, nullptr, FALSE);
                             UpdateWindow(preview);
                             empty = GetPixel(dc, client.right / 2, client.bottom / 2);
                             ReleaseDC(preview, dc);
                             Click(dialog, kMultiPageClose);
                           }}));
  EXPECT_EQ(rows, (std::vector<std::string>{a, added, b}));
  // The image colour 0xFF0000 comes back as RGB(255, 0, 0), whose number is 0x0000FF because
  // COLORREF keeps red in the low byte.
  EXPECT_EQ(centre, RGB(255, 0, 0));
  EXPECT_EQ(corner, RGB(0, 0, 0));  // outside the picture, which is only as large as it is
  EXPECT_EQ(empty, RGB(0, 0, 0));
}

}  // namespace
}  // namespace vistrel
