// The packer plug-in loaded by our own WCX host, with its core beside it.
#include <string>
#include <vector>

#include "tests/packer/wcx_host.h"

namespace vistrel::test {
namespace {

// First in this file: natively, a core that once met a packer's need for
// libVistrel.so stays loaded for good (the fault guard's thread-local state
// keeps it), and the loader would hand it to any later packer.
TEST(PackerLoadTest, PackerWithoutItsCoreDoesNotLoad) {
  TempDir dir;
  // No core has been staged in this folder, unlike in the fixture below.
  WcxHost host(dir.path());
  EXPECT_FALSE(host.loaded());
}

// Gives each test a fresh folder with the packer and its core in a subfolder. The same staged core
// makes the input pictures and reads back what the packer wrote, while the packer itself is driven
// through the WCX host.
class PackerTest : public ::testing::Test {
 protected:
  // The core is staged first, because the packer needs it beside itself at the moment the host
  // loads it.
  PackerTest() : staged_(dir_.path() / "packer"), host_(dir_.path() / "packer") {}

  const PluginInterface& core() const { return staged_.table(); }
  std::filesystem::path files() const { return dir_.path(); }

  // An 8-bit animation of `count` 4 x 4 frames; frame i is filled with grey
  // level i * 20.
  std::string SaveAnimation(const std::string& name, int32_t count) const {
    PaletteEntry ramp[256];
    core().makeGrayRamp(ramp, 256);
    Image* first = nullptr;
    Image* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      Image* frame = core().createImage(4, 4, 8, kCreateZeroFill);
      core().setPalette(frame, ramp);
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) core().setPixelValue(frame, x, y, static_cast<uint32_t>(i * 20));
      // In the first round last is still null, and the frame becomes the start of the chain.
      // Afterwards each frame goes behind the one before it, which keeps the frames in counting
      // order.
      core().insertFrameAfter(frame, last);
      if (!first) first = frame;
      last = frame;
    }
    // From here on the whole animation is reached through its first frame, and that is all Save is
    // given.
    TableImage chain(core(), first);
    return Save(chain.get(), name, "Graphics Interchange Format");
  }

  std::string SavePicture(const std::string& name, int32_t width, int32_t height, const char* format) const {
    TableImage picture(core(), GradientThrough(core(), width, height, 0x33));
    return Save(picture.get(), name, format);
  }

  std::string Save(Image* image, const std::string& name, const char* format) const {
    SaveRequest request{};
    request.formatName = format;
    const std::string path = (files() / name).string();
    // An expectation and not an assertion, since the function returns a value. The path comes back
    // even when saving failed.
    EXPECT_EQ(core().saveFile(image, path.c_str(), &request, 0), 1) << request.error;
    return path;
  }

  TempDir dir_;
  StagedCore staged_;
  WcxHost host_;
};

TEST_F(PackerTest, ListsEveryFrameAsANumberedPng) {
  const std::string archive = SaveAnimation("clip.gif", 10);
  int32_t result = -1;
  const auto entries = host_.Walk(archive, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[0].name, "clip_Frame_000.PNG");
  EXPECT_EQ(entries[9].name, "clip_Frame_009.PNG");
  // A time that cannot be read becomes 0 and is caught by the next check, so the comparison in the
  // loop cannot pass with two missing times.
  const uint32_t time = platform::LocalDosFileTime(archive.c_str()).value_or(0);
  EXPECT_NE(time, 0u);
  for (const auto& entry : entries) {
    // Each entry carries -1 for both sizes and the file time of the archive itself.
    EXPECT_EQ(entry.header.packSize, -1);
    EXPECT_EQ(entry.header.unpSize, -1);
    EXPECT_EQ(entry.header.fileAttr, wcx::kAttributeArchive);
    EXPECT_EQ(static_cast<uint32_t>(entry.header.fileTime), time);
  }
}

// A still picture counts as an animation of one frame and is numbered in the same way. A text file
// must give the unknown format code and no entries.
TEST_F(PackerTest, StillImageIsOneEntryAndOtherFilesNoArchive) {
  int32_t result = -1;
  const auto entries = host_.Walk(SavePicture("still.bmp", 3, 3, "Windows or OS/2 Bitmap"), &result);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "still_Frame_000.PNG");

  const std::string text = (files() / "notes.txt").string();
  WriteBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  EXPECT_TRUE(host_.Walk(text, &result).empty());
  EXPECT_EQ(result, wcx::kUnknownFormat);
}

TEST_F(PackerTest, ExtractsTheChosenEntriesAfterSkippingOthers) {
  const std::string archive = SaveAnimation("clip.gif", 10);
  const std::filesystem::path out = files() / "out";
  std::filesystem::create_directories(out);
  int32_t result = -1;
  // Entries 3 and 7 are extracted and the others passed over, which shows that skipping an entry
  // still moves on to the next frame.
  host_.Walk(archive, &result, {3, 7}, out);

  std::vector<std::string> written;
  for (const auto& item : std::filesystem::directory_iterator(out)) written.push_back(item.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"clip_Frame_003.PNG", "clip_Frame_007.PNG"}));
  for (int frame : {3, 7}) {
    const std::string path = (out / ("clip_Frame_00" + std::to_string(frame) + ".PNG")).string();
    TableImage image(core(), core().loadFile(path.c_str(), nullptr, 0));
    ASSERT_TRUE(image);
    EXPECT_STREQ(core().getFormat(image.get())->descriptor.name, "Portable Network Graphics");
    // Frame 3 was filled with 3 * 20 = 60, or 0x3C, so its pixels must read 0x3C3C3C; frame 7
    // gives 140, or 0x8C. A file with the right name but another frame's picture would fail here.
    const Color level = static_cast<Color>(frame * 20);
    EXPECT_EQ(core().getPixelColor(image.get(), 2, 2), level << 16 | level << 8 | level);
  }
}

// Calls the exports one after the other instead of using Walk: open, read a header, process that
// entry, close. The folder and the file name are passed separately, and the file has to appear
// under the two joined.
TEST_F(PackerTest, ExtractionJoinsDestinationFolderAndName) {
  const std::string archive = SaveAnimation("clip.gif", 2);
  // A copy that is not const, because the open structure holds a plain char* to the name; it has
  // to outlive the call.
  std::string name = archive;
  wcx::OpenArchiveData data{name.data(), wcx::kOpenExtract, 0, nullptr, 0, 0, 0};
  void* handle = host_.openArchive(&data);
  ASSERT_NE(handle, nullptr);
  wcx::HeaderData header{};
  ASSERT_EQ(host_.readHeader(handle, &header), 0);
  std::string folder = files().string();
  EXPECT_EQ(host_.processFile(handle, wcx::kExtract, folder.data(), header.fileName), 0);
  EXPECT_EQ(host_.closeArchive(handle), 0);
  EXPECT_TRUE(std::filesystem::exists(files() / "clip_Frame_000.PNG"));
}

TEST_F(PackerTest, PacksTheFirstFrameOfEachPictureIntoAGif) {
  SavePicture("a.bmp", 8, 6, "Windows or OS/2 Bitmap");
  SaveAnimation("b.gif", 3);
  WriteBytes(files() / "c.txt", {'t', 'e', 'x', 't'});
  const std::string packed = (files() / "anim.gif").string();
  // The text file is passed over without failing the whole run, and of the three frames in b.gif
  // just the first is taken, so the result has two frames.
  EXPECT_EQ(host_.Pack(packed, files(), {"a.bmp", "c.txt", "b.gif"}), 0);

  ASSERT_GE(host_.reports.size(), 2u);
  // The first reports name the files read, and c.txt is not among them. The last one comes from
  // writing and shows both frames done.
  EXPECT_EQ(host_.reports[0], (files() / "a.bmp").string());
  EXPECT_EQ(host_.reports[1], (files() / "b.gif").string());
  EXPECT_EQ(host_.reports.back(), "Writing - Frame: 2/2");
  TableImage anim(core(), core().loadFile(packed.c_str(), nullptr, 0));
  ASSERT_TRUE(anim);
  EXPECT_STREQ(core().getFormat(anim.get())->descriptor.name, "Graphics Interchange Format");
  ASSERT_EQ(core().countFrames(anim.get()), 2);
  EXPECT_EQ(core().getDelay(anim.get()), 100);
  EXPECT_EQ(core().getDelay(core().nextFrame(anim.get())), 100);
  // The frame of a.bmp is 8 pixels wide and that of b.gif 4; the first frame keeps the larger
  // width.
  EXPECT_EQ(core().getImageWidth(anim.get()), 8);
}

TEST_F(PackerTest, TargetNameChoosesTheFormat) {
  SavePicture("a.bmp", 5, 5, "Windows or OS/2 Bitmap");
  // A name without an extension gives a GIF, a known extension chooses its own format, and an
  // unknown one leaves no file behind although Pack still returns 0.
  const struct {
    const char* target;
    const char* format;  // none: nothing is written
  } cases[] = {
      {"anim", "Graphics Interchange Format"},
      {"anim.png", "Portable Network Graphics"},
      {"anim.xyz", nullptr},
  };
  for (const auto& c : cases) {
    const std::filesystem::path packed = files() / "packed" / c.target;
    std::filesystem::create_directories(packed.parent_path());
    EXPECT_EQ(host_.Pack(packed.string(), files(), {"a.bmp"}), 0) << c.target;
    ASSERT_EQ(std::filesystem::exists(packed), c.format != nullptr) << c.target;
    if (!c.format) continue;
    // With kLoadIdentifyOnly the returned pointer is a format entry and not an image. It is
    // therefore cast, and it must not be put into a TableImage, which is meant for images.
    auto* entry = reinterpret_cast<const FormatEntry*>(core().loadFile(packed.string().c_str(), nullptr, kLoadIdentifyOnly));
    ASSERT_NE(entry, nullptr) << c.target;
    EXPECT_STREQ(entry->descriptor.name, c.format);
  }
}

TEST_F(PackerTest, HostAbortsWhileFramesAreEqualised) {
  SavePicture("small.bmp", 4, 4, "Windows or OS/2 Bitmap");
  SavePicture("large.bmp", 9, 7, "Windows or OS/2 Bitmap");
  const std::filesystem::path packed = files() / "anim.gif";
  // The last argument names the progress text at which the host asks to stop. The two pictures
  // differ in size, so their frames have to be equalised before writing. The abort comes at the
  // first such report, 0/1, and no target file may exist afterwards.
  EXPECT_EQ(host_.Pack(packed.string(), files(), {"small.bmp", "large.bmp"}, "Equalizing"), wcx::kAborted);
  EXPECT_EQ(host_.reports.back(), "Equalizing - Frame: 0/1");
  EXPECT_FALSE(std::filesystem::exists(packed));
}

TEST_F(PackerTest, NothingToPack) {
  WriteBytes(files() / "c.txt", {'t', 'e', 'x', 't'});
  const std::string packed = (files() / "anim.gif").string();
  // An empty list and a list without a single picture must end the same way: bad data and no
  // target file.
  EXPECT_EQ(host_.Pack(packed, files(), {}), wcx::kBadData);
  EXPECT_EQ(host_.Pack(packed, files(), {"c.txt"}), wcx::kBadData);
  EXPECT_FALSE(std::filesystem::exists(packed));
}

TEST_F(PackerTest, AnswersWhatItCanHandle) {
  EXPECT_EQ(host_.getPackerCaps(), 0x147);
  std::string gif = SaveAnimation("clip.gif", 2);
  // The answer depends on the content of the file: nonzero for the animation, zero for plain text.
  // Both paths are kept in strings that are not const because the export takes a char*.
  EXPECT_NE(host_.canYouHandleThisFile(gif.data()), 0);
  WriteBytes(files() / "c.txt", {'t', 'e', 'x', 't'});
  std::string text = (files() / "c.txt").string();
  EXPECT_EQ(host_.canYouHandleThisFile(text.data()), 0);
}

}  // namespace
}  // namespace vistrel::test
