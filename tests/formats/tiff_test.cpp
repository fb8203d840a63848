/*
 * Checks the TIFF reader and writer against libtiff and against files laid out byte by byte. On
 * the reading side, WithLibtiff runs a callback on a new handle and returns the bytes of the
 * closed file, StrippedFile builds on it for row data, and DecodeTiff turns the bytes into a chain
 * of images; HandMadeGrey and patched bytes supply the damaged inputs. On the writing side,
 * EncodeTiff produces the bytes, TiffFile reopens them with libtiff to inspect the tags, and
 * DecodeTiff reads them back for comparison. The fixtures share no state, since every libtiff file
 * lives in a temporary directory of its own.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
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

constexpr const char* kTiff = "Tagged Image File Format";

// ---- Fixtures written by libtiff itself ------------------------------------------

// A file made by `write` on a fresh libtiff handle.
Bytes WithLibtiff(const std::function<void(TIFF*)>& write) {
  // The directory object must outlive both the handle and the final read, so it is declared first.
  TempDir dir;
  const std::string path = dir.File("fixture.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  // The check above is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value. The early return keeps the callback away from a null handle.
  if (!tif) return {};
  write(tif);
  // Closing comes before reading because libtiff writes the last buffered strip and the directory
  // on close. Read any earlier, the file would be incomplete.
  TIFFClose(tif);
  return ReadBytes(path);
}

// Tests fill this by position, so the field order matters: {2, 1, 16, 3, PHOTOMETRIC_RGB} is a 2 x
// 1 page with three 16-bit samples per pixel and no compression.
struct Layout {
  uint32_t width;
  uint32_t height;
  uint16_t bitsPerSample;
  uint16_t samples;
  uint16_t photometric;
  uint16_t compression = COMPRESSION_NONE;
};

// Sets the tags every libtiff fixture starts from. Callers change single tags afterwards, before
// the first row or tile is written. Tags that belong to a codec, such as TIFFTAG_JPEGCOLORMODE,
// are known to libtiff only once the compression has been set here.
void SetLayout(TIFF* tif, const Layout& layout) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With two rows to a strip, a page of three or more rows spans several strips unless the test
  // sets another value.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
}

// A contiguous stripped file whose rows are `rows` (top row first).
Bytes StrippedFile(const Layout& layout, const std::vector<Bytes>& rows,
                   const std::function<void(TIFF*)>& extra = nullptr) {
  // `extra` runs after the common tags, so it can override them, and before the first row, because
  // libtiff refuses layout changes once data is being written. The number of rows should equal
  // layout.height; nothing here compares them.
  return WithLibtiff([&](TIFF* tif) {
    SetLayout(tif, layout);
    if (extra) extra(tif);
    for (uint32_t y = 0; y < rows.size(); ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(rows[y].data()), y, 0);
  });
}

// Packs the samples in host byte order, which is what libtiff expects from a caller whatever the
// order in the file. Six samples become a row of 12 bytes.
Bytes U16Row(std::initializer_list<uint16_t> samples) {
  Bytes row(samples.size() * 2);
  std::memcpy(row.data(), std::data(samples), row.size());
  return row;
}

// A caller that does not care about the error code may pass null; the local variable then takes
// its place. `param` matters together with kLoadParams, where it selects the page to start from.
ImagePtr DecodeTiff(const Bytes& file, int32_t* error = nullptr, uint32_t flags = 0, intptr_t param = 0) {
  int32_t ignored = 0;
  return DecodeBytes(file, kTiff, flags, error ? error : &ignored, param);
}

// Takes the options by value because EncodeImage wants a pointer to a vector it can use. The first
// option picks the compression, in the order of the tables in WriteCases.
Bytes EncodeTiff(Image* image, std::vector<intptr_t> options, int32_t* error = nullptr) {
  return EncodeImage(image, kTiff, &options, error);
}

// Opens a file this module wrote with libtiff, to look at its tags.
class TiffFile {
 public:
  // A constructor cannot report failure through ASSERT, so a file libtiff rejects leaves a null
  // handle. Tests check get() before they ask for tags.
  explicit TiffFile(const Bytes& bytes) {
    test::WriteBytes(dir_.path() / "written.tif", bytes);
    tif_ = TIFFOpen(dir_.File("written.tif").c_str(), "r");
  }
  // The handle is closed in the destructor body, which runs before dir_ is destroyed, so the file
  // is no longer open when its directory goes away.
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  // A copy would hold the same handle and close it a second time.
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* get() const { return tif_; }
  // Fits tags that hold a single 16-bit value, because libtiff writes through the pointer without
  // knowing its type. The defaulted getter also answers for tags missing from the file where
  // libtiff knows a default.
  uint16_t Short(ttag_t tag) const {
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif_, tag, &value);
    return value;
  }

 private:
  TempDir dir_;
  TIFF* tif_ = nullptr;
};

// ---- Reading ----------------------------------------------------------------------

TEST(TiffProbe, AcceptsBothByteOrdersAndBigTiffOnly) {
  // The version number must be stored in the order the first two letters announce: after II, 42 is
  // the bytes 42, 0, and the reverse is refused. 43 marks BigTIFF. The three-byte case is too
  // short to hold the version.
  struct Case {
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {{'I', 'I', 42, 0}, true},  {{'M', 'M', 0, 42}, true},   {{'I', 'I', 0, 42}, false},
      {{'M', 'M', 42, 0}, false}, {{'I', 'M', 42, 0}, false},  {{'I', 'I', 42}, false},
      {{'I', 'I', 43, 0, 8, 0, 0, 0}, true}, {{'M', 'M', 0, 43, 0, 8, 0, 0}, true}, {{'I', 'I', 44, 0}, false},
  };
  // The probe is called directly through the registry entry, so an accepted case needs just its
  // first bytes and not a file that would decode.
  const FormatEntry* entry = FindFormatByName(BuiltinRegistry(), kTiff);
  ASSERT_NE(entry, nullptr);
  for (const Case& c : cases) {
    LoadRequest request{};
    request.data = c.bytes.data();
    request.size = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(entry->descriptor.probe(BuiltinRegistry(), &request, 0) != 0, c.accepted);
  }
}

// Each sample is cut to its upper byte, not rounded: 0x1234, 0xABCD, 0x00FF becomes 0x12, 0xAB,
// 0x00. Rounded scaling would turn 0x00FF into 0x01 and fail the first pixel.
TEST(TiffRead, SixteenBitSamplesKeepTheirHighBytes) {
  Bytes rgb = StrippedFile({2, 1, 16, 3, PHOTOMETRIC_RGB}, {U16Row({0x1234, 0xABCD, 0x00FF, 0xFF00, 0x8001, 0x7FFF})});
  ImagePtr image = DecodeTiff(rgb);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x12AB00u);
  EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0xFF807Fu);

  // A single 16-bit sample ends as an 8-bit image, so 0x80FF reads as grey 0x80.
  Bytes grey = StrippedFile({3, 1, 16, 1, PHOTOMETRIC_MINISBLACK}, {U16Row({0x0000, 0x80FF, 0xFFFF})});
  image = DecodeTiff(grey);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 8);
  EXPECT_EQ(PixelColors(image.get()), (std::vector<Color>{0x000000, 0x808080, 0xFFFFFF}));
}

TEST(TiffRead, WhiteIsZeroShowsOnesAsBlack) {
  // Each row is one byte holding eight pixels. The file is Group 4 compressed, so the test also
  // covers how that compression is reported on the image.
  Bytes file = StrippedFile({8, 2, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4}, {{0xF0}, {0x81}});
  ImagePtr image = DecodeTiff(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetCompression(image.get()), kCompressionGroup4);
  // The leftmost pixel is the top bit, hence the countdown from 7. A set bit is black here, so
  // 0xF0 gives four black pixels followed by four white ones.
  std::vector<Color> expected;
  for (uint8_t bits : {0xF0, 0x81})
    for (int x = 7; x >= 0; --x) expected.push_back((bits >> x) & 1 ? 0x000000 : 0xFFFFFF);
  EXPECT_EQ(PixelColors(image.get()), expected);
}

TEST(TiffRead, ColorMapScalingDependsOnTheLargestValue) {
  struct Case {
    uint16_t entry1[3];
    Color expected;
  } cases[] = {
      {{200, 100, 50}, 0xC86432},              // all below 256: 8-bit values as they are
      {{0xFFFF, 0x8080, 0x0101}, 0xFF8001},    // 16-bit values scaled by 255 / 65535
  };
  for (const Case& c : cases) {
    // An 8-bit palette needs 256 values per channel, passed to libtiff as three separate arrays.
    // One vector holds them back to back, so red starts at 0, green at 256 and blue at 512.
    std::vector<uint16_t> maps(3 * 256, 0);
    // Entry 1 is the sole non-zero colour, so it alone decides which scaling applies. With 200,
    // 100, 50 the largest value is 200 and the bytes C8, 64, 32 pass through; 0x8080 in the other
    // case scales to 0x80.
    for (int channel = 0; channel < 3; ++channel) maps[channel * 256 + 1] = c.entry1[channel];
    Bytes file = StrippedFile({2, 1, 8, 1, PHOTOMETRIC_PALETTE}, {{1, 0}}, [&](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_COLORMAP, &maps[0], &maps[256], &maps[512]);
    });
    ImagePtr image = DecodeTiff(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetBitCode(image.get()), 8);
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), c.expected);
    EXPECT_EQ(GetPixelColor(image.get(), 1, 0), 0u);
  }
}

TEST(TiffRead, CmykBecomesRgb) {
  // The second pixel has c = 255, m = 0, y = 51 and k = 102. Red is 0, green is 255 * 153 / 255 =
  // 153 (0x99), and blue is 204 * 153 / 255 = 122.4, which becomes 122 (0x7A).
  Bytes file = StrippedFile({2, 1, 8, 4, PHOTOMETRIC_SEPARATED}, {{0, 0, 0, 0, 255, 0, 51, 102}});
  ImagePtr image = DecodeTiff(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  // red = (255 - c)(255 - k) / 255 ...
  EXPECT_EQ(PixelColors(image.get()), (std::vector<Color>{0xFFFFFF, 0x00997A}));
}

TEST(TiffRead, AlphaExtraSamplesGiveAlphaTransparency) {
  struct Case {
    uint16_t extra;
    int32_t transparency;
    uint32_t value;  // raw 32-bit pixel: alpha, red, green, blue
  } cases[] = {
      {EXTRASAMPLE_UNSPECIFIED, kTransparencyNone, 0x80402010},
      {EXTRASAMPLE_UNASSALPHA, kTransparencyAlpha, 0x80402010},
      {EXTRASAMPLE_ASSOCALPHA, kTransparencyAlpha, 0x80804020},  // un-premultiplied
  };
  // The three files hold the same four bytes and differ in the extra sample tag. Associated alpha
  // is divided out with rounding: red 0x40 at alpha 0x80 is 64 * 255 / 128 = 127.5, stored as
  // 0x80. An unspecified sample keeps its byte in the pixel but does not make the image
  // transparent.
  for (const Case& c : cases) {
    Bytes file = StrippedFile({1, 1, 8, 4, PHOTOMETRIC_RGB}, {{0x40, 0x20, 0x10, 0x80}},
                              [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &c.extra); });
    ImagePtr image = DecodeTiff(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetBitCode(image.get()), 32);
    EXPECT_EQ(GetTransparency(image.get()), c.transparency);
    EXPECT_EQ(GetPixelValue(image.get(), 0, 0), c.value) << "extra sample " << c.extra;
  }
}

// Pages the row copy cannot show go through libtiff's RGBA interface.
TEST(TiffRead, SeparatePlanesAndTiledSixteenBitReadAsColour) {
  const uint8_t red[] = {255, 0, 10};
  const uint8_t green[] = {0, 255, 20};
  const uint8_t blue[] = {0, 0, 30};
  Bytes planar = WithLibtiff([&](TIFF* tif) {
    SetLayout(tif, {3, 1, 8, 3, PHOTOMETRIC_RGB});
    // Replaces the contiguous layout from SetLayout; this has to happen before the first scanline.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    const uint8_t* planes[] = {red, green, blue};
    // With separate planes the last argument selects the sample, so row 0 is written three times,
    // once per colour. The third pixel collects 10, 20 and 30, which is 0x0A141E.
    for (uint16_t s = 0; s < 3; ++s) TIFFWriteScanline(tif, const_cast<uint8_t*>(planes[s]), 0, s);
  });
  ImagePtr image = DecodeTiff(planar);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 32);
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone);
  // libtiff's opaque alpha stays in the fourth byte.
  EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0A141E}));

  Bytes tiled = WithLibtiff([&](TIFF* tif) {
    // A 20 x 18 page needs two tiles of 16 across and two down. The right and bottom tiles reach
    // past the page, and their surplus samples are padding.
    SetLayout(tif, {20, 18, 16, 1, PHOTOMETRIC_MINISBLACK});
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<uint16_t> tile(16 * 16);
    for (uint32_t ty = 0; ty < 18; ty += 16)
      for (uint32_t tx = 0; tx < 20; tx += 16) {
        // i % 16 is the column and i / 16 the row inside the tile. The shift puts the low eight
        // bits of x * 10 + y into the upper byte, which is the part that survives the reduction to
        // 8 bits.
        for (uint32_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint16_t>(((tx + i % 16) * 10 + ty + i / 16) << 8);
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  });
  image = DecodeTiff(tiled);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetImageWidth(image.get()), 20);
  // The points lie on both sides of the tile border at 16 and on the last row and column. A
  // misplaced tile changes the value, since x and y both enter into it.
  for (int32_t y : {0, 15, 16, 17})
    for (int32_t x : {0, 15, 16, 19}) {
      const uint32_t grey = static_cast<uint32_t>(x * 10 + y) & 0xFF;
      EXPECT_EQ(GetPixelColor(image.get(), x, y), grey * 0x010101u) << x << "," << y;
    }
}

// The RGBA interface decodes in bands of the file's strips, one strip when
// the file says "all rows" (0xFFFFFFFF) or nothing.
TEST(TiffRead, GreyWithAlphaReadsInBandsOfItsStrips) {
  constexpr uint32_t kWidth = 5, kHeight = 7;
  std::vector<Bytes> rows;
  // The grey value y * 30 + x differs for every pixel and peaks at 6 * 30 + 4 = 184, so it fits a
  // byte. A band put at the wrong height therefore shows.
  for (uint32_t y = 0; y < kHeight; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < kWidth; ++x) row.insert(row.end(), {static_cast<uint8_t>(y * 30 + x), 255});
    rows.push_back(row);
  }
  const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
  // Three rows per strip divide seven rows into bands of 3, 3 and 1, which tests a short last
  // band. One row per strip gives seven bands, and 0xFFFFFFFF puts the page into a single strip.
  for (uint32_t rowsPerStrip : {1u, 3u, 0xFFFFFFFFu}) {
    Bytes file = StrippedFile({kWidth, kHeight, 8, 2, PHOTOMETRIC_MINISBLACK}, rows, [&](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    });
    ImagePtr image = DecodeTiff(file);
    ASSERT_TRUE(image) << rowsPerStrip;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        EXPECT_EQ(GetPixelValue(image.get(), static_cast<int32_t>(x), static_cast<int32_t>(y)),
                  0xFF000000u | (y * 30 + x) * 0x010101u)
            << rowsPerStrip << ": " << x << "," << y;
  }
}

TEST(TiffRead, TiledPagesCopyEveryTile) {
  Bytes file = WithLibtiff([&](TIFF* tif) {
    // 40 x 20 pixels take three tiles across and two down. The last column of tiles contributes 8
    // pixels of width and the bottom row of tiles 4 pixels of height; the rest must be clipped.
    SetLayout(tif, {40, 20, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW});
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    Bytes tile(16 * 16 * 3);
    for (uint32_t ty = 0; ty < 20; ty += 16)
      for (uint32_t tx = 0; tx < 40; tx += 16) {
        // Every pixel records its own position, red for x and green for y, with a constant blue.
        // Pixel (17, 3) is 0x110307, so a tile in the wrong place or swapped channels cannot
        // match.
        for (uint32_t i = 0; i < 256; ++i) {
          tile[3 * i] = static_cast<uint8_t>(tx + i % 16);
          tile[3 * i + 1] = static_cast<uint8_t>(ty + i / 16);
          tile[3 * i + 2] = 7;
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  });
  ImagePtr image = DecodeTiff(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  // ASSERT stops at the first wrong pixel, where EXPECT could print up to 800 failures.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(GetPixelColor(image.get(), x, y), static_cast<Color>(x << 16 | y << 8 | 7)) << x << "," << y;
}

TEST(TiffRead, JpegYcbcrIsAskedForRgb) {
  // The two flat halves meet at column 16, a multiple of the 16-pixel blocks JPEG uses with halved
  // chroma. No block mixes the two colours, which keeps the loss small.
  ImagePtr source = PatternImage(32, 16, 24);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) SetPixelColor(source.get(), x, y, x < 16 ? 0xC03020 : 0x2050A0);
  Bytes file = WithLibtiff([&](TIFF* tif) {
    SetLayout(tif, {32, 16, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG});
    // libtiff wants JPEG strips shorter than the page to be a multiple of 16 rows with this
    // subsampling. The two rows from SetLayout would be refused, so the page becomes one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    // Lets the test pass RGB rows while libtiff converts them to the YCbCr stored in the file.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    Bytes row(32 * 3);
    for (uint32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const Color c = GetPixelColor(source.get(), x, static_cast<int32_t>(y));
        row[3 * x] = static_cast<uint8_t>(c >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(c);
      }
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
  });
  ImagePtr image = DecodeTiff(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(GetCompression(image.get()), kCompressionJpeg);
  // Two columns from each half are compared, away from the border, and every channel may be off by
  // 6.
  for (int32_t x : {2, 13, 18, 29}) {
    const Color expected = GetPixelColor(source.get(), x, 8);
    const Color actual = GetPixelColor(image.get(), x, 8);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 6);
  }
}

TEST(TiffRead, ResolutionIsTruncatedAndNeedsBothValues) {
  struct Case {
    float x, y;
    int32_t set;
    Point expected;
  } cases[] = {{300.9f, 150.2f, 1, {300, 150}}, {300.0f, 0.0f, 0, {0, 0}}, {-5.0f, 72.0f, 0, {0, 0}}};
  // 300.9 and 150.2 are cut to 300 and 150, not rounded. A zero or negative value in either
  // direction leaves the resolution unset as a whole. The unit is centimetres, yet the expected
  // numbers are the stored ones without conversion.
  for (const Case& c : cases) {
    Bytes file = StrippedFile({1, 1, 8, 1, PHOTOMETRIC_MINISBLACK}, {{9}}, [&](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.x);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, c.y);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    });
    ImagePtr image = DecodeTiff(file);
    ASSERT_TRUE(image);
    Point dpi{};
    EXPECT_EQ(GetResolution(image.get(), &dpi), c.set);
    EXPECT_EQ(dpi.x, c.expected.x);
    EXPECT_EQ(dpi.y, c.expected.y);
  }
}

Bytes ThreePageFile() {
  return WithLibtiff([](TIFF* tif) {
    // Page n, counted from zero, is n + 1 pixels wide with grey 100 + n, so a width is enough to
    // tell which page was read and what colour it should have.
    for (uint8_t page = 0; page < 3; ++page) {
      SetLayout(tif, {page + 1u, 1, 8, 1, PHOTOMETRIC_MINISBLACK});
      Bytes row(page + 1u, static_cast<uint8_t>(100 + page));
      TIFFWriteScanline(tif, row.data(), 0, 0);
      // Ends the page and starts an empty directory, which is why SetLayout runs again for every
      // page.
      TIFFWriteDirectory(tif);
    }
  });
}

TEST(TiffRead, PagesFollowTheFlags) {
  const Bytes file = ThreePageFile();
  // The parameter is the zero-based page to start from, and later pages follow unless
  // kLoadFirstPage is set. With both flags and a parameter of 1 the result is the second page
  // alone, of width 2.
  struct Case {
    uint32_t flags;
    intptr_t param;
    std::vector<int32_t> widths;
  } cases[] = {
      {0, 0, {1, 2, 3}},
      {kLoadParams, 2, {3}},
      {kLoadParams, 1, {2, 3}},
      {kLoadFirstPage, 0, {1}},
      {kLoadParams | kLoadFirstPage, 1, {2}},
  };
  for (const Case& c : cases) {
    int32_t error = -1;
    ImagePtr image = DecodeTiff(file, &error, c.flags, c.param);
    ASSERT_TRUE(image) << "flags " << c.flags;
    EXPECT_EQ(error, kErrorNone);
    std::vector<int32_t> widths;
    for (Image* page = image.get(); page; page = page->nextPage) {
      widths.push_back(GetImageWidth(page));
      // Grey is 99 plus the width: a page 2 pixels wide must show 101, or 0x656565. This ties the
      // pixels to the page and not just its size.
      EXPECT_EQ(GetPixelColor(page, 0, 0), (99u + static_cast<uint32_t>(GetImageWidth(page))) * 0x010101u);
    }
    EXPECT_EQ(widths, c.widths) << "flags " << c.flags << " param " << c.param;
  }
}

TEST(TiffRead, HeaderOnlyGivesTheFirstPageWithoutPixels) {
  ImagePtr image = DecodeTiff(ThreePageFile(), nullptr, kLoadHeaderOnly);
  ASSERT_TRUE(image);
  // The size is known although no pixel memory exists, and the two later pages are not linked.
  EXPECT_EQ(image->bits, nullptr);
  EXPECT_EQ(image->nextPage, nullptr);
  EXPECT_EQ(GetImageWidth(image.get()), 1);
}

TEST(TiffRead, ProgressReportsEveryRowAndCanAbort) {
  Bytes file = StrippedFile({4, 5, 8, 1, PHOTOMETRIC_MINISBLACK}, std::vector<Bytes>(5, Bytes(4, 9)));
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kTiff, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  // The strips hold two rows, so five calls for five rows mean that progress is counted by row and
  // not by strip.
  EXPECT_EQ(log.calls, 5);

  // The second field is the call at which the log asks to stop. The decoder makes no further call
  // and still returns the image, with kErrorAborted beside it.
  ProgressLog stopping{0, 2};
  image = DecodeWithProgress(file, kTiff, stopping, &error);
  EXPECT_TRUE(image);
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(stopping.calls, 2);
}

// One 8-bit grey page laid out by hand: the directory at 8, then the strip
// offset and byte-count arrays, then the strips. `declared`, when non-zero,
// is every strip's byte count.
Bytes HandMadeGrey(uint32_t width, uint32_t height, const std::vector<Bytes>& strips, uint32_t declared = 0) {
  const auto count = static_cast<uint32_t>(strips.size());
  // Header, entry count, nine entries of 12 bytes and the offset of the next directory: 8 + 2 +
  // 108 + 4 = 122.
  const uint32_t arrays = 8 + 2 + 9 * 12 + 4;
  // Two arrays of 4-byte values come before the strips. With two strips the pixel data begins at
  // 122 + 16 = 138.
  uint32_t data = arrays + 8 * count;
  ByteBuilder b;
  // The 9 is the number of entry calls below and also enters into `arrays`; adding an entry means
  // changing both. TIFF wants entries in ascending tag order.
  b.Text("II").U16LE(42).U32LE(8).U16LE(9);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t n, uint32_t value) {
    b.U16LE(tag).U16LE(type).U32LE(n);
    // A single value of type 3 is 16 bits wide and sits in the first half of the four-byte field,
    // so the other half is padded with zeros.
    if (type == 3 && n == 1) b.U16LE(value).U16LE(0);
    else b.U32LE(value);
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 1);
  entry(273, 4, count, arrays);
  entry(277, 3, 1, 1);
  // The division is exact only when the height is a multiple of the strip count, as with 4 rows in
  // 4 strips.
  entry(278, 4, 1, height / count);
  entry(279, 4, count, arrays + 4 * count);
  b.U32LE(0);
  // Offsets accumulate from the real sizes: strips of 2 bytes each start at 138 and 140.
  for (const Bytes& strip : strips) {
    b.U32LE(data);
    data += static_cast<uint32_t>(strip.size());
  }
  for (const Bytes& strip : strips) b.U32LE(declared ? declared : static_cast<uint32_t>(strip.size()));
  for (const Bytes& strip : strips) b.Append(strip);
  return b.bytes;
}

TEST(TiffRead, HandMadeFixtureReads) {
  // Shows that an undamaged file from the helper decodes, so failures in the tests below come from
  // the damage they apply.
  ImagePtr image = DecodeTiff(HandMadeGrey(2, 2, {{1, 2}, {3, 4}}));
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelColors(image.get()), (std::vector<Color>{0x010101, 0x020202, 0x030303, 0x040404}));
}

TEST(TiffRead, CutStripsKeepTheRowsDecoded) {
  // The last of four strips is missing from the file.
  Bytes file = HandMadeGrey(3, 4, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  // The final three bytes are the whole fourth strip, while the directory still lists it. Row 2
  // keeps its value, row 3 stays zero, and the image comes back together with the error.
  file.resize(file.size() - 3);
  int32_t error = kErrorNone;
  ImagePtr image = DecodeTiff(file, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(GetPixelColor(image.get(), 2, 2), 0x030303u);
  EXPECT_EQ(GetPixelColor(image.get(), 2, 3), 0u);
}

TEST(TiffRead, HostileFilesEndWithAnErrorCode) {
  // The directory starts at 8 and its first entry at 10, so four entries end at 58. Cutting at 60
  // leaves two bytes of the fifth.
  const Bytes good = HandMadeGrey(2, 2, {{1, 2, 3, 4}});
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"cut in the directory", Bytes(good.begin(), good.begin() + 60)},
      {"directory past the end", ByteBuilder().Text("MM").U16BE(42).U32BE(0x7FFFFFF0).bytes},
      {"absurd size", HandMadeGrey(20000, 20000, {{1, 2, 3, 4}})},
      {"strip claims more than the file", HandMadeGrey(4, 4, {{1, 2, 3, 4}}, 0x7FFFFFFF)},
  };
  for (const Case& c : cases) {
    int32_t error = kErrorNone;
    ImagePtr image = DecodeTiff(c.bytes, &error);
    // The exact code is left open, as is whether an image is returned. What counts is that
    // decoding ends and reports a failure.
    EXPECT_NE(error, kErrorNone) << c.name;
  }
}

TEST(TiffRead, SamplesTheFileCannotHoldAreRefusedBeforeDecoding) {
  // 47871 samples a pixel: a 3 x 214 page that libtiff would decode into
  // 30 MB from a file of 150 bytes, while the picture keeps 8 bits a pixel.
  Bytes file = HandMadeGrey(3, 214, {{1, 2, 3}});
  // Six entries come before the one for tag 277, and its value lies 8 bytes into the entry, after
  // tag, type and count. That gives offset 90; the assertion below finds the tag's low byte at 82
  // and catches a change in the layout.
  constexpr size_t kSamplesPerPixelValue = 8 + 2 + 6 * 12 + 8;
  ASSERT_EQ(file[kSamplesPerPixelValue - 8], 277 & 0xFF);
  // The bytes FF, BA are 0xBAFF in little-endian order, which is 47871.
  file[kSamplesPerPixelValue] = 0xFF;
  file[kSamplesPerPixelValue + 1] = 0xBA;
  int32_t error = kErrorNone;
  EXPECT_FALSE(DecodeTiff(file, &error));
  EXPECT_EQ(error, kErrorInvalidData);
}

TEST(TiffRead, DirectoryLoopEnds) {
  // The third directory points back at the first.
  Bytes file = ThreePageFile();
  // Byte 4 of the header holds the first directory's offset. A directory is a two-byte count n, n
  // entries of 12 bytes, and the offset of the next one, found at 2 + 12 * n. Reading it as
  // little-endian matches what libtiff writes on a little-endian host.
  std::vector<uint32_t> directories;
  for (uint32_t at = LoadU32LE(&file[4]); at != 0 && directories.size() < 3;) {
    directories.push_back(at);
    at = LoadU32LE(&file[at + 2 + 12 * (file[at] | file[at + 1] << 8)]);
  }
  ASSERT_EQ(directories.size(), 3u);
  const uint32_t last = directories[2];
  ByteBuilder patch;
  patch.bytes = file;
  // The last link was zero, the mark for the end of the chain. It now leads to the first
  // directory, and the reader must still stop after three pages.
  patch.PatchU32LE(last + 2 + 12 * (file[last] | file[last + 1] << 8), directories[0]);
  ImagePtr image = DecodeTiff(patch.bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountPages(image.get()), 3);
}

// ---- Writing ----------------------------------------------------------------------

struct WriteCase {
  // First save option; it indexes both tables in WriteCases.
  int32_t choice;
  int32_t code;
  uint16_t compression;
  // The tag expected in the file. PHOTOMETRIC_MINISWHITE also tells the test to give the source a
  // grey palette.
  uint16_t photometric;
  int32_t readCompression;
};

// GoogleTest finds this by argument lookup and prints it for a failing case in place of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << "choice " << c.choice << ", code " << c.code; }

class TiffRoundTrip : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TiffRoundTrip, ReadsBackWhatItWroteWithTheRightTags) {
  const WriteCase c = GetParam();
  ImagePtr source = PatternImage(37, 21, c.code);
  if (c.photometric == PHOTOMETRIC_MINISWHITE) {
    PaletteEntry ramp[256];
    // The ramp climbs evenly from black to white: 0 and 255 for one bit, and the index itself for
    // eight. The cases that come here have at most 256 entries, so the array is large enough.
    const uint32_t entries = 1u << GetBitCount(source.get());
    for (uint32_t i = 0; i < entries; ++i) {
      const auto grey = static_cast<uint8_t>(i * 255 / (entries - 1));
      ramp[i] = {grey, grey, grey, 0};
    }
    SetPalette(source.get(), ramp);
  }
  // The two values differ, so a swap of the axes would be noticed.
  const Point dpi{200, 100};
  SetResolution(source.get(), &dpi);
  int32_t error = -1;
  Bytes file = EncodeTiff(source.get(), {c.choice, 90, 9}, &error);
  ASSERT_EQ(error, kErrorNone);
  ASSERT_FALSE(file.empty());

  TiffFile tags(file);
  ASSERT_NE(tags.get(), nullptr);
  EXPECT_EQ(tags.Short(TIFFTAG_COMPRESSION), c.compression);
  EXPECT_EQ(tags.Short(TIFFTAG_PHOTOMETRIC), c.photometric);
  if (c.compression == COMPRESSION_LZW) {
    // Horizontal differencing works on whole samples of at least 8 bits, so 1-bit and 4-bit pages
    // are expected without it.
    EXPECT_EQ(tags.Short(TIFFTAG_PREDICTOR), c.code >= 8 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
  }
  EXPECT_EQ(TIFFNumberOfDirectories(tags.get()), 1u);

  ImagePtr back = DecodeTiff(file, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetCompression(back.get()), c.readCompression);
  Point readDpi{};
  EXPECT_EQ(GetResolution(back.get(), &readDpi), 1);
  EXPECT_EQ(readDpi.x, 200);
  EXPECT_EQ(readDpi.y, 100);
  // Choice 3 is JPEG, which loses detail; the other compressions must return the same pixels.
  if (c.choice != 3) {
    EXPECT_TRUE(SamePixels(source.get(), back.get()));
    return;
  }
  // JPEG: close, not equal.
  int64_t total = 0;
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 37; ++x) {
      const Color a = GetPixelColor(source.get(), x, y);
      const Color b = GetPixelColor(back.get(), x, y);
      for (int shift : {0, 8, 16}) total += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    }
  // The mean is taken over 37 * 21 * 3 = 2331 channel values, so the summed difference has to stay
  // below 93240.
  EXPECT_LT(total / (37 * 21 * 3), 40);
}

std::vector<WriteCase> WriteCases() {
  std::vector<WriteCase> cases;
  // Both tables are indexed by the choice and must keep the same order. The two deflate tags
  // differ in the file but read back as the same kCompressionZip.
  const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_JPEG,
                                   COMPRESSION_ADOBE_DEFLATE, COMPRESSION_DEFLATE, COMPRESSION_CCITTRLE,
                                   COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4};
  const int32_t readCodes[] = {kCompressionNone, kCompressionLzw, kCompressionPackbits, kCompressionJpeg,
                               kCompressionZip, kCompressionZip, kCompressionHuffmanRle, kCompressionGroup3,
                               kCompressionGroup4};
  for (int32_t choice = 0; choice < 9; ++choice) {
    std::vector<std::pair<int32_t, uint16_t>> codes;
    // The fax codecs hold one bit per pixel, and JPEG takes 24-bit colour or 8-bit grey. The
    // remaining choices are tried with six formats each.
    if (choice >= 6) codes = {{1, PHOTOMETRIC_MINISWHITE}, {1, PHOTOMETRIC_PALETTE}};
    else if (choice == 3) codes = {{24, PHOTOMETRIC_RGB}, {8, PHOTOMETRIC_MINISWHITE}};
    else codes = {{1, PHOTOMETRIC_PALETTE}, {4, PHOTOMETRIC_PALETTE}, {8, PHOTOMETRIC_MINISWHITE},
                  {8, PHOTOMETRIC_PALETTE}, {24, PHOTOMETRIC_RGB}, {32, PHOTOMETRIC_RGB}};
    for (auto [code, photometric] : codes)
      cases.push_back({choice, code, compressions[choice], photometric, readCodes[choice]});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllChoices, TiffRoundTrip, ::testing::ValuesIn(WriteCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           // Test names must be unique and limited to letters, digits and
                           // underscores. The photometric value is needed because a format can
                           // occur twice for one choice, such as the two 1-bit cases for fax.
                           return "choice" + std::to_string(info.param.choice) + "_code" +
                                  std::to_string(info.param.code) + "_photometric" +
                                  std::to_string(info.param.photometric);
                         });

TEST(TiffWrite, RefusesWhatTheCompressionCannotHold) {
  // Format 8 with choice 3 fails here although the round trip saves it, because this pattern keeps
  // its own palette and not a grey ramp.
  struct Case {
    int32_t code;
    int32_t choice;
    int32_t error;
  } cases[] = {
      {16, 2, kErrorColorNotSupported}, {565, 0, kErrorColorNotSupported}, {24, 7, kErrorColorNotSupported},
      {8, 8, kErrorColorNotSupported},  {4, 3, kErrorColorNotSupported},   {8, 3, kErrorColorNotSupported},
      {32, 3, kErrorColorNotSupported}, {24, 3, kErrorNone},               {1, 6, kErrorNone},
  };
  for (const Case& c : cases) {
    ImagePtr image = PatternImage(4, 4, c.code);
    SaveRequest request{};
    request.formatName = kTiff;
    request.options[0] = c.choice;
    // A query answers 1 or 0 and fills in the error and capabilities without producing a stream,
    // so there is no output to free.
    const int32_t answer = Encode(BuiltinRegistry(), image.get(), &request, kSaveOptions | kSaveQueryOnly);
    EXPECT_EQ(request.error, c.error) << "code " << c.code << " choice " << c.choice;
    EXPECT_EQ(answer, c.error == kErrorNone ? 1 : 0);
    EXPECT_EQ(request.capabilities, c.error == kErrorNone ? 0x44u : 0u);
    EXPECT_EQ(request.output, nullptr);
  }
}

TEST(TiffWrite, FaxPagesAreWhiteIsZeroWithInvertedData) {
  ImagePtr image = PatternImage(16, 2, 1);
  // Index 0 is black in the image, while a set bit is black in a white-is-zero file. The writer
  // therefore has to flip the bits: a stored 0xF0 goes out as 0x0F.
  const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  SetPalette(image.get(), blackWhite);
  Bytes file = EncodeTiff(image.get(), {8, 75, 6});
  TiffFile tags(file);
  ASSERT_NE(tags.get(), nullptr);
  EXPECT_EQ(tags.Short(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISWHITE);
  uint8_t row[2] = {};
  // The codec reads rows in order only.
  ASSERT_EQ(TIFFReadScanline(tags.get(), row, 0, 0), 1);
  ASSERT_EQ(TIFFReadScanline(tags.get(), row, 1, 0), 1);
  const uint8_t* stored = GetRowAddress(image.get(), 1);
  EXPECT_EQ(row[0], static_cast<uint8_t>(~stored[0]));
  EXPECT_EQ(row[1], static_cast<uint8_t>(~stored[1]));
}

TEST(TiffWrite, PagesGetPageNumbersAndFirstPageOnlyWritesOne) {
  ImagePtr first = PatternImage(5, 3, 24);
  // The pages give up their smart pointers before they are linked, so the chain and a separate
  // ImagePtr do not both own them.
  Image* second = PatternImage(6, 3, 8).release();
  Image* third = PatternImage(7, 3, 1).release();
  InsertPageAfter(second, first.get());
  InsertPageAfter(third, second);
  Bytes file = EncodeTiff(first.get(), {1, 75, 6});
  {
    TiffFile tags(file);
    ASSERT_NE(tags.get(), nullptr);
    ASSERT_EQ(TIFFNumberOfDirectories(tags.get()), 3u);
    for (uint16_t page = 0; page < 3; ++page) {
      ASSERT_TRUE(TIFFSetDirectory(tags.get(), page));
      // 99 matches none of the expected values, so a getter that wrote nothing would be noticed.
      uint16_t number = 99, total = 99;
      uint32_t subfile = 0;
      ASSERT_TRUE(TIFFGetField(tags.get(), TIFFTAG_PAGENUMBER, &number, &total));
      TIFFGetField(tags.get(), TIFFTAG_SUBFILETYPE, &subfile);
      EXPECT_EQ(number, page);
      EXPECT_EQ(total, 3);
      EXPECT_EQ(subfile, static_cast<uint32_t>(FILETYPE_PAGE));
    }
  }
  ImagePtr back = DecodeTiff(file);
  ASSERT_TRUE(back);
  const Image* sources[] = {first.get(), second, third};
  const Image* page = back.get();
  for (const Image* source : sources) {
    ASSERT_TRUE(page);
    EXPECT_TRUE(SamePixels(source, page));
    page = page->nextPage;
  }
  EXPECT_EQ(page, nullptr);

  SaveRequest request{};
  request.formatName = kTiff;
  // The save begins in the middle of the chain, at the second page, and must not continue to the
  // third. A file with one page carries no page number.
  ASSERT_EQ(Encode(BuiltinRegistry(), second, &request, kSaveFirstPage), 1);
  // The caller owns the output stream; StreamPtr releases it after its bytes have been copied.
  StreamPtr output(request.output);
  Bytes single(output->base, output->end);
  TiffFile tags(single);
  ASSERT_NE(tags.get(), nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tags.get()), 1u);
  uint16_t number = 0, total = 0;
  EXPECT_FALSE(TIFFGetField(tags.get(), TIFFTAG_PAGENUMBER, &number, &total));
}

TEST(TiffWrite, AlphaIsMarkedAsAnExtraSample) {
  ImagePtr image = PatternImage(3, 2, 32);
  SetTransparency(image.get(), kTransparencyAlpha);
  Bytes file = EncodeTiff(image.get(), {5, 75, 6});
  ImagePtr back = DecodeTiff(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(GetTransparency(back.get()), kTransparencyAlpha);
  // Raw pixel values include the alpha byte, which a comparison of colours would miss. Choice 5 is
  // lossless, so they must be equal.
  EXPECT_EQ(PixelValues(back.get()), PixelValues(image.get()));
}

TEST(TiffWrite, ProgressCanAbort) {
  ImagePtr image = PatternImage(4, 6, 8);
  // Stops at the third of six rows. Unlike an aborted read, which keeps its image, an aborted save
  // returns no output.
  ProgressLog log{0, 3};
  SaveRequest request{};
  request.formatName = kTiff;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 3);
  EXPECT_EQ(request.output, nullptr);
}

}  // namespace
}  // namespace vistrel::test
