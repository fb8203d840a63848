/*
 * Pins down the image structure: memory layout per bit code, pixel and palette access, optional
 * attributes, and the linked lists of frames and pages. Most tests create an image with
 * CreateImage, change it through the setters and then look both at the getters and at the raw
 * bytes, so that the storage format is fixed as well as the interface. ImagePtr owns the images
 * except where a list takes them over or a test destroys them by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/image.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Rows are padded to 4 bytes: 33 pixels of 1 bit need two 32-bit words, hence stride 8, and 5
// pixels of 24 bits take 15 bytes, hence 16. The information block is the 40-byte header plus 4
// bytes for each colour table entry or mask: 40 + 2 * 4 = 48 for 1 bit, 40 + 256 * 4 = 1064 for 8
// bits and 40 + 3 * 4 = 52 for code 565.
TEST(CreateImage, LaysOutEachBitCode) {
  struct Case {
    int32_t code, width, bitCount, stride, infoSize;
  };
  for (Case c : {Case{1, 33, 1, 8, 48}, Case{4, 3, 4, 4, 104}, Case{8, 5, 8, 8, 1064}, Case{16, 3, 16, 8, 40},
                 Case{565, 1, 16, 4, 52}, Case{24, 5, 24, 16, 40}, Case{32, 3, 32, 12, 40}}) {
    SCOPED_TRACE(c.code);
    // A value that is not expected from a successful call shows whether the error word was
    // touched.
    int32_t error = -1;
    ImagePtr image(CreateImage(c.width, 3, c.code, &error, 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(error, -1) << "the error word is written only on failure";
    EXPECT_EQ(GetBitCount(image.get()), c.bitCount);
    EXPECT_EQ(GetBitCode(image.get()), c.code);
    EXPECT_EQ(GetStride(image.get()), static_cast<uint32_t>(c.stride));
    EXPECT_EQ(GetImageSize(image.get()), static_cast<uint32_t>(c.stride * 3));
    EXPECT_EQ(GetInfoSize(image.get()), static_cast<uint32_t>(c.infoSize));
    EXPECT_EQ(GetPackedSize(image.get()), static_cast<uint32_t>(c.infoSize + c.stride * 3));
    EXPECT_EQ(image->info->header.size, 40u);
    EXPECT_EQ(image->info->header.planes, 1);
    // A positive height in a DIB header means that rows are stored from the bottom up.
    EXPECT_GT(image->info->header.height, 0);
  }
}

TEST(CreateImage, A565ImageCarriesItsMasks) {
  ImagePtr image(CreateImage(1, 1, 565, nullptr, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->info->header.compression, kBiBitfields);
  uint32_t masks[3];
  // The three masks occupy the place of the colour table, so they are copied out as raw 32-bit
  // words.
  std::memcpy(masks, image->info->colors, sizeof masks);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  EXPECT_EQ(GetStride(image.get()), 4u);
}

TEST(CreateImage, RefusesWithTheRightError) {
  struct Case {
    int32_t width, height, code, error;
  };
  // The bit code, the dimensions and the total size each have their own failure. 65536 x 65536 at
  // 8 bits is 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and pass a naive size check.
  for (Case c : {Case{3, 3, 2, kErrorColorNotSupported}, Case{3, 3, 0, kErrorColorNotSupported},
                 Case{0, 5, 8, kErrorSizeNotSupported}, Case{5, -1, 8, kErrorSizeNotSupported},
                 // More than 2^31 - 1 bytes of pixels, however the product wraps.
                 Case{65536, 65536, 8, kErrorInvalidData}, Case{0x7FFFFFFF, 0x7FFFFFFF, 32, kErrorInvalidData},
                 Case{0x40000000, 2, 24, kErrorInvalidData}}) {
    int32_t error = 0;
    EXPECT_EQ(CreateImage(c.width, c.height, c.code, &error, 0), nullptr);
    EXPECT_EQ(error, c.error) << c.width << "x" << c.height << " code " << c.code;
  }
}

TEST(CreateImage, HeaderOnlyAndZeroFill) {
  // These dimensions would need 40,000,000,000 bytes of pixels, beyond the limit tested above, yet
  // creation succeeds because a header-only image allocates none.
  ImagePtr header(CreateImage(100000, 100000, 32, nullptr, kCreateHeaderOnly));
  ASSERT_TRUE(header);
  EXPECT_EQ(GetBits(header.get()), nullptr);
  ImagePtr zeroed(CreateImage(7, 5, 24, nullptr, kCreateZeroFill));
  ASSERT_TRUE(zeroed);
  // The loop covers the whole buffer, row padding included: 7 pixels take 21 bytes of each 24-byte
  // row.
  for (uint32_t i = 0; i < GetImageSize(zeroed.get()); ++i) ASSERT_EQ(zeroed->bits[i], 0) << i;
}

// Large buffers are taken zeroed from the system instead of being cleared:
// one that reuses the memory of a freed, written picture must still be zero.
TEST(CreateImage, ZeroFillHoldsForLargeBuffersAfterReuse) {
  for (int round = 0; round < 3; ++round) {
    // 1500 pixels of 3 bytes by 1000 rows make 4,500,000 bytes, written with a non-zero pattern.
    ImagePtr dirty(CreateImage(1500, 1000, 24, nullptr, 0));
    ASSERT_TRUE(dirty);
    std::memset(dirty->bits, 0xA5, GetImageSize(dirty.get()));
    // Freed before the next allocation so that the allocator has the chance to hand the same dirty
    // memory out again.
    dirty.reset();
    ImagePtr zeroed(CreateImage(1500, 1000, 24, nullptr, kCreateZeroFill));
    ASSERT_TRUE(zeroed);
    const uint8_t* bits = zeroed->bits;
    EXPECT_TRUE(std::all_of(bits, bits + GetImageSize(zeroed.get()), [](uint8_t b) { return b == 0; }));
  }
}

TEST(Pixels, PackedPixelsSitMostSignificantFirst) {
  ImagePtr image(CreateImage(16, 1, 1, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 0, 0, 1);
  EXPECT_EQ(image->bits[0], 0x80);
  // Pixel 9 is the second pixel of byte 1, so its bit is 0x80 >> 1 = 0x40.
  SetPixelValue(image.get(), 9, 0, 1);
  EXPECT_EQ(image->bits[1], 0x40);
  EXPECT_EQ(GetPixelValue(image.get(), 9, 0), 1u);
  EXPECT_EQ(GetPixelValue(image.get(), 8, 0), 0u);

  ImagePtr nibbles(CreateImage(3, 1, 4, nullptr, kCreateZeroFill));
  SetPixelValue(nibbles.get(), 0, 0, 0xA);
  SetPixelValue(nibbles.get(), 1, 0, 0x5);
  SetPixelValue(nibbles.get(), 2, 0, 0xF);
  // The even pixel takes the high nibble and the odd one the low nibble.
  EXPECT_EQ(nibbles->bits[0], 0xA5);
  EXPECT_EQ(nibbles->bits[1], 0xF0);
  SetPixelValue(nibbles.get(), 1, 0, 0x3);
  EXPECT_EQ(nibbles->bits[0], 0xA3) << "neighbouring nibble kept";
}

TEST(Pixels, RowsAreStoredBottomUp) {
  ImagePtr image(CreateImage(2, 3, 8, nullptr, kCreateZeroFill));
  // With three rows, the top row is the last one stored and starts two strides into the buffer.
  EXPECT_EQ(GetRowAddress(image.get(), 0), image->bits + 2 * GetStride(image.get()));
  SetPixelValue(image.get(), 1, 0, 77);
  EXPECT_EQ(image->bits[2 * GetStride(image.get()) + 1], 77);
}

TEST(Pixels, RawValuesOfEachDepth) {
  ImagePtr deep(CreateImage(2, 1, 24, nullptr, kCreateZeroFill));
  SetPixelValue(deep.get(), 1, 0, 0x123456);
  // Pixel 1 starts at byte 3, and its value is stored with the low byte first: 56, 34, 12.
  EXPECT_EQ(deep->bits[3], 0x56) << "blue first";
  EXPECT_EQ(deep->bits[5], 0x12);
  EXPECT_EQ(GetPixelValue(deep.get(), 1, 0), 0x123456u);
  ImagePtr alpha(CreateImage(1, 1, 32, nullptr, 0));
  SetPixelColor(alpha.get(), 0, 0, 0x80FF0000);
  EXPECT_EQ(alpha->bits[3], 0x80);
  EXPECT_EQ(GetPixelColor(alpha.get(), 0, 0), 0x80FF0000u);
}

TEST(Pixels, SixteenBitColours) {
  ImagePtr wide(CreateImage(1, 1, 565, nullptr, 0));
  SetPixelValue(wide.get(), 0, 0, 0xFFFF);
  // Channels are widened by shifting alone: 31 << 3 is 0xF8 and 63 << 2 is 0xFC. The low bits stay
  // zero, so white does not come back as 0xFFFFFF.
  EXPECT_EQ(GetPixelColor(wide.get(), 0, 0), 0xF8FCF8u);
  SetPixelColor(wide.get(), 0, 0, 0xFFFFFF);
  EXPECT_EQ(GetPixelValue(wide.get(), 0, 0), 0xFFFFu);
  // Narrowing drops the low bits: 0x0C >> 3 = 1, 0x08 >> 2 = 2 and 0x04 >> 3 = 0.
  SetPixelColor(wide.get(), 0, 0, 0x0C0804);
  EXPECT_EQ(GetPixelValue(wide.get(), 0, 0), (1u << 11) | (2u << 5) | 0u);

  ImagePtr narrow(CreateImage(1, 1, 16, nullptr, 0));
  // Code 16 has five bits per channel and leaves the top bit unused, so full white is 0x7FFF and
  // pure red is 31 << 10 = 0x7C00.
  SetPixelValue(narrow.get(), 0, 0, 0x7FFF);
  EXPECT_EQ(GetPixelColor(narrow.get(), 0, 0), 0xF8F8F8u);
  SetPixelColor(narrow.get(), 0, 0, 0xFF0000);
  EXPECT_EQ(GetPixelValue(narrow.get(), 0, 0), 0x7C00u);
}

TEST(Pixels, PalettisedColoursComeFromTheColourTable) {
  ImagePtr image(CreateImage(1, 1, 8, nullptr, 0));
  PaletteEntry palette[256] = {};
  // Entries are given as red, green, blue, reserved.
  palette[9] = {0x11, 0x22, 0x33, 0x44};
  SetPalette(image.get(), palette);
  SetPixelValue(image.get(), 0, 0, 9);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x44112233u) << "reserved byte lands in the top bits";
}

TEST(BitCode16, SwitchesBetweenLayouts) {
  ImagePtr image(CreateImage(1, 1, 16, nullptr, 0));
  EXPECT_EQ(SetBitCode16(image.get(), 565), 1);
  EXPECT_EQ(GetBitCode(image.get()), 565);
  EXPECT_EQ(SetBitCode16(image.get(), 16), 1);
  EXPECT_EQ(GetBitCode(image.get()), 16);
  // Just the two 16-bit layouts are accepted, and the image must already have 16 bits per pixel.
  EXPECT_EQ(SetBitCode16(image.get(), 24), 0);
  ImagePtr deep(CreateImage(1, 1, 24, nullptr, 0));
  EXPECT_EQ(SetBitCode16(deep.get(), 565), 0);
  // Bit fields other than the two layouts read as code 0.
  SetBitCode16(image.get(), 565);
  uint32_t odd = 0x7E00;
  // Four bytes replace the first mask alone, so the set no longer matches the 565 masks.
  std::memcpy(image->info->colors, &odd, 4);
  EXPECT_EQ(GetBitCode(image.get()), 0);
}

TEST(Palette, OnlyAfterSetPalette) {
  ImagePtr image(CreateImage(2, 2, 4, nullptr, 0));
  // Writing straight into the colour table does not count as setting a palette, so GetPalette
  // still answers 0.
  image->info->colors[0] = {1, 2, 3, 0};
  PaletteEntry read[256];
  EXPECT_EQ(GetPalette(image.get(), read), 0);
  PaletteEntry palette[16];
  // Each channel has its own multiple of the index, which exposes swapped channels: entry 5 is red
  // 5, green 10, blue 15.
  for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(i & 1)};
  ASSERT_EQ(SetPalette(image.get(), palette), 1);
  ASSERT_EQ(GetPalette(image.get(), read), 1);
  EXPECT_EQ(std::memcmp(read, palette, sizeof palette), 0);
  EXPECT_EQ(image->info->colors[5].red, 5);
  EXPECT_EQ(image->info->colors[5].blue, 15);
  EXPECT_EQ(image->info->colors[5].reserved, 1);

  // Deep images keep a display palette but no colour table.
  ImagePtr deep(CreateImage(1, 1, 565, nullptr, 0));
  PaletteEntry full[256] = {};
  full[0] = {9, 9, 9, 0};
  ASSERT_EQ(SetPalette(deep.get(), full), 1);
  // In a 565 image the masks sit where a colour table would be, so a palette written there would
  // destroy the layout.
  EXPECT_EQ(GetBitCode(deep.get()), 565) << "masks untouched";
  ASSERT_EQ(GetPalette(deep.get(), read), 1);
  EXPECT_EQ(read[0].red, 9);
}

TEST(Attributes, HotSpotAndResolution) {
  ImagePtr image(CreateImage(1, 1, 8, nullptr, 0));
  Point point{};
  EXPECT_EQ(GetHotSpot(image.get(), &point), 0);
  Point spot{3, -4};
  EXPECT_EQ(SetHotSpot(image.get(), &spot), 1);
  ASSERT_EQ(GetHotSpot(image.get(), &point), 1);
  EXPECT_EQ(point.y, -4);
  // A null point clears the attribute and answers 0, the same answer as for a refused value.
  EXPECT_EQ(SetHotSpot(image.get(), nullptr), 0);
  EXPECT_EQ(GetHotSpot(image.get(), &point), 0);

  Point half{72, 0};
  EXPECT_EQ(SetResolution(image.get(), &half), 0);
  EXPECT_EQ(GetResolution(image.get(), &point), 0) << "one zero value changes nothing";
  Point dpi{72, 96};
  EXPECT_EQ(SetResolution(image.get(), &dpi), 1);
  ASSERT_EQ(GetResolution(image.get(), &point), 1);
  EXPECT_EQ(point.x, 72);
  EXPECT_EQ(point.y, 96);
  EXPECT_EQ(SetResolution(image.get(), nullptr), 0);
  EXPECT_EQ(GetResolution(image.get(), &point), 0);
}

// Three frames whose destruction is observed through the masks they own.
struct Chain {
  // Raw pointers without a destructor: a test has to destroy the frames itself or attach them to
  // something that does.
  Image* frames[3];
  Chain() {
    // The reference to the pointer is needed so that the new frame lands in the array and not in a
    // copy.
    for (auto*& frame : frames) frame = CreateImage(1, 1, 8, nullptr, 0);
    InsertFrameAfter(frames[1], frames[0]);
    InsertFrameAfter(frames[2], frames[1]);
  }
};

TEST(FrameList, LinksAndWalks) {
  Chain chain;
  Image** f = chain.frames;
  EXPECT_EQ(CountFrames(f[0]), 3);
  // Counting starts at the frame passed in and runs forward, whereas FrameIndex measures the
  // distance from the first frame.
  EXPECT_EQ(CountFrames(f[1]), 2);
  EXPECT_EQ(CountFrames(nullptr), 0);
  EXPECT_EQ(FirstFrame(f[2]), f[0]);
  EXPECT_EQ(LastFrame(f[0]), f[2]);
  EXPECT_EQ(NthFrame(f[0], 2), f[2]);
  EXPECT_EQ(NthFrame(f[0], 3), nullptr);
  EXPECT_EQ(FrameIndex(f[2]), 2);
  EXPECT_EQ(FrameIndex(nullptr), -1);
  // Inserting in the middle fixes both neighbours.
  Image* extra = CreateImage(1, 1, 8, nullptr, 0);
  InsertFrameAfter(extra, f[0]);
  EXPECT_EQ(NextFrame(f[0]), extra);
  EXPECT_EQ(PrevFrame(f[1]), extra);
  EXPECT_EQ(FrameIndex(f[2]), 3);
  DestroyImage(f[0]);
}

TEST(FrameList, DestroyingTheMiddleFrameAfterUnlinking) {
  Chain chain;
  Image** f = chain.frames;
  // The frame is taken out first, which joins its neighbours, so destroying it leaves the other
  // two linked.
  UnlinkFrame(f[1]);
  EXPECT_EQ(NextFrame(f[0]), f[2]);
  EXPECT_EQ(PrevFrame(f[2]), f[0]);
  EXPECT_EQ(DestroyImage(f[1]), 1);
  EXPECT_EQ(CountFrames(f[0]), 2);
  EXPECT_EQ(DestroyImage(f[0]), 1);
  EXPECT_EQ(DestroyImage(nullptr), 0);
}

TEST(PageList, PagesWithFramesAreOwnedAndCounted) {
  // Two pages of three frames each, and a long chain that must not recurse.
  ImagePtr first(CreateImage(1, 1, 8, nullptr, 0));
  Chain second;
  // The page is attached through its first frame; from here on the page list holds the whole
  // chain.
  InsertPageAfter(second.frames[0], first.get());
  Image* tail = second.frames[0];
  for (int i = 0; i < 100000; ++i) {
    // Header-only images keep a hundred thousand pages cheap.
    Image* page = CreateImage(1, 1, 1, nullptr, kCreateHeaderOnly);
    InsertPageAfter(page, tail);
    tail = page;
  }
  // One first page, one page of three frames and 100000 more; additional frames do not count as
  // pages.
  EXPECT_EQ(CountPages(first.get()), 100002);
  EXPECT_EQ(PageIndex(second.frames[0]), 1);
  EXPECT_EQ(NthPage(first.get(), 1), second.frames[0]);
  EXPECT_EQ(CountFrames(NextPage(first.get())), 3);
  EXPECT_EQ(PrevPage(second.frames[0]), first.get());
}

TEST(Duplicate, CopiesPixelsPaletteMaskAndSomeAttributes) {
  ImagePtr icon = test::PatternImage(5, 4, 4);
  icon->mask = CreateMaskImage(5, 4);
  SetPixelValue(icon->mask, 1, 1, 1);
  icon->transparency = kTransparencyMask;
  Point spot{2, 3}, dpi{96, 96};
  SetHotSpot(icon.get(), &spot);
  SetResolution(icon.get(), &dpi);
  icon->delay = 40;
  icon->loopCount = 3;
  icon->sizeVariant = 1;
  icon->compression = kCompressionRle;
  ImagePtr next(CreateImage(1, 1, 8, nullptr, 0));
  // The new frame is released from its smart pointer because the icon's list takes it over. It
  // gives the icon a successor that the copy must not inherit.
  InsertFrameAfter(next.release(), icon.get());

  ImagePtr copy(DuplicateImage(icon.get()));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(test::SamePixels(icon.get(), copy.get()));
  ASSERT_TRUE(copy->mask);
  // The mask must be a separate image with equal content, since two images holding one mask would
  // both refer to the same memory.
  EXPECT_NE(copy->mask, icon->mask);
  EXPECT_EQ(GetPixelValue(copy->mask, 1, 1), 1u);
  PaletteEntry palette[256];
  EXPECT_EQ(GetPalette(copy.get(), palette), 1);
  EXPECT_EQ(copy->transparency, kTransparencyMask);
  EXPECT_EQ(copy->hotSpotY, 3);
  EXPECT_EQ(copy->delay, 40);
  EXPECT_EQ(copy->compression, kCompressionRle);
  // The copy stands alone, so links are dropped, and loop count, size variant and resolution go
  // back to zero although the source has them set.
  EXPECT_EQ(copy->nextFrame, nullptr);
  EXPECT_EQ(copy->nextPage, nullptr);
  EXPECT_EQ(copy->loopCount, 0);
  EXPECT_EQ(copy->sizeVariant, 0);
  EXPECT_EQ(copy->hasResolution, 0);
}

// A 6 x 5 block moves from (2, 1) to (5, 4), so a target pixel inside comes from (x - 3, y - 3).
// At 1 and 4 bits these offsets do not share the same position within a byte, so copying whole
// bytes would not be enough.
TEST(CopyRect, CopiesRowsOrPixelsIntoPlace) {
  for (int32_t code : {1, 4, 8, 16, 565, 24, 32}) {
    SCOPED_TRACE(code);
    ImagePtr source = test::PatternImage(9, 7, code);
    // The zero fill lets the loop below prove that pixels outside the block are left alone.
    ImagePtr target(CreateImage(12, 10, code, nullptr, kCreateZeroFill));
    ASSERT_EQ(CopyRect(source.get(), target.get(), 2, 1, 5, 4, 6, 5), 1);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        bool inside = x >= 5 && x < 11 && y >= 4 && y < 9;
        uint32_t expected = inside ? GetPixelValue(source.get(), x - 3, y - 3) : 0;
        ASSERT_EQ(GetPixelValue(target.get(), x, y), expected) << x << "," << y;
      }
  }
}

// Values cross between 565 and the five-bit layout unchanged: equal bit counts are copied raw,
// without colour conversion.
TEST(CopyRect, RawValuesAcrossDifferentCodes) {
  ImagePtr source = test::PatternImage(4, 4, 565);
  ImagePtr target(CreateImage(4, 4, 16, nullptr, kCreateZeroFill));
  CopyRect(source.get(), target.get(), 0, 0, 0, 0, 4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(GetPixelValue(target.get(), x, y), GetPixelValue(source.get(), x, y));
}

}  // namespace
}  // namespace vistrel
