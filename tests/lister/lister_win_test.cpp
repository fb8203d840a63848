// The lister plug-in loaded the way the file manager loads it, from a
// folder holding it and its core, and driven through its exports.
#include <windows.h>

#include <cstring>
#include <string>

#include "lister/wlx.h"
#include "tests/plugin/staged_core.h"

namespace vistrel::test {
namespace {

using ListLoadRoutine = HWND(__stdcall*)(HWND, char*, int32_t);
using ListSendCommandRoutine = int32_t(__stdcall*)(HWND, int32_t, int32_t);
using ListGetDetectStringRoutine = void(__stdcall*)(char*, int32_t);
using ListGetPreviewBitmapRoutine = HBITMAP(__stdcall*)(char*, int32_t, int32_t, char*, int32_t);
using ListPrintRoutine = int32_t(__stdcall*)(HWND, char*, char*, int32_t, RECT*);

// Only the lister is staged here and no core lies beside it. The module itself must fail to load,
// so the failure shows in loaded() and not in a later call.
TEST(ListerLoadTest, ListerWithoutItsCoreDoesNotLoad) {
  TempDir dir;
  LoadedModule lister(Stage(VISTREL_LISTER_LIBRARY, dir.path()));
  EXPECT_FALSE(lister.loaded());
}

// Each test gets its own folder holding the core and the lister side by side, plus a plain host
// window that stands in for the file manager's.
class ListerTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so staged_ has put the core into the folder
  // before lister_ loads the plug-in that needs it.
  ListerTest()
      : staged_(dir_.path() / "lister"), lister_(Stage(VISTREL_LISTER_LIBRARY, dir_.path() / "lister")) {
    listLoad = lister_.Find<ListLoadRoutine>("ListLoad");
    listSendCommand = lister_.Find<ListSendCommandRoutine>("ListSendCommand");
    listGetDetectString = lister_.Find<ListGetDetectStringRoutine>("ListGetDetectString");
    listGetPreviewBitmap = lister_.Find<ListGetPreviewBitmapRoutine>("ListGetPreviewBitmap");
    listPrint = lister_.Find<ListPrintRoutine>("ListPrint");
    // STATIC is a system window class, so nothing has to be registered. Without WS_VISIBLE the
    // host stays hidden while still serving as a parent.
    host_ = CreateWindowExA(0, "STATIC", "lister host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  }
  // Runs before the members are destroyed, so a viewer still open as a child of the host goes
  // while the lister's code is loaded.
  ~ListerTest() override { DestroyWindow(host_); }

  // Writes the file through the core's table and not through the lister, so a lister test starts
  // from a picture made independently of it. A failed save is recorded, but the path is returned
  // all the same.
  std::string SavePicture(const std::string& name, int32_t width, int32_t height) const {
    TableImage picture(staged_.table(), GradientThrough(staged_.table(), width, height, 0x33));
    SaveRequest request{};
    request.formatName = "Windows or OS/2 Bitmap";
    const std::string path = (dir_.path() / name).string();
    EXPECT_EQ(staged_.table().saveFile(picture.get(), path.c_str(), &request, 0), 1) << request.error;
    return path;
  }

  // Declared first so that it is destroyed last: both modules are unloaded before the folder
  // object they were loaded from goes.
  TempDir dir_;
  StagedCore staged_;
  LoadedModule lister_;
  HWND host_ = nullptr;
  ListLoadRoutine listLoad = nullptr;
  ListSendCommandRoutine listSendCommand = nullptr;
  ListGetDetectStringRoutine listGetDetectString = nullptr;
  ListGetPreviewBitmapRoutine listGetPreviewBitmap = nullptr;
  ListPrintRoutine listPrint = nullptr;
};

TEST_F(ListerTest, ExportsTheListerInterface) {
  ASSERT_TRUE(lister_.loaded());
  EXPECT_NE(listLoad, nullptr);
  EXPECT_NE(listSendCommand, nullptr);
  // Looked up as a bare pointer because only its presence is checked; it is not called here.
  EXPECT_NE(lister_.Find<void*>("ListSetDefaultParams"), nullptr);
  EXPECT_NE(listGetDetectString, nullptr);
  EXPECT_NE(listGetPreviewBitmap, nullptr);
  EXPECT_NE(listPrint, nullptr);
}

TEST_F(ListerTest, DetectStringIsMultimediaWithItsTerminator) {
  char detect[64];
  // The filler makes each byte the plug-in writes visible.
  std::memset(detect, 'x', sizeof detect);
  listGetDetectString(detect, sizeof detect);
  // Eleven bytes are ten letters and the terminator. The next byte must still be filler, so
  // nothing is written just past the end.
  EXPECT_EQ(std::memcmp(detect, "MULTIMEDIA\0", 11), 0);
  EXPECT_EQ(detect[11], 'x');
}

TEST_F(ListerTest, FileNoFormatAcceptsGetsNoWindow) {
  const std::filesystem::path text = dir_.path() / "notes.txt";
  WriteBytes(text, Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
  std::string path = text.string();
  EXPECT_EQ(listLoad(host_, path.data(), wlx::kFitToWindow), nullptr);
  // A refusal must also leave no half-made child window on the host.
  EXPECT_EQ(GetWindow(host_, GW_CHILD), nullptr);
}

// The horizontal scroll range of the viewer's surface after new parameters:
// zero when the picture fits the window.
int HorizontalRangeAfter(ListSendCommandRoutine send, HWND viewer, int32_t parameter) {
  EXPECT_EQ(send(viewer, wlx::kCommandNewParams, parameter), wlx::kListerOk);
  // Queued messages are dispatched first, since the viewer may need them to finish loading or to
  // lay itself out before its range means anything.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  int low = 0, high = 0;
  GetScrollRange(FindWindowExA(viewer, nullptr, "View", nullptr), SB_HORZ, &low, &high);
  return high;
}

TEST_F(ListerTest, NewParametersFitOrShowAtFullSize) {
  // Larger than the 640 by 480 host in both directions, so full size has to scroll and fitting has
  // to shrink.
  std::string path = SavePicture("large.bmp", 1600, 1200);
  HWND viewer = listLoad(host_, path.data(), 0);
  ASSERT_NE(viewer, nullptr);
  // The viewer may decode on a thread of its own: wait until 100 % scrolls.
  const DWORD deadline = GetTickCount() + 20000;
  while (HorizontalRangeAfter(listSendCommand, viewer, 0) == 0 && GetTickCount() < deadline) Sleep(20);
  EXPECT_GT(HorizontalRangeAfter(listSendCommand, viewer, 0), 0);
  EXPECT_EQ(HorizontalRangeAfter(listSendCommand, viewer, wlx::kFitToWindow | wlx::kCenter), 0);
  // Going back to full size shows that fitting did not change the viewer for good.
  EXPECT_GT(HorizontalRangeAfter(listSendCommand, viewer, 0), 0);
  DestroyWindow(viewer);
}

TEST_F(ListerTest, ImageOpensInAViewerInsideTheHost) {
  std::string path = SavePicture("picture.bmp", 32, 24);
  HWND viewer = listLoad(host_, path.data(), 0);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(GetParent(viewer), host_);
  // Copying works once the viewer has read the file, on a thread of its own.
  const DWORD deadline = GetTickCount() + 20000;
  int32_t copied = wlx::kListerError;
  // Asks again until the copy succeeds or 20 seconds pass, dispatching messages between tries so
  // the viewer can make progress.
  while ((copied = listSendCommand(viewer, wlx::kCommandCopy, 0)) != wlx::kListerOk && GetTickCount() < deadline) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  ASSERT_EQ(copied, wlx::kListerOk);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard keeps ownership of this handle, so it is only locked and unlocked, never freed.
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(GetClipboardData(CF_DIB)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 32);
  EXPECT_EQ(header->biHeight, 24);
  GlobalUnlock(GetClipboardData(CF_DIB));
  CloseClipboard();
  EXPECT_EQ(listSendCommand(viewer, 3, 0), wlx::kListerError);  // select all: not a lister command of ours
  DestroyWindow(viewer);
}

// Total Commander's thumbnail view: the picture fitted into the box, never
// enlarged; none for a file that cannot be read.
TEST_F(ListerTest, PreviewBitmapIsThePictureFittedIntoTheBox) {
  struct Case {
    int32_t width, height, box, shownWidth, shownHeight;
  };
  // 64x32 in a box of 32 is halved to 32x16. 20x40 would fit a box of 96 at 48x96, but keeps its
  // own size.
  for (const Case& c : {Case{64, 32, 32, 32, 16}, Case{20, 40, 96, 20, 40}}) {
    std::string path = SavePicture("thumb.bmp", c.width, c.height);
    HBITMAP bitmap = listGetPreviewBitmap(path.data(), c.box, c.box, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    BITMAP description{};
    GetObject(bitmap, sizeof description, &description);
    EXPECT_EQ(description.bmWidth, c.shownWidth);
    EXPECT_EQ(description.bmHeight, c.shownHeight);
    // The caller owns the returned bitmap and has to delete it.
    DeleteObject(bitmap);
  }
  std::string missing = (dir_.path() / "missing.bmp").string();
  EXPECT_EQ(listGetPreviewBitmap(missing.data(), 32, 32, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace vistrel::test
