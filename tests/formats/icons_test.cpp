/*
 * Builds icon and cursor files byte by byte and compares the decoded pages with the entries they
 * came from, then encodes images and checks both the raw directory fields and what reads back. For
 * reading, PatternEntry makes pixels and mask, EntryData packs them as one image, and IconFile
 * puts the directory in front. ExpectEntry checks a page against the same Entry. The writing tests
 * decode their output with the same reader, so a change in the reader can make them fail too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kIco = "Windows Icon";
constexpr const char* kCur = "Windows Cursor";

// ---- Fixtures built byte by byte -------------------------------------------------

Color TableColor(uint32_t i) { return (i * 0x1F3D5B + 0x102030) & 0xFFFFFF; }

// One image's data: header, colour table, then the XOR and AND bitmaps, rows
// bottom-up and DWORD-aligned. `pixels` (raw values: indices, or 0xAARRGGBB)
// and `hidden` are given top row first.
struct Entry {
  int32_t width;
  int32_t height;
  uint16_t bits;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> hidden;
};

// Packs row y of the pixels, or of the mask when `mask` is set, in which case `bits` must be 1.
// The length is rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits and take 16 bytes. Below 8
// bits the leftmost pixel gets the highest bits, so at 4 bits pixel 0 is shifted by 4 and pixel 1
// by 0. Wider pixels go low byte first, which makes 0xAARRGGBB come out as B, G, R, A.
Bytes PackRow(const Entry& e, int32_t y, uint16_t bits, bool mask) {
  Bytes row((static_cast<size_t>(e.width) * bits + 31) / 32 * 4, 0);
  for (int32_t x = 0; x < e.width; ++x) {
    const size_t i = static_cast<size_t>(y * e.width + x);
    const uint32_t v = mask ? e.hidden[i] : e.pixels[i];
    if (bits < 8) {
      const size_t bit = static_cast<size_t>(x) * bits;
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
    } else {
      for (uint16_t b = 0; b < bits / 8; ++b) row[static_cast<size_t>(x) * (bits / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return row;
}

Bytes EntryData(const Entry& e) {
  ByteBuilder b;
  // The height field counts the XOR and AND bitmaps together, hence the doubling; the 24 zeros
  // complete the 40-byte header.
  b.U32LE(40).U32LE(static_cast<uint32_t>(e.width)).U32LE(2 * static_cast<uint32_t>(e.height)).U16LE(1).U16LE(e.bits);
  b.Zeros(24);
  if (e.bits <= 8)
    for (uint32_t i = 0; i < (1u << e.bits); ++i) b.U8(TableColor(i)).U8(TableColor(i) >> 8).U8(TableColor(i) >> 16).U8(0);
  for (int32_t y = e.height - 1; y >= 0; --y) b.Append(PackRow(e, y, e.bits, false));
  for (int32_t y = e.height - 1; y >= 0; --y) b.Append(PackRow(e, y, 1, true));
  return b.bytes;
}

// Values that use every bit of a pixel, and a mask that hides every third pixel.
Entry PatternEntry(int32_t width, int32_t height, uint16_t bits) {
  Entry e{width, height, bits, {}, {}};
  uint32_t seed = 12345;
  for (int32_t i = 0; i < width * height; ++i) {
    // A fixed seed makes the same pixels on each run. The lowest bit of this generator just
    // alternates between 0 and 1, so it is shifted out.
    seed = seed * 1103515245 + 12345;
    uint32_t v = seed >> 1;
    // The test for 32 is needed because shifting a 32-bit value by 32 is undefined.
    if (bits < 32) v &= (1u << bits) - 1;
    // A 16-bit pixel has 5 bits per channel, so its top bit carries no colour and stays clear.
    if (bits == 16) v &= 0x7FFF;
    e.pixels.push_back(v);
    e.hidden.push_back(i % 3 == 0);
  }
  return e;
}

Bytes IconFile(const std::vector<Bytes>& images, uint16_t type = 1, uint32_t fields = 0) {
  ByteBuilder b;
  b.U16LE(0).U16LE(type).U16LE(static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const Bytes& image : images) {
    // Sizes are copied from offsets 4 and 8 of the image data, where a bitmap header has width and
    // doubled height, so an image needs at least 12 bytes. A PNG has other bytes there and gets
    // the entry size 13 × 0; the reader has to find the real size in the PNG itself.
    b.U8(LoadU32LE(&image[4])).U8(LoadU32LE(&image[8]) / 2).U8(0).U8(0).U32LE(fields);
    b.U32LE(static_cast<uint32_t>(image.size())).U32LE(offset);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const Bytes& image : images) b.Append(image);
  return b.bytes;
}

ImagePtr Read(const Bytes& file, int32_t* error = nullptr, uint32_t flags = 0, intptr_t param = 0) {
  int32_t ignored = 0;
  return DecodeBytes(file, kIco, flags, error ? error : &ignored, param);
}

// Checks a page against the entry it came from.
void ExpectEntry(const Image* page, const Entry& e) {
  // A failed ASSERT leaves only this function, so the calling test goes on. Raw values are
  // compared for hidden pixels as well, so the reader must not blacken them, and a 32-bit page
  // must carry a mask besides its alpha.
  ASSERT_TRUE(page);
  EXPECT_EQ(GetImageWidth(page), e.width);
  EXPECT_EQ(GetImageHeight(page), e.height);
  EXPECT_EQ(GetBitCount(page), e.bits);
  EXPECT_EQ(GetSizeVariant(page), 1);
  EXPECT_EQ(GetTransparency(page), e.bits == 32 ? kTransparencyAlpha : kTransparencyMask);
  EXPECT_EQ(PixelValues(page), e.pixels);
  ASSERT_TRUE(page->mask);
  EXPECT_EQ(GetBitCount(page->mask), 1);
  std::vector<uint32_t> hidden(e.hidden.begin(), e.hidden.end());
  EXPECT_EQ(PixelValues(page->mask), hidden);
  if (e.bits <= 8) {
    EXPECT_EQ(GetPixelColor(page, 0, 0), TableColor(e.pixels[0]));
  }
}

// ---- Reading ----------------------------------------------------------------------

TEST(IcoProbe, NeedsTypeAndReservedBytes) {
  const Bytes icon = IconFile({EntryData(PatternEntry(2, 2, 8))});
  const Bytes cursor = IconFile({EntryData(PatternEntry(2, 2, 8))}, 2);
  Bytes reservedSet = icon;
  // Byte 9 is the reserved byte of the first directory entry: 6 bytes of file header plus 3.
  reservedSet[9] = 1;
  struct Case {
    const char* format;
    const Bytes* bytes;
    bool accepted;
  } cases[] = {{kIco, &icon, true}, {kCur, &icon, false}, {kCur, &cursor, true}, {kIco, &cursor, false},
               {kIco, &reservedSet, false}};
  for (const Case& c : cases) {
    const FormatEntry* entry = FindFormatByName(BuiltinRegistry(), c.format);
    ASSERT_NE(entry, nullptr);
    LoadRequest request{};
    request.data = c.bytes->data();
    request.size = static_cast<uint32_t>(c.bytes->size());
    EXPECT_EQ(entry->descriptor.probe(BuiltinRegistry(), &request, 0) != 0, c.accepted) << c.format;
  }
  // Ends just before that reserved byte, so the probe lacks what it needs to decide.
  Bytes shortFile(icon.begin(), icon.begin() + 9);
  LoadRequest request{};
  request.data = shortFile.data();
  request.size = 9;
  EXPECT_EQ(FindFormatByName(BuiltinRegistry(), kIco)->descriptor.probe(BuiltinRegistry(), &request, 0), 0);
}

TEST(IcoRead, EveryImageIsAPageWithItsMask) {
  const Entry entries[] = {PatternEntry(16, 16, 4), PatternEntry(32, 32, 8), PatternEntry(48, 48, 24)};
  const Bytes file = IconFile({EntryData(entries[0]), EntryData(entries[1]), EntryData(entries[2])});
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  // Calls Decode directly because the test needs infoFlags from the request; no format is named,
  // so the probes must find it.
  ImagePtr image(Decode(BuiltinRegistry(), &request, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_EQ(request.infoFlags & kInfoBottomUp, kInfoBottomUp);
  EXPECT_EQ(CountPages(image.get()), 3);
  for (int i = 0; i < 3; ++i) ExpectEntry(NthPage(image.get(), i), entries[i]);
}

TEST(IcoRead, EveryDepthWithPaddedRows) {
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    // Five pixels leave padding in the colour rows at each depth but 32, and in the mask rows at
    // all of them.
    const Entry entry = PatternEntry(5, 3, bits);
    int32_t error = -1;
    ImagePtr image = Read(IconFile({EntryData(entry)}), &error);
    EXPECT_EQ(error, kErrorNone);
    ExpectEntry(image.get(), entry);
  }
}

TEST(IcoRead, PngEntriesBecomeAlphaPages) {
  ImagePtr source = PatternImage(6, 4, 32);
  SetTransparency(source.get(), kTransparencyAlpha);
  // Row 1 gets alpha 0 with a colour left in. Such pixels must come back with alpha 0 and a mask
  // value of 1, but their colour is not compared, so it may change on the way.
  for (int32_t x = 0; x < 6; ++x) SetPixelValue(source.get(), x, 1, 0x00123456);
  Bytes png = EncodeImage(source.get(), "Portable Network Graphics");
  ASSERT_FALSE(png.empty());
  const Entry small = PatternEntry(3, 3, 8);
  const Bytes file = IconFile({png, EntryData(small)});
  int32_t error = -1;
  ImagePtr image = Read(file, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyAlpha);
  EXPECT_EQ(GetSizeVariant(image.get()), 1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const uint32_t expected = GetPixelValue(source.get(), x, y);
      if (expected >> 24) EXPECT_EQ(GetPixelValue(image.get(), x, y), expected);
      else EXPECT_EQ(GetPixelValue(image.get(), x, y) >> 24, 0u);
      ASSERT_TRUE(image->mask);
      EXPECT_EQ(GetPixelValue(image->mask, x, y), expected >> 24 ? 0u : 1u) << x << "," << y;
    }
  ExpectEntry(image->nextPage, small);
}

TEST(IcoRead, ParametersPickEntries) {
  const Entry entries[] = {PatternEntry(2, 2, 8), PatternEntry(3, 3, 8), PatternEntry(4, 4, 8)};
  const Bytes file = IconFile({EntryData(entries[0]), EntryData(entries[1]), EntryData(entries[2])});
  // With kLoadParams the parameter is the index of the first entry to read, and reading goes on to
  // the last unless kLoadFirstPage stops it: index 1 of widths 2, 3, 4 gives 3 and 4.
  struct Case {
    uint32_t flags;
    intptr_t param;
    std::vector<int32_t> widths;
  } cases[] = {{kLoadParams, 1, {3, 4}}, {kLoadFirstPage, 0, {2}}, {kLoadParams | kLoadFirstPage, 2, {4}}};
  for (const Case& c : cases) {
    ImagePtr image = Read(file, nullptr, c.flags, c.param);
    ASSERT_TRUE(image);
    std::vector<int32_t> widths;
    for (Image* page = image.get(); page; page = page->nextPage) widths.push_back(GetImageWidth(page));
    EXPECT_EQ(widths, c.widths);
  }

  ImagePtr header = Read(file, nullptr, kLoadHeaderOnly);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->bits, nullptr);
  EXPECT_EQ(header->nextPage, nullptr);

  // Bare image data, as icon libraries hand it over.
  const Bytes bare = EntryData(entries[1]);
  LoadRequest request{};
  request.data = bare.data();
  request.size = static_cast<uint32_t>(bare.size());
  // Marks the data as one image without a directory. A probe would find no icon header in it, so
  // the format is set by hand and kLoadUseFormat goes with it.
  request.param2 = 1;
  request.format = FindFormatByName(BuiltinRegistry(), kIco);
  ImagePtr image(Decode(BuiltinRegistry(), &request, kLoadUseFormat | kLoadParams));
  ExpectEntry(image.get(), entries[1]);
}

TEST(IcoRead, BrokenFilesEndWithAnErrorCode) {
  const Bytes good = IconFile({EntryData(PatternEntry(8, 8, 8)), EntryData(PatternEntry(4, 4, 8))});
  Bytes pastEnd = good;
  // Changes the lowest and highest byte of the second entry's offset, moving it to about 2 GB.
  pastEnd[6 + 16 + 12] = 0xF0;
  pastEnd[6 + 16 + 15] = 0x7F;
  Bytes absurd = IconFile({EntryData(PatternEntry(2, 2, 24))});
  // Sets width and height in the image's own header, at 22 + 4, to 65535 each, while the data
  // still holds 2 × 2 pixels.
  std::memcpy(&absurd[6 + 16 + 4], "\xFF\xFF\x00\x00\xFF\xFF\x00\x00", 8);
  // Damage after the size is known keeps the page: the cut file has the header, the 1024-byte
  // colour table and 20 of the 64 bytes of colour rows, and still gives one page. An impossible
  // size or a bad start index gives none.
  struct Case {
    const char* name;
    Bytes bytes;
    intptr_t first;
    int32_t pages;
    int32_t error;
  } cases[] = {
      {"first index at the count", good, 2, 0, kErrorInvalidData},
      {"no images", IconFile({}), 0, 0, kErrorInvalidData},
      {"second entry past the end", pastEnd, 0, 1, kErrorInvalidData},
      {"cut in the first XOR bitmap", Bytes(good.begin(), good.begin() + 6 + 32 + 40 + 1024 + 20), 0, 1,
       kErrorInvalidData},
      {"absurd size", absurd, 0, 0, kErrorInvalidData},
  };
  for (const Case& c : cases) {
    int32_t error = kErrorNone;
    ImagePtr image = Read(c.bytes, &error, kLoadParams, c.first);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(image ? CountPages(image.get()) : 0, c.pages) << c.name;
  }
}

TEST(IcoRead, ProgressCanAbort) {
  const Bytes file = IconFile({EntryData(PatternEntry(4, 6, 8)), EntryData(PatternEntry(4, 4, 8))});
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kIco, log, &error);
  EXPECT_EQ(error, kErrorNone);
  // One call for each pixel row over both images, 6 + 4.
  EXPECT_EQ(log.calls, 10);
  // Stops at the second call, inside the first image, so that page is kept and the next is not
  // started.
  ProgressLog stopping{0, 2};
  image = DecodeWithProgress(file, kIco, stopping, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(CountPages(image.get()), 1);
}

// ---- Writing ----------------------------------------------------------------------

ImagePtr MaskedImage(int32_t width, int32_t height, int32_t code) {
  ImagePtr image = PatternImage(width, height, code);
  Image* mask = CreateMaskImage(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool hidden = (x + y) % 4 == 0;
      SetPixelValue(mask, x, y, hidden);
      // Hidden pixels are black, as the draw pair would make them.
      if (hidden) SetPixelValue(image.get(), x, y, 0);
    }
  SetMask(image.get(), mask);
  SetTransparency(image.get(), kTransparencyMask);
  return image;
}

TEST(IcoWrite, EveryDepthReadsBackWithItsMask) {
  for (int32_t code : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE("code " + std::to_string(code));
    ImagePtr source = MaskedImage(7, 5, code);
    int32_t error = -1;
    Bytes file = EncodeImage(source.get(), kIco, nullptr, &error);
    ASSERT_EQ(error, kErrorNone);
    ASSERT_GT(file.size(), 22u);
    // The single entry starts at byte 6. Its two 16-bit fields at 10 and 12 are both expected to
    // hold the bit count, the length at 14 to cover the rest of the file, and the offset at 18 to
    // be 6 + 16 = 22.
    EXPECT_EQ(LoadU16LE(&file[10]), static_cast<uint32_t>(GetBitCount(source.get())));
    EXPECT_EQ(LoadU16LE(&file[12]), static_cast<uint32_t>(GetBitCount(source.get())));
    EXPECT_EQ(LoadU32LE(&file[18]), 22u);
    EXPECT_EQ(LoadU32LE(&file[14]), file.size() - 22);
    ImagePtr back = Read(file, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(error, kErrorNone);
    EXPECT_EQ(PixelValues(back.get()), PixelValues(source.get()));
    ASSERT_TRUE(back->mask);
    EXPECT_EQ(PixelValues(back->mask), PixelValues(source->mask));
  }
}

TEST(IcoWrite, ColourKeyAndOpaqueImagesGetMasks) {
  ImagePtr keyed = PatternImage(6, 4, 8);
  SetTransparency(keyed.get(), kTransparencyColorKey);
  // Taking the key from a pixel of the image makes sure at least one pixel ends up hidden.
  SetTransparentColor(keyed.get(), GetPixelValue(keyed.get(), 2, 1));
  ImagePtr back = Read(EncodeImage(keyed.get(), kIco));
  ASSERT_TRUE(back && back->mask);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(GetPixelValue(back->mask, x, y), GetPixelValue(keyed.get(), x, y) == GetTransparentColor(keyed.get()));

  ImagePtr opaque = PatternImage(6, 4, 24);
  back = Read(EncodeImage(opaque.get(), kIco));
  ASSERT_TRUE(back && back->mask);
  EXPECT_TRUE(SamePixels(opaque.get(), back.get()));
  EXPECT_EQ(PixelValues(back->mask), std::vector<uint32_t>(24, 0));
}

TEST(IcoWrite, SizesWrapToAByte) {
  ImagePtr wide = PatternImage(256, 1, 8);
  Bytes file = EncodeImage(wide.get(), kIco);
  ASSERT_GT(file.size(), 22u);
  // 256 does not fit in the one-byte width and is stored as 0, yet the page must read back 256
  // wide, so the reader cannot rely on the directory.
  EXPECT_EQ(file[6], 0);
  EXPECT_EQ(file[7], 1);
  ImagePtr back = Read(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(GetImageWidth(back.get()), 256);
}

TEST(CurWrite, HotSpotOptionsGoIntoEveryEntry) {
  ImagePtr first = PatternImage(4, 4, 8);
  InsertPageAfter(PatternImage(8, 8, 24).release(), first.get());
  struct Case {
    uint32_t flags;
    uint32_t x, y;
  } cases[] = {{kSaveOptions, 5, 7}, {0, 0, 0}};
  // Both rounds fill in the options, but without kSaveOptions they must be ignored and the hot
  // spot written as 0, 0.
  for (const Case& c : cases) {
    SaveRequest request{};
    request.formatName = kCur;
    request.options[0] = 5;
    request.options[1] = 7;
    ASSERT_EQ(Encode(BuiltinRegistry(), first.get(), &request, c.flags), 1);
    StreamPtr output(request.output);
    Bytes file(output->base, output->end);
    EXPECT_EQ(LoadU16LE(&file[2]), 2u);
    EXPECT_EQ(LoadU16LE(&file[4]), 2u);
    // The two directory entries start at 6 and 22, with x at + 4 and y at + 6.
    for (size_t entry : {6u, 22u}) {
      EXPECT_EQ(LoadU16LE(&file[entry + 4]), c.x);
      EXPECT_EQ(LoadU16LE(&file[entry + 6]), c.y);
    }
    int32_t error = -1;
    ImagePtr back = DecodeBytes(file, kCur, 0, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(CountPages(back.get()), 2);
    EXPECT_TRUE(SamePixels(first->nextPage, back->nextPage));
  }
}

TEST(IcoWrite, AppendsToAGivenStreamAndCanWriteOnePage) {
  ImagePtr first = MaskedImage(4, 4, 8);
  InsertPageAfter(MaskedImage(3, 3, 4).release(), first.get());
  SaveRequest request{};
  request.output = CreateStream(16, 64);
  ASSERT_NE(request.output, nullptr);
  StreamPtr owner(request.output);
  StreamWriter(request.output).Bytes("prefix", 6);
  const FormatEntry* icon = FindFormatByName(BuiltinRegistry(), kIco);
  ASSERT_NE(icon, nullptr);
  // Calls the writer itself on the second page, so \"first page\" means the page handed in, not
  // the head of the list. The output must follow the 6 bytes already in the stream.
  ASSERT_EQ(icon->descriptor.write(BuiltinRegistry(), first->nextPage, &request, kSaveFirstPage), 1);
  Bytes all(owner->base, owner->end);
  ASSERT_EQ(std::string(all.begin(), all.begin() + 6), "prefix");
  Bytes file(all.begin() + 6, all.end());
  EXPECT_EQ(LoadU16LE(&file[4]), 1u);
  // The image offset counts from the start of the icon, not of the stream; otherwise it would be
  // 28.
  EXPECT_EQ(LoadU32LE(&file[18]), 22u);
  ImagePtr back = Read(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(CountPages(back.get()), 1);
  EXPECT_EQ(PixelValues(back.get()), PixelValues(first->nextPage));
}

TEST(IcoWrite, QueriesRefuseFiveSixFiveAndAbortsStop) {
  struct Case {
    int32_t code;
    int32_t answer;
    int32_t error;
  } cases[] = {{565, 0, kErrorColorNotSupported}, {16, 1, kErrorNone}, {32, 1, kErrorNone}};
  for (const Case& c : cases) {
    ImagePtr image = PatternImage(2, 2, c.code);
    SaveRequest request{};
    request.formatName = kIco;
    EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveQueryOnly), c.answer);
    EXPECT_EQ(request.error, c.error);
    EXPECT_EQ(request.capabilities, c.answer ? 0x34u : 0u);
    // A query answers through the return value, error and capabilities, and creates no output.
    EXPECT_EQ(request.output, nullptr);
  }
  ImagePtr image = PatternImage(4, 6, 8);
  // Stops at the third of the six rows; unlike reading, an aborted write reports failure through
  // its return value.
  ProgressLog log{0, 3};
  SaveRequest request{};
  request.formatName = kIco;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 3);
}

}  // namespace
}  // namespace vistrel::test
