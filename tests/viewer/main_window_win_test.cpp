// The stand-alone main window: command lines, the hand-over to a running
// window, placement, and commands reaching the viewer through menus, window
// messages and shortcut keys.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/registry.h"
#include "formats/formats.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/commands.h"
#include "viewer/main_window_win.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using test::PumpPending;
using test::PumpUntil;

constexpr char kBmp[] = "Windows or OS/2 Bitmap";
// The path holds a space and is therefore quoted, so the arguments start only after the closing
// quote.
constexpr char kProgram[] = "\"C:\\Program Files\\Vistrel\\Vistrel.exe\"";
// A Color holds red in its high byte and blue in its low byte, the reverse of a Windows COLORREF.
constexpr Color kRed = 0xFF0000;
constexpr Color kBlue = 0x0000FF;
constexpr Color kGreen = 0x00FF00;
constexpr Color kWhite = 0xFFFFFF;

// Stands in for the message box while a test runs, so that a prompt gets "No" at once instead of
// blocking the test.
int AnswerNo(HWND, const char*, const char*, UINT) { return IDNO; }

// A 24-bit picture of four quarters: red and blue above, green and white below.
ImagePtr Quarters(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Integer halves decide the quarter. In the 64 by 48 picture, columns 0 to 31 are left and
      // rows 0 to 23 are top, so (31, 10) is the last red pixel before the blue ones.
      const bool left = x < width / 2, top = y < height / 2;
      SetPixelColor(image.get(), x, y, top ? (left ? kRed : kBlue) : (left ? kGreen : kWhite));
    }
  return image;
}

// EnumThreadWindows passes `list` through unchanged; it carries the address of the caller's
// vector. Returning TRUE keeps the enumeration going, so every match is collected.
BOOL CALLBACK CollectMainWindow(HWND window, LPARAM list) {
  // GetClassNameA cuts a longer name to 15 characters, so kMainWindowClass has to fit in that
  // length to compare equal.
  char name[16] = {};
  if (GetClassNameA(window, name, sizeof name) && std::string(name) == kMainWindowClass)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Looks at this thread only, so the window of a launcher process started by a test is not in the
// result.
std::vector<HWND> MainWindowsOfThisThread() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectMainWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// "Child" is the class name, not a title: the viewer is the first direct child of that class.
ViewerState* ViewerIn(HWND mainWindow) { return ViewerOf(FindWindowExA(mainWindow, nullptr, "Child", nullptr)); }

// A frame alone is not enough, since the viewer may still be loading while it has one.
bool Opened(const ViewerState& state) { return state.frame && !state.loading; }

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for this suite and again for ImageCommandTest, which derives from it. The
    // registries outlive a suite, so the check keeps the built-in formats from being registered
    // twice.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }

  void SetUp() override {
    // A second start looks for any window of the class on the desktop, so the
    // main-window tests of test programs running side by side take turns.
    turn_ = CreateMutexA(nullptr, FALSE, "Local\\VistrelMainWindowTests");
    ASSERT_NE(turn_, nullptr);
    const DWORD waited = WaitForSingleObject(turn_, 300000);
    // An abandoned mutex still passes to this thread. It only means that another test program
    // ended without releasing it.
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    LoadTestSettings("");
    previousPrompt_ = SetPromptRoutine(AnswerNo);
    picture_ = Save("picture.bmp", Quarters(64, 48).get());
  }

  void TearDown() override {
    // The windows go first because their destruction still writes placement and recent files to
    // the settings, which are freed below. The list is a finished copy, so destroying windows does
    // not disturb an enumeration.
    for (HWND window : MainWindowsOfThisThread()) DestroyWindow(window);
    PumpPending();
    // A window made with flag bit 0 may have left its quit message.
    MSG quit;
    // A quit message left in the queue would be seen by the next test on this thread.
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    SetPromptRoutine(previousPrompt_);
    FreeSettingsResources();
    FreeSettings();
    // TearDown also runs after a failed SetUp, when there may be no mutex. It is released last,
    // once no window of this test is left for another program to find.
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }

  // Switches off what would make one test depend on another or on the desktop, such as stored
  // positions, the single instance and the recent files. A test that needs one of these turns it
  // on again with SetSetting.
  void LoadTestSettings(const std::string& text) {
    test::LoadViewerSettings(settingsDir_, text,
                             {{Setting::kToolbar, 0},
                              {Setting::kStatusBar, 0},
                              {Setting::kDisplayWhileLoading, 0},
                              {Setting::kRotateAccordingToExif, 0},
                              {Setting::kLoadPosition, 0},
                              {Setting::kSavePosition, 0},
                              {Setting::kOnlyOneInstance, 0},
                              {Setting::kMrudUse, 0}});
  }

  // Returns the full path, which tests both put on command lines and compare with the viewer's
  // path.
  std::string Save(const std::string& name, Image* image) {
    const std::string path = dir_.File(name);
    test::WriteBytes(path, test::EncodeImage(image, kBmp));
    return path;
  }

  static std::string CommandLine(const std::string& arguments) { return std::string(kProgram) + " " + arguments; }

  // A main window on `arguments`, with its viewer's open completed.
  HWND OpenMainWindow(const std::string& arguments) {
    // With flags of 0, destroying the window posts no quit message, so the test can go on pumping
    // messages.
    HWND window = CreateMainWindow(CommandLine(arguments).c_str(), 0);
    EXPECT_NE(window, nullptr);
    ViewerState* viewer = window ? ViewerIn(window) : nullptr;
    // The ASSERT macros need a void function, so failures are only recorded here. Callers check
    // the returned window themselves before using it.
    EXPECT_NE(viewer, nullptr);
    if (viewer) {
      EXPECT_TRUE(PumpUntil([&] { return Opened(*viewer); }));
    }
    return window;
  }

  // The directories are members, so they are removed only after TearDown has destroyed the windows
  // and freed the settings that use them.
  test::TempDir dir_;
  test::TempDir settingsDir_;
  std::string picture_;
  PromptRoutine previousPrompt_ = nullptr;
  HANDLE turn_ = nullptr;
};

// ---- Command lines -------------------------------------------------------------------------

TEST_F(MainWindowTest, FullScreenSwitchAndAQuotedPathWithASpace) {
  const std::string path = Save("with space.bmp", Quarters(8, 8).get());
  HWND window = OpenMainWindow("/fullscreen \"" + path + "\"");
  ASSERT_NE(window, nullptr);
  const ViewerState& viewer = *ViewerIn(window);
  EXPECT_STREQ(viewer.path, path.c_str());
  EXPECT_TRUE(viewer.fullScreen);
  // Full screen does not detach the viewer; it stays a child of the main window.
  EXPECT_EQ(GetParent(viewer.window), window);
}

TEST_F(MainWindowTest, OfTwoPathsOnlyTheSecondOpens) {
  const std::string first = Save("first.bmp", Quarters(8, 8).get());
  HWND window = OpenMainWindow(first + " " + picture_);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(ViewerIn(window)->path, picture_.c_str());
}

// "?" and "h" show the about box, which the person closes.
HWND CreateAfterAbout(const std::string& commandLine, uint32_t flags) {
  HWND window = nullptr;
  std::string title;
  // The box opens inside CreateMainWindow, which returns only after it is closed, so the answer
  // has to be scripted before the call. The title is read ahead of the click because the click
  // ends the dialog.
  EXPECT_TRUE(test::DialogScript::Run({[&](HWND about) {
                                         title = test::WindowText(about);
                                         test::Click(about, IDOK);
                                       }},
                                      [&] { window = CreateMainWindow(commandLine.c_str(), flags); }));
  EXPECT_EQ(title, "About");
  return window;
}

TEST_F(MainWindowTest, SwitchesThatRunAtOnceLeaveNoWindow) {
  // One switch starts with a slash and the other with a hyphen, so both prefixes are covered.
  for (const char* arguments : {"/?", "-h"}) {
    EXPECT_EQ(CreateAfterAbout(CommandLine(arguments), 0), nullptr) << arguments;
    EXPECT_TRUE(MainWindowsOfThisThread().empty()) << arguments;
  }
  EXPECT_EQ(CreateMainWindow(CommandLine("/pref:121").c_str(), 0), nullptr);
  EXPECT_TRUE(MainWindowsOfThisThread().empty());
}

TEST_F(MainWindowTest, FlagBitZeroEndsTheMessageLoopWithTheWindow) {
  // No window comes into being here, yet the quit message must still be posted; a caller that goes
  // on to its message loop would otherwise wait in it forever.
  EXPECT_EQ(CreateAfterAbout(CommandLine("/?"), kMainWindowEndsMessageLoop), nullptr);
  MSG quit;
  // Removing the message matters: it must not be mistaken below for one posted by the second
  // window, which is made with flags of 0.
  EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  DestroyWindow(window);
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MainWindowTest, ThumbnailSwitchKeepsAnEmptyWindow) {
  // OpenMainWindow would wait here for a picture that never opens, so the window is created
  // directly.
  HWND window = CreateMainWindow(CommandLine("/thumbnail:" + dir_.path().string()).c_str(), 0);
  ASSERT_NE(window, nullptr);
  const ViewerState& viewer = *ViewerIn(window);
  // Handles whatever the start left in the queue, so the checks below would notice an open that
  // was merely delayed.
  PumpPending();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(viewer.frame, nullptr);
  EXPECT_STREQ(viewer.path, "");
}

// ---- One instance --------------------------------------------------------------------------

TEST_F(MainWindowTest, WithOnlyOneInstanceASecondStartHandsItsCommandLineOver) {
  // The first start finds no other window and still makes its own; only the second one is turned
  // away.
  SetSetting(Setting::kOnlyOneInstance, 1);
  const std::string first = Save("first.bmp", Quarters(8, 8).get());
  HWND window = OpenMainWindow(first);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(CreateMainWindow(CommandLine("/fullscreen " + picture_).c_str(), 0), nullptr);
  EXPECT_EQ(MainWindowsOfThisThread().size(), 1u);
  const ViewerState& viewer = *ViewerIn(window);
  // The first picture already counts as opened, so the path has to be compared as well, or the
  // wait could end before the new file arrives.
  EXPECT_TRUE(PumpUntil([&] { return std::string(viewer.path) == picture_ && Opened(viewer); }));
  EXPECT_TRUE(viewer.fullScreen);
}

// Two launcher processes: the second finds the first's window, hands its
// command line over and ends without a window of its own.
TEST_F(MainWindowTest, SecondLauncherProcessHandsOverAndExits) {
  // The launcher is expected in the same directory as the core library, whose path the build
  // supplies as a macro.
  const std::filesystem::path library = std::filesystem::path(VISTREL_CORE_LIBRARY).parent_path();
  const std::string launcher = (library / "Vistrel.exe").string();
  ASSERT_TRUE(std::filesystem::exists(launcher));
  test::TempDir home;
  const std::string ini = "[Option]\r\nOnlyOneInstance=1\r\nLoadPosition=0\r\nSavePosition=0\r\n";
  test::WriteBytes(home.File("Vistrel.Ini"), test::Bytes(ini.begin(), ini.end()));
  const std::string first = Save("first.bmp", Quarters(8, 8).get());
  // The launcher inherits this variable and reads its settings from there. It is set only around
  // each start, so this process does not keep it.
  SetEnvironmentVariableA("VISTREL_HOME", home.path().string().c_str());

  // The null environment argument makes the new process inherit this one's variables, VISTREL_HOME
  // among them. The caller closes both handles in `process` after a successful start.
  auto start = [&](const std::string& file, PROCESS_INFORMATION& process) {
    std::string commandLine = "\"" + launcher + "\" \"" + file + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process) != 0;
  };
  // The viewer's state lives in another process and cannot be read from here, so the window title
  // is what shows which file is open.
  auto caption = [](HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return std::string(text);
  };
  PROCESS_INFORMATION one{}, two{};
  const bool started = start(first, one);
  // Cleared before the assertion, which would otherwise leave the function with the variable still
  // set for later tests.
  SetEnvironmentVariableA("VISTREL_HOME", nullptr);
  ASSERT_TRUE(started);
  HWND window = nullptr;
  EXPECT_TRUE(PumpUntil(
      [&] {
        // This finds any window of the class on the desktop. The mutex taken in SetUp keeps those
        // of other test programs away, and the title check waits until the launcher has opened its
        // file.
        window = FindWindowA(kMainWindowClass, nullptr);
        return window && caption(window).find("first.bmp") != std::string::npos;
      },
      60000));
  SetEnvironmentVariableA("VISTREL_HOME", home.path().string().c_str());
  const bool startedTwo = window && start(picture_, two);
  SetEnvironmentVariableA("VISTREL_HOME", nullptr);
  if (startedTwo) {
    // The second process has to end by itself while the first keeps running, which shows that it
    // did not enter a message loop with a window of its own.
    EXPECT_EQ(WaitForSingleObject(two.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a failure, so a failed GetExitCodeProcess call cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(two.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(PumpUntil([&] { return caption(window).find("picture.bmp") != std::string::npos; }, 30000));
    CloseHandle(two.hProcess);
    CloseHandle(two.hThread);
  }
  // Only an expectation, so that the first launcher is still closed below when the second did not
  // start.
  EXPECT_TRUE(startedTwo);
  // Posted rather than sent, so that a launcher that hangs cannot block the test. The wait below
  // then limits how long it may take and ends the process by force if needed.
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(one.hProcess, 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the first launcher did not end";
    TerminateProcess(one.hProcess, 1);
  }
  CloseHandle(one.hProcess);
  CloseHandle(one.hThread);
}

// ---- Placement -----------------------------------------------------------------------------

TEST_F(MainWindowTest, PlacementIsSavedAtDestructionAndRestoredHidden) {
  SetSetting(Setting::kSavePosition, 1);
  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  // SetWindowPlacement also shows the window, so it is visible when its placement is saved. That
  // gives the check for a hidden window at the end its meaning.
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = {100, 120, 520, 440};
  SetWindowPlacement(window, &placement);
  const WINDOWPLACEMENT* kept = MainWindowPlacement(window);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->rcNormalPosition.left, 100);
  // Only a main window has a kept placement; for the viewer inside it the answer is null.
  EXPECT_EQ(MainWindowPlacement(ViewerIn(window)->window), nullptr);
  // Destruction is the moment at which the placement goes into the settings.
  DestroyWindow(window);

  // Saving goes off and loading on, so the second window can only read what the first one left.
  SetSetting(Setting::kSavePosition, 0);
  SetSetting(Setting::kLoadPosition, 1);
  window = CreateMainWindow(CommandLine(picture_).c_str(), 0);
  ASSERT_NE(window, nullptr);
  WINDOWPLACEMENT restored{};
  restored.length = sizeof restored;
  GetWindowPlacement(window, &restored);
  EXPECT_EQ(restored.rcNormalPosition.left, 100);
  EXPECT_EQ(restored.rcNormalPosition.top, 120);
  EXPECT_EQ(restored.rcNormalPosition.right, 520);
  EXPECT_EQ(restored.rcNormalPosition.bottom, 440);
  // The rectangle comes back but not the visible state; the window stays hidden until someone
  // shows it.
  EXPECT_FALSE(IsWindowVisible(window));
}

// ---- Commands ------------------------------------------------------------------------------

Color Pixel(const ViewerState& viewer, int32_t x, int32_t y) { return GetPixelColor(viewer.frame, x, y); }

// `check` runs twice for each case, each time on a freshly changed picture, so it must only look
// at the state and not alter it.
struct ImageCommandCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from case to case.
  const char* name;
  int32_t command;
  std::function<void(const ViewerState&)> check;
};

class ImageCommandTest : public MainWindowTest, public ::testing::WithParamInterface<ImageCommandCase> {};

// Each command through the menu bar (WM_COMMAND to the main window) and
// through MSG_RUNCOMMAND to the viewer, on a fresh open each time.
TEST_P(ImageCommandTest, ChangesTheShownImage) {
  const ImageCommandCase& c = GetParam();
  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  // The result is nonzero when the command ran and 0 when it was ignored. The change is complete
  // on return, so the check needs no pumping.
  EXPECT_NE(SendMessageA(window, WM_COMMAND, c.command, 0), 0);
  c.check(viewer);
  // Without a fresh open the second run would undo the first: two horizontal flips put red back at
  // (0, 0), where the check expects blue.
  Dispatch(viewer, kFileReopen, nullptr, false);
  ASSERT_TRUE(PumpUntil([&] { return Opened(viewer); }));
  char argument[260] = {};
  EXPECT_NE(SendMessageA(viewer.window, MSG_RUNCOMMAND, c.command, reinterpret_cast<LPARAM>(argument)), 0);
  c.check(viewer);
}

// Pixel (0, 0) starts red, 0xFF0000. A horizontal flip brings blue there and a vertical one green;
// the negative is 0xFFFFFF minus 0xFF0000, or 0x00FFFF, and swapping red with blue gives 0x0000FF.
INSTANTIATE_TEST_SUITE_P(
    Commands, ImageCommandTest,
    ::testing::Values(
        ImageCommandCase{"HorizontalFlip", kImageHorizontalFlip,
                         [](const ViewerState& v) { EXPECT_EQ(Pixel(v, 0, 0), kBlue); }},
        ImageCommandCase{"VerticalFlip", kImageVerticalFlip,
                         [](const ViewerState& v) { EXPECT_EQ(Pixel(v, 0, 0), kGreen); }},
        ImageCommandCase{"Negative", kImageNegative,
                         [](const ViewerState& v) { EXPECT_EQ(Pixel(v, 0, 0), 0x00FFFFu); }},
        ImageCommandCase{"SwapToBgr", kImageSwapColorsBGR,
                         [](const ViewerState& v) { EXPECT_EQ(Pixel(v, 0, 0), kBlue); }},
        ImageCommandCase{"RotateLeft", kImageRotateLeft,
                         [](const ViewerState& v) {
                           // The 64 by 48 picture lies on its side after a quarter turn, so width
                           // and height change places.
                           EXPECT_EQ(GetImageWidth(v.frame), 48);
                           EXPECT_EQ(GetImageHeight(v.frame), 64);
                           // The turned image must be the viewer's root as well as its page, not a
                           // second image beside the old root.
                           EXPECT_EQ(v.root.get(), v.page);
                         }},
        ImageCommandCase{"Grayscale", kImageGrayscale,
                         [](const ViewerState& v) { EXPECT_EQ(GetBitCount(v.frame), 8); }},
        ImageCommandCase{"FirstFilter", kFirstFilterCommand,
                         [](const ViewerState& v) {
                           // Blurring mixes the quarters along their borders.
                           const Color border = Pixel(v, 31, 10);
                           EXPECT_NE(border, kRed);
                           EXPECT_NE(border, kBlue);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ClearTransparencyDropsTheColourKey) {
  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  // These calls change the image behind the viewer's back. UpdateCommandStates then has to run, or
  // the command would keep the grayed state it got for a picture without transparency.
  SetTransparency(viewer.frame, kTransparencyColorKey);
  SetTransparentColor(viewer.frame, 0x0000FF);
  UpdateCommandStates(viewer);
  EXPECT_NE(SendMessageA(window, WM_COMMAND, kImageTransparencyClear, 0), 0);
  EXPECT_EQ(GetTransparency(viewer.frame), kTransparencyNone);
  // Without transparency the command is grayed and ignored.
  EXPECT_EQ(SendMessageA(window, WM_COMMAND, kImageTransparencyClear, 0), 0);
}

TEST_F(MainWindowTest, MenusFollowTheViewersState) {
  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  HMENU bar = GetMenu(window);
  ASSERT_NE(bar, nullptr);
  HMENU context = viewer.menus.context.get();
  for (HMENU menu : {bar, context}) {
    // GetMenuState gives all bits set for an id it cannot find, so this check also fails when the
    // item is missing.
    EXPECT_FALSE(GetMenuState(menu, kEditCopy, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, kFilePrint, MF_BYCOMMAND) & MF_GRAYED);
  }
  // The starting value comes from the viewer, so the test holds whichever way the option is set.
  const bool shown = viewer.showTransparency;
  for (HMENU menu : {bar, context})
    EXPECT_EQ((GetMenuState(menu, kViewShowTransparency, MF_BYCOMMAND) & MF_CHECKED) != 0, shown);
  SendMessageA(window, WM_COMMAND, kViewShowTransparency, 0);
  EXPECT_NE(viewer.showTransparency, shown);
  for (HMENU menu : {bar, context})
    EXPECT_EQ((GetMenuState(menu, kViewShowTransparency, MF_BYCOMMAND) & MF_CHECKED) != 0, !shown);

  SendMessageA(window, WM_COMMAND, kFileClose, 0);
  ASSERT_TRUE(PumpUntil([&] { return !viewer.frame && !viewer.loading; }));
  for (HMENU menu : {bar, context}) {
    EXPECT_TRUE(GetMenuState(menu, kEditCopy, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, kFileClose, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, kFileOpen, MF_BYCOMMAND) & MF_GRAYED);
  }
}

TEST_F(MainWindowTest, RecentFilesMoveToTheTopAndOpenFromTheirItems) {
  SetSetting(Setting::kMrudUse, 1);
  SetSetting(Setting::kMrudCount, 4);
  const std::string first = Save("first.bmp", Quarters(8, 8).get());
  HWND window = OpenMainWindow(first);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  OpenFile(viewer, picture_.c_str(), true);
  // The first file is still open when the wait begins, so its path must be ruled out too.
  ASSERT_TRUE(PumpUntil([&] { return Opened(viewer) && std::string(viewer.path) == picture_; }));
  ASSERT_EQ(viewer.recentFiles.size(), 2u);
  EXPECT_EQ(viewer.recentFiles[0], picture_);
  // The item with index 1 stands for the older file; GetMenuState returns -1 when an id is not in
  // the menu.
  EXPECT_NE(GetMenuState(GetMenu(window), kFirstRecentFileCommand + 1, MF_BYCOMMAND), static_cast<UINT>(-1));

  // Opening the older file through its item moves it to the front. The list stays at two entries,
  // since a file already listed is moved and not added again.
  SendMessageA(window, WM_COMMAND, kFirstRecentFileCommand + 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return Opened(viewer) && std::string(viewer.path) == first; }));
  ASSERT_EQ(viewer.recentFiles.size(), 2u);
  EXPECT_EQ(viewer.recentFiles[0], first);
  EXPECT_EQ(viewer.recentFiles[1], picture_);
  // Ids beyond the list are no recent items.
  EXPECT_EQ(SendMessageA(window, WM_COMMAND, kFirstRecentFileCommand + 2, 0), 0);
  // The list is written out when the window is destroyed, so it is read back only afterwards.
  DestroyWindow(window);
  EXPECT_EQ(ReadRecentFiles(), (std::vector<std::string>{first, picture_}));
}

// ---- Shortcut keys -------------------------------------------------------------------------

void ReleaseModifiers() {
  // Marks all 256 keys as up and untoggled for this thread, so a Ctrl or Shift state left from
  // elsewhere cannot turn a plain key into another shortcut.
  BYTE keys[256] = {};
  SetKeyboardState(keys);
}

TEST_F(MainWindowTest, ShortcutKeysRunTheirCommandsAndSwallowTheTypedCharacter) {
  ReleaseModifiers();
  HWND window = OpenMainWindow(picture_);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  // "H" flips; the character its key typed is dropped.
  PostMessageA(viewer.window, WM_CHAR, 'h', 0);
  // A message loop would have queued the typed character when translating the key press.
  // SendMessage bypasses that loop, so the character is posted by hand first and must be gone once
  // the shortcut has run.
  SendMessageA(viewer.window, WM_KEYDOWN, 'H', 0);
  EXPECT_EQ(Pixel(viewer, 0, 0), kBlue);
  MSG typed;
  EXPECT_FALSE(PeekMessageA(&typed, viewer.window, WM_CHAR, WM_CHAR, PM_NOREMOVE));

  // Escape closes the main window.
  SendMessageA(viewer.window, WM_KEYDOWN, VK_ESCAPE, 0);
  // The window may go only after further messages are handled, hence the wait instead of a direct
  // check.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
}

TEST_F(MainWindowTest, AGrayedCommandsShortcutDoesNothingWhileScrollKeysAlwaysWork) {
  ReleaseModifiers();
  // No file is named, so the window opens empty and commands that need an image stay grayed.
  HWND window = CreateMainWindow(CommandLine("").c_str(), 0);
  ASSERT_NE(window, nullptr);
  ViewerState& viewer = *ViewerIn(window);
  PumpPending();
  SendMessageA(viewer.window, WM_KEYDOWN, VK_RETURN, 0);  // full screen: grayed without an image
  EXPECT_FALSE(viewer.fullScreen);

  SetSetting(Setting::kFitOnlyBigImages, 0);
  // At 4000 rows the picture is far taller than the window at a zoom of 100, which leaves room to
  // scroll down.
  OpenFile(viewer, Save("tall.bmp", Quarters(64, 4000).get()).c_str(), true);
  ASSERT_TRUE(PumpUntil([&] { return Opened(viewer); }));
  ASSERT_TRUE(SetZoom(viewer, {100, 100}));
  Redraw(viewer, true);
  const int32_t top = viewer.scroll.y;
  SendMessageA(viewer.window, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_GT(viewer.scroll.y, top);
  // The same key that was ignored above works now, because a picture is open and its command is no
  // longer grayed.
  SendMessageA(viewer.window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(viewer.fullScreen);
}

}  // namespace
}  // namespace vistrel
