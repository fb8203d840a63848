/*
 * Builds small DeluxePaint animations in memory and checks what DecodeBytes makes of them.
 * AnmBytes turns an Anm description (size, rate, pages of records) into file bytes, Frame wraps a
 * delta as a record, and the tests compare the decoded frame chain with pixel values worked out by
 * hand. Two parameterized suites cover single delta operations and damaged files; the plain tests
 * cover frame order, delays, load flags and recognition. The expected values rest on the default 4
 * × 2 screen and on the layout AnmBytes writes, so a change to either moves them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kAnm = "DeluxePaint Animation";

// Records are numbered across the whole animation: a page that starts at 3 with two records holds
// records 3 and 4.
struct Page {
  uint16_t firstRecord;
  std::vector<Bytes> records;
};

struct Anm {
  uint16_t width = 4;
  uint16_t height = 2;
  uint16_t framesPerSecond = 10;
  // Number of slots in the page table, not of pages in use. Keep pages.size() at or below it: a
  // fifth page with four slots would push the table past offset 1304, where the first page
  // belongs.
  uint16_t maxPages = 4;
  // Pages in file order; the table lists them in the same order.
  std::vector<Page> pages;
};

// The three channels differ for every i, so a decoder that swaps two of them is noticed; entry 7
// holds 0x5D, 248 and 7.
PaletteEntry FixtureEntry(uint32_t i) {
  return {static_cast<uint8_t>(i ^ 0x5A), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0};
}

Bytes AnmBytes(const Anm& anm) {
  uint32_t records = 0;
  for (const Page& page : anm.pages) records += static_cast<uint32_t>(page.records.size());
  ByteBuilder b;
  b.Text("LPF ").U16LE(anm.maxPages).U16LE(static_cast<uint32_t>(anm.pages.size())).U32LE(records);
  b.U16LE(256).U16LE(1280).Text("ANIM").U16LE(anm.width).U16LE(anm.height).PadTo(64);
  b.U32LE(records).U16LE(anm.framesPerSecond).PadTo(256);
  // Entries go out as blue, green, red, zero. The 256 of them fill offsets 256 to 1279, so the
  // page table starts at 1280 without padding.
  for (uint32_t i = 0; i < 256; ++i) {
    const PaletteEntry e = FixtureEntry(i);
    b.U8(e.blue).U8(e.green).U8(e.red).U8(0);
  }
  for (const Page& page : anm.pages) {
    // The byte count in the table adds up the records alone, without the page header and the size
    // list written further down.
    uint32_t bytes = 0;
    for (const Bytes& record : page.records) bytes += static_cast<uint32_t>(record.size());
    b.U16LE(page.firstRecord).U16LE(static_cast<uint32_t>(page.records.size())).U16LE(bytes);
  }
  const size_t pagesStart = 1280 + 6 * size_t{anm.maxPages};
  for (size_t i = 0; i < anm.pages.size(); ++i) {
    const Page& page = anm.pages[i];
    // Pages sit 65536 bytes apart, so the header, sizes and records of a page must fit that
    // distance together. The last page is not padded: the file ends with its last record, which
    // the truncation cases rely on.
    b.PadTo(pagesStart + 65536 * i);
    b.U16LE(page.firstRecord).U16LE(static_cast<uint32_t>(page.records.size())).U16LE(0).U16LE(0);
    for (const Bytes& record : page.records) b.U16LE(static_cast<uint32_t>(record.size()));
    // A second loop, because the sizes of the page's records come before any of their data.
    for (const Bytes& record : page.records) b.Append(record);
  }
  return b.bytes;
}

// A frame record: "B", no extra data, the delta.
Bytes Frame(const Bytes& delta) { return ByteBuilder().Text("B").U8(0).U16LE(0).Append(delta).bytes; }

Anm OneFrame(const Bytes& delta) {
  Anm anm;
  anm.pages = {{0, {Frame(delta)}}};
  return anm;
}

std::vector<Image*> Frames(Image* first) {
  std::vector<Image*> frames;
  for (Image* frame = first; frame; frame = frame->nextFrame) frames.push_back(frame);
  return frames;
}

// ---- Delta opcodes ------------------------------------------------------------------

struct DeltaCase {
  const char* name;
  Bytes record;
  std::vector<uint32_t> expected;  // the 4 × 2 screen, top row first
};

// Each expectation starts from a screen of zeros. After 0x80 comes a little-endian word: 5 skips
// five pixels, 0x8002 copies two, 0xC003 repeats the next byte three times, and 0 ends the record,
// which leaves the 1, 5 behind it unread. In pastScreenEnd 0x87 skips seven pixels, so only one of
// the run's five still fits, and that is no error.
std::vector<DeltaCase> DeltaCases() {
  return {
      {"copy", Frame({3, 1, 2, 3, 0x80, 0, 0}), {1, 2, 3, 0, 0, 0, 0, 0}},
      {"run", Frame({0, 5, 9, 0x80, 0, 0}), {9, 9, 9, 9, 9, 0, 0, 0}},
      {"shortSkip", Frame({0x82, 2, 7, 8}), {0, 0, 7, 8, 0, 0, 0, 0}},
      {"longSkip", Frame({0x80, 5, 0, 1, 4}), {0, 0, 0, 0, 0, 4, 0, 0}},
      {"longRun", Frame({0x80, 3, 0xC0, 6}), {6, 6, 6, 0, 0, 0, 0, 0}},
      {"longCopy", Frame({0x80, 2, 0x80, 1, 2}), {1, 2, 0, 0, 0, 0, 0, 0}},
      {"endCode", Frame({0x80, 0, 0, 1, 5}), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"pastScreenEnd", Frame({0x87, 0, 5, 3}), {0, 0, 0, 0, 0, 0, 0, 3}},
      {"recordEndsWithoutEndCode", Frame({1, 9}), {9, 0, 0, 0, 0, 0, 0, 0}},
      // Three bytes of extra data, padded to four, come before the delta.
      {"extraData",
       ByteBuilder().Text("B").U8(1).U16LE(3).U8(1).U8(2).U8(3).U8(0).U8(1).U8(7).bytes,
       {7, 0, 0, 0, 0, 0, 0, 0}},
  };
}

// GoogleTest finds this overload and prints the name instead of the raw bytes of the case.
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class AnmDelta : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(AnmDelta, DrawsOnTheLinearScreen) {
  const DeltaCase& c = GetParam();
  Anm anm;
  anm.pages = {{0, {c.record}}};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(AnmBytes(anm), kAnm, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(PixelValues(image.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Records, AnmDelta, ::testing::ValuesIn(DeltaCases()),
                         [](const ::testing::TestParamInfo<DeltaCase>& info) { return info.param.name; });

// ---- Frames and pages ----------------------------------------------------------------

TEST(AnmRead, FramesBuildOnTheOneBefore) {
  Anm anm;
  anm.framesPerSecond = 15;
  // The second record is not a frame but still counts as a record.
  anm.pages = {{0, {Frame({4, 1, 2, 3, 4}), ByteBuilder().Text("X").bytes, Frame({0x86, 2, 5, 6})}},
               {3, {{}, Frame({0x81, 1, 7})}}};
  int32_t error = -1;
  ImagePtr image = DecodeBytes(AnmBytes(anm), kAnm, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  std::vector<Image*> frames = Frames(image.get());
  // Five records give three frames: the "X" record and the empty one add none. The screen carries
  // on across the page change, so the last delta changes only pixel 1.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(PixelValues(frames[0]), std::vector<uint32_t>({1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(PixelValues(frames[1]), std::vector<uint32_t>({1, 2, 3, 4, 0, 0, 5, 6}));
  EXPECT_EQ(PixelValues(frames[2]), std::vector<uint32_t>({1, 7, 3, 4, 0, 0, 5, 6}));
  for (Image* frame : frames) {
    // 1000 / 15 is 66.67 ms, cut to 66.
    EXPECT_EQ(GetDelay(frame), 66);
    EXPECT_EQ(GetBitCode(frame), 8);
  }
  const PaletteEntry e = FixtureEntry(7);
  // Pixel 1 of the last frame holds 7, and entry 7 as 0xRRGGBB is 0x5DF807.
  EXPECT_EQ(GetPixelColor(frames[2], 1, 0), static_cast<Color>(e.red) << 16 | e.green << 8 | e.blue);
}

// The page table, not the file order, says which page holds which records.
TEST(AnmRead, PagesAreFoundByTheirFirstRecord) {
  Anm anm;
  // The page stored first holds record 1 (pixel 8), the second holds record 0 (pixel 5), so the
  // frames must come out as 5, 8.
  anm.pages = {{1, {Frame({1, 8})}}, {0, {Frame({1, 5})}}};
  ImagePtr image = DecodeBytes(AnmBytes(anm), kAnm, 0);
  ASSERT_TRUE(image);
  std::vector<Image*> frames = Frames(image.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(GetPixelValue(frames[0], 0, 0), 5u);
  EXPECT_EQ(GetPixelValue(frames[1], 0, 0), 8u);
}

TEST(AnmRead, RateZeroGivesNoDelay) {
  Anm anm = OneFrame({1, 1});
  anm.framesPerSecond = 0;
  ImagePtr image = DecodeBytes(AnmBytes(anm), kAnm, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetDelay(image.get()), 0);
}

TEST(AnmRead, FlagsLimitTheFrames) {
  Anm anm;
  anm.pages = {{0, {Frame({1, 1}), Frame({1, 2})}}};
  const Bytes file = AnmBytes(anm);
  ImagePtr first = DecodeBytes(file, kAnm, kLoadFirstFrame);
  ASSERT_TRUE(first);
  EXPECT_EQ(CountFrames(first.get()), 1);
  EXPECT_EQ(GetPixelValue(first.get(), 0, 0), 1u);

  int32_t error = -1;
  // A header-only load still gives one image with its size, but without a pixel buffer.
  ImagePtr header = DecodeBytes(file, kAnm, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(CountFrames(header.get()), 1);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetImageWidth(header.get()), 4);
  EXPECT_EQ(GetImageHeight(header.get()), 2);
}

TEST(AnmProbe, NeedsTheSignature) {
  const Bytes file = AnmBytes(OneFrame({1, 1}));
  // No format name is passed, so the content has to identify the file; turning the space of "LPF "
  // into an X is enough to lose it.
  EXPECT_TRUE(DecodeBytes(file, nullptr, 0));
  Bytes other = file;
  other[3] = 'X';
  int32_t error = -1;
  EXPECT_FALSE(DecodeBytes(other, nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
}

// ---- Broken and hostile files ---------------------------------------------------------

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  // Frames still delivered along with the error; 0 also stands for no image at all.
  int32_t frames;
};

// remove must not exceed the size, or the unsigned subtraction wraps to a huge length.
Bytes Truncated(Bytes bytes, size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

std::vector<BrokenCase> BrokenCases() {
  Anm two;
  two.pages = {{0, {Frame({1, 1}), Frame({1, 2})}}};
  // Unused table entries read as first record 0, so these tables are full.
  Anm missingFirst;
  missingFirst.maxPages = 1;
  missingFirst.pages = {{5, {Frame({1, 1})}}};
  Anm emptyPage;
  emptyPage.maxPages = 2;
  // Both pages claim record 0 but the first one is empty; the frame in the second must not be
  // delivered.
  emptyPage.pages = {{0, {}}, {0, {Frame({1, 1})}}};
  Anm zeroWidth = OneFrame({1, 1});
  zeroWidth.width = 0;
  Anm huge = OneFrame({1, 1});
  huge.width = huge.height = 0xFFFF;
  Anm pastPages = OneFrame({1, 1});
  pastPages.pages.push_back({1, {Frame({1, 2})}});
  Bytes pastPagesFile = AnmBytes(pastPages);
  // Leaves the first page whole and cuts the second after 4 of its 8 header bytes.
  pastPagesFile.resize(1280 + 6 * 4 + 65536 + 4);
  // headerCutShort keeps 1000 bytes, which ends inside the palette. lastRecordCutShort leaves half
  // of the final 6-byte record, so only the first frame survives. In deltaCutWithinOperation the
  // word after 0x80 lacks its second byte, yet the frame itself is kept.
  return {
      {"headerCutShort", Truncated(AnmBytes(two), AnmBytes(two).size() - 1000), kErrorInvalidData, 0},
      {"lastRecordCutShort", Truncated(AnmBytes(two), 3), kErrorInvalidData, 1},
      {"deltaCutWithinOperation", AnmBytes(OneFrame({0x80, 5})), kErrorInvalidData, 1},
      {"noPageForTheFirstRecord", AnmBytes(missingFirst), kErrorInvalidData, 0},
      {"pageWithoutRecords", AnmBytes(emptyPage), kErrorInvalidData, 0},
      {"pageHeaderPastEnd", pastPagesFile, kErrorInvalidData, 1},
      {"zeroWidth", AnmBytes(zeroWidth), kErrorInvalidData, 0},
      {"absurdSize", AnmBytes(huge), kErrorInvalidData, 0},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class AnmBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(AnmBroken, EndsWithAnErrorAndTheFramesSoFar) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr image = DecodeBytes(c.file, kAnm, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(image ? CountFrames(image.get()) : 0, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Files, AnmBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel::test
