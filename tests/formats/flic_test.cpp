/*
 * Checks reading and writing of Autodesk Flic animations with files built byte by byte in memory.
 * For reading, FlicBytes nests chunks in frames and frames in a file, and the decoded frames are
 * compared by pixel, colour, delay and error code. For writing, Animation makes a list of 8-bit
 * frames, the encoder turns it into bytes, and ChunkList, Word and Dword check the layout before
 * the bytes are decoded again. Fixed offsets rest on three sizes: 128 bytes of file header, 16 of
 * frame header and 6 of chunk header. Frames hang in a list owned by its first image, so raw frame
 * pointers are good only while that ImagePtr lives.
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

constexpr const char* kFlic = "Autodesk Flic Animation";
constexpr uint16_t kFli = 0xAF11;
constexpr uint16_t kFlc = 0xAF12;

struct Chunk {
  uint16_t type;
  Bytes data;
};
using Frame = std::vector<Chunk>;

Bytes ChunkBytes(const Chunk& chunk) {
  // The size field counts its own 6-byte header as well as the data, so an empty chunk has size 6
  // and a literal of four pixels has size 10.
  return ByteBuilder().U32LE(6 + static_cast<uint32_t>(chunk.data.size())).U16LE(chunk.type).Append(chunk.data).bytes;
}

// Chunks are joined first because the frame header in front of them needs their total length. The
// size again includes the header: one literal chunk of four pixels gives 16 + 6 + 4 = 26.
Bytes FrameBytes(const Frame& frame, uint16_t type = 0xF1FA) {
  Bytes chunks;
  for (const Chunk& chunk : frame) {
    Bytes bytes = ChunkBytes(chunk);
    chunks.insert(chunks.end(), bytes.begin(), bytes.end());
  }
  return ByteBuilder()
      .U32LE(16 + static_cast<uint32_t>(chunks.size()))
      .U16LE(type)
      .U16LE(static_cast<uint32_t>(frame.size()))
      .Zeros(8)
      .Append(chunks)
      .bytes;
}

// The prefix goes between the 128-byte header and the first frame and is not counted in the frame
// count. Width and height are written as 16-bit words, so callers can state sizes that the pixel
// data does not match.
Bytes FlicBytes(const std::vector<Frame>& frames, uint32_t width, uint32_t height, uint16_t type = kFlc,
                uint32_t speed = 40, const Bytes& prefix = {}) {
  ByteBuilder b;
  // The leading 0 holds the place of the file size, which is known only once the frames are
  // appended and is patched in at the end.
  b.U32LE(0).U16LE(type).U16LE(static_cast<uint32_t>(frames.size())).U16LE(width).U16LE(height).U16LE(8).U16LE(0);
  // The speed lands at offset 16. Padding to 128 leaves the first frame's offset, at 80, as 0, so
  // the reader has to find the first frame by itself unless a test patches that field.
  b.U32LE(speed).PadTo(128).Append(prefix);
  for (const Frame& frame : frames) b.Append(FrameBytes(frame));
  b.PatchU32LE(0, static_cast<uint32_t>(b.size()));
  return b.bytes;
}

Chunk Literal(const Bytes& pixels) { return {16, pixels}; }

// Colour 256 or 64 chunk: packets of (skip, count, triplets).
Chunk Colors(uint16_t type, const std::vector<std::pair<std::pair<uint8_t, uint8_t>, Bytes>>& packets) {
  // Only the number of packets is derived here. The count byte of a packet is written as given and
  // need not agree with its triplets, which lets colorsCutShort promise four colours and supply
  // one. A count byte of 0 stands for 256.
  ByteBuilder b;
  b.U16LE(static_cast<uint32_t>(packets.size()));
  for (const auto& [header, rgb] : packets) b.U8(header.first).U8(header.second).Append(rgb);
  return {type, b.bytes};
}

// Values ascend from `from` and wrap at 256. Starting at 1 keeps a short sequence free of 0, so
// pixels that were blackened or never written stand out.
Bytes Sequence(size_t count, uint8_t from = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

// The pointers are borrowed: the list still belongs to its first image and must outlive the
// vector.
std::vector<Image*> Frames(Image* first) {
  std::vector<Image*> frames;
  for (Image* frame = first; frame; frame = frame->nextFrame) frames.push_back(frame);
  return frames;
}

// ---- Chunks, one fixture each ---------------------------------------------------------

struct PixelChunkCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  Chunk chunk;  // applied in the second frame, over a first of Sequence()
  std::vector<uint32_t> expected;
};

std::vector<PixelChunkCase> PixelChunkCases() {
  return {
      {"black", 3, 2, {13, {}}, {0, 0, 0, 0, 0, 0}},
      {"literal", 3, 2, Literal({9, 8, 7, 6, 5, 4}), {9, 8, 7, 6, 5, 4}},
      // Per line: packet count, then runs (positive) and copies (negative).
      {"byteRun", 4, 2, {15, {2, 3, 7, static_cast<uint8_t>(-1), 9, 1, 4, 5}}, {7, 7, 7, 9, 5, 5, 5, 5}},
      // A run past the line's end is cut there; the next line starts afresh.
      {"byteRunPastLineEnd", 2, 2, {15, {1, 5, 3, 1, 2, 4}}, {3, 3, 4, 4}},
      // First line 1, one line: skip 1, copy 2, then skip 0, repeat 9 once.
      {"byteDelta",
       4,
       3,
       {12, {1, 0, 1, 0, 2, 1, 2, 2, 3, 0, static_cast<uint8_t>(-1), 9}},
       {1, 2, 3, 4, 5, 2, 3, 9, 9, 10, 11, 12}},
      // Two lines: the first after a skip of one line (0xFFFF), with one
      // packet copying a word; the second with the last byte of its odd
      // line (0x8063) and a packet repeating a word twice.
      {"wordDelta",
       5,
       3,
       {7, {2, 0, 0xFF, 0xFF, 1, 0, 1, 1, 0xAA, 0xBB, 0x63, 0x80, 1, 0, 0, static_cast<uint8_t>(-2), 0xCC, 0xDD}},
       {1, 2, 3, 4, 5, 6, 0xAA, 0xBB, 9, 10, 0xCC, 0xDD, 0xCC, 0xDD, 0x63}},
      {"unknownSkipped", 2, 1, {18, {1, 2, 3}}, {1, 2}},
  };
}

void PrintTo(const PixelChunkCase& c, std::ostream* os) { *os << c.name; }

class FlicPixelChunk : public ::testing::TestWithParam<PixelChunkCase> {};

// The first frame is a literal of ascending values, so a pixel the second frame's chunk leaves
// alone must still show its own position plus one. The first frame is compared too, which catches
// a decoder that draws the second frame into the first one's memory.
TEST_P(FlicPixelChunk, ChangesTheCopyOfThePreviousFrame) {
  const PixelChunkCase& c = GetParam();
  const Bytes first = Sequence(size_t{c.width} * c.height);
  // Starts at -1 so that a decoder which never sets the error cannot pass for one that reported
  // success.
  int32_t error = -1;
  ImagePtr image = DecodeBytes(FlicBytes({{Literal(first)}, {c.chunk}}, c.width, c.height), kFlic, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  std::vector<Image*> frames = Frames(image.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(PixelValues(frames[0]), std::vector<uint32_t>(first.begin(), first.end()));
  EXPECT_EQ(PixelValues(frames[1]), c.expected);
  EXPECT_EQ(frames[1]->prevFrame, frames[0]);
  EXPECT_EQ(GetCompression(frames[1]), kCompressionRle);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlicPixelChunk, ::testing::ValuesIn(PixelChunkCases()),
                         [](const ::testing::TestParamInfo<PixelChunkCase>& info) { return info.param.name; });

// Packs red, green and blue as 0xRRGGBB, the form the expectations are written in, whatever the
// order of the fields in RgbQuad.
Color EntryColor(const Image* image, int index) {
  const RgbQuad& q = image->info->colors[index];
  return static_cast<Color>(q.red) << 16 | static_cast<Color>(q.green) << 8 | q.blue;
}

TEST(FlicRead, ColorPacketsSkipAndCount) {
  // The skip is relative to the entry after the previous packet. The first packet fills entries 0
  // and 1, so the next position is 2, and a skip of 10 puts the single colour of the second packet
  // at entry 12. Entry 2 lies in the gap and must stay black.
  const Chunk colors = Colors(4, {{{0, 2}, {1, 2, 3, 4, 5, 6}}, {{10, 1}, {7, 8, 9}}});
  ImagePtr image = DecodeBytes(FlicBytes({{colors, Literal({12})}}, 1, 1), kFlic, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(EntryColor(image.get(), 0), 0x010203u);
  EXPECT_EQ(EntryColor(image.get(), 1), 0x040506u);
  EXPECT_EQ(EntryColor(image.get(), 2), 0u);
  EXPECT_EQ(EntryColor(image.get(), 12), 0x070809u);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x070809u);
}

TEST(FlicRead, SixtyFourLevelColorsAreScaled) {
  // 768 bytes are 256 triplets, announced by a count byte of 0. Levels run from 0 to 63 and are
  // multiplied by 4: entry 1 holds 3, 4, 5 and becomes 0x0C1014, and the last entry, set to 63
  // throughout, becomes 252, or 0xFC.
  Bytes all(768);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i % 64);
  all[765] = all[766] = all[767] = 63;
  ImagePtr image = DecodeBytes(FlicBytes({{Colors(11, {{{0, 0}, all}}), Literal({255})}}, 1, 1), kFlic, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(EntryColor(image.get(), 255), 0xFCFCFCu);
  EXPECT_EQ(EntryColor(image.get(), 1), 0x0C1014u);
}

// Palette animation: a frame of colours alone shows them.
TEST(FlicRead, FramesKeepThePaletteInForceAfterTheirChunks) {
  const Chunk red = Colors(4, {{{0, 1}, {255, 0, 0}}});
  const Chunk blue = Colors(4, {{{0, 1}, {0, 0, 255}}});
  // The third frame has no chunks and must repeat both pixels and palette of the second. The
  // fourth has its colours after its pixels, so its palette may be taken only once the whole frame
  // is read; taken earlier, it would still be blue.
  ImagePtr image = DecodeBytes(FlicBytes({{red, Literal({0})}, {blue}, {}, {Literal({0}), red}}, 1, 1), kFlic, 0);
  ASSERT_TRUE(image);
  std::vector<Color> colors;
  for (Image* frame : Frames(image.get())) colors.push_back(GetPixelColor(frame, 0, 0));
  EXPECT_EQ(colors, std::vector<Color>({0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}));
}

TEST(FlicRead, SpeedUnitsFollowTheType) {
  // FLI speeds count seventieths of a second and FLC speeds milliseconds: 5 × 1000 / 70 gives 71
  // after truncation, and 70 gives 1000. An FLC speed beyond the signed 32-bit range is capped,
  // not wrapped to a negative delay.
  struct {
    uint16_t type;
    uint32_t speed;
    int32_t delay;
  } cases[] = {{kFli, 5, 71}, {kFlc, 5, 5}, {kFli, 70, 1000}, {kFlc, 0xFFFFFFFF, INT32_MAX}};
  for (const auto& c : cases) {
    ImagePtr image = DecodeBytes(FlicBytes({{Literal({1})}, {}}, 1, 1, c.type, c.speed), kFlic, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetDelay(image.get()), c.delay) << c.speed;
    EXPECT_EQ(GetDelay(image->nextFrame), c.delay) << c.speed;
  }
}

// FLI files leave the first frame's offset 0; FLC files give it.
TEST(FlicRead, FirstFrameOffsetAndPrefixChunk) {
  // A chunk of 22 bytes, 6 of header and 16 of zeros, with a type other than a frame's. With the
  // first frame's offset left at 0 the reader has to step over it, and it must not use up the one
  // frame the header announces.
  const Bytes prefix = ByteBuilder().U32LE(22).U16LE(0xF100).Zeros(16).bytes;
  Bytes file = FlicBytes({{Literal({4, 5})}}, 2, 1, kFlc, 10, prefix);
  ImagePtr skipped = DecodeBytes(file, kFlic, 0);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(CountFrames(skipped.get()), 1);
  EXPECT_EQ(PixelValues(skipped.get()), std::vector<uint32_t>({4, 5}));

  ByteBuilder pointed;
  // The first frame begins after the header and the prefix, at 150. Giving that offset must lead
  // to the same pixels as skipping the prefix.
  pointed.Append(file).PatchU32LE(80, 128 + 22);
  ImagePtr direct = DecodeBytes(pointed.bytes, kFlic, 0);
  ASSERT_TRUE(direct);
  EXPECT_EQ(PixelValues(direct.get()), std::vector<uint32_t>({4, 5}));
}

TEST(FlicRead, FlagsLimitTheFrames) {
  const Bytes file = FlicBytes({{Literal({1, 2})}, {Literal({3, 4})}, {Literal({5, 6})}}, 2, 1);
  ImagePtr all = DecodeBytes(file, kFlic, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(CountFrames(all.get()), 3);
  EXPECT_EQ(PixelValues(LastFrame(all.get())), std::vector<uint32_t>({5, 6}));

  ImagePtr first = DecodeBytes(file, kFlic, kLoadFirstFrame);
  ASSERT_TRUE(first);
  EXPECT_EQ(CountFrames(first.get()), 1);
  EXPECT_EQ(PixelValues(first.get()), std::vector<uint32_t>({1, 2}));

  int32_t error = -1;
  // A header-only load still succeeds and carries size, depth and delay, but has no pixel memory.
  // The delay of 40 is the default speed of FlicBytes, in milliseconds.
  ImagePtr header = DecodeBytes(file, kFlic, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(CountFrames(header.get()), 1);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetImageWidth(header.get()), 2);
  EXPECT_EQ(GetBitCode(header.get()), 8);
  EXPECT_EQ(GetDelay(header.get()), 40);
}

TEST(FlicRead, ProgressReportsLinesAndStops) {
  const Bytes file = FlicBytes({{Literal(Sequence(6))}, {Literal(Sequence(6, 11))}}, 2, 3);
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kFlic, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  // One call per line: two frames of three lines each.
  EXPECT_EQ(log.calls, 6);

  ProgressLog stopping;
  // The fourth call comes with the first line of the second frame. That line is already 11 12,
  // while the two below still hold 3 to 6 from the first frame, since a frame starts as a copy of
  // the one before. The unfinished frame is returned along with the abort error.
  stopping.stopAfter = 4;
  image = DecodeWithProgress(file, kFlic, stopping, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(CountFrames(image.get()), 2);
  EXPECT_EQ(PixelValues(image->nextFrame), std::vector<uint32_t>({11, 12, 3, 4, 5, 6}));
}

// ---- Broken and hostile files -------------------------------------------------------

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  int32_t frames;  // returned frames
};

// `remove` must not exceed the size, or the unsigned subtraction wraps to a huge length.
Bytes Truncated(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

// Overwrites four bytes in place, so the offsets of everything behind them stay valid.
Bytes WithWord(Bytes bytes, size_t offset, uint32_t value) {
  ByteBuilder b;
  b.Append(bytes).PatchU32LE(offset, value);
  return b.bytes;
}

// Expected counts follow one rule: a frame whose header could be read counts even if its chunks
// fail, while a bad header in the second frame leaves only the first.
std::vector<BrokenCase> BrokenCases() {
  const Bytes two = FlicBytes({{Literal({1, 2, 3, 4})}, {Literal({5, 6, 7, 8})}}, 2, 2);
  // The first frame takes 16 + 6 + 4 = 26 bytes, so the second starts at 154 and its chunk at 170.
  // The file has 180 bytes, hence cutting 26 removes exactly the second frame.
  const size_t secondFrame = 128 + 16 + 6 + 4;
  return {
      {"headerCutShort", Truncated(two, two.size() - 100), kErrorInvalidData, 0},
      {"noFrames", FlicBytes({}, 2, 2), kErrorInvalidData, 0},
      {"zeroWidth", FlicBytes({{Literal({1})}}, 0, 1), kErrorSizeNotSupported, 0},
      // 65535 × 65535 bytes: no image may be that large.
      {"absurdSize", FlicBytes({{Literal({1})}}, 0xFFFF, 0xFFFF), kErrorInvalidData, 0},
      // 40 MB of frame from a file of a few hundred bytes.
      {"sizeOutOfProportion", FlicBytes({{{13, {}}}}, 20000, 2000), kErrorInvalidData, 0},
      {"lastChunkCutShort", Truncated(two, 2), kErrorInvalidData, 2},
      {"secondFrameMissing", Truncated(two, 26), kErrorInvalidData, 1},
      {"frameSizeBelowHeader", WithWord(two, secondFrame, 8), kErrorInvalidData, 1},
      {"chunkSizeBelowHeader", WithWord(two, secondFrame + 16, 3), kErrorInvalidData, 2},
      {"chunkSizePastEnd", WithWord(two, secondFrame + 16, 0x7FFFFFF0), kErrorInvalidData, 2},
      {"frameSizePastEnd", WithWord(two, 128, 0xFFFFFFF0), kErrorInvalidData, 1},
      {"byteDeltaBelowLastLine", FlicBytes({{{12, {2, 0, 1, 0, 0}}}}, 2, 2), kErrorInvalidData, 1},
      {"wordDeltaSkipBelowLastLine", FlicBytes({{{7, {1, 0, 0xFE, 0xFF, 0, 0}}}}, 2, 2), kErrorInvalidData, 1},
      {"byteRunCutShort", FlicBytes({{{15, {1, 2, 7, 1, 1}}}}, 2, 2), kErrorInvalidData, 1},
      {"colorsCutShort", FlicBytes({{Colors(4, {{{0, 4}, {1, 2, 3}}})}}, 1, 1), kErrorInvalidData, 1},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class FlicBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(FlicBroken, EndsWithAnErrorAndTheFramesSoFar) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kFlic, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image ? CountFrames(image.get()) : 0, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Files, FlicBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(FlicProbe, NeedsOneOfTheTwoTypes) {
  // A null format name leaves the choice to the registered formats, so this tests recognition of
  // the file and not only the decoder. The third type must be claimed by no format at all.
  for (uint16_t type : {kFli, kFlc}) EXPECT_TRUE(DecodeBytes(FlicBytes({{Literal({1})}}, 1, 1, type), nullptr, 0));
  int32_t error = -1;
  EXPECT_FALSE(DecodeBytes(FlicBytes({{Literal({1})}}, 1, 1, 0xAF13), nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
}

// ---- Writing ------------------------------------------------------------------------

uint16_t Word(const Bytes& bytes, size_t offset) { return LoadU16LE(bytes.data() + offset); }
// Little-endian read without a bounds check: four bytes from `offset` must lie inside the file.
uint32_t Dword(const Bytes& bytes, size_t offset) { return LoadU32LE(bytes.data() + offset); }

// Frames of a pattern and a palette each; frames 1 and 2 share a palette.
ImagePtr Animation(int32_t width, int32_t height, int32_t count) {
  ImagePtr first;
  Image* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    ImagePtr frame = PatternImage(width, height, 8);
    // The first row gets runs of five equal pixels and shifts by one value per frame, so frames
    // differ and there is something for run-length coding to shorten.
    for (int32_t x = 0; x < width; ++x) SetPixelValue(frame.get(), x, 0, static_cast<uint32_t>(x / 5 + i));
    PaletteEntry palette[256];
    for (int j = 0; j < 256; ++j)
      palette[j] = {static_cast<uint8_t>(j), static_cast<uint8_t>(i == 2 ? 1 : 7), static_cast<uint8_t>(255 - j), 0};
    SetPalette(frame.get(), palette);
    // Delays differ on purpose: the file has room for a single speed, and the round trip expects
    // the first frame's 30 for the whole animation.
    SetDelay(frame.get(), 30 + i);
    InsertFrameAfter(frame.get(), last);
    last = frame.get();
    // The first image owns the list. Later frames are linked before their pointers let go, so
    // there is an owner at each moment and no frame is freed twice.
    if (first)
      frame.release();
    else
      first = std::move(frame);
  }
  return first;
}

// The chunks of each frame as (type, size).
std::vector<std::vector<std::pair<uint16_t, uint32_t>>> ChunkList(const Bytes& file) {
  std::vector<std::vector<std::pair<uint16_t, uint32_t>>> frames;
  // Starts from the first frame's offset in the header and follows the size fields only. The walk
  // therefore also proves that chunk sizes add up to their frame's size, and that the frames end
  // exactly at the end of the file.
  size_t offset = Dword(file, 80);
  for (uint32_t i = 0; i < Word(file, 6); ++i) {
    std::vector<std::pair<uint16_t, uint32_t>> chunks;
    size_t chunk = offset + 16;
    for (uint32_t j = 0; j < Word(file, offset + 6); ++j) {
      chunks.push_back({Word(file, chunk + 4), Dword(file, chunk)});
      chunk += Dword(file, chunk);
    }
    EXPECT_EQ(chunk, offset + Dword(file, offset));
    frames.push_back(chunks);
    offset += Dword(file, offset);
  }
  EXPECT_EQ(offset, file.size());
  return frames;
}

TEST(FlicWrite, RoundTripsEveryFrame) {
  for (intptr_t rle : {0, 1}) {
    SCOPED_TRACE(rle);
    ImagePtr source = Animation(301, 3, 3);
    // The first option picks run-length or literal chunks. The other two are arbitrary values that
    // must turn up unchanged at offsets 26 and 34 of the header.
    const std::vector<intptr_t> options = {rle, 0x1234, 0x5678};
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kFlic, &options, &error);
    ASSERT_EQ(error, kErrorNone);
    ASSERT_GT(file.size(), 128u);
    EXPECT_EQ(Dword(file, 0), file.size());
    EXPECT_EQ(Word(file, 4), kFlc);
    EXPECT_EQ(Word(file, 6), 3);
    EXPECT_EQ(Word(file, 8), 301);
    EXPECT_EQ(Word(file, 10), 3);
    EXPECT_EQ(Word(file, 12), 8);
    EXPECT_EQ(Dword(file, 16), 30u);
    EXPECT_EQ(Dword(file, 26), 0x1234u);
    EXPECT_EQ(Dword(file, 34), 0x5678u);
    EXPECT_EQ(Dword(file, 80), 128u);

    const uint16_t pixels = rle ? 15 : 16;
    const uint32_t literalSize = 6 + 301 * 3;
    auto chunks = ChunkList(file);
    ASSERT_EQ(chunks.size(), 3u);
    // A full colour chunk: 6 bytes of header, 2 of packet count, 2 for the one packet's skip and
    // count, and 768 of triplets make 778.
    EXPECT_EQ(chunks[0].front(), std::make_pair(uint16_t{4}, uint32_t{778}));
    EXPECT_EQ(chunks[1].size(), 1u);  // same palette as before: no colour chunk
    EXPECT_EQ(chunks[1].front().first, pixels);
    EXPECT_EQ(chunks[2].front().first, 4);
    if (!rle) {
      EXPECT_EQ(chunks[1].front().second, literalSize);
    }

    ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(error, kErrorNone);
    Image* expected = source.get();
    // Runs while either list has a frame, so a missing or surplus frame fails the assertion before
    // a null pointer is followed.
    for (Image* frame = back.get(); frame || expected; frame = frame->nextFrame, expected = expected->nextFrame) {
      ASSERT_TRUE(frame && expected);
      EXPECT_TRUE(SamePixels(expected, frame));
      EXPECT_EQ(GetDelay(frame), 30);
    }
  }
}

TEST(FlicWrite, FirstFrameFlagAndDefaults) {
  ImagePtr source = Animation(4, 2, 2);
  SaveRequest request{};
  request.formatName = kFlic;
  // Neither options nor their flag are passed, so the later checks show the defaults: run-length
  // chunks and a 0 at offset 26.
  ASSERT_EQ(Encode(BuiltinRegistry(), source.get(), &request, kSaveFirstFrame), 1);
  StreamPtr output(request.output);
  Bytes file(output->base, output->end);
  EXPECT_EQ(Word(file, 6), 1);
  EXPECT_EQ(Dword(file, 26), 0u);
  auto chunks = ChunkList(file);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].back().first, 15);
}

// A black palette is the reader's starting palette, so it is not written.
TEST(FlicWrite, BlackPaletteNeedsNoColorChunk) {
  ImagePtr image(CreateImage(2, 2, 8, nullptr, kCreateZeroFill));
  Bytes file = EncodeImage(image.get(), kFlic);
  auto chunks = ChunkList(file);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 1u);
}

struct LineCase {
  const char* name;
  Bytes row;
  Bytes expected;  // packet count, then packets
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The two's complement byte that marks a literal stretch in this coding: Neg(2) is 0xFE, Neg(127)
// is 0x81.
uint8_t Neg(int value) { return static_cast<uint8_t>(-value); }

// A packet carries at most 127 pixels, so 300 equal ones split into 127 + 127 + 46. Two equal
// neighbours are enough to end a literal stretch and start a run.
std::vector<LineCase> LineCases() {
  return {
      {"runs127_127_46", Bytes(300, 9), {3, 127, 9, 127, 9, 46, 9}},
      {"literalsThenRun", {1, 2, 3, 3, 3}, {2, Neg(2), 1, 2, 3, 3}},
      {"runThenLiterals", {4, 4, 5, 6}, {2, 2, 4, Neg(2), 5, 6}},
      // The 127th literal closes the stretch; the byte after it cannot join it in a run.
      {"literalStretchOf127", Join({Sequence(127), {127}}), Join({{2, Neg(127)}, Sequence(127), {Neg(1), 127}})},
      {"pairs", {1, 1, 2, 2, 1, 1}, {3, 2, 1, 2, 2, 2, 1}},
  };
}

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class FlicByteRunLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FlicByteRunLine, EncodesAndReadsBack) {
  const LineCase& c = GetParam();
  ImagePtr image = PatternImage(static_cast<int32_t>(c.row.size()), 1, 8);
  std::memcpy(GetRowAddress(image.get(), 0), c.row.data(), c.row.size());
  Bytes file = EncodeImage(image.get(), kFlic);
  ASSERT_FALSE(file.empty());
  // Where the line's packets start: file header, frame header, colour chunk and the header of the
  // pixel chunk, 928 bytes in all. This holds only while the picture's palette is not black, since
  // otherwise no colour chunk is written.
  const size_t data = 128 + 16 + 778 + 6;
  EXPECT_EQ(Bytes(file.begin() + data, file.end()), c.expected);
  ImagePtr back = DecodeBytes(file, kFlic, 0);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

INSTANTIATE_TEST_SUITE_P(Rows, FlicByteRunLine, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// More than 255 packets in a line: the count byte wraps, the line still reads back.
TEST(FlicWrite, WideLinesWithManyPacketsReadBack) {
  ImagePtr image = PatternImage(1000, 2, 8);
  // Pairs 0 0 1 1 give one run packet per two pixels, 500 in the line. The count byte then holds
  // 500 - 256 = 244, so a reader has to go by the width of the line and not by that byte.
  for (int32_t x = 0; x < 1000; ++x) SetPixelValue(image.get(), x, 0, static_cast<uint32_t>(x / 2 % 2));
  Bytes file = EncodeImage(image.get(), kFlic);
  EXPECT_EQ(file[128 + 16 + 778 + 6], 500 % 256);
  ImagePtr back = DecodeBytes(file, kFlic, 0);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

TEST(FlicWrite, RefusesWhatItCannotWrite) {
  struct {
    const char* name;
    ImagePtr image;
    int32_t error;
  } cases[] = {
      {"24-bit", PatternImage(2, 2, 24), kErrorColorNotSupported},
      {"4-bit", PatternImage(2, 2, 4), kErrorColorNotSupported},
      {"too wide", PatternImage(0x10000, 1, 8), kErrorSizeNotSupported},
  };
  for (auto& c : cases) {
    int32_t error = -1;
    EXPECT_TRUE(EncodeImage(c.image.get(), kFlic, nullptr, &error).empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // A query has to refuse the same pictures as a real save, or a caller would be offered a
    // format that then fails.
    SaveRequest query{};
    query.formatName = kFlic;
    EXPECT_EQ(Encode(BuiltinRegistry(), c.image.get(), &query, kSaveQueryOnly), 0) << c.name;
  }
  ImagePtr mixed = Animation(3, 3, 2);
  ImagePtr deeper = PatternImage(3, 3, 24);
  // The 24-bit frame goes between the two 8-bit ones, so checking only the first or the last frame
  // would miss it. The list takes over ownership, hence the release.
  InsertFrameAfter(deeper.release(), mixed.get());
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(mixed.get(), kFlic, nullptr, &error).empty());
  EXPECT_EQ(error, kErrorColorNotSupported);

  ImagePtr fine = Animation(3, 3, 2);
  SaveRequest query{};
  query.formatName = kFlic;
  EXPECT_EQ(Encode(BuiltinRegistry(), fine.get(), &query, kSaveQueryOnly), 1);
  EXPECT_EQ(query.output, nullptr);
}

TEST(FlicWrite, ProgressStopsTheWriter) {
  ImagePtr image = Animation(3, 4, 2);
  ProgressLog log;
  // Stopping is tested part of the way through the file. No further call may follow the one that
  // asked to stop, and no partly written stream may be handed back.
  log.stopAfter = 6;
  SaveRequest request{};
  request.formatName = kFlic;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 6);
  EXPECT_EQ(request.output, nullptr);
}

}  // namespace
}  // namespace vistrel::test
