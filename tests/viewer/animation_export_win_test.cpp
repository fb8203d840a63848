// Export of an animation as AVI and as numbered frame files, with the save
// dialog, the writer options button and the compression dialog driven as a
// person would; the files are read back, the video by ffprobe.
#include "viewer/animation_export_win.h"

#include <windows.h>
#include <dlgs.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "formats/avi.h"
#include "formats/formats.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "tools/save_dialog_win.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

using test::ChooseFileType;
using test::ChooseInFileDialog;
using test::ClickControl;
using test::DialogScript;
using test::WindowText;

// Serves both to pick the type in the save dialog and to check the format of the file read back.
constexpr const char* kPng = "Portable Network Graphics";

// A chain of `count` 8-bit frames, each with its own pattern; frame
// `oddOne` (from 0) is larger than the others when it is not -1.
ImagePtr Animation(int32_t count, int32_t firstDelay, int32_t oddOne = -1) {
  // The returned pointer holds the head of the chain; the other frames are reached through it.
  ImagePtr first = test::PatternImage(12, 10, 8);
  first->delay = firstDelay;
  Image* last = first.get();
  for (int32_t i = 1; i < count; ++i) {
    ImagePtr frame = test::PatternImage(i == oddOne ? 14 : 12, 10, 8);
    // Frames of one size come from the same pattern call, so the first byte is overwritten with
    // the frame's index to tell them apart.
    frame->bits[0] = static_cast<uint8_t>(i);
    // Later delays differ from the usual first one: a rate wrongly taken from them would be 1000 /
    // 100 = 10, not the 25 that a first delay of 40 gives.
    frame->delay = 100;
    InsertFrameAfter(frame.get(), last);
    // Ownership is released only after the frame is linked, since the chain then holds it.
    last = frame.release();
  }
  return first;
}

// Runs Debian's ffprobe on the file (Wine starts Unix programs; it gives no
// handle to wait on, so the answer file is awaited).
std::string ProbeFrameRate(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  FARPROC exported = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(exported));
  // Only Wine exports this function. Elsewhere the text returned differs from any rate, so the
  // comparison fails and shows the reason.
  if (!unixName) return "no Wine";
  auto toUnix = [&](const std::string& windowsPath) {
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* name = unixName(wide.c_str());
    std::string result = name ? name : "";
    // Wine allocates the name on the process heap and leaves freeing it to the caller.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
  };
  const std::string answer = path + ".txt";
  // An answer from an earlier run would otherwise be read before ffprobe has written the new one.
  std::filesystem::remove(answer);
  std::string command = "Z:\\usr\\bin\\ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                        "-of csv=p=0 -o " + toUnix(answer) + " " + toUnix(path);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return "ffprobe did not start";
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  // The file is opened anew every 50 ms, because it may not exist yet or may still be empty. After
  // 20 seconds without a line the text returned is empty.
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(answer);
    if (file && std::getline(file, text) && !text.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

// Export drives the whole AVI path for the tests below: it builds a viewer state around the chain,
// answers both dialogs and returns the result of ExportAvi.
class AnimationExportTest : public test::EmptySettingsTest {
 protected:
  // Exports `animation` as files_/NAME.avi, pressing OK in the compressor dialog.
  bool Export(Image* animation, const std::string& name) {
    ViewerState state;
    state.page = state.frame = animation;
    const std::string source = files_.File("anim.gif");
    std::strncpy(state.path, source.c_str(), sizeof state.path - 1);
    bool exported = false;
    std::string suggested;
    // One step per dialog, in the order they open: the save dialog, then the compressor's.
    bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                    // The proposed name must be read before ChooseInFileDialog
                                    // replaces it.
                                    suggested = WindowText(GetDlgItem(fileDialog, cmb13));
                                    ChooseInFileDialog(files_.File(name))(fileDialog);
                                  },
                                  [](HWND compressor) { PostMessageA(compressor, WM_COMMAND, IDOK, 0); }},
                                 [&] { exported = ExportAvi(state); });
    EXPECT_TRUE(ran);
    // The proposal is the source's name without its folder and extension: anim.gif gives "anim".
    EXPECT_EQ(suggested, "anim");
    return exported;
  }

  test::TempDir files_;
};

TEST(AviFramesPerSecond, ComesFromTheFirstDelay) {
  struct {
    // The rate is 1000 / delay held within 1 to 100: 40 gives 25, 5 would give 200 and is cut to
    // 100, and 3000 would fall below 1 and is raised to 1. Zero and negative delays give 100.
    int32_t delay;
    int32_t rate;
  } cases[] = {{40, 25}, {0, 100}, {5, 100}, {10, 100}, {1000, 1}, {3000, 1}, {-7, 100}};
  for (const auto& c : cases) EXPECT_EQ(AviFramesPerSecond(c.delay), c.rate) << c.delay;
}

// Goes through a real file, so the rate is checked as another program reads it from the video, not
// just as computed. ffprobe prints it as a fraction, hence "25/1".
TEST_F(AnimationExportTest, VideoRateComesFromTheFirstDelay) {
  ImagePtr at25 = Animation(4, 40);
  ASSERT_TRUE(Export(at25.get(), "at25"));
  EXPECT_EQ(ProbeFrameRate(files_.File("at25.avi")), "25/1");

  ImagePtr at100 = Animation(4, 0);
  ASSERT_TRUE(Export(at100.get(), "at100"));
  EXPECT_EQ(ProbeFrameRate(files_.File("at100.avi")), "100/1");
}

TEST_F(AnimationExportTest, ExportThatFailsPartWayLeavesNoFile) {
  // Frames 0 to 2 are 12 wide and frame 3 is 14, so the export meets the mismatch only after
  // frames that fit.
  ImagePtr broken = Animation(5, 40, 3);
  EXPECT_FALSE(Export(broken.get(), "broken"));
  EXPECT_FALSE(std::filesystem::exists(files_.File("broken.avi")));
}

// The file type is chosen but the proposed name is kept, so the numbers must follow "anim_Frame".
// With 12 frames the numbering passes from one digit to two, still padded to three: 001 to 012.
TEST_F(AnimationExportTest, AllFramesAreNumberedAfterTheProposedName) {
  ImagePtr animation = Animation(12, 40);
  const std::string source = files_.File("anim.gif");
  std::string suggested;
  bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                  suggested = WindowText(GetDlgItem(fileDialog, cmb13));
                                  ASSERT_TRUE(ChooseFileType(fileDialog, kPng));
                                  PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
                                }},
                               [&] { EXPECT_TRUE(ExtractAllFrames(nullptr, nullptr, animation.get(), source.c_str())); });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(suggested.ends_with("anim_Frame")) << suggested;
  int32_t number = 1;
  // Walks the chain and the file numbers together; numbers start at 1, so the head of the chain
  // belongs to 001.
  for (Image* frame = animation.get(); frame; frame = frame->nextFrame, ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "anim_Frame_%03d.png", static_cast<int>(number));
    LoadRequest request{};
    ImagePtr saved(LoadFile(&Registries().formats, files_.File(name).c_str(), &request, 0));
    ASSERT_TRUE(saved) << name;
    EXPECT_STREQ(saved->format->descriptor.name, kPng);
    EXPECT_TRUE(test::SamePixels(frame, saved.get())) << name;
  }
  // One past the last of the 12 frames: no extra file may appear.
  EXPECT_FALSE(std::filesystem::exists(files_.File("anim_Frame_013.png")));
}

// A typed "x.png" is kept whole as the stem, so the first file is x.png_001.png. The setting asks
// for a question before overwriting, yet the script has a step for the save dialog only.
TEST_F(AnimationExportTest, TypedExtensionStaysAndExistingFilesAreReplacedWithoutAQuestion) {
  ImagePtr animation = Animation(2, 40);
  SetSetting(Setting::kAskToOverwrite, 1);
  // Three bytes that are no PNG: the load below succeeds only if this file was really replaced.
  test::WriteBytes(files_.File("x.png_001.png"), {'o', 'l', 'd'});
  bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                  ASSERT_TRUE(ChooseFileType(fileDialog, kPng));
                                  ChooseInFileDialog(files_.File("x.png"))(fileDialog);
                                }},
                               [&] { EXPECT_TRUE(ExtractAllFrames(nullptr, nullptr, animation.get(), nullptr)); });
  ASSERT_TRUE(ran);
  for (const char* name : {"x.png_001.png", "x.png_002.png"}) {
    LoadRequest request{};
    ImagePtr saved(LoadFile(&Registries().formats, files_.File(name).c_str(), &request, 0));
    EXPECT_TRUE(saved) << name;
  }
}

TEST_F(AnimationExportTest, CurrentFrameIsSavedAloneUnderItsNumberedSuggestion) {
  ImagePtr animation = Animation(3, 40);
  ViewerState state;
  state.page = animation.get();
  // NthFrame counts from 0 while the suggested name counts from 1, so index 2 becomes
  // "photo_Frame_003".
  state.frame = NthFrame(animation.get(), 2);
  std::strncpy(state.path, files_.File("photo.gif").c_str(), sizeof state.path - 1);
  // The dialog's file type is left alone in this test, and the file is then expected as .GIF, the
  // format set here.
  state.format = FindFormatByName(&Registries().formats, "Graphics Interchange Format");
  std::string suggested;
  bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                  suggested = WindowText(GetDlgItem(fileDialog, cmb13));
                                  PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
                                }},
                               [&] { EXPECT_TRUE(ExtractCurrentFrame(state)); });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(suggested.ends_with("photo_Frame_003")) << suggested;
  LoadRequest request{};
  ImagePtr saved(LoadFile(&Registries().formats, files_.File("photo_Frame_003.GIF").c_str(), &request, 0));
  ASSERT_TRUE(saved);
  // The source chain has three frames; a count of 1 shows that the frame's successors were not
  // written with it.
  EXPECT_EQ(CountFrames(saved.get()), 1);
  EXPECT_TRUE(test::SamePixels(state.frame, saved.get()));
}

}  // namespace
}  // namespace vistrel
