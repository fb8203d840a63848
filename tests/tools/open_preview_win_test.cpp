// The preview pane: inside the open dialog, driven through its file list the
// way a person moves through a folder, and on its own in a host window for
// the pictures and lines it shows.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/texts.h"
#include "formats/formats.h"
#include "formats/metafile.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/message_pump_win.h"
#include "tools/image_window_win.h"
#include "tools/open_preview_win.h"

namespace vistrel {
namespace {

using test::Canvas;
using test::PumpPending;
using test::PumpUntil;

// Colours are written as 0xRRGGBB, which is the order that Indexed takes apart with its shifts.
constexpr Color kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

ImagePtr Solid(int32_t width, int32_t height, Color color) {
  // The image is asked for without kCreateZeroFill, so the loops below have to write each pixel.
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelColor(image.get(), x, y, color);
  return image;
}

// An 8-bit frame of one palette colour, as GIF frames are.
// Every pixel index 0, whose colour is `color`.
ImagePtr Indexed(int32_t width, int32_t height, Color color) {
  // The zero fill is what gives the pixels their index; no loop writes them, so dropping the flag
  // would leave the picture's content undefined.
  ImagePtr image(CreateImage(width, height, 8, nullptr, kCreateZeroFill));
  PaletteEntry palette[256] = {};
  // The casts keep the low byte of each shift: for kRed, 0xFF0000 >> 16 gives 0xFF, >> 8 gives
  // 0xFF00, cut to 0, and the plain value is cut to 0 as well.
  palette[0] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), 0};
  SetPalette(image.get(), palette);
  return image;
}

// The encoder is picked by `format` and the extension comes from `name`, so a caller must make the
// two agree. Returning the path lets the call stand directly inside ShowAndWait.
std::string Save(const test::TempDir& dir, const std::string& name, Image* image, const char* format) {
  const std::string path = dir.File(name);
  test::WriteBytes(path, test::EncodeImage(image, format));
  return path;
}

struct ChildSearch {
  const char* className;
  HWND found;
};

// Returning FALSE ends the enumeration, so `found` keeps the first match and a later child of the
// same class cannot replace it.
BOOL CALLBACK KeepIfOfClass(HWND child, LPARAM parameter) {
  auto& search = *reinterpret_cast<ChildSearch*>(parameter);
  char name[64] = {};
  GetClassNameA(child, name, sizeof name);
  if (std::strcmp(name, search.className) != 0) return TRUE;
  search.found = child;
  return FALSE;
}

// EnumChildWindows also visits the children of children, so `root` need not be the direct parent.
// Null comes back when no class name matches.
HWND FindChild(HWND root, const char* className) {
  ChildSearch search{className, nullptr};
  EnumChildWindows(root, KeepIfOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The picture control as the screen shows it.
std::unique_ptr<Canvas> Shot(HWND picture) {
  RECT client;
  GetClientRect(picture, &client);
  auto canvas = std::make_unique<Canvas>(client.right, client.bottom);
  HDC dc = GetDC(picture);
  // This copies what is on the screen at this moment and triggers no painting. A caller that
  // expects a new picture must first pump messages or call UpdateWindow.
  BitBlt(canvas->dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(picture, dc);
  return canvas;
}

// One close pixel is enough, so a picture that has loaded only in part already counts. The
// tolerance of 48 leaves room for the colour shifts of JPEG.
bool Shows(const Canvas& canvas, Color color) {
  for (int32_t y = 0; y < canvas.height(); ++y)
    for (int32_t x = 0; x < canvas.width(); ++x)
      if (test::CloseColors(canvas.At(x, y), color, 48)) return true;
  return false;
}

// Both halves are needed: the thread is also null when a file was turned down, and a frame can
// exist while the load still runs. A failed load therefore makes the wait fail instead of passing
// as finished.
bool Finished(const PreviewState& state) { return !state.thread && state.frame; }

// ---- In the open dialog -------------------------------------------------------------

// Selects the file's row in the dialog's list as a click would.
bool SelectFile(HWND fileDialog, const std::string& name) {
  HWND list = FindChild(fileDialog, WC_LISTVIEWA);
  if (!list) return false;
  // The shell may hide extensions, so a row can read "a_red" or "a_red.jpg"; both are accepted. A
  // name without a dot gives npos, and the stem is then the whole name.
  const std::string stem = name.substr(0, name.find('.'));
  const auto count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[MAX_PATH] = {};
    LVITEMA item{};
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    if (name != text && stem != text) continue;
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Item index -1 addresses all rows. Clearing them first leaves the chosen file as the sole
    // selection, so the dialog does not see two files picked.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMA chosen{};
    chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    chosen.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&chosen));
    return true;
  }
  return false;
}

class OpenPreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registries outlive a suite, and PreviewPaneTest inherits this function and runs it
    // again. The check keeps the built-in formats from being registered twice.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }
  test::TempDir dir_;
};

// Each stage changes the selection while a load is running, then samples the screen until the next
// colour appears. A trace of the earlier colour in one of those samples fails the test.
TEST_F(OpenPreviewTest, MovingThroughLargeJpegsStopsEachLoadAndNeverDrawsAnOldPicture) {
  // The first two pictures are large so that their loads are still running when the next file is
  // selected. The last is a quarter of the size and is left to finish.
  Save(dir_, "a_red.jpg", Solid(3200, 2400, kRed).get(), "JPEG - JFIF Compliant");
  Save(dir_, "b_green.jpg", Solid(3200, 2400, kGreen).get(), "JPEG - JFIF Compliant");
  Save(dir_, "c_blue.jpg", Solid(1600, 1200, kBlue).get(), "JPEG - JFIF Compliant");
  char path[MAX_PATH] = {};
  const std::string folder = dir_.path().string();
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  // The filter list must end in two null characters; the second is the terminator of the literal
  // itself.
  dialog.lpstrFilter = "All\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = sizeof path;
  dialog.lpstrInitialDir = folder.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER;
  // This has to follow the assignment to Flags, because it adds the hook and template bits that a
  // later plain assignment would wipe out.
  AttachOpenPreview(dialog);
  EXPECT_EQ(dialog.Flags & (OFN_ENABLETEMPLATE | OFN_ENABLEHOOK), static_cast<DWORD>(OFN_ENABLETEMPLATE | OFN_ENABLEHOOK));

  bool ran = false;
  auto moveThroughFolder = [&](HWND fileDialog) {
    ran = true;
    HWND picture = FindChild(fileDialog, kPreviewPictureClass);
    ASSERT_NE(picture, nullptr);
    HWND pane = GetParent(picture);
    PreviewState* state = PreviewOf(pane);
    ASSERT_NE(state, nullptr);
    // Below the system's file list, at its own size.
    RECT pictureRect, listRect;
    // Both rectangles are in screen coordinates, so they compare directly although the two windows
    // have different parents.
    GetWindowRect(picture, &pictureRect);
    GetWindowRect(FindChild(fileDialog, WC_LISTVIEWA), &listRect);
    EXPECT_GE(pictureRect.top, listRect.bottom);
    EXPECT_EQ(pictureRect.right - pictureRect.left, kPreviewPictureSize);
    EXPECT_EQ(pictureRect.bottom - pictureRect.top, kPreviewPictureSize);

    // The red picture builds up; a new selection while it does stops it.
    ASSERT_TRUE(SelectFile(fileDialog, "a_red.jpg"));
    // The width is read with no pumping after the selection, so it has to be there before the
    // picture has loaded. Lines are numbered from kPreviewFirstLine: 0 format, 1 width, 2 height,
    // 3 bit depth, 4 frame count.
    EXPECT_EQ(test::ItemText(pane, kPreviewFirstLine + 1), Text(50047) + ": 3200");
    ASSERT_TRUE(PumpUntil([&] { return Shows(*Shot(picture), kRed); }));
    // If the thread had already ended, the next selection would have nothing to stop and the check
    // for kErrorAborted would prove nothing.
    ASSERT_NE(state->thread, nullptr) << "the load ended before it could be stopped";
    ASSERT_TRUE(SelectFile(fileDialog, "b_green.jpg"));
    // No messages are pumped in between, so the stopped load must have recorded its error by the
    // time the selection call returns.
    EXPECT_EQ(state->lastError, kErrorAborted);
    bool redAfterChange = false;
    ASSERT_TRUE(PumpUntil([&] {
      auto shot = Shot(picture);
      // The result is gathered with |= over all samples, so red that shows once and is then
      // painted over is still caught.
      redAfterChange |= Shows(*shot, kRed);
      return Shows(*shot, kGreen);
    }));
    ASSERT_NE(state->thread, nullptr);
    ASSERT_TRUE(SelectFile(fileDialog, "c_blue.jpg"));
    EXPECT_EQ(state->lastError, kErrorAborted);
    bool oldAfterChange = false;
    ASSERT_TRUE(PumpUntil([&] {
      auto shot = Shot(picture);
      oldAfterChange |= Shows(*shot, kRed) || Shows(*shot, kGreen);
      return Finished(*state);
    }));
    // The state can be finished before the last repaint has reached the screen; this lets it
    // through before the centre is read.
    PumpPending();
    EXPECT_FALSE(redAfterChange);
    EXPECT_FALSE(oldAfterChange);
    EXPECT_EQ(state->lastError, kErrorNone);
    auto final = Shot(picture);
    EXPECT_TRUE(test::CloseColors(final->At(final->width() / 2, final->height() / 2), kBlue, 48));
    EXPECT_FALSE(Shows(*final, kRed) || Shows(*final, kGreen));
    EXPECT_EQ(test::ItemText(pane, kPreviewFirstLine), Text(1046) + ": JPEG - JFIF Compliant");
    EXPECT_EQ(test::ItemText(pane, kPreviewFirstLine + 2), Text(50048) + ": 1200");
    EXPECT_EQ(test::ItemText(pane, kPreviewFirstLine + 3), Text(1050) + ": 24 " + Text(50017));
    EXPECT_EQ(test::ItemText(pane, kPreviewFirstLine + 4), Text(1051) + ": 1");
    test::Click(fileDialog, IDCANCEL);
  };
  // GetOpenFileNameA blocks until the dialog closes, so the script has to run inside its message
  // loop. `ran` proves that the step was really reached.
  EXPECT_TRUE(test::DialogScript::Run({moveThroughFolder}, [&] { GetOpenFileNameA(&dialog); }));
  EXPECT_TRUE(ran);
}

// ---- On its own ---------------------------------------------------------------------

class PreviewPaneTest : public OpenPreviewTest {
 protected:
  void SetUp() override {
    // The host is visible because Shot reads the screen, and a hidden window has no pixels there
    // to copy.
    host_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 250, nullptr, nullptr,
                            CoreModule(), nullptr);
    ASSERT_NE(host_, nullptr);
    pane_ = CreatePreviewPane(host_);
    ASSERT_NE(pane_, nullptr);
    state_ = PreviewOf(pane_);
    ASSERT_NE(state_, nullptr);
    ShowWindow(pane_, SW_SHOW);
    PumpPending();
  }
  // Destroying the host takes the pane with it, after which `state_` must not be used.
  void TearDown() override { DestroyWindow(host_); }

  // A failed ASSERT leaves only this helper, and the calling test goes on. The second pump lets
  // the repaint of the finished picture reach the screen.
  void ShowAndWait(const std::string& path) {
    ShowPreviewFile(pane_, path.c_str());
    ASSERT_TRUE(PumpUntil([&] { return Finished(*state_); })) << "error " << state_->lastError;
    PumpPending();
  }

  HWND host_ = nullptr;
  HWND pane_ = nullptr;
  PreviewState* state_ = nullptr;
};

TEST_F(PreviewPaneTest, AFileWithoutHeaderInformationIsShownAfterItsFullLoad) {
  const std::string path = dir_.File("box.emf");
  RECT frame{0, 0, 2000, 1000};  // hundredths of a millimetre
  HDC recorder = CreateEnhMetaFileA(nullptr, path.c_str(), &frame, nullptr);
  ASSERT_NE(recorder, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // The rectangle is far larger than the frame: 20 mm is about 76 pixels at 96 dpi, against 2000
  // here. The whole picture is therefore red at usual resolutions.
  RECT all{0, 0, 2000, 2000};
  FillRect(recorder, &all, red);
  DeleteObject(red);
  // Closing writes the file. Deleting the handle afterwards frees the handle but leaves the file
  // on disk.
  DeleteEnhMetaFile(CloseEnhMetaFile(recorder));

  ShowPreviewFile(pane_, path.c_str());
  // These checks come before any pumping, while the load has only been started: no format is known
  // yet, so the extension is tried first and the lines stay empty until the load ends.
  EXPECT_EQ(state_->format, nullptr);
  EXPECT_EQ(state_->loadFlags, kLoadZeroFill | kLoadExtensionFirst | kLoadProgress);
  for (int i = 0; i < kPreviewLineCount; ++i) EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine + i), "");
  ASSERT_TRUE(PumpUntil([&] { return Finished(*state_); }));
  PumpPending();
  EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine), Text(1046) + ": " + kEmfFormatName);
  EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine + 4), Text(1051) + ": 1");
  auto shot = Shot(state_->picture);
  EXPECT_TRUE(test::CloseColors(shot->At(shot->width() / 2, shot->height() / 2), kRed, 8));

  // A file no format reads clears the lines and the picture.
  const std::string junk = dir_.File("junk.bin");
  test::WriteBytes(junk, test::Bytes(100, 0x5A));
  ShowPreviewFile(pane_, junk.c_str());
  // The file is refused within the call itself, without a load thread, so there is nothing to wait
  // for but the repaint.
  EXPECT_EQ(state_->thread, nullptr);
  PumpPending();
  EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine), "");
  EXPECT_FALSE(Shows(*Shot(state_->picture), kRed));
  // With nothing shown it is the arrow.
  SendMessageA(state_->picture, WM_SETCURSOR, reinterpret_cast<WPARAM>(state_->picture), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // WM_SETCURSOR is sent by hand, so the real mouse does not matter. LoadCursorA gives the same
  // shared handle for a system cursor each time, which makes comparing handles valid.
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(PreviewPaneTest, SmallIconIsDrawnAtItsSizeCentredOnBlackAndOpensTheImageWindow) {
  ShowAndWait(Save(dir_, "small.ico", Solid(10, 10, kRed).get(), "Windows Icon"));
  auto shot = Shot(state_->picture);
  // Integer division rounds down, so with an odd client size the spare pixel falls to the right
  // and bottom: a width of 101 gives left = 45 and 46 pixels after the icon.
  const int left = (shot->width() - 10) / 2, top = (shot->height() - 10) / 2;
  EXPECT_TRUE(test::CanvasShows(*shot, [&](int32_t x, int32_t y) {
    return test::Inside(x, y, {left, top, left + 10, top + 10}) ? kRed : kBlack;
  }));
  EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine + 1), Text(50047) + ": 10");

  // Over a shown picture the pointer is the library's own cursor.
  const HCURSOR own = LoadCursorA(CoreModule(), MAKEINTRESOURCEA(kPreviewCursor));
  ASSERT_NE(own, nullptr);
  // Were the two handles equal, the check below could not tell the library's cursor from the
  // arrow.
  ASSERT_NE(own, LoadCursorA(nullptr, IDC_ARROW));
  SendMessageA(state_->picture, WM_SETCURSOR, reinterpret_cast<WPARAM>(state_->picture), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), own);

  // A click on the picture opens the image window with the title "Preview".
  std::string title;
  EXPECT_TRUE(test::DialogScript::Run({[&](HWND window) {
                                         title = test::WindowText(window);
                                         // The key is posted, not sent, so the step returns before
                                         // the window closes.
                                         PostMessageA(GetDlgItem(window, kImageViewId), WM_KEYDOWN, VK_ESCAPE, 0);
                                       }},
                                      [&] { SendMessageA(state_->picture, WM_LBUTTONDOWN, MK_LBUTTON, 0); }));
  EXPECT_EQ(title, Text(123));
}

TEST_F(PreviewPaneTest, AnimatedGifAdvancesWithItsDelays) {
  // The two delays differ widely so that a mix-up between the frames shows in the timing.
  ImagePtr animation = Indexed(16, 16, kRed);
  SetDelay(animation.get(), 300);
  ImagePtr second = Indexed(16, 16, kWhite);
  SetDelay(second.get(), 60);
  // release() gives up this test's ownership once the frame joins the list, so it is not freed a
  // second time.
  InsertFrameAfter(second.release(), animation.get());
  ShowAndWait(Save(dir_, "blink.gif", animation.get(), "Graphics Interchange Format"));
  EXPECT_EQ(test::ItemText(pane_, kPreviewFirstLine + 4), Text(1051) + ": 2");

  // Frames are told apart by address. This is the first frame as decoded from the file, not the
  // `animation` built above.
  const Image* first = state_->image.get();
  ASSERT_EQ(state_->frame, first);

  // Each frame stays for its delay: time the changes of the current frame.
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<const Image*, Clock::time_point>> changes;
  // Five changes give four complete intervals. The start of the initial stay is unknown, so only
  // its end is recorded. With delays of 300 and 60 the run takes about 300 + 60 + 300 + 60 + 300 =
  // 1020 ms, well within the 5000 allowed.
  PumpUntil(
      [&] {
        const Image* shown = state_->frame;
        if (changes.empty() ? shown != first : shown != changes.back().first) changes.emplace_back(shown, Clock::now());
        return changes.size() >= 5;
      },
      5000);
  ASSERT_GE(changes.size(), 5u);
  for (size_t i = 1; i < changes.size(); ++i) {
    // Only lower bounds are checked, 10 ms below each delay, so a slow machine cannot fail the
    // test by being late.
    const double milliseconds = std::chrono::duration<double, std::milli>(changes[i].second - changes[i - 1].second).count();
    // The frame that ended at change i began at change i - 1.
    if (changes[i - 1].first == first) EXPECT_GE(milliseconds, 290) << i;
    else EXPECT_GE(milliseconds, 50) << i;
    EXPECT_EQ(changes[i].first, changes[i - 1].first == first ? first->nextFrame : first) << i;
  }

  // The picture shows the current frame's colour once it has painted (read
  // while that frame stays).
  for (int shots = 0; shots < 2;) {
    const Image* shown = state_->frame;
    UpdateWindow(state_->picture);
    auto shot = Shot(state_->picture);
    // If the frame changed while the shot was taken, the pixels could belong to either one; the
    // shot is dropped and not counted.
    if (state_->frame != shown) continue;
    EXPECT_TRUE(test::CloseColors(shot->At(shot->width() / 2, shot->height() / 2), shown == first ? kRed : kWhite, 8))
        << (shown == first ? "first" : "second") << " frame";
    ++shots;
    // Waiting for the change makes the second shot look at the other frame, so both colours are
    // checked.
    PumpUntil([&] { return state_->frame != shown; }, 1000);
  }
}

}  // namespace
}  // namespace vistrel
