// The image window driven with its real messages: its size, scroll ranges,
// keys, wheel and painting, and Esc.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/core_module_win.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/dialog_driver_win.h"
#include "tools/image_window_win.h"

namespace vistrel {
namespace {

// Red sits in the high byte of the three, where a Win32 COLORREF holds blue.
constexpr Color kRed = 0xFF0000;

// The image is created without the zero-fill flag, as the loop writes each pixel anyway.
ImagePtr Solid(int32_t width, int32_t height, Color color) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelColor(image.get(), x, y, color);
  return image;
}

// Runs `check` on the image window of `image`, then closes it with Esc.
bool WithImageWindow(const Image* image, const std::function<void(HWND window, HWND view)>& check) {
  // The first lambda is the step played on the open window, the second the call that opens it. Esc
  // is posted and not sent, so it is handled from the message queue after the step has returned,
  // and the window does not close beneath a running check.
  return test::DialogScript::Run({[&](HWND window) {
                                    HWND view = GetDlgItem(window, kImageViewId);
                                    check(window, view);
                                    PostMessageA(view, WM_KEYDOWN, VK_ESCAPE, 0);
                                  }},
                                 [&] { ShowImageWindow(nullptr, CoreModule(), image, "Title", kImageWindowTitleGiven); });
}

// Takes the size wanted for the client area and works out the outer size. The adjusted rectangle
// starts at negative coordinates, so the outer width is right minus left, not right alone. Scroll
// bars are not counted by AdjustWindowRectEx.
void SetClientSize(HWND window, int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
}

int Position(HWND view, int bar) { return GetScrollPos(view, bar); }

int RangeMax(HWND view, int bar) {
  int low = 0, high = 0;
  GetScrollRange(view, bar, &low, &high);
  return high;
}

TEST(ImageWindowTest, OpensWithTheImagesSizeCentredInTheWorkArea) {
  ImagePtr image = Solid(200, 150, kRed);
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  bool closed = WithImageWindow(image.get(), [&](HWND window, HWND view) {
    EXPECT_EQ(test::WindowText(window), "Title");
    RECT client, frame, viewRect;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    GetClientRect(view, &viewRect);
    EXPECT_EQ(viewRect.right, 200);
    EXPECT_EQ(RangeMax(view, SB_HORZ), 0);
    EXPECT_EQ(RangeMax(view, SB_VERT), 0);
    GetWindowRect(window, &frame);
    // Halving odd sums drops a half pixel, hence the tolerance of 1.
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
  });
  EXPECT_TRUE(closed);
}

TEST(ImageWindowTest, ScrollRangesKeysAndWheel) {
  ImagePtr image = Solid(1000, 800, kRed);
  bool closed = WithImageWindow(image.get(), [&](HWND window, HWND view) {
    SetClientSize(window, 300, 200);
    RECT client;
    GetClientRect(view, &client);
    ASSERT_LT(client.right, 300);  // both bars take room
    ASSERT_LT(client.bottom, 200);
    // The range ends at the last useful position, image size less visible size. With a view 283
    // pixels wide it would be 1000 - 283 = 717. The view is measured because the thickness of the
    // bars depends on the system.
    EXPECT_EQ(RangeMax(view, SB_HORZ), 1000 - client.right);
    EXPECT_EQ(RangeMax(view, SB_VERT), 800 - client.bottom);

    auto key = [&](WPARAM virtualKey) { SendMessageA(view, WM_KEYDOWN, virtualKey, 0); };
    key(VK_NEXT);
    // A page step is a third of the view, and an arrow key moves 48 pixels.
    EXPECT_EQ(Position(view, SB_VERT), client.bottom / 3);
    key(VK_DOWN);
    EXPECT_EQ(Position(view, SB_VERT), client.bottom / 3 + 48);
    // The same two steps taken backwards lead exactly to 0.
    key(VK_PRIOR);
    key(VK_UP);
    EXPECT_EQ(Position(view, SB_VERT), 0);
    // End and Home page sideways here, right and left by a third of the width, and do not jump to
    // the ends.
    key(VK_END);
    EXPECT_EQ(Position(view, SB_HORZ), client.right / 3);
    key(VK_RIGHT);
    EXPECT_EQ(Position(view, SB_HORZ), client.right / 3 + 48);
    key(VK_HOME);
    key(VK_LEFT);
    EXPECT_EQ(Position(view, SB_HORZ), 0);
    // Forty pages of a third are over thirteen view heights, far more than the 800-pixel image, so
    // the position must stop at the end of the range.
    for (int i = 0; i < 40; ++i) key(VK_NEXT);
    EXPECT_EQ(Position(view, SB_VERT), 800 - client.bottom);

    // One line per wheel message; with Ctrl, sideways.
    SendMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(Position(view, SB_VERT), 800 - client.bottom - 48);
    // The delta is a signed value in the high word. The cast keeps the bits of -120 and stops the
    // sign from spilling over the key flags. A negative delta with Ctrl moves right, from 0 to 48.
    SendMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(Position(view, SB_HORZ), 48);
    // SB_LINEUP has the same value as SB_LINELEFT, so on the horizontal bar it means one line
    // left, from 48 back to 0.
    SendMessageA(view, WM_HSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    EXPECT_EQ(Position(view, SB_HORZ), 0);

    // Growing the window past the image removes the bars and the positions.
    SetClientSize(window, 1100, 900);
    EXPECT_EQ(RangeMax(view, SB_HORZ), 0);
    EXPECT_EQ(RangeMax(view, SB_VERT), 0);
    EXPECT_EQ(Position(view, SB_VERT), 0);
  });
  EXPECT_TRUE(closed);
}

TEST(ImageWindowTest, SmallerImageIsCentredOnBlack) {
  ImagePtr image = Solid(40, 30, kRed);
  bool closed = WithImageWindow(image.get(), [&](HWND window, HWND view) {
    SetClientSize(window, 200, 100);
    // Paints at once what the resize left invalid, so the copy below reads finished pixels.
    UpdateWindow(view);
    RECT client;
    GetClientRect(view, &client);
    test::Canvas shot(client.right, client.bottom);
    HDC dc = GetDC(view);
    BitBlt(shot.dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(view, dc);
    // In a 200 by 100 view the picture covers 80 to 120 across and 35 to 65 down. The position
    // uses the same whole-number halving for odd sizes.
    const RECT picture{(client.right - 40) / 2, (client.bottom - 30) / 2, (client.right - 40) / 2 + 40,
                       (client.bottom - 30) / 2 + 30};
    EXPECT_TRUE(test::CanvasShows(shot, [&](int32_t x, int32_t y) { return test::Inside(x, y, picture) ? kRed : 0u; }));
  });
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace vistrel
