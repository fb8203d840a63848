/*
 * Drives the thumbnail browser through real windows: each test makes a folder of small files,
 * opens a browser on it from a viewer window and checks the list, the drawn cells, the status bar,
 * the menus or the disk. Thumbnails are made by a thread while the window handles messages, so
 * tests wait for state.thread to become null before they read results, except those that interrupt
 * the work on purpose. Commands go in through RunBrowserCommand or as window messages, and the
 * shell's questions are answered by a dialog script. Pixel checks draw a cell of the browser's
 * image list into a bitmap and compare single points with system colours.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/browser_win.h"
#include "viewer/commands.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::DialogScript;
using test::PumpPending;
using test::PumpUntil;

// Laid out as 0x00RRGGBB, the same as Cell::At and SystemColor return, so the values compare
// directly.
constexpr Color kRed = 0xFF0000;
constexpr char kPng[] = "Portable Network Graphics";

// Asks the file system whether both paths lead to the same entry, so differences in spelling or
// case do not matter. An error, such as a path that does not exist, counts as not the same.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The window or the edit inside it (a combo box's) has the focus.
bool HasFocus(HWND window) {
  HWND focus = GetFocus();
  return focus && (focus == window || GetParent(focus) == window);
}

// Gives `child` the focus with its browser active: test programs running
// side by side may have activated a window of their own meanwhile.
void FocusIn(const BrowserState& state, HWND child) {
  // Activation comes first because activating a window can itself move the focus; SetFocus then
  // has the last word.
  SetForegroundWindow(state.window);
  SetFocus(child);
}

// The helpers share the base class's viewer_ and files_. The usual order is Folder, SaveImage,
// Browse, then Item or Select on the returned state.
class BrowserTest : public test::BrowserSettingsTest {
 protected:
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(files_.path() / name);
    return (files_.path() / name).string();
  }

  static void SaveImage(const std::string& path, Image* image, const char* format = kPng) {
    test::WriteBytes(path, test::EncodeImage(image, format));
  }

  // A browser on `folder` whose thumbnails are all made.
  BrowserState& Browse(const std::string& folder) {
    // The state returned belongs to the browser window, so the reference must not be used once
    // that window is closed.
    HWND window = OpenBrowser(viewer_, folder.c_str(), true);
    EXPECT_NE(window, nullptr);
    BrowserState* state = BrowserOf(window);
    EXPECT_NE(state, nullptr);
    WaitForThumbnails(*state);
    return *state;
  }

  // Messages are handled during the wait; simply blocking on the thread would leave the window
  // unable to react to it.
  static void WaitForThumbnails(BrowserState& state) {
    EXPECT_TRUE(PumpUntil([&] { return state.thread == nullptr; }));
  }

  // Finds an entry by the file name in its path, not by its label. The pointer leads into the
  // browser's own arrays, so look the item up again after anything that refills them. Entries with
  // a negative isFile are passed over.
  static BrowserItem* Item(BrowserState& state, const std::string& name) {
    for (auto* array : {&state.folders, &state.files})
      for (BrowserItem& item : *array)
        if (item.isFile >= 0 && std::filesystem::path(item.path).filename() == name) return &item;
    return nullptr;
  }

  static void Select(BrowserState& state, std::initializer_list<const char*> names) {
    // Index -1 addresses all items at once, so the selection afterwards holds exactly the names
    // given.
    ListView_SetItemState(state.list, -1, 0, LVIS_SELECTED);
    for (const char* name : names) {
      BrowserItem* item = Item(state, name);
      ASSERT_NE(item, nullptr) << name;
      // The list is searched by displayName, since a label need not equal the file name. A failed
      // ASSERT leaves only this helper, not the test that called it.
      LVFINDINFOA find{LVFI_STRING, item->displayName, 0, {}, 0};
      const int index = ListView_FindItem(state.list, -1, &find);
      ASSERT_GE(index, 0) << name;
      ListView_SetItemState(state.list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
  }

  // The pixels of image `index` of the list, 0x00RRGGBB, top row first.
  struct Cell {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // The mask drops the unused fourth byte of each pixel, which would upset comparisons with
    // plain colours. x and y must lie inside the cell.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  };
  static Cell CellPixels(const BrowserState& state, int index) {
    Cell cell;
    IMAGEINFO info{};
    // An index that is not in the image list gives a 0 x 0 cell without pixels, which is why tests
    // assert the width before calling At.
    if (!ImageList_GetImageInfo(state.thumbnails, index, &info)) return cell;
    cell.width = info.rcImage.right - info.rcImage.left;
    cell.height = info.rcImage.bottom - info.rcImage.top;
    BITMAPINFO header{};
    // A negative height makes the bitmap top-down, so row 0 is the top one as At expects. At 32
    // bits a row needs no padding, and the pixels can be copied as one block.
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), cell.width, -cell.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, target);
    ImageList_Draw(state.thumbnails, index, dc, 0, 0, ILD_NORMAL);
    // GDI may hold drawing calls back in a batch; they must be carried out before the bits are
    // read directly.
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    cell.pixels.assign(words, words + static_cast<size_t>(cell.width) * cell.height);
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first. The pixels have already been copied.
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(target);
    return cell;
  }

  static uint32_t SystemColor(int index) {
    const COLORREF color = GetSysColor(index);
    // COLORREF keeps red in the lowest byte, so red and blue change places: 0x00112233 becomes
    // 0x332211.
    return static_cast<uint32_t>(GetRValue(color)) << 16 | GetGValue(color) << 8 | GetBValue(color);
  }

  // Joins the parts with a bar after each, so a test can search the whole bar without knowing
  // which part holds the text.
  static std::string StatusText(const BrowserState& state) {
    std::string all;
    const int parts = static_cast<int>(SendMessageA(state.statusBar, SB_GETPARTS, 0, 0));
    for (int part = 0; part < parts; ++part) {
      char text[512] = {};
      SendMessageA(state.statusBar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
      all += text;
      all += '|';
    }
    return all;
  }

};

TEST_F(BrowserTest, ExifOrientationSixGivesAPortraitThumbnailAndSize) {
  const std::string folder = Folder("photos");
  // Stored as 64 x 48; orientation 6 means a quarter turn, so the browser must report 48 x 64.
  test::WriteBytes(folder + "\\turned.jpg", test::JpegWithOrientation(test::SolidImage(64, 48, kRed).get(), 6));
  BrowserState& state = Browse(folder);
  BrowserItem* item = Item(state, "turned.jpg");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->width, 48);
  EXPECT_EQ(item->height, 64);
  // Index 0 is the placeholder; a larger one means that a thumbnail was really made.
  ASSERT_GT(item->imageIndex, 0);
  // Upright 48 x 64 fits the 80 x 80 area: centred in the 84 x 84 cell.
  const Cell cell = CellPixels(state, item->imageIndex);
  ASSERT_EQ(cell.width, 84);
  // Upright, the picture covers x 18..65 and y 10..73, so y 12 and 71 lie just inside and x 16 and
  // 67 just outside. Lying down it would cover x 10..73 and y 18..65, and all four checks would
  // fail.
  const uint32_t face = SystemColor(COLOR_BTNFACE);
  EXPECT_NE(cell.At(42, 12), face);  // inside the picture, high up
  EXPECT_NE(cell.At(42, 71), face);
  EXPECT_EQ(cell.At(16, 42), face);  // beside it: wider than tall would cover this
  EXPECT_EQ(cell.At(67, 42), face);
  Select(state, {"turned.jpg"});
  EXPECT_NE(StatusText(state).find("48 x 64 x 24 BPP"), std::string::npos) << StatusText(state);
  // The file name carries the file's icon, the EXIF field the library's; counts and sizes none.
  const int parts = static_cast<int>(SendMessageA(state.statusBar, SB_GETPARTS, 0, 0));
  int withIcons = 0;
  for (int part = 0; part < parts; ++part) {
    char text[512] = {};
    SendMessageA(state.statusBar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
    const bool hasIcon = SendMessageA(state.statusBar, SB_GETICON, part, 0) != 0;
    withIcons += hasIcon;
    if (std::string(text) == "EXIF" || std::string(text) == item->displayName) {
      EXPECT_TRUE(hasIcon) << text;
    }
    if (std::string(text).find("BPP") != std::string::npos) {
      EXPECT_FALSE(hasIcon) << text;
    }
  }
  EXPECT_EQ(withIcons, 3);  // name, EXIF, date and time
  // The info tip the list asks for when the mouse rests on the item.
  char tip[512] = {};
  // The notification is built by hand and sent to the list's parent, as the list itself does. The
  // handler writes its answer into tip through pszText, up to cchTextMax characters.
  NMLVGETINFOTIPA ask{};
  ask.hdr = {state.list, static_cast<UINT_PTR>(GetDlgCtrlID(state.list)), LVN_GETINFOTIPA};
  ask.pszText = tip;
  ask.cchTextMax = sizeof tip;
  ask.iItem = ListView_GetNextItem(state.list, -1, LVNI_SELECTED);
  SendMessageA(GetParent(state.list), WM_NOTIFY, ask.hdr.idFrom, reinterpret_cast<LPARAM>(&ask));
  // rfind with position 0 matches only at the start, so this checks the first lines and leaves
  // open what follows them.
  EXPECT_EQ(std::string(tip).rfind(std::string(item->displayName) + "\n48 x 64 x 24 BPP\nJPEG - JFIF Compliant\n", 0), 0u)
      << tip;
}

TEST_F(BrowserTest, SmallPictureIsDrawnAtItsSizeCentredInTheCell) {
  const std::string folder = Folder("small");
  SaveImage(folder + "\\small.png", test::SolidImage(40, 30, kRed).get());
  BrowserState& state = Browse(folder);
  BrowserItem* item = Item(state, "small.png");
  ASSERT_NE(item, nullptr);
  ASSERT_GT(item->imageIndex, 0);
  const Cell cell = CellPixels(state, item->imageIndex);
  ASSERT_EQ(cell.width, 84);
  ASSERT_EQ(cell.height, 84);
  // (84 - 40) / 2 = 22 and (84 - 30) / 2 = 27: the picture covers x 22..61, y 27..56.
  for (auto [x, y] : {std::pair{22, 27}, {61, 27}, {22, 56}, {61, 56}, {42, 42}}) EXPECT_EQ(cell.At(x, y), kRed) << x << "," << y;
  // Each of these points lies one pixel beyond an edge of the picture, which pins down its size
  // and place exactly.
  const uint32_t face = SystemColor(COLOR_BTNFACE);
  for (auto [x, y] : {std::pair{21, 42}, {62, 42}, {42, 26}, {42, 57}}) EXPECT_EQ(cell.At(x, y), face) << x << "," << y;
  // The etched edge: shadow outside, highlight inside at the top left.
  EXPECT_EQ(cell.At(0, 0), SystemColor(COLOR_BTNSHADOW));
  EXPECT_EQ(cell.At(1, 1), SystemColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(BrowserTest, ShowTransparencyDrawsTheCheckerUnderAClearPicture) {
  const std::string folder = Folder("clear");
  ImagePtr clear(CreateImage(40, 30, 32, nullptr, 0));
  for (int32_t y = 0; y < 30; ++y) {
    uint8_t* row = GetRowAddress(clear.get(), y);
    for (int32_t x = 0; x < 40; ++x) {
      // The bytes of a pixel run blue, green, red, alpha: 255 at offset 2 is full red and 0 at
      // offset 3 makes it invisible.
      row[4 * x] = 0;  // red, wholly transparent
      row[4 * x + 1] = 0;
      row[4 * x + 2] = 255;
      row[4 * x + 3] = 0;
    }
  }
  SetTransparency(clear.get(), kTransparencyAlpha);
  SaveImage(folder + "\\clear.png", clear.get());
  // Both settings must be in place before the browser opens, because the thumbnails are drawn
  // during Browse.
  SetSetting(Setting::kBrowserShowTransparency, 1);
  SetSetting(Setting::kBrowserTransBackMethod, kTransparencyChecker);
  BrowserState& state = Browse(folder);
  BrowserItem* item = Item(state, "clear.png");
  ASSERT_NE(item, nullptr);
  Cell cell = CellPixels(state, item->imageIndex);
  ASSERT_EQ(cell.width, 84);
  // The picture covers x 22..61, y 27..56; the checker's 8-pixel squares start at its corner.
  EXPECT_EQ(cell.At(22, 27), 0xFFFFFFu);
  // 22 + 8 = 30 is the first column of the next square, hence grey; going 8 down as well, to (30,
  // 35), gives white again.
  EXPECT_EQ(cell.At(30, 27), 0xC0C0C0u);
  EXPECT_EQ(cell.At(30, 35), 0xFFFFFFu);
  // Without it the picture is drawn opaque.
  RunBrowserCommand(state, kViewShowTransparency);
  // The command has the thumbnails made again, so the item and its cell are fetched anew after the
  // wait.
  WaitForThumbnails(state);
  item = Item(state, "clear.png");
  ASSERT_NE(item, nullptr);
  cell = CellPixels(state, item->imageIndex);
  EXPECT_EQ(cell.At(22, 27), kRed);
  EXPECT_EQ(cell.At(30, 27), kRed);
}

TEST_F(BrowserTest, TextFilesShareOneFramedShellIconUnlessOnlySupportedFilesAreListedAndAMetafileKeepsItsFormat) {
  const std::string folder = Folder("mixed");
  // Two files of one type, with different contents, so that sharing a single icon can be checked
  // by comparing their indices.
  test::WriteBytes(folder + "\\notes.txt", {'a', '\n'});
  test::WriteBytes(folder + "\\more.txt", {'b', '\n'});
  SaveImage(folder + "\\picture.png", test::SolidImage(8, 8, kRed).get());
  // A metafile's header pass cannot tell its size: the format is still known
  // and the thumbnail's decode supplies the size.
  const RECT frame{0, 0, 2000, 1000};  // hundredths of a millimetre
  HDC recorder = CreateEnhMetaFileA(nullptr, (folder + "\\drawing.emf").c_str(), &frame, nullptr);
  ASSERT_NE(recorder, nullptr);
  Rectangle(recorder, 0, 0, 60, 30);
  // Closing completes the file on disk and returns a handle; deleting that handle frees the memory
  // only and leaves the file.
  DeleteEnhMetaFile(CloseEnhMetaFile(recorder));
  BrowserState& state = Browse(folder);
  BrowserItem* drawing = Item(state, "drawing.emf");
  ASSERT_NE(drawing, nullptr);
  ASSERT_NE(drawing->format, nullptr);
  EXPECT_GT(drawing->width, 0);
  EXPECT_GT(drawing->height, 0);
  EXPECT_GT(drawing->imageIndex, 0);
  BrowserItem* notes = Item(state, "notes.txt");
  BrowserItem* more = Item(state, "more.txt");
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(notes->format, nullptr);
  EXPECT_GT(notes->imageIndex, 0);  // not the placeholder
  EXPECT_EQ(notes->imageIndex, more->imageIndex);
  const Cell cell = CellPixels(state, notes->imageIndex);
  EXPECT_EQ(cell.At(0, 0), SystemColor(COLOR_BTNSHADOW));
  EXPECT_EQ(cell.At(1, 1), SystemColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(cell.At(6, 6), SystemColor(COLOR_BTNFACE));

  RunBrowserCommand(state, kViewSupportedFilesOnly);
  WaitForThumbnails(state);
  const std::vector<std::string> names = ListedNames(state);
  EXPECT_EQ(Item(state, "notes.txt"), nullptr);
  EXPECT_NE(Item(state, "picture.png"), nullptr);
  // The label may be listed with or without its extension, so both spellings are counted and
  // together must appear once.
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("picture.png")) +
                std::count(names.begin(), names.end(), std::string("picture")),
            1);
}

TEST_F(BrowserTest, DeleteRemovesExactlyTheSelectedFilesAfterTheShellConfirms) {
  const std::string folder = Folder("delete");
  for (const char* name : {"a.png", "b.png", "c.png", "keep.png"}) SaveImage(folder + "\\" + name, test::SolidImage(4, 4, kRed).get());
  BrowserState& state = Browse(folder);
  Select(state, {"a.png", "b.png", "c.png"});
  // The shell's question is open while RunBrowserCommand is still running, so the answer has to
  // come from the script. Once Run returns, the deletion is finished and the disk can be checked.
  const bool answered = DialogScript::Run({[](HWND box) { test::Click(box, IDYES); }},
                                          [&] { RunBrowserCommand(state, kFileDelete); });
  EXPECT_TRUE(answered);
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_FALSE(std::filesystem::exists(folder + "\\" + name)) << name;
  EXPECT_TRUE(std::filesystem::exists(folder + "\\keep.png"));
  EXPECT_EQ(ListView_GetItemCount(state.list), 1);
  EXPECT_NE(Item(state, "keep.png"), nullptr);
  EXPECT_EQ(Item(state, "a.png"), nullptr);
}

TEST_F(BrowserTest, RenameEditsTheLabelAndRenamesTheFile) {
  const std::string folder = Folder("rename");
  SaveImage(folder + "\\before.png", test::SolidImage(4, 4, kRed).get());
  BrowserState& state = Browse(folder);
  Select(state, {"before.png"});
  // The command only opens the edit field over the label; the file is renamed when the edit is
  // ended with Enter below.
  EXPECT_EQ(RunBrowserCommand(state, kFileRename), 1);
  HWND edit = ListView_GetEditControl(state.list);
  ASSERT_NE(edit, nullptr);
  SetWindowTextA(edit, "after.png");
  SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(PumpUntil([&] { return ListView_GetEditControl(state.list) == nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(folder + "\\before.png"));
  EXPECT_TRUE(std::filesystem::exists(folder + "\\after.png"));
  ASSERT_NE(Item(state, "after.png"), nullptr);
  // The label must carry the new name too, not just the path.
  EXPECT_STREQ(Item(state, "after.png")->displayName, "after.png");
}

TEST_F(BrowserTest, OnlyOneInstanceReusesTheBrowser) {
  const std::string first = Folder("one"), second = Folder("two");
  SetSetting(Setting::kBrowserOnlyOneInstance, 1);
  HWND a = OpenBrowser(viewer_, first.c_str(), true);
  HWND b = OpenBrowser(viewer_, second.c_str(), true);
  EXPECT_NE(a, nullptr);
  // With the setting on, the second call returns the existing window and moves it to the new
  // folder; switched off, the same call opens another window.
  EXPECT_EQ(a, b);
  EXPECT_EQ(BrowserCount(), 1);
  EXPECT_TRUE(SameFile(BrowserOf(a)->folderPath, second));
  SetSetting(Setting::kBrowserOnlyOneInstance, 0);
  EXPECT_NE(OpenBrowser(viewer_, first.c_str(), true), a);
  EXPECT_EQ(BrowserCount(), 2);
}

TEST_F(BrowserTest, CopyInOneFolderAndPasteInAnother) {
  const std::string from = Folder("from"), to = Folder("to");
  // Two files but only one selected, so that a paste of the whole folder would be noticed.
  SaveImage(from + "\\copied.png", test::SolidImage(4, 4, kRed).get());
  SaveImage(from + "\\left.png", test::SolidImage(4, 4, kRed).get());
  BrowserState& state = Browse(from);
  Select(state, {"copied.png"});
  EXPECT_EQ(RunBrowserCommand(state, kEditCopy), 1);
  ASSERT_TRUE(NavigateBrowser(state, to.c_str()));
  WaitForThumbnails(state);
  // The target starts empty, so whatever is listed after the paste came from it.
  EXPECT_EQ(ListView_GetItemCount(state.list), 0);
  EXPECT_EQ(RunBrowserCommand(state, kEditPaste), 1);
  WaitForThumbnails(state);
  EXPECT_TRUE(std::filesystem::exists(to + "\\copied.png"));
  EXPECT_FALSE(std::filesystem::exists(to + "\\left.png"));
  EXPECT_NE(Item(state, "copied.png"), nullptr);
}

TEST_F(BrowserTest, EnterOnAnImageOpensItInTheViewerThatOpenedTheBrowser) {
  const std::string folder = Folder("open");
  SaveImage(folder + "\\shown.png", test::SolidImage(10, 10, kRed).get());
  BrowserState& state = Browse(folder);
  Select(state, {"shown.png"});
  SetFocus(state.list);
  SendMessageA(state.list, WM_KEYDOWN, VK_RETURN, 0);
  // Loading goes on after the key message returns: wait until the viewer has an image and is no
  // longer loading before reading its path.
  EXPECT_TRUE(PumpUntil([&] { return ViewerOf(viewer_)->root != nullptr && !ViewerOf(viewer_)->loading; }));
  EXPECT_TRUE(SameFile(ViewerOf(viewer_)->path, folder + "\\shown.png"));

  // The viewer's thumbnail command opens a browser on the folder of its file.
  CloseAllBrowsers();
  // All browsers were closed first, so the count of 1 and the search by window class can only mean
  // the one opened here. The earlier state reference is no longer valid.
  SendMessageA(viewer_, WM_COMMAND, kToolThumbnail, 0);
  ASSERT_EQ(BrowserCount(), 1);
  BrowserState* reopened = BrowserOf(FindWindowA(kBrowserClass, nullptr));
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(SameFile(reopened->folderPath, folder));
  EXPECT_EQ(reopened->viewer, viewer_);
}

TEST_F(BrowserTest, CaptionBarHistoryNavigatesBack) {
  const std::string first = Folder("first"), second = Folder("second");
  SaveImage(first + "\\only.png", test::SolidImage(4, 4, kRed).get());
  BrowserState& state = Browse(first);
  ASSERT_TRUE(NavigateBrowser(state, second.c_str()));
  WaitForThumbnails(state);
  EXPECT_EQ(SendMessageA(state.combo, CB_GETCOUNT, 0, 0), 2);
  // The newest folder stands at index 0 and is the one selected.
  EXPECT_EQ(SendMessageA(state.combo, CB_GETCURSEL, 0, 0), 0);
  // The older path is below the newer one; choose it as a person would.
  SendMessageA(state.combo, CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL sends no notification, so the one that a choice by hand would cause is sent to
  // the caption bar here.
  SendMessageA(state.caption, WM_COMMAND, MAKEWPARAM(kBrowserComboId, CBN_SELENDOK), reinterpret_cast<LPARAM>(state.combo));
  WaitForThumbnails(state);
  EXPECT_TRUE(SameFile(state.folderPath, first));
  EXPECT_NE(Item(state, "only.png"), nullptr);
  char caption[512] = {};
  GetWindowTextA(state.window, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "Vistrel Thumbnail - [" + std::string(state.folderPath) + "]");
  EXPECT_EQ(SendMessageA(state.combo, CB_GETCOUNT, 0, 0), 2);  // moved to the top, not added twice
}

TEST_F(BrowserTest, ChangingTheFolderWhileThumbnailsAreMadeStopsTheThreadFirst) {
  const std::string busy = Folder("busy"), calm = Folder("calm");
  ImagePtr picture = test::SolidImage(300, 200, kRed);
  // Enough pictures that the thread is still at work when the folder is changed; the check on
  // state.thread below confirms it.
  for (int i = 0; i < 40; ++i) SaveImage(busy + "\\p" + std::to_string(i) + ".png", picture.get());
  SaveImage(calm + "\\one.png", test::SolidImage(20, 20, kRed).get());
  SaveImage(calm + "\\two.png", test::SolidImage(20, 20, kRed).get());
  HWND window = OpenBrowser(viewer_, busy.c_str(), true);
  BrowserState& state = *BrowserOf(window);
  EXPECT_NE(state.thread, nullptr);
  ASSERT_TRUE(NavigateBrowser(state, calm.c_str()));
  WaitForThumbnails(state);
  // The placeholder and the two pictures: nothing of the busy folder arrived late.
  EXPECT_EQ(ImageList_GetImageCount(state.thumbnails), 3);
  EXPECT_EQ(state.files.size(), 2u);
  for (const BrowserItem& item : state.files) {
    EXPECT_GT(item.imageIndex, 0);
    // Once a picture is in the image list, the item must no longer hold a bitmap of its own.
    EXPECT_EQ(item.thumbnail, nullptr);
  }
  // Handles whatever is still queued: a late result from the busy folder would raise the image
  // count now.
  PumpPending();
  EXPECT_EQ(ImageList_GetImageCount(state.thumbnails), 3);
}

TEST_F(BrowserTest, TabRingsThroughTheChildrenAndTheMenuFollowsTheSelection) {
  const std::string folder = Folder("keys");
  SaveImage(folder + "\\one.png", test::SolidImage(4, 4, kRed).get());
  BrowserState& state = Browse(folder);
  FocusIn(state, state.tree);
  // Starting from the tree, each Tab moves one place on: list, combo, then the tree again.
  for (HWND expected : {state.list, state.combo, state.tree}) {
    SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(HasFocus(expected));
  }
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);  // backwards from the combo...
  EXPECT_TRUE(HasFocus(state.combo));
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The high bit marks a key as held down. It is set in this thread's key table just for the one
  // Tab and cleared right after, or the later Tabs would run backwards as well.
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_TRUE(HasFocus(state.list));  // ...goes to the list

  HMENU menu = GetMenu(state.window);
  ASSERT_NE(menu, nullptr);
  ListView_SetItemState(state.list, -1, 0, LVIS_SELECTED);
  // Sends by hand what Windows sends when a menu is about to open, because the File Open entry is
  // read only after that message has updated it.
  SendMessageA(state.window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(menu, 0)), 0);
  EXPECT_TRUE(GetMenuState(menu, kFileOpen, MF_BYCOMMAND) & MF_GRAYED);
  // The command refuses by itself when nothing is selected, whatever the menu shows.
  EXPECT_EQ(RunBrowserCommand(state, kFileOpen), 0);
  Select(state, {"one.png"});
  SendMessageA(state.window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(menu, 0)), 0);
  EXPECT_FALSE(GetMenuState(menu, kFileOpen, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(menu, kViewSupportedFilesOnly, MF_BYCOMMAND) & MF_CHECKED);
  RunBrowserCommand(state, kViewSupportedFilesOnly);
  WaitForThumbnails(state);
  // No menu message is sent in between: the check mark must follow the command at once.
  EXPECT_TRUE(GetMenuState(menu, kViewSupportedFilesOnly, MF_BYCOMMAND) & MF_CHECKED);
  RunBrowserCommand(state, kViewCaptionBar);
  EXPECT_FALSE(IsWindowVisible(state.caption));
  EXPECT_FALSE(GetMenuState(menu, kViewCaptionBar, MF_BYCOMMAND) & MF_CHECKED);
  FocusIn(state, state.list);
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);  // the hidden combo leaves the ring
  // Without the combo the ring is list, tree, list, so two Tabs return to the start; with it the
  // focus would end on the tree.
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(HasFocus(state.list));
}

TEST_F(BrowserTest, DeletingWhileThumbnailsAreMadeResumesWithTheRest) {
  const std::string folder = Folder("resume");
  ImagePtr picture = test::SolidImage(1600, 1200, kRed);  // slow enough to be still at work when the shell asks
  // Names run from p10 to p39, all with two digits, so name order and number order agree and the
  // last three are p37 to p39.
  for (int i = 0; i < 30; ++i) SaveImage(folder + "\\p" + std::to_string(10 + i) + ".png", picture.get());
  HWND window = OpenBrowser(viewer_, folder.c_str(), true);
  BrowserState& state = *BrowserOf(window);
  // Let the thread get going: the stop then finds an item in its hands.
  ASSERT_TRUE(PumpUntil([&] { return state.files.size() > 3 && state.files[2].imageIndex > 0; }));
  ASSERT_NE(state.thread, nullptr);
  Select(state, {"p37.png", "p38.png", "p39.png"});
  const bool answered = DialogScript::Run({[](HWND box) { test::Click(box, IDYES); }},
                                          [&] { RunBrowserCommand(state, kFileDelete); });
  EXPECT_TRUE(answered);
  WaitForThumbnails(state);
  // 30 files less the 3 deleted.
  EXPECT_EQ(ListView_GetItemCount(state.list), 27);
  for (const BrowserItem& item : state.files) {
    if (item.isFile == 1) {
      // Each file left must have a real thumbnail, including any the thread was working on or had
      // not reached when it was stopped.
      EXPECT_GT(item.imageIndex, 0) << item.path;
    }
  }
}

TEST_F(BrowserTest, TenBrowsersAtMostAndAllCloseWithTheViewer) {
  const std::string folder = Folder("ten");
  std::vector<HWND> windows;
  for (int i = 0; i < kMaxBrowsers; ++i) windows.push_back(OpenBrowser(viewer_, folder.c_str(), true));
  for (HWND window : windows) EXPECT_NE(window, nullptr);
  EXPECT_EQ(BrowserCount(), kMaxBrowsers);
  // One more than the limit is refused with a null window, and the count stays as it was.
  EXPECT_EQ(OpenBrowser(viewer_, folder.c_str(), true), nullptr);
  EXPECT_EQ(BrowserCount(), kMaxBrowsers);
  // Destroying the viewer must take all its browsers with it; the window handles are checked as
  // well, so a count that was merely reset would not pass.
  DestroyWindow(viewer_);
  EXPECT_EQ(BrowserCount(), 0);
  for (HWND window : windows) EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace vistrel
