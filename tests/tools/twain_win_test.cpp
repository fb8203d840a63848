// Scanning through the test data source manager, put into the Windows
// directory as TWAIN_32.DLL for each test and removed after it: the viewer's
// two commands, the calls the manager received and the image shown.
#include <windows.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/image.h"
#include "tests/test_support.h"
#include "tests/tools/twain_scanner_win.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "tools/twain_win.h"
#include "viewer/commands.h"
#include "viewer/main_window_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::ScannerScene;

std::string ManagerPath() {
  char directory[MAX_PATH] = {};
  GetWindowsDirectoryA(directory, sizeof directory);
  return std::string(directory) + "\\TWAIN_32.DLL";
}

// The calls of opening and closing the manager around `middle`.
std::string Session(const std::string& middle) {
  return "DSM CONTROL/PARENT/OPENDSM\n"
         "DSM CONTROL/IDENTITY/GETDEFAULT\n" +
         middle + "DSM CONTROL/PARENT/CLOSEDSM\n";
}

const std::string kSelect = Session(
    "DSM CONTROL/IDENTITY/GETDEFAULT\n"
    "DSM CONTROL/IDENTITY/USERSELECT\n");

const std::string kAcquired = Session(
    "DSM CONTROL/IDENTITY/OPENDS\n"
    "DS CONTROL/USERINTERFACE/ENABLEDS\n"
    "DS CONTROL/EVENT/PROCESSEVENT\n"
    "DS IMAGE/IMAGENATIVEXFER/GET\n"
    "DS CONTROL/PENDINGXFERS/ENDXFER\n"
    "DS CONTROL/USERINTERFACE/DISABLEDS\n"
    "DSM CONTROL/IDENTITY/CLOSEDS\n");

const std::string kCancelled = Session(
    "DSM CONTROL/IDENTITY/OPENDS\n"
    "DS CONTROL/USERINTERFACE/ENABLEDS\n"
    "DS CONTROL/EVENT/PROCESSEVENT\n"
    "DS CONTROL/USERINTERFACE/DISABLEDS\n"
    "DSM CONTROL/IDENTITY/CLOSEDS\n");

// The pending images are dropped when the transfer fails.
const std::string kFailed = Session(
    "DSM CONTROL/IDENTITY/OPENDS\n"
    "DS CONTROL/USERINTERFACE/ENABLEDS\n"
    "DS CONTROL/EVENT/PROCESSEVENT\n"
    "DS IMAGE/IMAGENATIVEXFER/GET\n"
    "DS CONTROL/PENDINGXFERS/RESET\n"
    "DS CONTROL/USERINTERFACE/DISABLEDS\n"
    "DSM CONTROL/IDENTITY/CLOSEDS\n");

class TwainTest : public test::HostedViewerTest {
 protected:
  void SetUp() override { StartWith({}, IDOK); }

  // Puts the test manager in place, playing `scene`. Wine has a manager of
  // its own, which it would load in place of the file unless told not to.
  void PlaceManager(ScannerScene scene) {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides_,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(overrides_, "twain_32", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
    ASSERT_TRUE(CopyFileA(VISTREL_TEST_TWAIN, ManagerPath().c_str(), FALSE));
    manager_ = LoadLibraryA(ManagerPath().c_str());
    ASSERT_NE(manager_, nullptr);
    play_ = reinterpret_cast<test::PlayScannerProc>(reinterpret_cast<void*>(GetProcAddress(manager_, "PlayScanner")));
    calls_ = reinterpret_cast<test::ScannerCallsProc>(reinterpret_cast<void*>(GetProcAddress(manager_, "ScannerCalls")));
    facts_ = reinterpret_cast<test::ScannerFactsProc>(
        reinterpret_cast<void*>(GetProcAddress(manager_, "ScannerFactsSeen")));
    ASSERT_TRUE(play_ && calls_ && facts_);
    play_(scene);
  }

  void TearDown() override {
    if (manager_) FreeLibrary(manager_);
    if (overrides_) {
      RegDeleteValueA(overrides_, "twain_32");
      RegCloseKey(overrides_);
    }
    DeleteFileA(ManagerPath().c_str());
    EXPECT_EQ(GetFileAttributesA(ManagerPath().c_str()), INVALID_FILE_ATTRIBUTES);
    HostedViewerTest::TearDown();
  }

  // A viewer showing a 2 x 2 picture of its own.
  ViewerState& ViewerWithPicture() {
    ViewerState& state = NewViewer();
    ShowImage(state, test::SolidImage(2, 2, 0x123456).release());
    EXPECT_NE(state.root, nullptr);
    return state;
  }

  void ExpectScanShown(const ViewerState& state) {
    ASSERT_NE(state.root, nullptr);
    EXPECT_EQ(state.frame, state.root.get());
    EXPECT_EQ(state.page, state.root.get());
    EXPECT_STREQ(state.path, "");
    ASSERT_EQ(GetImageWidth(state.frame), test::kScanWidth);
    ASSERT_EQ(GetImageHeight(state.frame), test::kScanHeight);
    for (int y = 0; y < test::kScanHeight; ++y)
      for (int x = 0; x < test::kScanWidth; ++x) {
        const COLORREF expected = test::ScanColor(x, y);
        EXPECT_EQ(GetPixelColor(state.frame, x, y),
                  (Color{GetRValue(expected)} << 16) | (Color{GetGValue(expected)} << 8) | GetBValue(expected))
            << x << "," << y;
      }
  }

  static constexpr char kOverrides[] = "Software\\Wine\\DllOverrides";
  HKEY overrides_ = nullptr;
  // Acquires into a viewer showing a picture of its own: the scan replaces
  // it, one image taken, the source opened as `openedSource`.
  ViewerState& AcquireAndExpectScan(const char* openedSource) {
    ViewerState& state = ViewerWithPicture();
    EXPECT_EQ(Dispatch(state, kFileAcquire, nullptr, false), 1);
    EXPECT_EQ(calls_(), kAcquired);
    ExpectScanShown(state);
    EXPECT_EQ(CountPages(state.root.get()), 1);
    EXPECT_TRUE(test::prompts.empty());

    const test::ScannerFacts& seen = *facts_();
    EXPECT_STREQ(seen.openedSource, openedSource);
    EXPECT_EQ(seen.openParent, host_);
    EXPECT_EQ(seen.closeParent, host_);
    EXPECT_EQ(seen.enabled.ShowUI, 1);
    EXPECT_EQ(seen.enabled.ModalUI, 1);
    EXPECT_EQ(seen.enabled.hParent, host_);
    EXPECT_FALSE(seen.parentEnabledInEvent);
    EXPECT_TRUE(IsWindowEnabled(host_));
    return state;
  }

  // Acquires into a viewer showing a picture of its own, which stays; the
  // manager saw `calls` and the viewer showed `error` (none when empty).
  void AcquireAndExpectPictureKept(const std::string& calls, const std::string& error) {
    ViewerState& state = ViewerWithPicture();
    const Image* before = state.root.get();
    EXPECT_EQ(Dispatch(state, kFileAcquire, nullptr, false), 0);
    EXPECT_EQ(calls_(), calls);
    EXPECT_EQ(state.root.get(), before);
    EXPECT_TRUE(IsWindowEnabled(host_));
    if (error.empty()) {
      EXPECT_TRUE(test::prompts.empty());
    } else {
      ASSERT_EQ(test::prompts.size(), 1u);
      EXPECT_EQ(test::prompts[0].text, error);
    }
  }

  HMODULE manager_ = nullptr;
  test::PlayScannerProc play_ = nullptr;
  test::ScannerCallsProc calls_ = nullptr;
  test::ScannerFactsProc facts_ = nullptr;
};

TEST_F(TwainTest, AcquireShowsTheScannedDibInPlaceOfThePicture) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kDeliver));
  AcquireAndExpectScan("Test Scanner");
}

TEST_F(TwainTest, TheApplicationIdentityHasTheFixedValues) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kDeliver));
  TwainRequest request{};
  std::strcpy(request.manufacturer, "Maker");
  std::strcpy(request.productFamily, "Family");
  std::strcpy(request.productName, "Product");
  TwainConnection* connection = OpenTwain(host_, request, kTwainManufacturer | kTwainProductName);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(request.error, kErrorNone);
  CloseTwain(connection);
  const TW_IDENTITY& application = facts_()->application;
  EXPECT_EQ(application.Id, 0u);
  EXPECT_EQ(application.Version.MajorNum, 1);
  EXPECT_EQ(application.Version.MinorNum, 5);
  EXPECT_EQ(application.Version.Language, 13);
  EXPECT_EQ(application.Version.Country, 1);
  EXPECT_STREQ(application.Version.Info, "");
  EXPECT_EQ(application.ProtocolMajor, 1);
  EXPECT_EQ(application.ProtocolMinor, 8);
  EXPECT_EQ(application.SupportedGroups, 3u);
  EXPECT_STREQ(application.Manufacturer, "Maker");
  EXPECT_STREQ(application.ProductFamily, "");
  EXPECT_STREQ(application.ProductName, "Product");
  EXPECT_EQ(calls_(), Session(""));
}

TEST_F(TwainTest, CancellingTheScannerKeepsThePictureSilently) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kCancel));
  AcquireAndExpectPictureKept(kCancelled, "");
}

TEST_F(TwainTest, AnUnreadableTransferKeepsThePictureAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kUnreadable));
  AcquireAndExpectPictureKept(kAcquired, "Invalid data");
}

TEST_F(TwainTest, AFailedTransferResetsThePendingImages) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kFailing));
  AcquireAndExpectPictureKept(kFailed, "");
}

TEST_F(TwainTest, OnlyTheFirstOfSeveralImagesIsTaken) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kSeveral));
  AcquireAndExpectScan("Test Scanner");
}

// The manager opens its first source for the empty identity.
TEST_F(TwainTest, NoDefaultSourceIsNotAnError) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kNoDefault));
  ViewerState& state = AcquireAndExpectScan("");

  play_(ScannerScene::kNoDefault);
  EXPECT_EQ(Dispatch(state, kFileSelectTwainSource, nullptr, false), 1);
  EXPECT_EQ(calls_(), kSelect);
  EXPECT_TRUE(test::prompts.empty());
}

TEST_F(TwainTest, TheAcquireSwitchScansIntoTheNewMainWindow) {
  ASSERT_NO_FATAL_FAILURE(PlaceManager(ScannerScene::kDeliver));
  // Main windows of test programs running side by side take turns.
  HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\VistrelMainWindowTests");
  ASSERT_NE(turn, nullptr);
  WaitForSingleObject(turn, 300000);
  for (Setting setting : {Setting::kOnlyOneInstance, Setting::kLoadPosition, Setting::kSavePosition, Setting::kMrudUse})
    SetSetting(setting, 0);
  HWND window = CreateMainWindow("vistrel.exe /acquire", 0);
  ASSERT_NE(window, nullptr);
  const ViewerState* viewer = ViewerOf(FindWindowExA(window, nullptr, "Child", nullptr));
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(test::PumpUntil([&] { return viewer->frame != nullptr; }));
  EXPECT_EQ(calls_(), kAcquired);
  EXPECT_EQ(facts_()->openParent, window);
  ExpectScanShown(*viewer);
  DestroyWindow(window);
  test::PumpPending();
  ReleaseMutex(turn);
  CloseHandle(turn);
}

TEST_F(TwainTest, WithoutTheManagerBothCommandsSayFileNotFound) {
  DeleteFileA(ManagerPath().c_str());
  ViewerState& state = ViewerWithPicture();
  const Image* before = state.root.get();
  for (int32_t command : {kFileSelectTwainSource, kFileAcquire}) {
    test::prompts.clear();
    EXPECT_EQ(Dispatch(state, command, nullptr, false), 0);
    ASSERT_EQ(test::prompts.size(), 1u) << command;
    EXPECT_EQ(test::prompts[0].text, "File not found");
    EXPECT_EQ(test::prompts[0].caption, "");
    EXPECT_EQ(test::prompts[0].type, static_cast<UINT>(MB_ICONERROR));
  }
  EXPECT_EQ(state.root.get(), before);
}

}  // namespace
}  // namespace vistrel
