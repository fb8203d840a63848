// The batch conversion dialog driven as a person would: files given by the
// caller and added through the open dialog, a destination typed, a format
// chosen, Convert pressed; the rows and the files written are read back.
#include "tools/batch_dialog_win.h"

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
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

// Both names have to match a registered format's name, since ChooseFormat looks them up in the
// combo and FormatOfFile's answer is compared with kBmp.
constexpr const char* kJpeg = "JPEG - JFIF Compliant";
constexpr const char* kBmp = "Windows or OS/2 Bitmap";

// Each row as "STATUS|PATH".
std::vector<std::string> Rows(HWND dialog) {
  // Column 0 holds the status and column 1 the path, so a row that has not been converted yet
  // reads as "|C:\a.jpg".
  HWND list = GetDlgItem(dialog, kBatchFileList);
  std::vector<std::string> rows;
  const auto count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) rows.push_back(GetListViewExText(list, row, 0) + "|" + GetListViewExText(list, row, 1));
  return rows;
}

// Selects a format without telling the dialog: CB_SETCURSEL sends no CBN_SELCHANGE, so Convert has
// to find the choice in the combo itself. The start index -1 searches the whole list. A missing
// name fails the test but returns from this helper alone, and the calling step goes on with the
// old selection.
void ChooseFormat(HWND dialog, const char* name) {
  HWND combo = GetDlgItem(dialog, kBatchFormatList);
  const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  ASSERT_GE(index, 0) << name;
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Layout checks need client coordinates, while GetWindowRect answers in screen coordinates.
// Mapping from the null window with a count of 2 converts both corners of the rectangle in one
// call.
RECT RectIn(HWND dialog, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Answers the name of the format that decoded the file, so a wrong extension cannot mislead a
// test. A file that is absent or cannot be decoded gives "", which then differs from the expected
// name.
std::string FormatOfFile(const std::string& path) {
  LoadRequest request{};
  ImagePtr image(LoadFile(&Registries().formats, path.c_str(), &request, 0));
  return image && image->format ? image->format->descriptor.name : "";
}

// Keeps sources and destination in separate folders, so a test can tell a file written into the
// destination from one written beside its source.
class BatchDialogTest : public test::EmptySettingsTest {
 protected:
  // The contents follow `format` and not `name`, so a picture called "readme" is still a real
  // JPEG. The answer is the full path, as the rows show it.
  std::string Picture(const std::string& name, const char* format = kJpeg) {
    ImagePtr picture = test::PatternImage(30, 20, 24);
    test::WriteBytes(sources_.File(name), test::EncodeImage(picture.get(), format));
    return sources_.File(name);
  }

  // Runs the dialog over `files`, given by the caller, through the steps.
  bool Run(const std::vector<std::string>& files, std::vector<DialogScript::Step> steps) {
    // `parameter` points into `packed`, so both stay on this stack frame until the dialog has
    // closed. They cannot be moved into a narrower scope.
    std::string packed = test::PackedNames(files);
    FileListParameter parameter{packed.c_str(), 0};
    return DialogScript::Run(std::move(steps), [&] {
      // With no files the dialog gets a null parameter and no kFileListGiven flag, which is how it
      // opens with an empty list. It has to answer 1 however the steps close it, by kBatchClose or
      // by IDCANCEL.
      EXPECT_EQ(ShowBatchDialog(nullptr, files.empty() ? nullptr : &parameter, files.empty() ? 0 : kFileListGiven), 1);
    });
  }

  test::TempDir sources_;
  test::TempDir out_;
};

TEST_F(BatchDialogTest, FilesGivenByTheCallerAreListedOnceEachAsTheDialogOpens) {
  const std::string a = Picture("a.jpg"), b = Picture("b.jpg"), c = Picture("c.jpg");
  // The path of b.jpg again in capitals. Windows file names ignore case, so this fourth name is a
  // duplicate and must add no row; the spelling given first stays.
  std::string shouted = b;
  CharUpperA(shouted.data());
  std::vector<std::string> rows;
  std::vector<std::string> formats;
  ASSERT_TRUE(Run({a, b, c, shouted}, {[&](HWND dialog) {
                    rows = Rows(dialog);
                    HWND combo = GetDlgItem(dialog, kBatchFormatList);
                    formats = test::ComboItems(combo);
                    // The first format is already selected when the dialog opens, so Convert has
                    // one to use even if the user picks nothing.
                    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
                    EXPECT_EQ(test::WindowText(dialog), "Batch conversion");
                    EXPECT_NE(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0), 0);
                    Click(dialog, kBatchClose);
                  }}));
  EXPECT_EQ(rows, (std::vector<std::string>{"|" + a, "|" + b, "|" + c}));
  // Every writable format in registry order, and only those.
  std::vector<std::string> writable;
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next)
    if (entry->descriptor.name && entry->descriptor.write) writable.emplace_back(entry->descriptor.name);
  EXPECT_EQ(formats, writable);
}

TEST_F(BatchDialogTest, ConvertWritesIntoTheDestinationWithTheFormatsExtensionAndMarksEachRow) {
  const std::string photo = Picture("photo.jpg");
  // The dot is in the folder's name on purpose. Looking for the last dot in the whole path would
  // cut "my.pics\readme" down to "my" and write "my.BMP"; the extension has to be sought in the
  // file name alone.
  std::filesystem::create_directory(sources_.path() / "my.pics");
  const std::string readme = Picture("my.pics\\readme");  // no extension of its own
  // Two bytes that no picture format can decode. The row must end as "Failure" without costing the
  // other rows their conversion.
  const std::string broken = sources_.File("broken.png");
  test::WriteBytes(broken, {'n', 'o'});
  std::vector<std::string> rows;
  ASSERT_TRUE(Run({photo, readme, broken}, {[&](HWND dialog) {
                    // The destination ends in a backslash here, while the empty-list test gives
                    // one without it.
                    SetDlgItemTextA(dialog, kBatchDestination, (out_.path().string() + "\\").c_str());
                    ChooseFormat(dialog, kBmp);
                    Click(dialog, kBatchConvert);
                  },
                  [&](HWND dialog) {
                    // Read before the second Convert below, so the statuses belong to the
                    // conversion into the destination folder. The controls are checked at the same
                    // moment: after a conversion the dialog must be usable again.
                    rows = Rows(dialog);
                    for (int id : {kBatchAdd, kBatchRemove, kBatchConvert, kBatchClose, kBatchBrowse,
                                   kBatchDestination, kBatchFormatList})
                      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
                    // Without a destination, beside each source.
                    SetDlgItemTextA(dialog, kBatchDestination, "");
                    Click(dialog, kBatchConvert);
                  },
                  [&](HWND dialog) { Click(dialog, kBatchClose); }}));
  EXPECT_EQ(rows, (std::vector<std::string>{"Success|" + photo, "Success|" + readme, "Failure|" + broken}));
  EXPECT_EQ(FormatOfFile(out_.File("photo.BMP")), kBmp);
  EXPECT_EQ(FormatOfFile(out_.File("readme.BMP")), kBmp);
  // These two come from the second Convert, the one with an empty destination. The readme lands in
  // its own subfolder, not at the top of the sources.
  EXPECT_EQ(FormatOfFile(sources_.File("photo.BMP")), kBmp);
  EXPECT_EQ(FormatOfFile(sources_.File("my.pics\\readme.BMP")), kBmp);
  // Opening "photo.BMP" would succeed whatever the case of the name on disk, so the folder is
  // listed to check the stored spelling. The listing also shows that the broken file left nothing
  // behind. It is sorted because a directory iterator promises no order.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(out_.path()))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"photo.BMP", "readme.BMP"}));
}

TEST_F(BatchDialogTest, OneFileChosenInTheAddDialogIsAddedAndRemoveTakesTheSelectedRows) {
  const std::string a = Picture("a.jpg"), b = Picture("b.jpg"), chosen = Picture("chosen.jpg");
  std::vector<std::string> added, left;
  // Add opens a second dialog on top of this one, so the script has a step for the file dialog
  // between the two steps for the batch dialog.
  ASSERT_TRUE(Run({a, b}, {[&](HWND dialog) { Click(dialog, kBatchAdd); },
                           test::ChooseInFileDialog(chosen),
                           [&](HWND dialog) {
                             added = Rows(dialog);
                             HWND list = GetDlgItem(dialog, kBatchFileList);
                             LVITEMA selected{};
                             selected.stateMask = LVIS_SELECTED;
                             selected.state = LVIS_SELECTED;
                             // The selected rows are not adjacent. Once row 0 is deleted, the old
                             // row 2 is row 1, so a removal that walks forward with stale indexes
                             // would leave the wrong file; here just b.jpg may remain.
                             for (WPARAM row : {0, 2})
                               SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&selected));
                             Click(dialog, kBatchRemove);
                           },
                           [&](HWND dialog) {
                             left = Rows(dialog);
                             Click(dialog, kBatchClose);
                           }}));
  EXPECT_EQ(added, (std::vector<std::string>{"|" + a, "|" + b, "|" + chosen}));
  EXPECT_EQ(left, (std::vector<std::string>{"|" + b}));
}

TEST_F(BatchDialogTest, ConvertOnAnEmptyListChangesNothing) {
  HWND focusedBefore = nullptr, focusedAfter = nullptr;
  bool enabled = false;
  ASSERT_TRUE(Run({}, {[&](HWND dialog) {
                         SetDlgItemTextA(dialog, kBatchDestination, out_.path().string().c_str());
                         SetFocus(GetDlgItem(dialog, kBatchDestination));
                         focusedBefore = GetFocus();
                         // Sent as a bare command because a real click would move the focus to the
                         // button by itself. SendMessageA returns after the dialog has handled it,
                         // so the next GetFocus shows what Convert did to the focus.
                         SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kBatchConvert, BN_CLICKED), 0);
                         focusedAfter = GetFocus();
                         enabled = IsWindowEnabled(GetDlgItem(dialog, kBatchAdd)) &&
                                   IsWindowEnabled(GetDlgItem(dialog, kBatchConvert));
                         EXPECT_TRUE(Rows(dialog).empty());
                         Click(dialog, IDCANCEL);
                       }}));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(focusedAfter, focusedBefore);
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(BatchDialogTest, LayoutFollowsTheDialogsSize) {
  ASSERT_TRUE(Run({Picture("a.jpg")}, {[&](HWND dialog) {
                    // The 700 by 520 include the frame and the title bar, whose sizes vary between
                    // systems. The expected positions are therefore worked out from the client
                    // area.
                    SetWindowPos(dialog, nullptr, 0, 0, 700, 520, SWP_NOZORDER | SWP_NOMOVE);
                    RECT client{};
                    GetClientRect(dialog, &client);
                    const int w = client.right, h = client.bottom;
                    const RECT caption = RectIn(dialog, 1058), list = RectIn(dialog, kBatchFileList);
                    EXPECT_EQ(caption.left, 10);
                    EXPECT_EQ(caption.top, 10);
                    EXPECT_EQ(list.left, 10);
                    EXPECT_EQ(list.top, caption.bottom);
                    EXPECT_EQ(list.right - list.left, w - 20);
                    EXPECT_EQ(list.bottom, h - 140);
                    const RECT browse = RectIn(dialog, kBatchBrowse), edit = RectIn(dialog, kBatchDestination);
                    EXPECT_EQ(browse.right, w - 10);
                    // The 30 is made of the left margin, the gap before the browse button and the
                    // right margin, 10 each. In a client area 690 wide with an 80 wide button the
                    // edit gets 580.
                    EXPECT_EQ(edit.right - edit.left, w - (browse.right - browse.left) - 30);
                    // Four buttons share the width left by five gaps of 10. At a client width of
                    // 690 each is (690 - 50) / 4 = 160 wide, and they start at 10, 180, 350 and
                    // 520. The division rounds down, so up to 3 pixels may stay free at the right.
                    const int width = (w - 50) / 4;
                    int x = 10;
                    for (int id : {kBatchAdd, kBatchRemove, kBatchConvert, kBatchClose}) {
                      const RECT button = RectIn(dialog, id);
                      EXPECT_EQ(button.left, x) << id;
                      EXPECT_EQ(button.right - button.left, width) << id;
                      EXPECT_EQ(button.top, edit.bottom + 20) << id;
                      x += width + 10;
                    }
                    HWND files = GetDlgItem(dialog, kBatchFileList);
                    RECT inside{};
                    GetClientRect(files, &inside);
                    // The two columns together fill the inside of the list exactly; a larger sum
                    // would bring up a horizontal scroll bar.
                    EXPECT_EQ(SendMessageA(files, LVM_GETCOLUMNWIDTH, 0, 0) + SendMessageA(files, LVM_GETCOLUMNWIDTH, 1, 0),
                              inside.right);
                    Click(dialog, kBatchClose);
                  }}));
}

}  // namespace
}  // namespace vistrel
