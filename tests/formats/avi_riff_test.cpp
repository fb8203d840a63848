// Our own RIFF writer of uncompressed AVI files, read back by parsing.
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/errors.h"
#include "formats/avi.h"
#include "tests/formats/avi_parse.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

using test::ParsedAvi;

// A registry whose AVI format is the RIFF writer on every system.
FormatRegistry* RiffRegistry() {
  // Both statics are set up on the first call, so the format is registered once, and open, add and
  // close all work on the same registry. A failed registration gives null.
  static FormatRegistry registry{};
  static const bool registered =
      RegisterFormat(&registry, {nullptr, nullptr, nullptr, kAviFormatName, "AVI", &kAviRiffWriter, nullptr});
  return registered ? &registry : nullptr;
}

// Frames of the same size and code, each with its own pattern.
std::vector<ImagePtr> Frames(int32_t count, int32_t bitCode, int32_t width = 6, int32_t height = 4) {
  std::vector<ImagePtr> frames;
  for (int32_t i = 0; i < count; ++i) {
    frames.push_back(test::PatternImage(width, height, bitCode));
    // The frame number in pixel (0, 0) tells apart frames that otherwise come from identical
    // PatternImage calls, so a swapped or repeated frame shows up in the comparison.
    SetPixelValue(frames.back().get(), 0, 0, static_cast<uint32_t>(i));
  }
  return frames;
}

// Settings and request live only during this call. A non-null result has to go to CloseFileWriter;
// on failure the reason is in *error, if asked for.
FileWriterState* Open(const std::string& path, const Image* first, int32_t framesPerSecond,
                      int32_t* error = nullptr) {
  const AviWriterSettings settings{nullptr, framesPerSecond, 1};
  FileWriterOpenRequest request{kAviFormatName, path.c_str(), 1};
  request.image = first;
  request.settings = &settings;
  FileWriterState* state = OpenFileWriter(RiffRegistry(), &request);
  if (error) *error = request.error;
  return state;
}

// Hands over the address of number, as the record takes a pointer to it; a result of 1 means
// stored, 0 refused.
int32_t Add(FileWriterState* state, const Image* frame, int32_t number, int32_t* error = nullptr) {
  AviFrameRecord record{frame, &number, 0};
  const int32_t added = AddToFileWriter(RiffRegistry(), state, &record);
  if (error) *error = record.error;
  return added;
}

class RiffAviDepth : public ::testing::TestWithParam<int32_t> {};

// Ten frames per second appear twice in the file: as 1,000,000 / 10 = 100000 microseconds in the
// main header, and as rate 10 over scale 1 in the stream header.
TEST_P(RiffAviDepth, TwentyFiveKeyFramesAtTenPerSecond) {
  test::TempDir folder;
  const std::string path = folder.File("out.avi");
  std::vector<ImagePtr> frames = Frames(25, GetParam());
  FileWriterState* state = Open(path, frames[0].get(), 10);
  ASSERT_TRUE(state);
  for (int32_t i = 0; i < 25; ++i) ASSERT_EQ(Add(state, frames[i].get(), i), 1) << i;
  ASSERT_EQ(CloseFileWriter(RiffRegistry(), state, nullptr), 1);

  const ParsedAvi avi = test::ParseAvi(test::ReadBytes(path));
  ASSERT_TRUE(avi.ok);
  EXPECT_EQ(avi.microSecondsPerFrame, 100000u);
  EXPECT_EQ(avi.totalFrames, 25u);
  EXPECT_EQ(avi.streams, 1u);
  EXPECT_EQ(avi.width, 6u);
  EXPECT_EQ(avi.height, 4u);
  EXPECT_EQ(avi.streamType, "vids");
  EXPECT_EQ(avi.scale, 1u);
  EXPECT_EQ(avi.rate, 10u);
  EXPECT_EQ(avi.length, 25u);
  const Image* first = frames[0].get();
  // The strf chunk has to be the info block of the first image, byte for byte.
  ASSERT_EQ(avi.format.size(), GetInfoSize(first));
  EXPECT_EQ(std::memcmp(avi.format.data(), first->info, avi.format.size()), 0);

  ASSERT_EQ(avi.frames.size(), 25u);
  ASSERT_EQ(avi.index.size(), 25u);
  for (size_t i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    // Stored frames keep their row padding: at 24 bits a row of 6 pixels is 18 bytes, padded to
    // 20, so a frame takes 80.
    const test::Bytes pixels(frames[i]->bits, frames[i]->bits + GetImageSize(frames[i].get()));
    EXPECT_EQ(avi.frames[i].data, pixels);
    EXPECT_EQ(avi.index[i].id, avi.frames[i].id);
    EXPECT_EQ(avi.index[i].flags, 0x10u) << "not a key frame";
    // Both offsets count from the "movi" list type, so the index can be compared with where the
    // chunks really are.
    EXPECT_EQ(avi.index[i].offset, avi.frames[i].offset);
    EXPECT_EQ(avi.index[i].size, pixels.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, RiffAviDepth, ::testing::Values(8, 24, 32));

// Skipped frame numbers become empty chunks, so the frames keep their times.
TEST(RiffAvi, SkippedNumbersBecomeDroppedFrames) {
  test::TempDir folder;
  const std::string path = folder.File("gap.avi");
  std::vector<ImagePtr> frames = Frames(2, 24);
  FileWriterState* state = Open(path, frames[0].get(), 5);
  ASSERT_TRUE(state);
  ASSERT_EQ(Add(state, frames[0].get(), 0), 1);
  ASSERT_EQ(Add(state, frames[1].get(), 3), 1);
  ASSERT_EQ(CloseFileWriter(RiffRegistry(), state, nullptr), 1);

  const ParsedAvi avi = test::ParseAvi(test::ReadBytes(path));
  ASSERT_TRUE(avi.ok);
  // Frame 3 comes last, so the stream is 3 + 1 = 4 frames long although two were added. The two
  // fillers carry no key frame flag.
  EXPECT_EQ(avi.length, 4u);
  ASSERT_EQ(avi.frames.size(), 4u);
  ASSERT_EQ(avi.index.size(), 4u);
  EXPECT_TRUE(avi.frames[1].data.empty());
  EXPECT_TRUE(avi.frames[2].data.empty());
  EXPECT_EQ(avi.index[1].flags, 0u);
  EXPECT_EQ(avi.index[3].flags, 0x10u);
  EXPECT_EQ(avi.frames[3].data.size(), GetImageSize(frames[1].get()));
}

TEST(RiffAvi, RefusesFramesItCannotStore) {
  test::TempDir folder;
  std::vector<ImagePtr> frames = Frames(1, 24);
  FileWriterState* state = Open(folder.File("refuse.avi"), frames[0].get(), 10);
  ASSERT_TRUE(state);
  // Starting at 2 makes number 1 a step backwards, which is refused. Each refusal below returns 0,
  // and the writer must still close with 1 afterwards.
  ASSERT_EQ(Add(state, frames[0].get(), 2), 1);
  int32_t error = 0;
  EXPECT_EQ(Add(state, frames[0].get(), 1, &error), 0) << "an earlier number was written";
  EXPECT_EQ(error, kErrorWrite);
  ImagePtr otherSize = test::PatternImage(7, 4, 24);
  EXPECT_EQ(Add(state, otherSize.get(), 3, &error), 0);
  EXPECT_EQ(error, kErrorSizeNotSupported);
  // A different depth reports the size error too, not a colour error.
  ImagePtr otherDepth = test::PatternImage(6, 4, 8);
  EXPECT_EQ(Add(state, otherDepth.get(), 3, &error), 0);
  EXPECT_EQ(error, kErrorSizeNotSupported);
  EXPECT_EQ(CloseFileWriter(RiffRegistry(), state, nullptr), 1);
}

TEST(RiffAvi, MissingFrameNumberMeansFrameZero) {
  test::TempDir folder;
  const std::string path = folder.File("zero.avi");
  std::vector<ImagePtr> frames = Frames(1, 24);
  FileWriterState* state = Open(path, frames[0].get(), 10);
  ASSERT_TRUE(state);
  // Add passes the address of its number, so the record with a null one is built here.
  AviFrameRecord record{frames[0].get(), nullptr, 0};
  ASSERT_EQ(AddToFileWriter(RiffRegistry(), state, &record), 1);
  ASSERT_EQ(CloseFileWriter(RiffRegistry(), state, nullptr), 1);
  EXPECT_EQ(test::ParseAvi(test::ReadBytes(path)).frames.size(), 1u);
}

TEST(RiffAvi, OpenFailuresLeaveNoFile) {
  test::TempDir folder;
  std::vector<ImagePtr> frames = Frames(1, 24);
  const std::string unreachable = folder.File("missing-folder/out.avi");
  EXPECT_FALSE(Open(unreachable, frames[0].get(), 10));
  EXPECT_FALSE(std::filesystem::exists(unreachable));

  const std::string noRate = folder.File("no-rate.avi");
  int32_t error = 0;
  // A rate of 0 gives no frame duration (1,000,000 / 0), so the open has to fail, and without
  // leaving an empty file behind.
  EXPECT_FALSE(Open(noRate, frames[0].get(), 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_FALSE(std::filesystem::exists(noRate));
}

}  // namespace
}  // namespace vistrel
