/*
 * Builds small NE and PE icon libraries in memory and checks how the icon library format reads
 * them. NeFile and PeFile both start from MzHeader and embed the same IconData blocks, so equal
 * widths must come back from either container. ReadAsIcl decodes with the extension tried first,
 * because the probe turns the data down without that flag, and Widths then walks the resulting
 * page chain. The failure cases bend an offset, cut the bytes or leave out the icons.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kIcl = "Icon Library";

// A bare 1-bit icon image of the given width and height 2.
Bytes IconData(uint32_t width) {
  ByteBuilder b;
  // The height field is 4 because it counts the two XOR rows and the two AND rows together. Rows
  // of up to 32 pixels take 4 bytes, so the block is 40 + 8 + 8 + 8 = 64 bytes.
  b.U32LE(40).U32LE(width).U32LE(4).U16LE(1).U16LE(1).Zeros(24);
  b.U32LE(0).U32LE(0x00FFFFFF);
  b.U32LE(0xFFFFFFFF).U32LE(0);  // XOR rows, bottom first
  b.U32LE(0).U32LE(0);           // AND rows
  return b.bytes;
}

ByteBuilder MzHeader() {
  ByteBuilder b;
  // The value at offset 60 locates the NE or PE header; it is 64, so callers append that header
  // directly.
  b.Text("MZ").PadTo(60).U32LE(64);
  return b;
}

// NE resource table: alignment shift 4, a group-icon record to skip, then
// the icons, each at its own 16-byte unit.
Bytes NeFile(const std::vector<uint32_t>& widths, uint16_t tableAt = 64) {
  ByteBuilder b = MzHeader();
  // The table offset counts from the NE header: the default 64 puts the table at 64 + 64 = 128.
  b.Text("NE").PadTo(64 + 36).U16LE(tableAt).PadTo(128);
  const uint32_t dataStart = 512;
  b.U16LE(4);
  b.U16LE(0x800E).U16LE(1).U32LE(0).U16LE(dataStart >> 4).U16LE(1).U16LE(0).U16LE(1).U32LE(0);
  b.U16LE(0x8003).U16LE(static_cast<uint32_t>(widths.size())).U32LE(0);
  // Offsets and lengths count units of 1 << 4 bytes: the second icon is at unit 32 + 8 = 40, file
  // offset 640.
  for (size_t i = 0; i < widths.size(); ++i)
    b.U16LE((dataStart >> 4) + 8 * static_cast<uint32_t>(i)).U16LE(8).U16LE(0).U16LE(static_cast<uint32_t>(i + 1)).U32LE(0);
  b.U16LE(0);
  for (size_t i = 0; i < widths.size(); ++i) b.PadTo(dataStart + 128 * i).Append(IconData(widths[i]));
  return b.bytes;
}

// PE resources: root → type 3 → one name entry per icon → one language each.
Bytes PeFile(const std::vector<uint32_t>& widths, uint32_t addressShift = 0) {
  constexpr uint32_t kSection = 0x200;
  constexpr uint32_t kVirtual = 0x3000;
  const auto count = static_cast<uint32_t>(widths.size());
  ByteBuilder b = MzHeader();
  b.Text("PE").U16LE(0).U16LE(0x14C).U16LE(1).PadTo(64 + 20).U16LE(224);
  b.PadTo(64 + 136).U32LE(kVirtual).U32LE(0x1000);
  // The section maps address 0x3000 to file offset 0x200.
  b.PadTo(64 + 24 + 224).Text(".rsrc").PadTo(64 + 24 + 224 + 12).U32LE(kVirtual).U32LE(0x1000).U32LE(kSection);
  b.PadTo(kSection);
  // Root: a group-icon type (14) and the icon type (3), ids only.
  b.Zeros(12).U16LE(0).U16LE(2).U32LE(14).U32LE(0x80000000u | 0x800).U32LE(3).U32LE(0x80000000u | 32);
  // Names of type 3 at 32, then each name's language directory.
  const uint32_t languages = 32 + 16 + 8 * count;
  b.Zeros(12).U16LE(0).U16LE(count);
  for (uint32_t i = 0; i < count; ++i) b.U32LE(i + 1).U32LE(0x80000000u | (languages + 24 * i));
  const uint32_t dataEntries = languages + 24 * count;
  for (uint32_t i = 0; i < count; ++i) b.Zeros(12).U16LE(0).U16LE(1).U32LE(0x409).U32LE(dataEntries + 16 * i);
  const uint32_t data = dataEntries + 16 * count;
  // Data entries hold virtual addresses, not section offsets. With three icons data is 192, so the
  // first address is 0x30C0, file offset 0x2C0. addressShift moves only these addresses and leaves
  // the directories intact.
  for (uint32_t i = 0; i < count; ++i) b.U32LE(kVirtual + data + 64 * i + addressShift).U32LE(64).U32LE(0).U32LE(0);
  for (uint32_t i = 0; i < count; ++i) b.PadTo(kSection + data + 64 * i).Append(IconData(widths[i]));
  // The group-icon directory, which must not be read as icons.
  b.PadTo(kSection + 0x800).Zeros(12).U16LE(0).U16LE(0);
  return b.bytes;
}

ImagePtr ReadAsIcl(const Bytes& file, int32_t* error, uint32_t flags = 0) {
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.fileName = "library.icl";
  KeepFixtureOf(request, kLoadExtensionFirst);
  ImagePtr image(Decode(BuiltinRegistry(), &request, flags | kLoadExtensionFirst));
  *error = request.error;
  // A null image passes here; one made by another format does not.
  EXPECT_TRUE(!image || GetFormat(image.get()) == FindFormatByName(BuiltinRegistry(), kIcl));
  return image;
}

std::vector<int32_t> Widths(const Image* image) {
  std::vector<int32_t> widths;
  for (const Image* page = image; page; page = page->nextPage) {
    widths.push_back(GetImageWidth(page));
    EXPECT_EQ(GetSizeVariant(page), 1);
    EXPECT_TRUE(page->mask);
  }
  return widths;
}

TEST(IclRead, NeAndPeIconsBecomePages) {
  for (const Bytes& file : {NeFile({16, 32, 24}), PeFile({16, 32, 24})}) {
    int32_t error = -1;
    ImagePtr image = ReadAsIcl(file, &error);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(Widths(image.get()), (std::vector<int32_t>{16, 32, 24}));
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0u);
    EXPECT_EQ(GetPixelColor(image.get(), 0, 1), 0xFFFFFFu);

    ImagePtr header = ReadAsIcl(file, &error, kLoadHeaderOnly);
    ASSERT_TRUE(header);
    // Reading only the header stops at the first icon, so no page chain is built.
    EXPECT_EQ(header->nextPage, nullptr);
    EXPECT_EQ(header->bits, nullptr);
  }
}

TEST(IclProbe, OnlyWithAMatchingExtension) {
  const Bytes file = NeFile({16});
  const FormatEntry* entry = FindFormatByName(BuiltinRegistry(), kIcl);
  ASSERT_NE(entry, nullptr);
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  EXPECT_EQ(entry->descriptor.probe(BuiltinRegistry(), &request, 0), 0);
  // The request has no file name, so the answer changes with the flag alone.
  EXPECT_NE(entry->descriptor.probe(BuiltinRegistry(), &request, kLoadExtensionFirst), 0);

  int32_t error = kErrorNone;
  EXPECT_FALSE(DecodeBytes(file, nullptr, 0, &error));
  EXPECT_EQ(error, kErrorUnsupportedType);

  Bytes notPe = PeFile({16});
  // Breaks the third signature byte, which has to be zero after "PE".
  notPe[64 + 2] = 'X';
  request.data = notPe.data();
  request.size = static_cast<uint32_t>(notPe.size());
  EXPECT_EQ(entry->descriptor.probe(BuiltinRegistry(), &request, kLoadExtensionFirst), 0);
}

TEST(IclRead, TablesPointingOutsideTheFileEndWithAnError) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"NE table past the end", NeFile({16}, 0xFFF0)},
      {"PE data past the end", PeFile({16}, 0x7FFF0000)},
      {"no icons", NeFile({})},
  };
  for (const Case& c : cases) {
    int32_t error = kErrorNone;
    ImagePtr image = ReadAsIcl(c.bytes, &error);
    EXPECT_FALSE(image) << c.name;
    EXPECT_EQ(error, kErrorInvalidData) << c.name;
  }
  // The second icon is cut off: the first is kept with the error.
  Bytes cut = NeFile({16, 32});
  // The second icon starts at 640, so 20 bytes of its 40-byte header remain.
  cut.resize(512 + 128 + 20);
  int32_t error = kErrorNone;
  ImagePtr image = ReadAsIcl(cut, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
}

}  // namespace
}  // namespace vistrel::test
