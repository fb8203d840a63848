/*
 * Tests reading and writing of a palette animation format. The reading tests build files in memory
 * with SprBytes, decode them and check frames, colours, delays and the error code; the writing
 * tests encode images, chiefly the pair from TwoFrames, and compare the raw bytes or decode them
 * again. The layout they rely on is little-endian: a 9-byte header, then per frame a 2-byte delay,
 * 256 three-byte colours and one byte per pixel. Damaged files run as parameterized cases that
 * expect an error and a number of frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kSpr = "Pro Motion Animation";

struct SprFrame {
  uint16_t delay;
  // Makes the palettes of two frames differ: entry i is (i + seed, 255 - i, i ^ seed), so pixel
  // value 6 with seed 9 has the colour 0x0FF90F.
  uint8_t paletteSeed;
  Bytes pixels;
};

// The pixel count is not checked against width × height, which lets BrokenCases claim a size that
// the data does not fill.
Bytes SprBytes(uint16_t width, uint16_t height, const std::vector<SprFrame>& frames) {
  ByteBuilder b;
  b.Text("SPR").U16LE(static_cast<uint32_t>(frames.size())).U16LE(width).U16LE(height);
  for (const SprFrame& frame : frames) {
    b.U16LE(frame.delay);
    for (uint32_t i = 0; i < 256; ++i) b.U8(i + frame.paletteSeed).U8(255 - i).U8(i ^ frame.paletteSeed);
    b.Append(frame.pixels);
  }
  return b.bytes;
}

// Works on a copy, so the caller's file stays whole for the next case. remove must not exceed the
// size, or the unsigned subtraction wraps round.
Bytes Truncated(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

TEST(SprRead, FramesHaveTheirOwnPaletteDelayAndRows) {
  const Bytes file = SprBytes(3, 2, {{100, 1, {1, 2, 3, 4, 5, 6}}, {0xFFFF, 9, {6, 5, 4, 3, 2, 1}}});
  int32_t error = -1;
  ImagePtr image = DecodeBytes(file, kSpr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  ASSERT_EQ(CountFrames(image.get()), 2);
  Image* second = image->nextFrame;
  EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(PixelValues(second), std::vector<uint32_t>({6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(GetDelay(image.get()), 100);
  EXPECT_EQ(GetDelay(second), 0xFFFF);
  // Pixel value 1 with seed 1: red 1 + 1 = 2, green 255 - 1 = 0xFE, blue 1 ^ 1 = 0.
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x02FE00u);
  EXPECT_EQ(GetPixelColor(second, 0, 0), 0x0FF90Fu);
}

TEST(SprRead, FlagsLimitTheFrames) {
  const Bytes file = SprBytes(2, 1, {{1, 0, {1, 2}}, {2, 0, {3, 4}}});
  ImagePtr first = DecodeBytes(file, kSpr, kLoadFirstFrame);
  ASSERT_TRUE(first);
  EXPECT_EQ(CountFrames(first.get()), 1);
  int32_t error = -1;
  ImagePtr header = DecodeBytes(file, kSpr, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(CountFrames(header.get()), 1);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetImageWidth(header.get()), 2);
}

TEST(SprRead, ProgressStopsReading) {
  const Bytes file = SprBytes(1, 3, {{1, 0, {1, 2, 3}}, {2, 0, {4, 5, 6}}});
  ProgressLog log;
  // Progress counts rows across frames: three calls for the first frame, and the fourth falls on
  // the first row of the second. That row is kept and the rows after it stay zero.
  log.stopAfter = 4;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kSpr, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(log.calls, 4);
  ASSERT_EQ(CountFrames(image.get()), 2);
  EXPECT_EQ(PixelValues(image->nextFrame), std::vector<uint32_t>({4, 0, 0}));
}

// Three signature bytes are too weak to claim a file by content alone.
TEST(SprProbe, AnswersOnlyWhenTheExtensionMatched) {
  const Bytes file = SprBytes(1, 1, {{1, 0, {7}}});
  TempDir dir;
  for (const char* name : {"anim.spr", "anim.SPR", "anim.dat", "anim"}) {
    WriteBytes(dir.File(name), file);
    LoadRequest request{};
    ImagePtr image(LoadFile(BuiltinRegistry(), dir.File(name).c_str(), &request, kLoadExtensionFirst));
    // True for both spellings of the extension, so the match must ignore case.
    const bool byExtension = std::string(name).find(".") != std::string::npos && std::string(name) != "anim.dat";
    EXPECT_EQ(image != nullptr, byExtension) << name;
    if (image) {
      EXPECT_EQ(image->format, FindFormatByName(BuiltinRegistry(), kSpr));
    } else {
      EXPECT_EQ(request.error, kErrorUnsupportedType) << name;
    }
  }
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  int32_t frames;
};

std::vector<BrokenCase> BrokenCases() {
  // Each frame takes 2 + 768 + 4 = 774 bytes. Removing 1 byte hits the last pixel row, and the
  // second frame still counts; removing 104 cuts into its palette and 774 takes all of it, so one
  // frame is left.
  const Bytes two = SprBytes(2, 2, {{1, 0, {1, 2, 3, 4}}, {2, 0, {5, 6, 7, 8}}});
  return {
      {"headerCutShort", Bytes({'S', 'P', 'R', 1, 0, 1}), kErrorInvalidData, 0},
      {"noFrames", SprBytes(2, 2, {}), kErrorInvalidData, 0},
      {"rowsCutShort", Truncated(two, 1), kErrorInvalidData, 2},
      {"paletteCutShort", Truncated(two, 4 + 100), kErrorInvalidData, 1},
      {"moreFramesThanData", Truncated(two, 4 + 770), kErrorInvalidData, 1},
      {"zeroHeight", SprBytes(2, 0, {{1, 0, {}}}), kErrorSizeNotSupported, 0},
      // 65535 × 65535 pixels claimed by a file of a few hundred bytes.
      {"absurdSize", SprBytes(0xFFFF, 0xFFFF, {{1, 0, {1, 2}}}), kErrorInvalidData, 0},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes,
// so it must stay in the namespace of BrokenCase.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class SprBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(SprBroken, EndsWithAnErrorAndTheFramesSoFar) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kSpr, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image ? CountFrames(image.get()) : 0, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Files, SprBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// ---- Writing ------------------------------------------------------------------------

ImagePtr TwoFrames() {
  ImagePtr first = PatternImage(5, 3, 8);
  ImagePtr second = PatternImage(5, 3, 8);
  SetPixelValue(second.get(), 4, 2, 99);
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), 1, 2, 0};
  SetPalette(second.get(), palette);
  // Needs 17 bits, to show what the 16-bit field keeps: 0x12345 & 0xFFFF = 0x2345.
  SetDelay(first.get(), 0x12345);
  SetDelay(second.get(), 250);
  // After release the second frame belongs to the chain that starts at first, so the returned
  // pointer owns both.
  InsertFrameAfter(second.release(), first.get());
  return first;
}

TEST(SprWrite, WritesEveryFrameAndReadsBack) {
  ImagePtr source = TwoFrames();
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kSpr, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  ASSERT_EQ(file.size(), 9u + 2 * (2 + 768 + 15));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 9), Bytes({'S', 'P', 'R', 2, 0, 5, 0, 3, 0}));
  EXPECT_EQ(LoadU16LE(file.data() + 9), 0x2345u);  // the low 16 bits of the delay
  // The first palette starts at 9 + 2 = 11, so its entry 1 lies at 11 + 3 = 14.
  const RgbQuad& entry = source->info->colors[1];
  EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 17), Bytes({entry.red, entry.green, entry.blue}));
  // The top row first, no padding.
  const size_t pixels = 9 + 2 + 768;
  EXPECT_EQ(Bytes(file.begin() + pixels, file.begin() + pixels + 5),
            Bytes(GetRowAddress(source.get(), 0), GetRowAddress(source.get(), 0) + 5));

  ImagePtr back = DecodeBytes(file, kSpr, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  ASSERT_EQ(CountFrames(back.get()), 2);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
  EXPECT_TRUE(SamePixels(source->nextFrame, back->nextFrame));
  EXPECT_EQ(GetDelay(back->nextFrame), 250);
}

TEST(SprWrite, FirstFrameFlagWritesOneFrame) {
  ImagePtr source = TwoFrames();
  SaveRequest request{};
  request.formatName = kSpr;
  ASSERT_EQ(Encode(BuiltinRegistry(), source.get(), &request, kSaveFirstFrame), 1);
  StreamPtr output(request.output);
  // The low byte of the frame count must match the single frame written, not the two in the
  // source.
  EXPECT_EQ(output->base[3], 1);
  EXPECT_EQ(StreamLength(output.get()), 9u + 2 + 768 + 15);
}

TEST(SprWrite, RefusesWhatItCannotWrite) {
  for (int32_t code : {1, 4, 16, 24, 32}) {
    ImagePtr image = PatternImage(2, 2, code);
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(image.get(), kSpr, nullptr, &error).empty()) << code;
    EXPECT_EQ(error, kErrorColorNotSupported) << code;
  }
  // The header has one width and height for all frames, so a 4 × 3 frame behind two of 5 × 3 makes
  // the whole animation unwritable.
  ImagePtr mixed = TwoFrames();
  ImagePtr other = PatternImage(4, 3, 8);
  InsertFrameAfter(other.release(), mixed->nextFrame);
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(mixed.get(), kSpr, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorSizeNotSupported);
}

TEST(SprWrite, ProgressStopsTheWriter) {
  ImagePtr image = TwoFrames();
  ProgressLog log;
  log.stopAfter = 5;
  SaveRequest request{};
  request.formatName = kSpr;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 5);
}

}  // namespace
}  // namespace vistrel::test
