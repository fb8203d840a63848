/*
 * Checks that the preview inside a CorelDRAW file is found and decoded, using small RIFF files put
 * together from nested chunks. A preview comes either as a packed DIB in a DISP chunk or as a
 * whole BMP file inside a page list, and the bitmap writer produces both. The tests vary the form,
 * the order of the chunks and the damage done to them, and compare the result with the image that
 * went in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "formats/coreldraw.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kCdr = "CorelDRAW Drawing";
constexpr const char* kBmp = "Windows or OS/2 Bitmap";

// No pad byte is added after odd data, while RIFF readers expect chunks to start at even offsets.
// The callers here therefore pass data of even length.
Bytes Chunk(const char* id, const Bytes& data) {
  return ByteBuilder().Text(id).U32LE(static_cast<uint32_t>(data.size())).Append(data).bytes;
}

Bytes Riff(const char* form, std::initializer_list<Bytes> chunks) {
  ByteBuilder b;
  // The size is written as 0 first and patched once the chunks are in. It counts what follows the
  // first 8 bytes, the form included.
  b.Text("RIFF").U32LE(0).Text(form);
  for (const Bytes& chunk : chunks) b.Append(chunk);
  b.PatchU32LE(4, static_cast<uint32_t>(b.size() - 8));
  return b.bytes;
}

Bytes Disp(Image* image) {
  const std::vector<intptr_t> packed = {0, 0, 1};
  // A 4-byte word stands before the DIB, so the reader has to start four bytes into the chunk's
  // data.
  return Chunk("DISP", ByteBuilder().U32LE(0x12345678).Append(EncodeImage(image, kBmp, &packed)).bytes);
}

// Without option slots the bitmap writer makes a complete BMP file, header included, unlike the
// bare DIB in Disp. The flgs chunk in front makes the reader step over a sibling before it reaches
// imhd.
Bytes PageList(Image* image) {
  return Chunk("LIST", ByteBuilder().Text("page").Append(Chunk("flgs", {1, 2, 3, 4}))
                           .Append(Chunk("imhd", EncodeImage(image, kBmp))).bytes);
}

TEST(CorelDrawRead, DispChunkHoldsAPackedDib) {
  ImagePtr preview = PatternImage(9, 4, 8);
  // The fourth character of the form may be a digit or a letter, and both CDR and CMX files are
  // accepted.
  for (const char* form : {"CDR9", "CMX1", "CDRA"}) {
    Bytes file = Riff(form, {Chunk("vrsn", {0x84, 0x03}), Disp(preview.get())});
    int32_t error = -1;
    ImagePtr image = DecodeBytes(file, nullptr, 0, &error);
    ASSERT_TRUE(image) << form;
    EXPECT_EQ(error, kErrorNone);
    EXPECT_TRUE(SamePixels(preview.get(), image.get()));
    EXPECT_STREQ(GetFormat(image.get())->descriptor.name, kCdr);
  }
}

TEST(CorelDrawRead, PageListHoldsABitmapFile) {
  ImagePtr preview = PatternImage(6, 5, 24);
  ImagePtr other = PatternImage(2, 2, 4);
  // The first list is not of type page and must be passed over. The later DISP preview has another
  // size and depth, so picking it would show.
  ImagePtr image = DecodeBytes(Riff("CDR8", {Chunk("LIST", ByteBuilder().Text("doc ").bytes), PageList(preview.get()),
                                             Disp(other.get())}),
                               kCdr, 0);
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(preview.get(), image.get()));

  // The first preview met wins.
  image = DecodeBytes(Riff("CMX1", {Disp(other.get()), PageList(preview.get())}), kCdr, 0);
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(other.get(), image.get()));

  image = DecodeBytes(Riff("CDR8", {PageList(preview.get())}), kCdr, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBits(image.get()), nullptr);
}

TEST(CorelDrawRead, ProbeNeedsRiffAndTheForm) {
  ImagePtr preview = PatternImage(2, 2, 8);
  int32_t error = -1;
  // These are another RIFF form, a form that differs in its third letter, and a file that ends in
  // the middle of the form.
  EXPECT_FALSE(DecodeBytes(Riff("ACON", {Disp(preview.get())}), nullptr, 0, &error));
  EXPECT_FALSE(DecodeBytes(Riff("CDX9", {Disp(preview.get())}), nullptr, 0, &error));
  EXPECT_FALSE(DecodeBytes(Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D'}), nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
}

TEST(CorelDrawRead, BrokenFiles) {
  ImagePtr preview = PatternImage(2, 2, 8);
  Bytes oversized = Riff("CDR9", {Chunk("vrsn", {1, 2})});
  // The RIFF header takes 12 bytes and the chunk id 4, so 16 is the low byte of the chunk's size.
  // The size goes from 2 to 255 in a file of 22 bytes.
  oversized[16] = 0xFF;  // vrsn claims far more than the file has
  // The page list in the first case has no imhd chunk. The short DISP ends inside the word before
  // the DIB, and the last one reads as all ones where the DIB header should be.
  struct {
    const char* name;
    Bytes file;
    int32_t error;
  } cases[] = {
      {"noPreview", Riff("CDR9", {Chunk("vrsn", {1, 2}), Chunk("LIST", ByteBuilder().Text("page").bytes)}),
       kErrorInvalidData},
      {"chunkPastEnd", oversized, kErrorInvalidData},
      {"dispTooShort", Riff("CDR9", {Chunk("DISP", {1, 2})}), kErrorInvalidData},
      {"dispNotADib", Riff("CDR9", {Chunk("DISP", Bytes(40, 0xFF))}), kErrorInvalidData},
  };
  for (const auto& c : cases) {
    int32_t error = -1;
    EXPECT_FALSE(DecodeBytes(c.file, kCdr, 0, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }

  // With no bitmap module in the registry, even a good file fails, and the error says why.
  FormatRegistry alone{};
  const FormatEntry* entry = RegisterFormat(&alone, kCorelDrawFormat);
  Bytes file = Riff("CDR9", {Disp(preview.get())});
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = entry;
  EXPECT_EQ(Decode(&alone, &request, kLoadUseFormat), nullptr);
  EXPECT_EQ(request.error, kErrorOtherComponentsRequired);
}

}  // namespace
}  // namespace vistrel::test
