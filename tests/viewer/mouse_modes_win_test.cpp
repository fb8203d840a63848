// The mouse on a viewer's surface, driven by posting the real mouse messages
// with their key flags: the default mode's selection, drag-scrolling, colour
// information, wheel and auto-scroll, the "Browse" mode, and Copy and Cut of
// the selection read back from the clipboard and the frame.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/render_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/commands.h"
#include "viewer/mouse_modes_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::PumpUntil;

// Each test opens its picture with ViewerShowing and then acts through Mouse, Drag or Wheel. These
// return once the thread's queue is empty, so the viewer's state can be checked right after them;
// only what a later timer brings needs PumpUntil.
class MouseModesWinTest : public test::HostedViewerTest {
 protected:
  void SetUp() override {
    // With centring off, surface point (10, 20) is image pixel (10, 20) as long as nothing is
    // scrolled or zoomed, and the expected rectangles rely on that. The status bar has to be on
    // because ModeFieldText reads from it.
    StartWith({{Setting::kToolbar, 0},
               {Setting::kStatusBar, 1},
               {Setting::kDisplayWhileLoading, 0},
               {Setting::kCenterImage, 0},
               {Setting::kFitOnlyBigImages, 0},
               {Setting::kRotateAccordingToExif, 0},
               {Setting::kMrudUse, 0},
               {Setting::kNotNotifyLoopDir, 1}},
              IDYES);
  }

  // A viewer with a 400 x 300 surface (less its scroll bars) showing a pattern of width x height.
  ViewerState& ViewerShowing(int32_t width, int32_t height, const std::string& name = "picture.bmp") {
    const std::string path = dir_.File(name);
    ImagePtr image = test::PatternImage(width, height, 24);
    test::WriteBytes(path, test::EncodeImage(image.get(), "Windows or OS/2 Bitmap"));
    ViewerState& state = NewViewer();
    RECT outer{}, inner{};
    GetWindowRect(state.surface, &outer);
    GetClientRect(state.surface, &inner);
    RECT bar{};
    GetWindowRect(state.statusBar, &bar);
    // What the surface loses to its non-client area, outer less inner size, is added to 400 x 300,
    // and the status bar's height as well, since the bar takes its share of the viewer window.
    MoveWindow(viewer_, 0, 0, 400 + (outer.right - outer.left - inner.right),
               300 + (outer.bottom - outer.top - inner.bottom) + (bar.bottom - bar.top), TRUE);
    OpenFile(state, path.c_str(), false);
    // The directory's list refreshes the status bar when it arrives: before the mouse acts.
    EXPECT_TRUE(PumpUntil([&] { return !state.files.entries.empty(); }, 5000));
    return state;
  }

  // Posts a mouse message to `window` and handles it with all that follows.
  static void Mouse(HWND window, UINT message, WPARAM keys, int x, int y) {
    // The null window in PeekMessageA takes messages for any window of this thread, so what the
    // handler posts to the viewer or the status bar is also handled before the return.
    PostMessageA(window, message, keys, MAKELPARAM(x, y));
    MSG pending;
    while (PeekMessageA(&pending, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&pending);
      DispatchMessageA(&pending);
    }
  }
  // The release carries the modifier keys without MK_LBUTTON, because the flags describe the
  // buttons still down after the event. The modifier stays the same from press to release.
  static void Drag(HWND surface, WPARAM keys, POINT from, POINT to) {
    Mouse(surface, WM_LBUTTONDOWN, MK_LBUTTON | keys, from.x, from.y);
    Mouse(surface, WM_MOUSEMOVE, MK_LBUTTON | keys, to.x, to.y);
    Mouse(surface, WM_LBUTTONUP, keys, to.x, to.y);
  }
  // The message goes to the viewer window, not to the surface as the other mouse messages do. The
  // cast to WORD keeps the delta's 16 bits as they are: -60 becomes 0xFFC4.
  static void Wheel(HWND viewer, int16_t delta, WORD keys = 0) {
    Mouse(viewer, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)), 0, 0);
  }

  static std::vector<int32_t> Box(const CropSelection& s) { return {s.left, s.top, s.right, s.bottom}; }

  std::string ModeFieldText(const ViewerState& state) {
    // With no array to fill, SB_GETPARTS only returns the number of parts; the mode field is the
    // last one, at parts - 1.
    const LRESULT parts = SendMessageA(state.statusBar, SB_GETPARTS, 0, 0);
    char text[512] = {};
    SendMessageA(state.statusBar, SB_GETTEXTA, parts - 1, reinterpret_cast<LPARAM>(text));
    return text;
  }
};

TEST_F(MouseModesWinTest, LeftDragSelectsAndCopyAndCutUseExactlyTheRectangle) {
  ViewerState& state = ViewerShowing(100, 80);
  EXPECT_FALSE(CommandEnabled(state, kEditCut));
  Drag(state.surface, 0, {10, 20}, {30, 45});
  EXPECT_EQ(state.selection.state, kSelectionDone);
  EXPECT_EQ(Box(state.selection), (std::vector<int32_t>{10, 20, 30, 45}));
  // Both corners belong to the selection, so the size is 30 - 10 + 1 = 21 by 45 - 20 + 1 = 26.
  EXPECT_EQ(ModeFieldText(state), "(10,20) - (30,45) : 21x26");
  EXPECT_TRUE(CommandEnabled(state, kEditCut));

  ASSERT_EQ(Dispatch(state, kEditCopy, nullptr, false), 1);
  ImagePtr copied(PasteImageFromClipboard(state.window));
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(GetImageWidth(copied.get()), 21);
  ASSERT_EQ(GetImageHeight(copied.get()), 26);
  // The copy starts at the selection's corner: its pixel (0, 0) is the frame's (10, 20) and its
  // last, (20, 25), is the frame's (30, 45).
  for (int32_t y = 0; y < 26; ++y)
    for (int32_t x = 0; x < 21; ++x)
      ASSERT_EQ(GetPixelColor(copied.get(), x, y), GetPixelColor(state.frame, 10 + x, 20 + y)) << x << "," << y;

  // Cut changes the frame itself, so the pixels outside the rectangle are compared with a second
  // pattern made from the same arguments as the file's.
  ImagePtr before = test::PatternImage(100, 80, 24);
  ASSERT_EQ(Dispatch(state, kEditCut, nullptr, false), 1);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 45;
      ASSERT_EQ(GetPixelColor(state.frame, x, y), inside ? 0u : GetPixelColor(before.get(), x, y)) << x << "," << y;
    }
  EXPECT_EQ(state.selection.state, kSelectionNone);
  EXPECT_FALSE(CommandEnabled(state, kEditCut));
}

TEST_F(MouseModesWinTest, DraggingLeftAndUpFlipsTheMovingEdges) {
  ViewerState& state = ViewerShowing(100, 80);
  Drag(state.surface, 0, {60, 50}, {20, 30});
  EXPECT_EQ(Box(state.selection), (std::vector<int32_t>{20, 30, 60, 50}));
  // No flag is set because the pointer ended left of and above the start, so the left and top
  // edges were the ones moving.
  EXPECT_EQ(state.selection.moving, 0);
  // A click without movement leaves nothing selected.
  Drag(state.surface, 0, {40, 40}, {40, 40});
  EXPECT_EQ(state.selection.state, kSelectionNone);
  EXPECT_FALSE(CommandEnabled(state, kEditCut));
  EXPECT_EQ(GetCapture(), nullptr);

  // A drag that loses the mouse ends where it was.
  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  Mouse(state.surface, WM_MOUSEMOVE, MK_LBUTTON, 30, 35);
  EXPECT_EQ(GetCapture(), state.surface);
  // Loading the same cursor resource again gives the same handle, so handles can be compared. The
  // null check comes first, or two failed loads would pass as equal.
  ASSERT_NE(state.cursor, nullptr);
  EXPECT_EQ(state.cursor, LoadCursorA(CoreModule(), MAKEINTRESOURCEA(kCropCursor)));
  // Windows sends WM_CAPTURECHANGED to the surface during this call, so the drag has ended before
  // the next line and no messages need pumping.
  ReleaseCapture();
  EXPECT_EQ(state.selection.state, kSelectionDone);
  EXPECT_EQ(state.cursor, nullptr);
  EXPECT_EQ(Box(state.selection), (std::vector<int32_t>{10, 10, 30, 35}));

  ASSERT_EQ(Dispatch(state, kEditSelectAll, nullptr, false), 1);
  EXPECT_EQ(Box(state.selection), (std::vector<int32_t>{0, 0, 99, 79}));
  EXPECT_EQ(state.selection.state, kSelectionDone);
}

TEST_F(MouseModesWinTest, CtrlDragScrollsAndShiftSamplesTheColour) {
  ViewerState& state = ViewerShowing(1000, 800);
  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 200, 150);
  EXPECT_EQ(state.cursor, LoadCursorA(CoreModule(), MAKEINTRESOURCEA(kDragCursor)));
  Mouse(state.surface, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 150, 120);
  Mouse(state.surface, WM_LBUTTONUP, MK_CONTROL, 150, 120);
  // The picture follows the pointer, so dragging left and up scrolls right and down: 200 - 150 =
  // 50 and 150 - 120 = 30.
  EXPECT_EQ(state.scroll.x, 50);
  EXPECT_EQ(state.scroll.y, 30);
  EXPECT_EQ(state.selection.state, kSelectionNone);

  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 7, 9);
  // The scroll from the drag above still holds, so surface point (7, 9) shows image pixel (7 + 50,
  // 9 + 30).
  const Color expected = GetPixelColor(state.frame, 57, 39);
  EXPECT_EQ(state.sample.x, 57);
  EXPECT_EQ(state.sample.y, 39);
  EXPECT_EQ(state.sample.bitCount, 24);
  EXPECT_EQ(state.cursor, LoadCursorA(CoreModule(), MAKEINTRESOURCEA(kColorCursor)));
  // Color keeps red in bits 16 to 23, while a COLORREF keeps it in the lowest byte, so the
  // channels are taken apart and put together again with RGB.
  EXPECT_EQ(state.sample.color, RGB(expected >> 16 & 0xFF, expected >> 8 & 0xFF, expected & 0xFF));
  EXPECT_EQ(ModeFieldText(state).rfind("x,y: (57,39)", 0), 0u) << ModeFieldText(state);
  Mouse(state.surface, WM_LBUTTONUP, MK_SHIFT, 7, 9);
}

TEST_F(MouseModesWinTest, WheelScrollsAndCtrlWheelZooms) {
  ViewerState& state = ViewerShowing(1000, 800);
  // Starting at 100 leaves room above; from 0 a scroll up could not be seen.
  ScrollBy(state, SB_VERT, 100);
  Wheel(viewer_, -60);  // less than a notch down: up
  EXPECT_EQ(state.scroll.y, 100 - kScrollLine);
  Wheel(viewer_, -120);
  EXPECT_EQ(state.scroll.y, 100);
  Wheel(viewer_, 120, MK_CONTROL);
  EXPECT_EQ(state.zoom, (Zoom{150, 100}));
}

TEST_F(MouseModesWinTest, HoldingThePointerRightOfTheViewScrollsToTheImagesEdge) {
  ViewerState& state = ViewerShowing(1000, 100);
  RECT client{};
  GetClientRect(state.surface, &client);
  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON, 100, 50);
  Mouse(state.surface, WM_MOUSEMOVE, MK_LBUTTON, 650, 50);
  // With a client width of 400, the last visible pixel is 399 and the first move scrolls by 251.
  // The remaining way to 1000 - 400 = 600 is covered while the pointer stands still, which is why
  // messages are pumped below.
  EXPECT_EQ(state.scroll.x, 650 - (client.right - 1));  // as far as the pointer is past the last visible pixel
  ASSERT_TRUE(PumpUntil([&] { return state.scroll.x == 1000 - client.right; }, 5000)) << state.scroll.x;
  PumpUntil([&] { return state.selection.dx == 0; }, 1000);
  // The edge stops at the last image pixel although the pointer stays beyond the view.
  EXPECT_EQ(state.selection.right, 999);
  EXPECT_EQ(state.selection.left, 100);
  Mouse(state.surface, WM_LBUTTONUP, 0, 650, 50);
  EXPECT_EQ(state.selection.state, kSelectionDone);
}

TEST_F(MouseModesWinTest, BrowseModeOpensTheNextAndShiftThePreviousFile) {
  // The neighbours must exist before ViewerShowing opens b.bmp and waits for the directory's list;
  // the count of 3 below confirms that the list has them.
  for (const char* name : {"a.bmp", "c.bmp"}) {
    ImagePtr image = test::PatternImage(3, 3, 24);
    test::WriteBytes(dir_.File(name), test::EncodeImage(image.get(), "Windows or OS/2 Bitmap"));
  }
  ViewerState& state = ViewerShowing(20, 20, "b.bmp");
  ASSERT_EQ(state.files.entries.size(), 3u);
  ASSERT_EQ(Dispatch(state, kViewMouseModeNext, nullptr, false), 1);
  EXPECT_EQ(state.mouseMode.nameId, 50060);  // "Browse"
  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  Mouse(state.surface, WM_LBUTTONUP, 0, 5, 5);
  EXPECT_EQ(std::string(state.path), dir_.File("c.bmp"));
  // The viewer is on c.bmp by now, so one step back leads to b.bmp, not a.bmp.
  Mouse(state.surface, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 5, 5);
  Mouse(state.surface, WM_LBUTTONUP, MK_SHIFT, 5, 5);
  EXPECT_EQ(std::string(state.path), dir_.File("b.bmp"));
  ASSERT_EQ(Dispatch(state, kViewMouseModePrevious, nullptr, false), 1);
  EXPECT_EQ(state.mouseModeIndex, 0u);
}

}  // namespace
}  // namespace vistrel
