// The viewer window inside a host window of the test: opens of files the
// test writes, then state and pixels read back from the surface.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/render_win.h"
#include "formats/formats.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/plugin/staged_core.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::Canvas;

constexpr char kPng[] = "Portable Network Graphics";
constexpr char kGif[] = "Graphics Interchange Format";
constexpr char kJpeg[] = "JPEG - JFIF Compliant";
constexpr char kBmp[] = "Windows or OS/2 Bitmap";

// Settings colours are COLORREFs (0x00BBGGRR); canvas pixels read 0x00RRGGBB.
constexpr int32_t kBackColorRef = 0x00FF00;  // green either way
constexpr Color kBack = 0x00FF00;
constexpr Color kRed = 0xFF0000;
constexpr Color kWhite = 0xFFFFFF;
constexpr Color kLightGrey = 0xC0C0C0;

// ---- Pictures -------------------------------------------------------------------------

using test::SolidImage;

// An 8-bit frame of two colours: index 1 (`color`) inside `box`, index 0 elsewhere.
ImagePtr TwoColourFrame(int32_t width, int32_t height, RECT box, Color color) {
  // An 8-bit image stores palette indices, so the picture is made in two steps: the palette gives
  // index 1 its colour, then the loop picks an index per pixel.
  ImagePtr image(CreateImage(width, height, 8, nullptr, 0));
  // Entries not set below stay zero, so index 0 is black.
  PaletteEntry palette[256] = {};
  // The shifts take the bytes of 0x00RRGGBB from the top down: 0xFF8000 becomes 0xFF, 0x80, 0x00.
  palette[1] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), 0};
  SetPalette(image.get(), palette);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelValue(image.get(), x, y, test::Inside(x, y, box) ? 1 : 0);
  return image;
}

// A GIF animation of frames that each show `colors[i]` everywhere.
ImagePtr Animation(const std::vector<Color>& colors, int32_t delay) {
  // The result owns the first frame, and later frames hang on its chain. An empty colour list
  // returns null.
  ImagePtr first;
  Image* last = nullptr;
  for (Color color : colors) {
    // The box covers the whole 8 x 8 frame, so every pixel has index 1 and frames differ in their
    // palettes alone.
    ImagePtr frame = TwoColourFrame(8, 8, {0, 0, 8, 8}, color);
    SetDelay(frame.get(), delay);
    // The raw pointer is taken here because both branches below empty `frame`, and the next round
    // needs it as the insertion point.
    Image* added = frame.get();
    if (!first) first = std::move(frame);
    else InsertFrameAfter(frame.release(), last);
    last = added;
  }
  return first;
}

// Encodes the image in the named format whatever the extension of `name` is, which lets the rename
// tests put PNG bytes into a .gif file. The returned path is a temporary in many calls; it lives
// until the end of the full expression, so its c_str() holds for the whole OpenFile call.
std::string Save(const test::TempDir& dir, const std::string& name, Image* image, const char* format) {
  const std::string path = dir.File(name);
  test::WriteBytes(path, test::EncodeImage(image, format));
  return path;
}

// ---- Message loop and prompts ---------------------------------------------------------

using test::PumpPending;
using test::PumpUntil;

using test::promptAnswer;
using test::prompts;
using test::RecordPrompt;

// ---- The host --------------------------------------------------------------------------

// Keys the viewer passed on to its host.
std::vector<WPARAM> hostKeys;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The key is noted and then still handled by DefWindowProcA, so recording changes nothing in the
  // host's behaviour.
  if (message == WM_KEYDOWN) hostKeys.push_back(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateHost() { return test::CreateHostWindow("VistrelTestHost", HostProc, 900, 700); }

// The host window is shared by the suite, while viewers, settings and recorded prompts belong to
// one test. Whatever a test changes on the host (caption, menu, style) therefore reaches the next
// test unless SetUp or the test puts it back.
class ViewerWindowTest : public test::HostedViewerTest {
 protected:
  // The host that keeps the keys the viewer passes on.
  static void SetUpTestSuite() {
    // The registries outlive this suite, so the built-in formats are registered only if the list
    // is still empty.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    host_ = CreateHost();
  }

  void SetUp() override {
    // Settings come first, because a viewer made later in the test takes its bars and display
    // options from them.
    LoadTestSettings("");
    prompts.clear();
    // No is the default answer, so a rename prompt leaves the file alone unless a test sets IDYES
    // first.
    promptAnswer = IDNO;
    previousPrompt_ = SetPromptRoutine(RecordPrompt);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without a host.
    ASSERT_NE(host_, nullptr);
    // Viewers write their own caption into the shared host, so it is reset here for the tests that
    // compare the caption.
    SetWindowTextA(host_, "Host");
  }

  // Reads a settings file of `text`, then the values every test starts from.
  void LoadTestSettings(const std::string& text) {
    // With kDisplayWhileLoading at 0, OpenFile has finished when it returns, and tests may read
    // the state at once. Tests that set it to 1 have to pump messages until `loading` is false.
    // The bars are off so that the surface has the viewer's whole area.
    test::LoadViewerSettings(settingsDir_, text,
                             {{Setting::kToolbar, 0},
                              {Setting::kStatusBar, 0},
                              {Setting::kDisplayWhileLoading, 0},
                              {Setting::kAntiAliasing, 0},
                              {Setting::kCenterImage, 1},
                              {Setting::kUseSystemColors, 0},
                              {Setting::kBackColor, kBackColorRef},
                              {Setting::kFitOnlyBigImages, 1},
                              {Setting::kRotateAccordingToExif, 0}});
  }

  // A viewer whose surface has a client area of width x height.
  ViewerState& MakeViewer(int32_t width = 800, int32_t height = 600, uint32_t flags = 0) {
    // Each call overwrites `viewer_`, so tests that make viewers in a loop destroy the current one
    // before the next round.
    viewer_ = CreateViewerWindow(host_, flags);
    // EXPECT is used because ASSERT returns without a value, which a function returning a
    // reference does not allow.
    EXPECT_NE(viewer_, nullptr);
    ViewerState& state = *ViewerOf(viewer_);
    RECT outer{}, inner{};
    GetWindowRect(state.surface, &outer);
    GetClientRect(state.surface, &inner);
    // The difference between window and client size is the surface's border. If the surface
    // measures 104 outside and 100 inside, 4 is added, so a wanted width of 800 asks for 804.
    // Toolbar and status bar are not counted; with them on, the client area comes out lower than
    // `height`.
    MoveWindow(viewer_, 0, 0, width + (outer.right - outer.left - inner.right),
               height + (outer.bottom - outer.top - inner.bottom), TRUE);
    return state;
  }

  Extent SurfaceClient(const ViewerState& state) const {
    RECT client{};
    GetClientRect(state.surface, &client);
    return {client.right, client.bottom};
  }

  // The surface as a paint draws it.
  std::unique_ptr<Canvas> Painted(ViewerState& state) const {
    // The canvas has the size of the client area, so canvas coordinates are surface coordinates.
    // Painting into a memory canvas works even while the host is hidden or covered.
    const Extent client = SurfaceClient(state);
    auto canvas = std::make_unique<Canvas>(client.width, client.height);
    PaintSurface(state, canvas->dc());
    return canvas;
  }
};

// ---- Fit and zoom ------------------------------------------------------------------------

struct FitCase {
  // A picture's size in pixels and the zoom expected once it is open.
  int32_t width, height;
  Zoom zoom;
};

TEST_F(ViewerWindowTest, OpenFitsBigImagesIntoTheSurface) {
  // The zoom is a fraction of surface size over image size, taken from the tighter side. 4000 x
  // 2000 has 800/4000 = 0.2 against 600/2000 = 0.3, so the width decides. 4000 x 3000 gives 0.2 on
  // both sides, and the height is used. 100 x 100 already fits and stays at 100/100, because
  // kFitOnlyBigImages is on.
  const FitCase cases[] = {
      {4000, 2000, {800, 4000}},
      {4000, 3000, {600, 3000}},
      {100, 100, {100, 100}},
  };
  ViewerState& state = MakeViewer();
  for (const FitCase& c : cases) {
    ImagePtr picture = test::PatternImage(c.width, c.height, 1);
    const std::string path = Save(dir_, "fit" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".bmp",
                                  picture.get(), kBmp);
    OpenFile(state, path.c_str(), true);
    EXPECT_EQ(state.zoom, c.zoom) << c.width << "x" << c.height;
    EXPECT_FALSE(state.loading);
    EXPECT_EQ(GetImageWidth(state.frame), c.width);
  }
  // The client width is still what MakeViewer was asked for, so the expected zooms above rest on
  // the right surface size.
  EXPECT_EQ(SurfaceClient(state).width, 800);
  EXPECT_TRUE(prompts.empty());
}

TEST_F(ViewerWindowTest, FittedImageIsCentredBetweenBackgroundBands) {
  ViewerState& state = MakeViewer();
  const std::string path = Save(dir_, "red.png", SolidImage(400, 200, kRed).get(), kPng);
  // The base settings fit big images only, so 400 x 200 would stay at its own size. The switch is
  // set back right after the open, and the zoom chosen during the open stays.
  SetFitEveryImage(true);
  OpenFile(state, path.c_str(), true);
  SetFitEveryImage(false);
  ASSERT_EQ(state.zoom, (Zoom{800, 400}));  // 1600 x 800 would not fit: 800 x 400 at y 100
  auto canvas = Painted(state);
  // The picture is 400 high in a surface of 600, which leaves (600 - 400) / 2 = 100 rows of
  // background above and below. Red fills rows 100 to 499, so 50 and 550 hit the bands and 101 and
  // 498 lie just inside the edges. Column 5 shows that the picture spans the width.
  EXPECT_EQ(canvas->At(400, 50), kBack);
  EXPECT_EQ(canvas->At(400, 101), kRed);
  EXPECT_EQ(canvas->At(5, 498), kRed);
  EXPECT_EQ(canvas->At(400, 550), kBack);
}

TEST_F(ViewerWindowTest, ZoomStepsAndTheirEnds) {
  ViewerState& state = MakeViewer();
  OpenFile(state, Save(dir_, "small.png", SolidImage(30, 20, kRed).get(), kPng).c_str(), true);
  // One zoom call: the zoom set beforehand, the function, whether it should report a change, and
  // the zoom expected afterwards.
  struct Step {
    Zoom from;
    bool (*zoom)(ViewerState&);
    bool changes;
    Zoom to;
  };
  // From a value on the scale the zoom moves to the neighbour: 150 goes to 200 or to 100. A value
  // between steps, 123, goes up to the next step, 150, without adding a step's width. At the ends,
  // 1600 and 7, the call returns false and keeps the zoom.
  const Step steps[] = {
      {{150, 100}, ZoomIn, true, {200, 100}},   {{150, 100}, ZoomOut, true, {100, 100}},
      {{1600, 100}, ZoomIn, false, {1600, 100}}, {{7, 100}, ZoomOut, false, {7, 100}},
      {{123, 100}, ZoomIn, true, {150, 100}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(SetZoom(state, step.from));
    EXPECT_EQ(step.zoom(state), step.changes);
    EXPECT_EQ(state.zoom, step.to) << step.from.numerator;
  }
  ASSERT_TRUE(SetZoom(state, {1600, 100}));
  EXPECT_FALSE(CommandEnabled(state, kViewZoomIn));
  EXPECT_TRUE(CommandEnabled(state, kViewZoomOut));
  // A disabled command can still be dispatched; it returns 0 and leaves the zoom as it was.
  EXPECT_EQ(Dispatch(state, kViewZoomIn, nullptr, false), 0);
  EXPECT_EQ(state.zoom, (Zoom{1600, 100}));
  // A zero denominator is refused before it can replace the current zoom.
  EXPECT_FALSE(SetZoom(state, {100, 0}));
  EXPECT_EQ(state.zoom, (Zoom{1600, 100}));
}

TEST_F(ViewerWindowTest, ScrollRangeFollowsZoomAndClampsThePosition) {
  // With the fit off, the image opens at 100/100 and stands wider than the surface; fitted, it
  // would leave nothing to scroll.
  SetSetting(Setting::kFitOnlyBigImages, 0);
  ViewerState& state = MakeViewer();
  OpenFile(state, Save(dir_, "wide.bmp", test::PatternImage(1000, 100, 1).get(), kBmp).c_str(), true);
  int minimum = 0, maximum = 0;
  GetScrollRange(state.surface, SB_HORZ, &minimum, &maximum);
  // The range is what does not fit: 1000 - 800 = 200. Vertically 100 rows fit into 600, so that
  // range is 0.
  EXPECT_EQ(maximum, 200);
  GetScrollRange(state.surface, SB_VERT, &minimum, &maximum);
  EXPECT_EQ(maximum, 0);

  // The range counts unzoomed image pixels: 100 * 700 / 150 = 466.67, cut to 466.
  ASSERT_TRUE(ZoomIn(state));  // 150/100: D * (N * W / D - w) / N = 100 * (1500 - 800) / 150
  GetScrollRange(state.surface, SB_HORZ, &minimum, &maximum);
  EXPECT_EQ(maximum, 466);
  EXPECT_EQ(Dispatch(state, kImageScrollRight, nullptr, false), 1);
  EXPECT_EQ(state.scroll.x, kScrollLine);
  // An offset far beyond the range stops at its end.
  ScrollBy(state, SB_HORZ, 100000);
  EXPECT_EQ(state.scroll.x, 466);
  // Back at 100/100 the range shrinks to 200, so the old position of 466 must be pulled in, both
  // in the state and in the scroll bar.
  ZoomToNormal(state);
  EXPECT_EQ(state.scroll.x, 200);
  EXPECT_EQ(GetScrollPos(state.surface, SB_HORZ), 200);
  Dispatch(state, kImageScrollDown, nullptr, false);  // no vertical range: nothing moves
  EXPECT_EQ(state.scroll.y, 0);
}

// ---- Transparency ------------------------------------------------------------------------

TEST_F(ViewerWindowTest, CheckerboardShowsBehindTransparentGif) {
  // Without centring the image starts at (0, 0), so the sample points below are image coordinates
  // too.
  SetSetting(Setting::kCenterImage, 0);
  SetSetting(Setting::kShowTransparency, 1);
  SetSetting(Setting::kTransBackMethod, kTransparencyChecker);
  ViewerState& state = MakeViewer(200, 200);
  ImagePtr frame = TwoColourFrame(64, 64, {40, 40, 64, 64}, kRed);
  SetTransparency(frame.get(), kTransparencyColorKey);
  // Index 0, which surrounds the box, becomes the see-through colour; the red box at index 1 stays
  // opaque.
  SetTransparentColor(frame.get(), 0);
  OpenFile(state, Save(dir_, "keyed.gif", frame.get(), kGif).c_str(), true);
  ASSERT_NE(state.root, nullptr);
  // The colour key has to survive saving and loading, or the checkerboard below would not be drawn
  // at all.
  ASSERT_EQ(state.root->transparency, kTransparencyColorKey);
  auto canvas = Painted(state);
  // White and grey alternate in both directions: moving from 1 to 17 along one axis changes the
  // colour, and moving along both brings it back. (50, 50) lies in the opaque box, and (100, 100)
  // lies outside the 64 x 64 image.
  EXPECT_EQ(canvas->At(1, 1), kWhite);
  EXPECT_EQ(canvas->At(17, 1), kLightGrey);
  EXPECT_EQ(canvas->At(1, 17), kLightGrey);
  EXPECT_EQ(canvas->At(17, 17), kWhite);
  EXPECT_EQ(canvas->At(50, 50), kRed);
  EXPECT_EQ(canvas->At(100, 100), kBack);  // beyond the image
}

// One setting for what shows behind transparent pixels, and the canvas colour it should give.
struct BackgroundCase {
  int32_t method;
  Color expected;
};

TEST_F(ViewerWindowTest, AlphaPngOverEachBackgroundMethod) {
  // The pattern image: a 4 x 4 blue tile.
  const std::string pattern = Save(settingsDir_, "tile.bmp", SolidImage(4, 4, 0x0000FF).get(), kBmp);
  const BackgroundCase cases[] = {
      {kTransparencyChecker, kWhite},
      {kTransparencyColor, 0xFF00FF},  // COLORREF 0xFF00FF is magenta too
      {kTransparencyPattern, 0x0000FF},
      {kTransparencyNothing, kBack},
  };
  ImagePtr picture(CreateImage(16, 16, 32, nullptr, 0));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // Four bytes per pixel in the order blue, green, red, alpha.
      uint8_t* pixel = GetRowAddress(picture.get(), y) + 4 * x;
      // The see-through half is red as well, so a paint that ignored alpha would show red at (2,
      // 2) and fail for every method.
      pixel[0] = pixel[1] = 0x00;
      pixel[2] = 0xFF;                 // red
      pixel[3] = x < 8 ? 0x00 : 0xFF;  // the left half is see-through
    }
  SetTransparency(picture.get(), kTransparencyAlpha);
  const std::string path = Save(dir_, "alpha.png", picture.get(), kPng);
  for (const BackgroundCase& c : cases) {
    // 16711935 is 0xFF00FF in decimal. Colour and pattern file are given in every round, so the
    // method alone decides which of them is used.
    LoadTestSettings("[Option]\nTransBackMethod=" + std::to_string(c.method) +
                     "\nTransBackColor=16711935\nTransBackFilename=" + pattern + "\n");
    // These two follow the reload because LoadTestSettings sets kCenterImage back to 1.
    SetSetting(Setting::kCenterImage, 0);
    SetSetting(Setting::kShowTransparency, 1);
    ViewerState& state = MakeViewer(100, 100);
    OpenFile(state, path.c_str(), true);
    ASSERT_NE(state.root, nullptr);
    ASSERT_EQ(state.root->transparency, kTransparencyAlpha);
    auto canvas = Painted(state);
    // Column 2 is in the see-through half and column 12 in the opaque one, since the split is at
    // 8.
    EXPECT_EQ(canvas->At(2, 2), c.expected) << "method " << c.method;
    EXPECT_EQ(canvas->At(12, 2), kRed) << "method " << c.method;
    DestroyWindow(viewer_);
  }
}

// ---- Animation ---------------------------------------------------------------------------

TEST_F(ViewerWindowTest, RepeatMethodOnePlaysEveryFrameOnceAndStopsOnTheFirst) {
  SetSetting(Setting::kAnimRepeatMethod, 1);
  // With the speed limits off, the timer takes the frames' own delay of 30.
  SetSetting(Setting::kAnimSpeedLimits, 0);
  ViewerState& state = MakeViewer(100, 100);
  ImagePtr animation = Animation({kRed, 0x00FF00, 0x0000FF}, 30);
  OpenFile(state, Save(dir_, "once.gif", animation.get(), kGif).c_str(), true);
  ASSERT_EQ(CountFrames(state.page), 3);
  EXPECT_EQ(state.timerDelay, 30u);
  std::set<int32_t> seen;
  // The index is noted before `paused` is tested, so the frame on which the animation stops is
  // counted too.
  ASSERT_TRUE(PumpUntil([&] {
    seen.insert(FrameIndex(state.frame));
    return state.paused;
  }));
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
  // The shown frame is the first of its page again, and a timer delay of 0 means that no further
  // frame is due.
  EXPECT_EQ(state.frame, state.page);
  EXPECT_EQ(state.timerDelay, 0u);
  // A timer message still in the queue would move the frame on here.
  PumpPending();
  EXPECT_EQ(state.frame, state.page);  // it stays there
}

TEST_F(ViewerWindowTest, ZeroDelayIsRaisedToTheLowestDelay) {
  const std::string path = Save(dir_, "fast.gif", Animation({kRed, kWhite}, 0).get(), kGif);
  struct Case {
    int32_t limits;
    uint32_t delay;
  };
  // With limits on, a delay of 0 is raised to 80; with limits off the same lowest delay is set but
  // has no effect.
  for (const Case c : {Case{1, 80}, Case{0, 0}}) {
    SetSetting(Setting::kAnimSpeedLimits, c.limits);
    SetSetting(Setting::kAnimLowestDelay, 80);
    ViewerState& state = MakeViewer(100, 100);
    OpenFile(state, path.c_str(), true);
    EXPECT_EQ(state.timerDelay, c.delay) << "limits " << c.limits;
    // No messages are pumped after the open, so the timer cannot have moved the frame from 0. The
    // steps then go 0 to 1, back to 0, and round to 1, the last of two frames.
    NextFrame(state);  // pauses
    EXPECT_TRUE(state.paused);
    EXPECT_EQ(FrameIndex(state.frame), 1);
    PreviousFrame(state);
    PreviousFrame(state);  // before the first comes the last
    EXPECT_EQ(FrameIndex(state.frame), 1);
    DestroyWindow(viewer_);
  }
}

// ---- Pages ----------------------------------------------------------------------------------

TEST_F(ViewerWindowTest, PagesAreReachedByIndexWithinTheChain) {
  // The pages differ in width, 6 and 9, so the width of the shown frame tells which page is up.
  ImagePtr pages = SolidImage(6, 4, kRed);
  // release() hands the second page to the chain that `pages` owns.
  InsertPageAfter(SolidImage(9, 3, kWhite).release(), pages.get());
  const std::string path = Save(dir_, "pages.tif", pages.get(), "Tagged Image File Format");
  ViewerState& state = MakeViewer(100, 100);
  OpenFile(state, path.c_str(), true);
  ASSERT_EQ(PageCount(state), 2);
  EXPECT_EQ(PageIndex(state), 0);
  EXPECT_TRUE(CommandEnabled(state, kViewPageNext));
  EXPECT_FALSE(CommandEnabled(state, kViewPagePrevious));
  EXPECT_EQ(Dispatch(state, kViewPageLast, nullptr, false), 1);
  EXPECT_EQ(PageIndex(state), 1);
  EXPECT_EQ(GetImageWidth(state.frame), 9);
  // Valid indices run from 0 to 1. The page count itself and -1 are both refused, and the current
  // page stays.
  EXPECT_FALSE(GoToPage(state, 2));
  EXPECT_FALSE(GoToPage(state, -1));
  EXPECT_EQ(PageIndex(state), 1);
  EXPECT_TRUE(GoToPage(state, 0));
  EXPECT_EQ(GetImageWidth(state.frame), 6);
}

// ---- Progressive display -------------------------------------------------------------------

TEST_F(ViewerWindowTest, ProgressiveDisplayDrawsRowsWhileDecodingAndASecondOpenStopsTheLoader) {
  SetSetting(Setting::kDisplayWhileLoading, 1);
  const std::string big = Save(dir_, "big.jpg", SolidImage(2400, 1800, kRed).get(), kJpeg);
  const std::string small = Save(dir_, "small.png", SolidImage(10, 10, kWhite).get(), kPng);
  ViewerState& state = MakeViewer(800, 600);
  // This test reads the pixels from the real window, not through Painted, so the host has to be
  // visible and its first paint done before the load starts.
  ShowWindow(host_, SW_SHOW);
  SetForegroundWindow(host_);
  PumpPending();

  // 2400 x 1800 fits as 800 x 600: the first rows are red at the top while
  // the bottom still shows the background.
  OpenFile(state, big.c_str(), true);
  // The open returns while the decode still runs; the loop below lets the messages through that
  // show its progress.
  EXPECT_TRUE(state.loading);
  EXPECT_EQ(state.zoom, (Zoom{600, 1800}));  // equal products: the height decides
  Canvas screen(800, 600);
  bool sawPartialPicture = false;
  ASSERT_TRUE(PumpUntil([&] {
    if (state.loading) {
      HDC surface = GetDC(state.surface);
      // Copies what the window shows now, without asking for a new paint.
      BitBlt(screen.dc(), 0, 0, 800, 600, surface, 0, 0, SRCCOPY);
      ReleaseDC(state.surface, surface);
      // JPEG is lossy, so the red is compared with a tolerance. The background is painted by the
      // viewer and must match exactly.
      const bool topDrawn = test::CloseColors(screen.At(400, 2), kRed, 40);
      const bool bottomWaiting = screen.At(400, 597) == kBack;
      // One sighting is enough, so later samples cannot clear the flag. The large picture gives
      // the loop time to catch the decode half done.
      sawPartialPicture |= topDrawn && bottomWaiting;
    }
    return !state.loading;
  }));
  EXPECT_TRUE(sawPartialPicture);
  ASSERT_NE(state.root, nullptr);
  EXPECT_EQ(GetImageWidth(state.root.get()), 2400);
  EXPECT_EQ(state.loader, nullptr);

  // A second open while the loader runs stops it and starts its own.
  OpenFile(state, big.c_str(), true);
  // The first loader must still be there, or the next open would have nothing to stop.
  ASSERT_NE(state.loader, nullptr);
  OpenFile(state, small.c_str(), true);
  EXPECT_STREQ(state.loadingPath, small.c_str());
  ASSERT_TRUE(PumpUntil([&] { return !state.loading; }));
  // Messages left by the stopped loader are handled now; they must not replace the small picture
  // or raise a prompt.
  PumpPending();
  ASSERT_NE(state.root, nullptr);
  EXPECT_EQ(GetImageWidth(state.root.get()), 10);
  EXPECT_STREQ(state.path, small.c_str());
  EXPECT_TRUE(prompts.empty());
}

TEST_F(ViewerWindowTest, ClosingDuringALoadStopsTheLoader) {
  SetSetting(Setting::kDisplayWhileLoading, 1);
  const std::string big = Save(dir_, "big.jpg", SolidImage(2400, 1800, kRed).get(), kJpeg);
  ViewerState& state = MakeViewer();
  OpenFile(state, big.c_str(), true);
  ASSERT_NE(state.loader, nullptr);
  DestroyWindow(viewer_);  // joins the thread
  // Messages that are still queued after the window is gone get their chance to arrive.
  PumpPending();
  EXPECT_FALSE(IsWindow(viewer_));
}

// ---- Failures -------------------------------------------------------------------------------

TEST_F(ViewerWindowTest, CorruptFileWithAndWithoutIgnoreErrors) {
  ImagePtr picture = test::PatternImage(64, 64, 24);
  test::Bytes bytes = test::EncodeImage(picture.get(), kPng);
  // A file of 9000 bytes keeps its first 6000: the start of the file stays readable and the decode
  // fails later, in the pixel data.
  bytes.resize(bytes.size() * 2 / 3);  // the last rows are cut off
  const std::string path = dir_.File("cut.png");
  test::WriteBytes(path, bytes);

  SetSetting(Setting::kIgnoreErrors, 1);
  ViewerState& state = MakeViewer(100, 100);
  OpenFile(state, path.c_str(), true);
  ASSERT_NE(state.root, nullptr);
  // The partial picture is kept and the error is still recorded, but nobody is asked.
  EXPECT_NE(state.request.error, kErrorNone);
  EXPECT_TRUE(prompts.empty());

  SetSetting(Setting::kIgnoreErrors, 0);
  // The same file now counts as a failed open: the picture shown before is dropped, the path is
  // emptied and a single prompt appears.
  OpenFile(state, path.c_str(), true);
  EXPECT_EQ(state.root, nullptr);
  EXPECT_STREQ(state.path, "");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "\"" + path + "\" - " + ErrorText(state.request.error));
  EXPECT_EQ(prompts[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_FALSE(state.loading);
}

// ---- EXIF orientation -------------------------------------------------------------------------

TEST_F(ViewerWindowTest, ExifOrientationTurnsThePictureWhenAskedTo) {
  const std::string path = dir_.File("turned.jpg");
  // Orientation 6 is a quarter turn, so the stored 40 x 16 is shown as 16 x 40 when the setting is
  // on.
  test::WriteBytes(path, test::JpegWithOrientation(SolidImage(40, 16, kRed).get(), 6));
  struct Case {
    int32_t rotate;
    Extent shown;
  };
  for (const Case c : {Case{1, {16, 40}}, Case{0, {40, 16}}}) {
    SetSetting(Setting::kRotateAccordingToExif, c.rotate);
    ViewerState& state = MakeViewer(100, 100);
    OpenFile(state, path.c_str(), true);
    ASSERT_NE(state.frame, nullptr);
    EXPECT_EQ(GetImageWidth(state.frame), c.shown.width) << "rotate " << c.rotate;
    EXPECT_EQ(GetImageHeight(state.root.get()), c.shown.height) << "rotate " << c.rotate;
    // EXIF data is noticed whether or not the picture is turned.
    EXPECT_TRUE(state.hasExif);
    DestroyWindow(viewer_);
  }
}

// ---- Drag and drop --------------------------------------------------------------------------

HGLOBAL DropBlock(const std::vector<std::string>& paths) {
  std::string names;
  // Each name ends in a null and one more null ends the list: "a" and "b" become a, 0, b, 0, 0.
  for (const std::string& path : paths) names += path + '\0';
  names += '\0';
  // The block is movable, so it has to be locked for writing. Zeroing it clears the header fields
  // not set below, such as the drop point.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  // The offset of the names from the start of the block; fWide FALSE marks them as single-byte
  // strings.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(block);
  return block;
}

TEST_F(ViewerWindowTest, DroppedFilesOpenInOrderAndTheLastStays) {
  // Wrong extensions make every open ask about renaming, in order.
  SetSetting(Setting::kRenameIncorrectExtension, 1);
  std::vector<std::string> paths;
  for (int32_t i = 1; i <= 3; ++i)
    paths.push_back(Save(dir_, "drop" + std::to_string(i) + ".gif", SolidImage(i, 5, kRed).get(), kPng));
  ViewerState& state = MakeViewer(100, 100);
  // SendMessageA returns after the handler is done, and with kDisplayWhileLoading off the three
  // opens are complete by then.
  SendMessageA(viewer_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropBlock(paths)), 0);
  ASSERT_EQ(prompts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(prompts[i].text.find(paths[i]), std::string::npos) << prompts[i].text;
  EXPECT_EQ(prompts[0].caption, "Warning");
  // The prompts were answered No, so the files kept their names. The third picture is 3 wide,
  // which tells it from the others.
  EXPECT_STREQ(state.path, paths[2].c_str());
  EXPECT_EQ(GetImageWidth(state.frame), 3);
}

TEST_F(ViewerWindowTest, RenameAnswerYesMovesTheFileToItsFormatsExtension) {
  SetSetting(Setting::kRenameIncorrectExtension, 1);
  // Set before the open, because the prompt is answered during it.
  promptAnswer = IDYES;
  const std::string path = Save(dir_, "picture.gif", SolidImage(3, 3, kRed).get(), kPng);
  ViewerState& state = MakeViewer(100, 100);
  OpenFile(state, path.c_str(), true);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "The file \"" + path + "\" is a PNG file with incorrect extension.\n\nRename the extension?");
  const std::string renamed = dir_.File("picture.PNG");
  // From here on the viewer works with the new name; the caption below shows it too.
  EXPECT_STREQ(state.path, renamed.c_str());
  EXPECT_TRUE(test::ReadBytes(renamed).size() > 0);
  char caption[512] = {};
  GetWindowTextA(host_, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "Lister (vistrel) - [" + renamed + "]");
}

// ---- Full screen, clipboard ------------------------------------------------------------------

TEST_F(ViewerWindowTest, FullScreenTwiceRestoresTheParentAndFollowsTheSettings) {
  // The host has no menu of its own, so one is added to see it disappear and return.
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "&File");
  SetMenu(host_, menu);
  ViewerState& state = MakeViewer(300, 200);
  OpenFile(state, Save(dir_, "p.png", SolidImage(20, 20, kRed).get(), kPng).c_str(), true);
  RECT before{};
  GetWindowRect(host_, &before);
  // Style and rectangle are kept to compare after the second toggle, which must bring back exactly
  // these.
  const LONG_PTR style = GetWindowLongPtrA(host_, GWL_STYLE);

  ToggleFullScreen(state);
  EXPECT_TRUE(state.fullScreen);
  EXPECT_EQ(GetMenu(host_), nullptr);
  EXPECT_EQ(GetWindowLongPtrA(host_, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(GetWindowLongPtrA(state.surface, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT full{}, desktop{};
  GetWindowRect(host_, &full);
  GetWindowRect(GetDesktopWindow(), &desktop);
  EXPECT_TRUE(EqualRect(&full, &desktop));

  SetSetting(Setting::kStatusBar, 1);  // the bars follow the settings, not the state before
  ToggleFullScreen(state);
  EXPECT_FALSE(state.fullScreen);
  EXPECT_EQ(GetMenu(host_), menu);
  EXPECT_EQ(GetWindowLongPtrA(host_, GWL_STYLE), style);
  EXPECT_NE(GetWindowLongPtrA(state.surface, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT after{};
  GetWindowRect(host_, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_NE(state.statusBar, nullptr);
  EXPECT_EQ(state.toolbar, nullptr);
  // The menu is taken off before it is destroyed, since the shared host would otherwise keep a
  // dead handle into the next tests.
  SetMenu(host_, nullptr);
  DestroyMenu(menu);
}

TEST_F(ViewerWindowTest, PasteShowsTheClipboardAndCopyPutsTheFrameBack) {
  ImagePtr original = test::PatternImage(8, 6, 24);
  ASSERT_EQ(CopyImageToClipboard(original.get(), host_), 1);
  ViewerState& state = MakeViewer(100, 100);
  EXPECT_TRUE(CommandEnabled(state, kEditPaste));
  // The paste returns 0 although it takes effect, so the result is no sign of failure here; the
  // checks on the state show the success.
  EXPECT_EQ(Dispatch(state, kEditPaste, nullptr, false), 0);
  ASSERT_NE(state.root, nullptr);
  EXPECT_TRUE(test::SamePixels(original.get(), state.frame));
  EXPECT_STREQ(state.path, "");
  char caption[256] = {};
  GetWindowTextA(host_, caption, sizeof caption);
  EXPECT_STREQ(caption, "Lister (vistrel) - [Clipboard]");

  const ImagePtr other = SolidImage(5, 4, kRed);
  OpenFile(state, Save(dir_, "copy.png", other.get(), kPng).c_str(), true);
  // Emptying the clipboard first makes sure that the picture read back below comes from this copy
  // and not from the start of the test.
  EXPECT_EQ(Dispatch(state, kEditClearClipboard, nullptr, false), 1);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  // Nothing has been selected, so the whole frame is copied.
  ASSERT_TRUE(CopySelectionToClipboard(state));
  ImagePtr copied(PasteImageFromClipboard(host_));
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(test::SamePixels(other.get(), copied.get()));
}

TEST_F(ViewerWindowTest, CloseEmptiesTheViewer) {
  ViewerState& state = MakeViewer(100, 100);
  OpenFile(state, Save(dir_, "c.png", SolidImage(5, 5, kRed).get(), kPng).c_str(), true);
  // An empty path closes the current picture instead of opening one.
  OpenFile(state, "", false);
  EXPECT_EQ(state.root, nullptr);
  EXPECT_FALSE(state.loading);
  auto canvas = Painted(state);
  // The 5 x 5 picture was centred in 100 x 100, so this point lay inside it before the close.
  EXPECT_EQ(canvas->At(50, 50), kBack);
  char caption[256] = {};
  GetWindowTextA(host_, caption, sizeof caption);
  EXPECT_STREQ(caption, "Lister (vistrel)");
}

// ---- Bars and hosts ---------------------------------------------------------------------------

TEST_F(ViewerWindowTest, BarsFollowTheSettingsAndAQuickViewHostGetsNoToolbar) {
  SetSetting(Setting::kToolbar, 1);
  SetSetting(Setting::kStatusBar, 1);
  SetSetting(Setting::kNotShowToolbarInQuickView, 1);
  ViewerState& state = MakeViewer(300, 200);
  // The quick view setting is on, but this viewer sits directly in the top-level host and keeps
  // its toolbar.
  ASSERT_NE(state.toolbar, nullptr);
  ASSERT_NE(state.statusBar, nullptr);
  RECT toolbar{}, status{}, surface{};
  GetWindowRect(state.toolbar, &toolbar);
  GetWindowRect(state.statusBar, &status);
  GetWindowRect(state.surface, &surface);
  // The surface must lie between the bars; a gap is allowed, an overlap is not.
  EXPECT_GE(surface.top, toolbar.bottom);
  EXPECT_LE(surface.bottom, status.top);
  EXPECT_TRUE(CommandEnabled(state, kFileExit));
  EXPECT_EQ(Dispatch(state, kViewStatusBar, nullptr, false), 1);
  EXPECT_EQ(state.statusBar, nullptr);

  // Embedded in a host's child window (a lister): no toolbar, and the
  // commands that act on the parent are off.
  HWND pane = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, host_, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  HWND embedded = CreateViewerWindow(pane, 0);
  ViewerState& quick = *ViewerOf(embedded);
  EXPECT_EQ(quick.toolbar, nullptr);
  // The command above removed the first viewer's status bar, yet a viewer made afterwards still
  // gets one.
  EXPECT_NE(quick.statusBar, nullptr);
  OpenFile(quick, Save(dir_, "q.png", SolidImage(5, 5, kRed).get(), kPng).c_str(), true);
  // An image is open, so these commands are off because of the embedding and not for want of a
  // picture.
  for (int32_t command : {kFileExit, kWindowAlwaysOnTop, kWindowMinimize, kWindowMaximize, kViewFullScreen})
    EXPECT_FALSE(CommandEnabled(quick, command)) << command;
  // Destroying the pane also destroys the viewer inside it, as a child window.
  DestroyWindow(pane);
}

// ---- Through the plug-in table ----------------------------------------------------------------

TEST_F(ViewerWindowTest, TableCreatesAViewerThatOpensCopiesAndRefits) {
  // Declared before the core, so the directory is removed after it.
  test::TempDir coreDir;
  auto core = std::make_unique<test::StagedCore>(coreDir.path());
  const PluginInterface& table = core->table();
  const std::string path = Save(dir_, "table.png", SolidImage(7, 5, kRed).get(), kPng);
  HWND viewer = static_cast<HWND>(table.createViewerWindow(host_, path.c_str(), 1));
  ASSERT_NE(viewer, nullptr);
  char name[16] = {};
  GetClassNameA(viewer, name, sizeof name);
  EXPECT_STREQ(name, "Child");
  EXPECT_EQ(GetDlgCtrlID(viewer), 1);
  EXPECT_NE(GetWindowLongPtrA(viewer, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  // Its settings show while loading, so the copy works once the open completed.
  ASSERT_TRUE(OpenClipboard(host_));
  EmptyClipboard();
  CloseClipboard();
  // The copy does not return 1 until the picture is there, so trying it repeatedly serves as the
  // wait for the load.
  ASSERT_TRUE(PumpUntil([&] { return table.copyToClipboard(viewer) == 1; }));
  ImagePtr copied(PasteImageFromClipboard(host_));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(GetImageWidth(copied.get()), 7);
  char caption[512] = {};
  GetWindowTextA(host_, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "Lister (vistrel) - [" + path + "]");
  EXPECT_EQ(table.applyViewerParams(viewer, 0), 1);
  DestroyWindow(viewer);
  // The window and its remaining messages are finished before the core behind the table goes away.
  PumpPending();
  core.reset();
}

// ---- Shortcut keys ---------------------------------------------------------------------

// A key runs its shortcut's command; a key without one, or whose command is
// grayed, goes on to the host.
TEST_F(ViewerWindowTest, ShortcutKeysRunTheirCommandOrGoToTheHost) {
  BYTE keys[256] = {};
  // Marks all keys as up, so a Ctrl, Shift or Alt held on the machine cannot turn the keys below
  // into other shortcuts.
  SetKeyboardState(keys);
  hostKeys.clear();
  ViewerState& state = MakeViewer();
  // The message goes straight to the viewer's window procedure, so neither focus nor a message
  // loop is needed.
  SendMessageA(state.window, WM_KEYDOWN, VK_RETURN, 0);  // full screen needs an image
  SendMessageA(state.window, WM_KEYDOWN, VK_F12, 0);     // no shortcut
  EXPECT_FALSE(state.fullScreen);
  EXPECT_EQ(hostKeys, (std::vector<WPARAM>{VK_RETURN, VK_F12}));

  // Columns 0 to 3 have index 1 and columns 4 to 7 index 0, so a horizontal flip can be read from
  // the two ends of a row.
  ImagePtr picture = TwoColourFrame(8, 8, {0, 0, 4, 8}, kRed);
  OpenFile(state, Save(dir_, "halves.bmp", picture.get(), kBmp).c_str(), true);
  ASSERT_TRUE(PumpUntil([&] { return state.frame && !state.loading; }));
  // Drops the two keys passed on above, so that the last check speaks for H alone.
  hostKeys.clear();
  SendMessageA(state.window, WM_KEYDOWN, 'H', 0);  // horizontal flip
  // After the flip column 0 holds the old column 7, index 0, and column 7 the old column 0, index
  // 1.
  EXPECT_EQ(GetPixelValue(state.frame, 0, 0), 0u);
  EXPECT_EQ(GetPixelValue(state.frame, 7, 0), 1u);
  EXPECT_TRUE(hostKeys.empty());
}

}  // namespace
}  // namespace vistrel
