/*
 * Checks reading and writing of clipboard files, with input assembled byte by byte so that each
 * header field can be bent on its own. DIBs made by the bitmap writer go behind a hand-made entry
 * table, and the decoded pixels are compared with the source image. Files from the writer are
 * checked at fixed offsets and then read back. The last test uses a registry that lacks the bitmap
 * module, on which both directions depend.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "formats/clipboard_file.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kClp = "Windows Clipboard";

// The 1 in the third slot asks the bitmap writer for a bare DIB, without the file header of a BMP,
// because an entry holds its DIB in that form.
Bytes PackedDib(Image* image) {
  const std::vector<intptr_t> packed = {0, 0, 1};
  return EncodeImage(image, "Windows or OS/2 Bitmap", &packed);
}

struct Entry {
  uint16_t format;
  Bytes data;
};

Bytes ClipboardFile(const std::vector<Entry>& entries) {
  ByteBuilder b;
  b.U16LE(50000).U16LE(static_cast<uint32_t>(entries.size()));
  // An entry takes 2 + 4 + 4 + 79 = 89 bytes after the 4-byte header. With three entries the data
  // starts at 4 + 267 = 271, and a first item of 30 bytes puts the second at 301.
  uint32_t offset = 4 + 89 * static_cast<uint32_t>(entries.size());
  for (const Entry& e : entries) {
    b.U16LE(e.format).U32LE(static_cast<uint32_t>(e.data.size())).U32LE(offset).Zeros(79);
    offset += static_cast<uint32_t>(e.data.size());
  }
  // The data must follow in table order, since the offsets above were added up in that order.
  for (const Entry& e : entries) b.Append(e.data);
  return b.bytes;
}

TEST(ClipboardRead, DecodesTheFirstDibEntry) {
  ImagePtr first = PatternImage(7, 3, 8);
  ImagePtr second = PatternImage(2, 2, 24);
  // The leading entry of format 2 has to be passed over, and the two DIBs differ in size and
  // depth, so taking the wrong one fails the pixel comparison.
  Bytes file = ClipboardFile({{2, Bytes(30, 0xEE)}, {8, PackedDib(first.get())}, {8, PackedDib(second.get())}});
  int32_t error = -1;
  // A null format name makes the loader probe, so this also covers recognition of the file.
  ImagePtr image = DecodeBytes(file, nullptr, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(first.get(), image.get()));
  EXPECT_STREQ(GetFormat(image.get())->descriptor.name, kClp);

  ImagePtr header = DecodeBytes(file, kClp, kLoadHeaderOnly, &error);
  ASSERT_TRUE(header);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  EXPECT_EQ(GetImageWidth(header.get()), 7);
}

TEST(ClipboardRead, ProbeNeedsADibEntry) {
  int32_t error = -1;
  EXPECT_FALSE(DecodeBytes(ClipboardFile({{2, Bytes(40, 1)}}), nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);
  // An entry beyond the stated count does not count.
  ImagePtr image = PatternImage(2, 2, 8);
  Bytes file = ClipboardFile({{2, Bytes(40, 1)}, {8, PackedDib(image.get())}});
  // Byte 2 is the low byte of the entry count. Lowering it from 2 to 1 hides the DIB entry, though
  // its table record and data are still in the file.
  file[2] = 1;
  EXPECT_FALSE(DecodeBytes(file, nullptr, 0, &error));
}

TEST(ClipboardRead, DibOutsideTheFileIsInvalid) {
  ImagePtr image = PatternImage(2, 2, 8);
  Bytes file = ClipboardFile({{8, PackedDib(image.get())}});
  ByteBuilder patched;
  patched.bytes = file;
  // The entry starts at 4, and its offset field comes after the 2-byte format and the 4-byte
  // length, at 10.
  patched.PatchU32LE(4 + 6, 0xFFFFFF00);
  int32_t error = -1;
  EXPECT_FALSE(DecodeBytes(patched.bytes, kClp, 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);
  // Starts again from the intact file, so that the length is the one wrong field.
  patched.bytes = file;
  patched.PatchU32LE(4 + 2, 0xFFFFFFFF);  // a length past the end is cut to the data
  EXPECT_TRUE(DecodeBytes(patched.bytes, kClp, 0, &error));
}

class ClipboardRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(ClipboardRoundTrip, WritesOneDibEntry) {
  ImagePtr source = PatternImage(13, 5, GetParam());
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kClp, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  // Keeps the fixed offsets below inside the data: 93 is the 4-byte header plus one 89-byte entry.
  ASSERT_GT(file.size(), 93u);
  EXPECT_EQ(LoadU16LE(&file[0]), 50000);
  EXPECT_EQ(LoadU16LE(&file[2]), 1);
  EXPECT_EQ(LoadU16LE(&file[4]), 8);
  // The length must cover everything behind the table, with no bytes left over.
  EXPECT_EQ(LoadU32LE(&file[6]), file.size() - 93);
  EXPECT_EQ(LoadU32LE(&file[6]), GetPackedSize(source.get()));
  EXPECT_EQ(LoadU32LE(&file[10]), 93u);
  EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 93), Bytes(79, 0));
  // The data opens with the 40-byte info header itself, which shows that no BMP file header was
  // written before it.
  EXPECT_EQ(LoadU32LE(&file[93]), 40u);
  ImagePtr back = DecodeBytes(file, nullptr, 0, &error);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_TRUE(SamePixels(source.get(), back.get()));
}

INSTANTIATE_TEST_SUITE_P(Codes, ClipboardRoundTrip, ::testing::ValuesIn(kBitCodes));

// The caller's option slots are not the BMP writer's: an RLE request there
// must not make the entry's length wrong.
TEST(ClipboardWrite, IgnoresTheCallersOptionSlots) {
  ImagePtr source = PatternImage(9, 4, 8);
  // Handed on to the bitmap writer, these slots would also leave the third at 0, where PackedDib
  // needs a 1.
  const std::vector<intptr_t> options = {1, 1, 0};
  Bytes file = EncodeImage(source.get(), kClp, &options);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(LoadU32LE(&file[6]), file.size() - 93);
}

TEST(ClipboardFile, NeedsTheBitmapModule) {
  // The clipboard format is registered alone here. The fixture file itself is valid, so the
  // failures below come from the registry and not from the data.
  FormatRegistry alone{};
  const FormatEntry* entry = RegisterFormat(&alone, kClipboardFileFormat);
  ImagePtr image = PatternImage(2, 2, 8);
  Bytes file = ClipboardFile({{8, PackedDib(image.get())}});
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = entry;
  EXPECT_EQ(Decode(&alone, &request, kLoadUseFormat), nullptr);
  EXPECT_EQ(request.error, kErrorOtherComponentsRequired);
  // The module is looked for before the entries.
  Bytes noDib = ClipboardFile({{2, Bytes(40, 1)}});
  request.data = noDib.data();
  request.size = static_cast<uint32_t>(noDib.size());
  EXPECT_EQ(Decode(&alone, &request, kLoadUseFormat), nullptr);
  EXPECT_EQ(request.error, kErrorOtherComponentsRequired);

  SaveRequest save{};
  save.formatName = kClp;
  EXPECT_EQ(Encode(&alone, image.get(), &save, 0), 0);
  EXPECT_EQ(save.error, kErrorOtherComponentsRequired);
  // A failed save hands out no buffer, so there is nothing to release.
  EXPECT_EQ(save.output, nullptr);
}

}  // namespace
}  // namespace vistrel::test
