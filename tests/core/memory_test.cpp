/*
 * Covers the growing memory stream, the StreamWriter on top of it, zeroed heap buffers and the
 * integer sort. A stream is described by base, position, end and capacity: writes move the
 * position, the end marks the furthest byte written, and the capacity grows in fixed steps. Growth
 * may move the buffer, so the tests address it through the stream or through the pointer the last
 * write returned. SortInts runs on inputs chosen to upset a quicksort and is compared with
 * std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory.h"

namespace vistrel {
namespace {

TEST(MemoryStream, GrowsInWholeStepsAndKeepsContents) {
  StreamPtr stream(CreateStream(16, 16));
  ASSERT_TRUE(stream);
  uint8_t bytes[40];
  std::iota(bytes, bytes + 40, 1);
  ASSERT_NE(StreamWrite(stream.get(), stream->position, bytes, 40), nullptr);
  // 40 bytes do not fit in 16, so steps of 16 are added until they do: 16, 32, 48.
  EXPECT_EQ(stream->capacity, 48u);
  EXPECT_EQ(StreamLength(stream.get()), 40u);
  EXPECT_EQ(StreamOffset(stream.get()), 40u);
  EXPECT_TRUE(std::equal(bytes, bytes + 40, stream->base));
}

TEST(MemoryStream, WritingInsideKeepsTheHighWaterMark) {
  StreamPtr stream(CreateStream(16, 16));
  uint8_t ten[10] = {};
  StreamWrite(stream.get(), stream->position, ten, 10);
  uint8_t four[4] = {1, 2, 3, 4};
  ASSERT_NE(StreamWrite(stream.get(), stream->base + 2, four, 4), nullptr);
  // Four bytes written at offset 2 leave the position at 6, while the end stays at 10 because
  // nothing was written beyond it.
  EXPECT_EQ(stream->position, stream->base + 6);
  EXPECT_EQ(stream->end, stream->base + 10);
  EXPECT_EQ(stream->base[2], 1);
  EXPECT_EQ(stream->base[5], 4);
}

TEST(MemoryStream, SeekFromEachOrigin) {
  StreamPtr stream(CreateStream(16, 8));
  uint8_t six[6] = {};
  StreamWrite(stream.get(), stream->position, six, 6);
  ASSERT_EQ(StreamSeek(stream.get(), 2, 0), 0);
  EXPECT_EQ(StreamOffset(stream.get()), 2u);
  ASSERT_EQ(StreamSeek(stream.get(), 1, 1), 0);
  EXPECT_EQ(StreamOffset(stream.get()), 3u);
  ASSERT_EQ(StreamSeek(stream.get(), 0, 2), 0);
  EXPECT_EQ(stream->position, stream->end);
  // Six bytes are written, so seven back from the end would lie before the start. The seek is
  // refused.
  EXPECT_EQ(StreamSeek(stream.get(), -7, 2), -1);
  // Seeking to the capacity grows the buffer by one step; the end stays.
  ASSERT_EQ(StreamSeek(stream.get(), 16, 0), 0);
  EXPECT_EQ(stream->capacity, 24u);
  EXPECT_EQ(StreamLength(stream.get()), 6u);
  ASSERT_NE(StreamWriteByte(stream.get(), stream->position, 9), nullptr);
  // The byte written at offset 16 moves the end to 17, which brings the skipped offsets 6 to 15
  // into the length.
  EXPECT_EQ(StreamLength(stream.get()), 17u);
}

TEST(MemoryStream, WritesLittleEndianWords) {
  StreamPtr stream(CreateStream(4, 4));
  uint8_t* at = StreamWriteWord(stream.get(), stream->position, 0x1234);
  // The first call returns the address just after its word. Continuing from that address stays
  // correct when the second write has to grow the 4-byte buffer.
  at = StreamWriteDword(stream.get(), at, 0xA1B2C3D4);
  ASSERT_NE(at, nullptr);
  const uint8_t expected[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1};
  ASSERT_EQ(StreamLength(stream.get()), sizeof expected);
  EXPECT_TRUE(std::equal(expected, expected + sizeof expected, stream->base));
}

TEST(MemoryStream, WithoutAStepAWritePastCapacityFailsAndKeepsTheStream) {
  // A step of 0 fixes the capacity. Three bytes fit, but eight more would need 11 of the 4
  // available, and the failed write changes neither capacity nor length.
  StreamPtr stream(CreateStream(4, 0));
  uint8_t bytes[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  ASSERT_NE(StreamWrite(stream.get(), stream->position, bytes, 3), nullptr);
  EXPECT_EQ(StreamWrite(stream.get(), stream->position, bytes, 8), nullptr);
  EXPECT_EQ(stream->capacity, 4u);
  EXPECT_EQ(StreamLength(stream.get()), 3u);
}

TEST(StreamWriter, FailureIsStickyAndPatchStaysInside) {
  StreamPtr stream(CreateStream(4, 4));
  StreamWriter writer(stream.get());
  writer.U32BE(0x01020304);
  writer.U16LE(0xBEEF);
  writer.PatchU32LE(0, 0xAABBCCDD);
  EXPECT_TRUE(writer.ok());
  // The patch is little endian and replaces the first four bytes in place; the word after them is
  // untouched.
  EXPECT_EQ(stream->base[0], 0xDD);
  EXPECT_EQ(stream->base[4], 0xEF);
  // Six bytes are written, and a patch at offset 3 would cover offsets 3 to 6.
  writer.PatchU32LE(3, 0);  // would run past the written bytes
  EXPECT_FALSE(writer.ok());
  // After the failure the writer ignores further output, so the length stays 6.
  writer.Byte(1);
  EXPECT_EQ(StreamLength(stream.get()), 6u);
}

TEST(StreamWriter, ReservedBytesAreFilledInPlace) {
  StreamPtr stream(CreateStream(4, 4));
  StreamWriter writer(stream.get());
  writer.Byte(7);
  // The room is counted as written at once: 1 + 6 = 7 bytes, which grows the capacity to 8. It is
  // filled before the next write, because a later growth could move the buffer and leave this
  // pointer dangling.
  uint8_t* room = writer.Reserve(6);
  ASSERT_NE(room, nullptr);
  for (uint8_t i = 0; i < 6; ++i) room[i] = static_cast<uint8_t>(10 + i);
  writer.Byte(99);
  EXPECT_TRUE(writer.ok());
  EXPECT_EQ(stream->capacity, 8u);
  ASSERT_EQ(StreamLength(stream.get()), 8u);
  EXPECT_EQ(std::vector<uint8_t>(stream->base, stream->end), (std::vector<uint8_t>{7, 10, 11, 12, 13, 14, 15, 99}));

  StreamPtr fixed(CreateStream(4, 0));
  StreamWriter full(fixed.get());
  // Five bytes exceed the fixed four, so nothing is reserved and the writer is marked as failed.
  EXPECT_EQ(full.Reserve(5), nullptr);
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(StreamLength(fixed.get()), 0u);
}

TEST(Alloc, LargeZeroedBlocksReadAsZeroAfterReuse) {
  constexpr size_t kBytes = size_t{6} << 20;
  for (int round = 0; round < 3; ++round) {
    HeapBuffer<uint8_t> dirty;
    ASSERT_TRUE(dirty.Allocate(kBytes));
    std::fill(dirty.data(), dirty.data() + kBytes, uint8_t{0xA5});
    // Assigning an empty buffer gives up the dirty block before the zeroed one is requested.
    dirty = HeapBuffer<uint8_t>();
    HeapBuffer<uint8_t> zeroed;
    ASSERT_TRUE(zeroed.Allocate(kBytes, true));
    EXPECT_TRUE(std::all_of(zeroed.data(), zeroed.data() + kBytes, [](uint8_t b) { return b == 0; }));
  }
}

struct SortCase {
  const char* name;
  std::vector<int32_t> values;
};

class SortIntsTest : public ::testing::TestWithParam<SortCase> {};

// Sorts a copy of the parameter in place and takes the result of std::sort as the truth, so no
// expected order has to be written by hand.
TEST_P(SortIntsTest, SortsAscending) {
  std::vector<int32_t> values = GetParam().values;
  std::vector<int32_t> expected = values;
  std::sort(expected.begin(), expected.end());
  SortInts(values.data(), static_cast<int32_t>(values.size()));
  EXPECT_EQ(values, expected);
}

std::vector<int32_t> Ascending(int32_t count) {
  std::vector<int32_t> values(count);
  // Starts below zero so that the sort has to order signed values; 10000 values run from -5000 to
  // 4999.
  std::iota(values.begin(), values.end(), -count / 2);
  return values;
}

std::vector<int32_t> Descending(int32_t count) {
  std::vector<int32_t> values = Ascending(count);
  std::reverse(values.begin(), values.end());
  return values;
}

std::vector<int32_t> Random(int32_t count, int32_t range) {
  // The fixed seed repeats the same input on each run, so a failure can be reproduced.
  std::mt19937 generator(7);
  std::uniform_int_distribution<int32_t> pick(-range, range);
  std::vector<int32_t> values(count);
  for (auto& value : values) value = pick(generator);
  return values;
}

// Many equal keys around a middle pivot drive a naive quicksort quadratic.
std::vector<int32_t> OrganPipe(int32_t count) {
  std::vector<int32_t> values(count);
  // The values rise and fall again: for 4097 elements 0, 1, up to 2048 in the middle, and back to
  // 0.
  for (int32_t i = 0; i < count; ++i) values[i] = std::min(i, count - 1 - i);
  return values;
}

// Covers lengths 0 and 1, equal keys, presorted and reversed input, and both limits of the integer
// type, where comparing by subtraction would overflow.
INSTANTIATE_TEST_SUITE_P(Inputs, SortIntsTest,
                         ::testing::Values(SortCase{"Empty", {}}, SortCase{"One", {5}},
                                           SortCase{"SeventeenEqual", std::vector<int32_t>(17, 42)},
                                           SortCase{"Sorted", Ascending(10000)},
                                           SortCase{"Reversed", Descending(10000)},
                                           SortCase{"FewDistinct", Random(5000, 3)},
                                           SortCase{"Random", Random(20000, INT32_MAX)},
                                           SortCase{"OrganPipe", OrganPipe(4097)},
                                           SortCase{"Extremes", {INT32_MAX, INT32_MIN, 0, -1, 1}}),
                         [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel
