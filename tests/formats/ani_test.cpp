/*
 * Builds animated cursor files byte by byte, decodes them through the built-in formats and
 * compares the resulting frame chain with the expected colours and delays. Each built frame is a 1
 * by 1 cursor wrapped in a chunk, so its pixel (0, 0) stands for the whole picture. The writing
 * test goes the other way: it encodes a chain, checks fixed byte offsets and reads the file back.
 * The tests share no state beyond the registry and these helpers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kAni = "Windows Animated Cursor";

// A cursor file with one 1 × 1 24-bit image of the given colour.
Bytes CursorFile(Color color) {
  ByteBuilder b;
  b.U16LE(0).U16LE(2).U16LE(1);
  b.U8(1).U8(1).U8(0).U8(0).U16LE(0).U16LE(0).U32LE(48).U32LE(22);
  // The height is 2 for a single row, since a cursor counts its colour rows and mask rows
  // together.
  b.U32LE(40).U32LE(1).U32LE(2).U16LE(1).U16LE(24).Zeros(24);
  b.U8(color).U8(color >> 8).U8(color >> 16).U8(0);
  b.U32LE(0);
  return b.bytes;
}

// The stored size leaves out the 8 bytes of name and length. No padding is added, so callers
// should pass data of even length.
ByteBuilder& Chunk(ByteBuilder& b, const char* id, const Bytes& data) {
  return b.Text(id).U32LE(static_cast<uint32_t>(data.size())).Append(data);
}

Bytes Words(std::initializer_list<uint32_t> words) {
  ByteBuilder b;
  for (uint32_t w : words) b.U32LE(w);
  return b.bytes;
}

struct AniParts {
  std::vector<Color> frames;
  uint32_t rate;  // anih default, in jiffies
  std::vector<uint32_t> rates;
  std::vector<uint32_t> steps;
  Bytes before;  // chunks ahead of the frame list
};

AniParts Plain(std::vector<Color> frames) { return {std::move(frames), 10, {}, {}, {}}; }

Bytes AniFile(const AniParts& parts) {
  ByteBuilder b;
  // The length is unknown here and is written as 0 until the patch at the end sets it to the file
  // size minus these first 8 bytes.
  b.Text("RIFF").U32LE(0).Text("ACON");
  Chunk(b, "anih", Words({36, static_cast<uint32_t>(parts.frames.size()), 0, 0, 0, 0, 0, parts.rate, 1}));
  if (!parts.rates.empty()) {
    ByteBuilder words;
    for (uint32_t r : parts.rates) words.U32LE(r);
    Chunk(b, "rate", words.bytes);
  }
  if (!parts.steps.empty()) {
    ByteBuilder words;
    for (uint32_t s : parts.steps) words.U32LE(s);
    Chunk(b, "seq ", words.bytes);
  }
  b.Append(parts.before);
  ByteBuilder list;
  list.Text("fram");
  for (Color c : parts.frames) Chunk(list, "icon", CursorFile(c));
  Chunk(b, "LIST", list.bytes);
  b.PatchU32LE(4, static_cast<uint32_t>(b.size() - 8));
  return b.bytes;
}

// Delay in milliseconds, while the file counts jiffies of 1/60 second.
struct Shown {
  Color color;
  int32_t delay;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> Frames(const Image* first) {
  std::vector<Shown> shown;
  for (const Image* f = first; f; f = f->nextFrame) shown.push_back({GetPixelColor(f, 0, 0), GetDelay(f)});
  return shown;
}

ImagePtr Read(const Bytes& file, int32_t* error = nullptr, uint32_t flags = 0) {
  int32_t ignored = 0;
  // A caller that does not care about the error gets a local variable, so the decoder receives a
  // valid pointer either way.
  return DecodeBytes(file, kAni, flags, error ? error : &ignored);
}

TEST(AniProbe, NeedsRiffAndAcon) {
  const FormatEntry* entry = FindFormatByName(BuiltinRegistry(), kAni);
  ASSERT_NE(entry, nullptr);
  Bytes file = AniFile(Plain({0xFF0000, 0x00FF00}));
  Bytes wave = file;
  // Only the form name at offset 8 changes, so the refusal must come from that name and not from
  // the RIFF start.
  std::memcpy(&wave[8], "WAVE", 4);
  for (const auto& [bytes, accepted] : {std::pair{file, true}, std::pair{wave, false}}) {
    LoadRequest request{};
    request.data = bytes.data();
    request.size = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(entry->descriptor.probe(BuiltinRegistry(), &request, 0) != 0, accepted);
  }
}

TEST(AniRead, DelaysComeFromRateOrTheHeader) {
  struct Case {
    const char* name;
    AniParts parts;
    std::vector<Shown> expected;
  } cases[] = {
      {"rate chunk", {{0xFF0000, 0x00FF00}, 10, {6, 12}, {}, {}}, {{0xFF0000, 100}, {0x00FF00, 200}}},
      {"header rate", {{0xFF0000, 0x00FF00}, 3, {}, {}, {}}, {{0xFF0000, 50}, {0x00FF00, 50}}},
      {"short rate chunk", {{0xFF0000, 0x00FF00}, 3, {6}, {}, {}}, {{0xFF0000, 100}, {0x00FF00, 50}}},
  };
  // A jiffy is 1000 / 60 ms, so 6 gives 100 and 3 gives 50. When the rate chunk has too few
  // entries, later frames fall back to the header value.
  for (const Case& c : cases) {
    int32_t error = -1;
    ImagePtr image = Read(AniFile(c.parts), &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(Frames(image.get()), c.expected) << c.name;
  }
}

TEST(AniRead, SequenceRepeatsFramesAsCopies) {
  AniParts parts{{0xFF0000, 0x00FF00}, 10, {6, 12}, {0, 1, 0}, {}};
  ImagePtr image = Read(AniFile(parts));
  ASSERT_TRUE(image);
  // The delay belongs to the frame and not to the step: step 2 shows frame 0 again and gets its
  // 100 ms, although only two rates exist.
  EXPECT_EQ(Frames(image.get()), (std::vector<Shown>{{0xFF0000, 100}, {0x00FF00, 200}, {0xFF0000, 100}}));
  const Image* third = NthFrame(image.get(), 2);
  ASSERT_TRUE(third);
  // The repeat must be a separate node, since one frame cannot sit twice in a linked chain.
  EXPECT_NE(third, image.get());
  EXPECT_EQ(GetSizeVariant(third), 1);
  ASSERT_TRUE(third->mask);

  // A step past the frames ends the sequence.
  parts.steps = {1, 5, 0};
  image = Read(AniFile(parts));
  ASSERT_TRUE(image);
  // Step 5 has no frame, so the 0 after it is not reached. Frame 1 keeps its own rate of 12
  // although it is shown first.
  EXPECT_EQ(Frames(image.get()), (std::vector<Shown>{{0x00FF00, 200}}));
}

TEST(AniRead, FlagsLimitTheFrames) {
  const Bytes file = AniFile(Plain({0xFF0000, 0x00FF00, 0x0000FF}));
  ImagePtr first = Read(file, nullptr, kLoadFirstFrame);
  ASSERT_TRUE(first);
  EXPECT_EQ(CountFrames(first.get()), 1);
  ImagePtr header = Read(file, nullptr, kLoadHeaderOnly);
  ASSERT_TRUE(header);
  // A header-only load still yields an image object, but without pixels.
  EXPECT_EQ(header->bits, nullptr);
  EXPECT_EQ(CountFrames(header.get()), 1);
}

TEST(AniRead, UnknownChunksAndBrokenFrames) {
  ByteBuilder odd;
  Chunk(odd, "junk", {1, 2, 3, 4});
  ByteBuilder info;
  Chunk(info, "LIST", Join({Bytes{'I', 'N', 'F', 'O'}, Bytes(6, 'x')}));
  int32_t error = kErrorNone;
  // An unknown chunk makes the whole file fail, while the extra LIST of another type below is
  // skipped.
  EXPECT_FALSE(Read(AniFile({{0xFF0000}, 10, {}, {}, odd.bytes}), &error));
  ImagePtr image = Read(AniFile({{0xFF0000}, 10, {}, {}, info.bytes}), &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);

  // The second frame's cursor is cut before its directory: the first survives.
  Bytes file = AniFile(Plain({0xFF0000, 0x00FF00}));
  // The last cursor has 70 bytes, so 10 remain: its 6-byte header and 4 bytes of the directory
  // entry.
  file.resize(file.size() - 60);
  image = Read(file, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountFrames(image.get()), 1);
}

TEST(AniWrite, RoundTripWithJiffies) {
  ImagePtr first = PatternImage(4, 4, 8);
  SetDelay(first.get(), 100);
  Image* second = PatternImage(4, 4, 24).release();
  SetDelay(second, 250);
  // The first frame's chain takes over the second, which is why it was released from its own
  // pointer.
  InsertFrameAfter(second, first.get());
  int32_t error = -1;
  Bytes file = EncodeImage(first.get(), kAni, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  ASSERT_GT(file.size(), 80u);
  EXPECT_EQ(LoadU32LE(&file[4]), file.size() - 8);
  // anih, then rate with 100 ms → 6 and 250 ms → 15 jiffies.
  EXPECT_EQ(LoadU32LE(&file[24]), 2u);
  EXPECT_EQ(LoadU32LE(&file[52]), 1u);
  EXPECT_EQ(std::string(file.begin() + 56, file.begin() + 60), "rate");
  EXPECT_EQ(LoadU32LE(&file[64]), 6u);
  EXPECT_EQ(LoadU32LE(&file[68]), 15u);

  ImagePtr back = Read(file, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  ASSERT_EQ(CountFrames(back.get()), 2);
  EXPECT_TRUE(SamePixels(first.get(), back.get()));
  EXPECT_TRUE(SamePixels(second, back->nextFrame));
  EXPECT_EQ(GetDelay(back.get()), 100);
  EXPECT_EQ(GetDelay(back->nextFrame), 250);

  SaveRequest request{};
  request.formatName = kAni;
  request.options[0] = 3;
  request.options[1] = 2;
  // The options are passed together with kSaveOptions, and the first-frame flag leaves the second
  // frame out.
  ASSERT_EQ(Encode(BuiltinRegistry(), first.get(), &request, kSaveFirstFrame | kSaveOptions), 1);
  StreamPtr output(request.output);
  Bytes single(output->base, output->end);
  back = Read(single);
  ASSERT_TRUE(back);
  EXPECT_EQ(CountFrames(back.get()), 1);
  // The cursor's hot-spot options reach the frame's directory entry.
  const size_t icon = 12 + 44 + 12 + 12;
  // The offset of 80 adds the RIFF head, the 44-byte header chunk, a rate chunk with one entry and
  // the 12-byte list head.
  EXPECT_EQ(std::string(single.begin() + icon, single.begin() + icon + 4), "icon");
  // Past the 8-byte chunk head and the 6-byte cursor header, the hot spot sits 4 bytes into the
  // directory entry, x before y.
  EXPECT_EQ(LoadU16LE(&single[icon + 8 + 10]), 3u);
  EXPECT_EQ(LoadU16LE(&single[icon + 8 + 12]), 2u);
}

}  // namespace
}  // namespace vistrel::test
