/*
 * Builds MNG files in memory around PNG streams from the library's own encoder and checks which
 * pages the decoder makes of them. Sources supplies images with their streams, Chunk frames a
 * piece of data, and Mng joins signature, header, parts and end chunk into one file. The tests
 * decode that file and compare page count, pixels and error code, both for whole files and for
 * files damaged or cut at a known place.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/mng.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kMng = "Multiple-image Network Graphics";

// The CRC covers type and data but not the length, so it starts at byte 4 and runs over size - 4
// bytes. With empty data that is just the four letters of the type.
Bytes Chunk(const char* type, const Bytes& data) {
  ByteBuilder out;
  out.U32BE(static_cast<uint32_t>(data.size())).Text(type).Append(data);
  out.U32BE(static_cast<uint32_t>(crc32(0, out.bytes.data() + 4, static_cast<uInt>(out.size() - 4))));
  return out.bytes;
}

// A PNG file of the image without its signature, as MNG embeds it.
Bytes Stream(const Image* image) {
  const Bytes file = EncodeImage(const_cast<Image*>(image), "Portable Network Graphics");
  // Past the 8 signature bytes the stream begins with the length field of IHDR.
  return Bytes(file.begin() + 8, file.end());
}

Bytes Mng(std::initializer_list<Bytes> parts, bool mend = true) {
  ByteBuilder out;
  out.U8(0x8A).Text("MNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  // The 8 by 8 stated here matches none of the images in Sources, so a page can get its right size
  // only from its own stream.
  out.Append(Chunk("MHDR", ByteBuilder().U32BE(8).U32BE(8).U32BE(100).U32BE(0).U32BE(0).U32BE(0).U32BE(1).bytes));
  for (const Bytes& part : parts) out.Append(part);
  if (mend) out.Append(Chunk("MEND", {}));
  return out.bytes;
}

struct Sources {
  // The images must stay declared before the streams, whose initialisers read them. Sizes and
  // depths all differ, so pages in the wrong order cannot compare equal.
  ImagePtr images[3] = {PatternImage(5, 3, 8), PatternImage(7, 2, 24), PatternImage(4, 4, 1)};
  Bytes streams[3] = {Stream(images[0].get()), Stream(images[1].get()), Stream(images[2].get())};
};

TEST(MngRead, EveryStreamBecomesAPageInFileOrder) {
  Sources s;
  // Chunks other than the streams' are passed over.
  const Bytes file = Mng({Chunk("FRAM", {1}), s.streams[0], Chunk("DEFI", Bytes(12, 0)), s.streams[1],
                          Chunk("LOOP", Bytes(5, 0)), s.streams[2], Chunk("ENDL", {0})});
  int32_t error = -1;
  ImagePtr pages = DecodeBytes(file, nullptr, 0, &error);
  ASSERT_TRUE(pages);
  EXPECT_EQ(error, kErrorNone);
  // The result carries the MNG format even though its pages come from PNG streams.
  EXPECT_EQ(pages->format, FindFormatByName(BuiltinRegistry(), kMng));
  ASSERT_EQ(CountPages(pages.get()), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(SamePixels(s.images[i].get(), NthPage(pages.get(), i))) << i;
}

TEST(MngRead, HeaderOnlyAndFirstPageStopAfterOneImage) {
  Sources s;
  const Bytes file = Mng({s.streams[0], s.streams[1]});
  for (uint32_t flags : {uint32_t{kLoadHeaderOnly}, uint32_t{kLoadFirstPage}}) {
    int32_t error = -1;
    ImagePtr pages = DecodeBytes(file, kMng, flags, &error);
    ASSERT_TRUE(pages);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(CountPages(pages.get()), 1);
    EXPECT_EQ(GetImageWidth(pages.get()), 5);
    EXPECT_EQ(GetBits(pages.get()) == nullptr, flags == kLoadHeaderOnly);
  }
}

TEST(MngRead, NeedsThePngModule) {
  static FormatRegistry registry{};
  // With MNG alone registered the file is still recognised, but nothing can decode the stream
  // inside it.
  RegisterFormat(&registry, kMngFormat);
  Sources s;
  const Bytes file = Mng({s.streams[0]});
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  EXPECT_EQ(Decode(&registry, &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorOtherComponentsRequired);
}

struct BrokenCase {
  const char* name;
  Bytes file;
  int32_t error;
  int32_t pages;
};

std::vector<BrokenCase> BrokenCases() {
  Sources s;
  Bytes badHeader = s.streams[1];
  // Length and type take 8 bytes and the IHDR data 13, so index 21 is the first CRC byte.
  badHeader[8 + 13] ^= 1;  // the IHDR's CRC
  // Takes off the 12 bytes of IEND and 8 more from the chunk before it.
  const Bytes cutStream(s.streams[0].begin(), s.streams[0].end() - 20);
  ByteBuilder signature;
  signature.U8(0x8A).Text("MNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  // A damaged stream ends the walk: the intact third stream after badHeader adds no page. A stream
  // that is merely cut still counts, hence 2 pages for streamCutShort. The length 0xFFFFFFF8 plus
  // 8 bytes of chunk header is 0 in 32-bit arithmetic, so a bounds check must not add them that
  // way.
  return {
      {"signatureOnly", signature.bytes, kErrorInvalidData, 0},
      {"noStreams", Mng({}), kErrorInvalidData, 0},
      {"brokenStreamKeepsEarlierPages", Mng({s.streams[0], badHeader, s.streams[2]}), kErrorInvalidData, 1},
      {"chunkPastTheEnd", Mng({s.streams[0], ByteBuilder().U32BE(1000).Text("FRAM").Zeros(10).bytes}, false),
       kErrorInvalidData, 1},
      {"chunkHeaderCut", Mng({s.streams[0], Bytes{0, 0, 0}}, false), kErrorInvalidData, 1},
      {"lengthNearFourGigabytes", Mng({s.streams[0], ByteBuilder().U32BE(0xFFFFFFF8).Text("FRAM").bytes}, false),
       kErrorInvalidData, 1},
      {"streamCutShort", Mng({s.streams[1], cutStream}, false), kErrorInvalidData, 2},
      {"endsWithoutMend", Mng({s.streams[0], s.streams[1]}, false), kErrorNone, 2},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class MngBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(MngBroken, KeepsWhatItCouldRead) {
  const BrokenCase& c = GetParam();
  int32_t error = -1;
  ImagePtr pages = DecodeBytes(c.file, kMng, 0, &error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(pages ? CountPages(pages.get()) : 0, c.pages);
}

INSTANTIATE_TEST_SUITE_P(Files, MngBroken, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(MngProgress, ZeroAnswerEndsTheWalk) {
  Sources s;
  ProgressLog log;
  log.stopAfter = 1;
  int32_t error = -1;
  ImagePtr pages = DecodeWithProgress(Mng({s.streams[0], s.streams[1]}), kMng, log, &error);
  ASSERT_TRUE(pages);
  // The page finished before the stop is returned along with the error.
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(CountPages(pages.get()), 1);
  EXPECT_EQ(log.calls, 1);
}

TEST(MngProbe, NeedsTheMngSignature) {
  Sources s;
  Bytes file = Mng({s.streams[0]});
  int32_t error = -1;
  EXPECT_TRUE(DecodeBytes(file, nullptr, 0, &error));
  // One byte off: neither MNG nor PNG (0x89 "PNG" would be a PNG signature).
  file[1] = 'X';
  EXPECT_FALSE(DecodeBytes(file, nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
}

}  // namespace
}  // namespace vistrel::test
