// The AVI writer on Video for Windows. The compressor dialog is answered by
// a helper thread of the test, as a user would.
#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "formats/avi.h"
#include "tests/formats/avi_parse.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using test::ParsedAvi;

// Presses a button of the first dialog the given thread shows.
class DialogAnswer {
 public:
  // The owner id is taken while the constructor runs in the test's thread; inside Run the same
  // call would name the helper thread, which shows no dialogs.
  explicit DialogAnswer(int button) : thread_([this, button, owner = GetCurrentThreadId()] { Run(owner, button); }) {}
  // Ends the search if no dialog has come, then joins, as destroying a joinable std::thread would
  // end the program. The join waits for roughly one sleep of 50 ms at most.
  ~DialogAnswer() {
    stop_ = true;
    thread_.join();
  }
  bool answered() const { return answered_; }

 private:
  // Dialogs have the window class #32770. FALSE ends the enumeration with the window stored in
  // found, TRUE goes on to the next.
  static BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  // Polls, because the dialog appears while the test's thread is blocked in Open. After 30 seconds
  // it gives up and answered_ stays false.
  void Run(DWORD owner, int button) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      HWND dialog = nullptr;
      EnumThreadWindows(owner, FindDialog, reinterpret_cast<LPARAM>(&dialog));
      if (dialog) {
        // Posting puts the click into the queue of the dialog's thread and returns at once, so
        // answered_ means that the button message was sent, not that the dialog has closed.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        answered_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Both flags are declared before thread_, so they are initialised before the helper starts to
  // use them.
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

std::vector<ImagePtr> Frames(int32_t count) {
  std::vector<ImagePtr> frames;
  for (int32_t i = 0; i < count; ++i) {
    frames.push_back(test::PatternImage(16, 12, 24));
    // The multiples of 0x0A0B0C differ from frame to frame and fit 24 bits: 24 times it is
    // 0xF10920.
    SetPixelValue(frames.back().get(), 0, 0, static_cast<uint32_t>(i * 0x0A0B0C));
  }
  return frames;
}

// With fullFrames 0 the writer asks for a compressor, and the call blocks until the dialog is
// answered.
FileWriterState* Open(const std::string& path, const Image* first, int32_t framesPerSecond, int32_t fullFrames) {
  const AviWriterSettings settings{nullptr, framesPerSecond, fullFrames};
  FileWriterOpenRequest request{kAviFormatName, path.c_str(), 1};
  request.image = first;
  request.settings = &settings;
  return OpenFileWriter(test::BuiltinRegistry(), &request);
}

int32_t Add(FileWriterState* state, const Image* frame, int32_t number, int32_t* error = nullptr) {
  AviFrameRecord record{frame, &number, 0};
  const int32_t added = AddToFileWriter(test::BuiltinRegistry(), state, &record);
  if (error) *error = record.error;
  return added;
}

// The stream of 25 key frames at 10 frames per second, as written.
void ExpectTwentyFiveKeyFrames(const ParsedAvi& avi) {
  // A failed ASSERT leaves only this function, so a caller that goes on to index the frames needs
  // its own size check.
  ASSERT_TRUE(avi.ok);
  EXPECT_EQ(avi.totalFrames, 25u);
  EXPECT_EQ(avi.streamType, "vids");
  EXPECT_EQ(avi.scale, 1u);
  EXPECT_EQ(avi.rate, 10u);
  EXPECT_EQ(avi.length, 25u);
  EXPECT_EQ(avi.frames.size(), 25u);
  size_t keyFrames = 0;
  for (const test::AviIndexEntry& entry : avi.index) keyFrames += (entry.flags & AVIIF_KEYFRAME) != 0;
  EXPECT_EQ(avi.index.size(), 25u);
  EXPECT_EQ(keyFrames, 25u);
}

TEST(VfwAvi, DefaultCompressorWritesTwentyFiveKeyFrames) {
  test::TempDir folder;
  const std::string path = folder.File("dialog.avi");
  std::vector<ImagePtr> frames = Frames(25);
  FileWriterState* state = nullptr;
  {
    // The helper must exist before Open, which waits on the dialog; the end of the block joins it
    // before any frame is added.
    DialogAnswer answer(IDOK);
    state = Open(path, frames[0].get(), 10, 0);
    EXPECT_TRUE(answer.answered()) << "no compressor dialog was shown";
  }
  ASSERT_TRUE(state);
  for (int32_t i = 0; i < 25; ++i) ASSERT_EQ(Add(state, frames[i].get(), i), 1) << i;
  ASSERT_EQ(CloseFileWriter(test::BuiltinRegistry(), state, nullptr), 1);
  ExpectTwentyFiveKeyFrames(test::ParseAvi(test::ReadBytes(path)));
}

TEST(VfwAvi, CancellingTheDialogLeavesNoFile) {
  test::TempDir folder;
  const std::string path = folder.File("cancelled.avi");
  std::vector<ImagePtr> frames = Frames(1);
  DialogAnswer answer(IDCANCEL);
  EXPECT_FALSE(Open(path, frames[0].get(), 10, 0));
  // Rules out that Open failed before a dialog came up.
  EXPECT_TRUE(answer.answered());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VfwAvi, FullFramesNeedNoDialogAndKeepThePixels) {
  test::TempDir folder;
  const std::string path = folder.File("full.avi");
  std::vector<ImagePtr> frames = Frames(25);
  // No DialogAnswer runs here, so a dialog would stay open and stall the test.
  FileWriterState* state = Open(path, frames[0].get(), 10, 1);
  ASSERT_TRUE(state);
  for (int32_t i = 0; i < 25; ++i) ASSERT_EQ(Add(state, frames[i].get(), i), 1) << i;
  ASSERT_EQ(CloseFileWriter(test::BuiltinRegistry(), state, nullptr), 1);
  const ParsedAvi avi = test::ParseAvi(test::ReadBytes(path));
  ExpectTwentyFiveKeyFrames(avi);
  ASSERT_EQ(avi.frames.size(), 25u);
  for (size_t i = 0; i < 25; ++i) {
    const Image* frame = frames[i].get();
    EXPECT_EQ(avi.frames[i].data, test::Bytes(frame->bits, frame->bits + GetImageSize(frame))) << i;
  }
}

TEST(VfwAvi, RefusesAFrameOfAnotherSize) {
  test::TempDir folder;
  std::vector<ImagePtr> frames = Frames(1);
  FileWriterState* state = Open(folder.File("sizes.avi"), frames[0].get(), 10, 1);
  ASSERT_TRUE(state);
  // At 24 bits, 15 pixels take 45 bytes padded to 48, the same as 16 pixels, so comparing byte
  // sizes would not catch this frame.
  ImagePtr other = test::PatternImage(15, 12, 24);
  int32_t error = 0;
  EXPECT_EQ(Add(state, other.get(), 0, &error), 0);
  EXPECT_EQ(error, kErrorSizeNotSupported);
  EXPECT_EQ(CloseFileWriter(test::BuiltinRegistry(), state, nullptr), 1);
}

TEST(VfwAvi, AFileThatCannotBeCreatedEndsOpen) {
  test::TempDir folder;
  std::vector<ImagePtr> frames = Frames(1);
  EXPECT_FALSE(Open(folder.File("missing-folder/out.avi"), frames[0].get(), 10, 1));
}

}  // namespace
}  // namespace vistrel
