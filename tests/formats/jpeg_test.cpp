/*
 * Tests the JPEG format in both directions, using libjpeg directly only where the writer under
 * test cannot make the input, namely four-component files. Generated pictures go through
 * EncodeImage and come back through the local Decode, and MaxChannelDifference bounds the loss
 * that compression causes. Several tests find a header segment with FindMarker and overwrite bytes
 * in place, which keeps the segment lengths valid while changing what the header claims. The
 * remaining ones cover reduced-size decoding and the row callbacks of reader and writer, including
 * how each ends when it is told to stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/errors.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/jpeg.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kJpeg = "JPEG - JFIF Compliant";

// ---- Fixtures ----------------------------------------------------------------------

// Blue across, green down, red along the diagonal: smooth enough to survive
// compression closely, and a swap of any two channels shows at once.
ImagePtr Gradient(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The three formulas stay within a byte: red runs from 40 to below 200, green from 20 to
      // below 220, and blue falls from 230 to above 30. No value can spill into the neighbouring
      // channel.
      const uint32_t red = 40 + 160 * (x + y) / (width + height);
      const uint32_t green = 20 + 200 * y / height;
      const uint32_t blue = 230 - 200 * x / width;
      SetPixelColor(image.get(), x, y, red << 16 | green << 8 | blue);
    }
  return image;
}

ImagePtr GreyImage(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 8, nullptr, 0));
  PaletteEntry ramp[256];
  // Entry i is grey i, the palette the writer accepts for 8-bit images and stores as a single
  // component.
  for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SetPalette(image.get(), ramp);
  // All rows are equal and values rise from left to right without reaching 255: at width 40 the
  // last column is 39 * 255 / 40 = 248.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelValue(image.get(), x, y, static_cast<uint32_t>(x * 255 / width));
  return image;
}

// Over the first `rows` rows (all when negative).
int MaxChannelDifference(const Image* a, const Image* b, int32_t rows = -1) {
  int worst = 0;
  for (int32_t y = 0; y < (rows < 0 ? GetImageHeight(a) : rows); ++y)
    for (int32_t x = 0; x < GetImageWidth(a); ++x) {
      const Color p = GetPixelColor(a, x, y), q = GetPixelColor(b, x, y);
      for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(p >> shift & 255) - int(q >> shift & 255)));
    }
  return worst;
}

// Offset of the first marker `code` (0xFFxx) before the scan data, or 0.
size_t FindMarker(const Bytes& file, uint8_t code) {
  // Skips the two-byte start marker, then hops from segment to segment. The stored length includes
  // its own two bytes but not the marker, hence the extra 2. An APP0 segment of length 16 found at
  // 2 leads on to 20.
  for (size_t at = 2; at + 4 <= file.size();) {
    if (file[at] != 0xFF) return 0;
    // This test comes before the one for 0xDA, so the start of scan can itself be looked up.
    // Otherwise the search ends there, since compressed data has no segment lengths to follow.
    if (file[at + 1] == code) return at;
    if (file[at + 1] == 0xDA) return 0;
    at += 2 + (file[at + 2] << 8 | file[at + 3]);
  }
  return 0;
}

uint32_t BigEndian16(const Bytes& file, size_t at) { return file[at] << 8 | file[at + 1]; }

// A four-component file of one flat colour, written by the library itself:
// CMYK as Adobe stores it (inverted), or converted to YCCK.
Bytes FlatFourComponentJpeg(const uint8_t cmyk[4], J_COLOR_SPACE stored) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before the compressor is created, because creation can
  // already report errors through it. The standard handler ends the process on a fatal error, so
  // the inputs here must be valid.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and stores its address and size through these pointers, so
  // both variables must outlive the compression.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first. They also choose a stored
  // colour space and quality, so the two calls that override them have to come after.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(16 * 4);
  // Repeats the four components across one row; the same row is then written 16 times.
  for (size_t i = 0; i < row.size(); ++i) row[i] = cmyk[i % 4];
  JSAMPROW rows[1] = {row.data()};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  // Finishing settles the buffer address and size. The bytes are copied before the buffer is
  // released, and since destroying the compressor does not release it, the function frees it
  // itself.
  Bytes file(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return file;
}

// Forces the JPEG format by name, so detection plays no part in the results. The wanted size has
// an effect only when the caller also passes kLoadReducedSize.
ImagePtr Decode(const Bytes& file, uint32_t flags, int32_t* error, uint32_t* infoFlags = nullptr,
                int32_t wantWidth = 0, int32_t wantHeight = 0) {
  LoadRequest request{};
  request.data = file.data();
  request.size = static_cast<uint32_t>(file.size());
  request.format = FindFormatByName(BuiltinRegistry(), kJpeg);
  request.wantWidth = wantWidth;
  request.wantHeight = wantHeight;
  KeepFixtureOf(request, kLoadUseFormat);
  // The qualification is needed because this function hides the library's Decode of the same name.
  ImagePtr image(vistrel::Decode(BuiltinRegistry(), &request, flags | kLoadUseFormat));
  *error = request.error;
  if (infoFlags) *infoFlags = request.infoFlags;
  return image;
}

// ---- Probe -------------------------------------------------------------------------

TEST(JpegProbe, AcceptsTheStartOfImageMarker) {
  // The two bytes 0xFF 0xD8 are enough, with nothing required after them. The shorter inputs check
  // that the probe respects the size; the empty one may even come with a null pointer.
  const struct {
    Bytes data;
    bool accepted;
  } cases[] = {{{0xFF, 0xD8}, true}, {{0xFF, 0xD8, 0xFF, 0xE0}, true}, {{0xFF}, false},
               {{0xFF, 0xD9, 0xFF}, false}, {{0xD8, 0xFF}, false}, {{}, false}};
  for (const auto& c : cases) {
    LoadRequest request{};
    request.data = c.data.data();
    request.size = static_cast<uint32_t>(c.data.size());
    EXPECT_EQ(kJpegFormat.probe(BuiltinRegistry(), &request, 0) != 0, c.accepted) << c.data.size() << " bytes";
  }
}

// ---- Writing and reading back ------------------------------------------------------

TEST(JpegRoundTrip, ColourReadsBackClose) {
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
  // covered by the picture.
  ImagePtr source = Gradient(61, 37);
  // The options are the progressive switch and the quality, in that order.
  const std::vector<intptr_t> options = {0, 100};
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kJpeg, &options, &error);
  ASSERT_EQ(error, kErrorNone);
  const size_t frame = FindMarker(file, 0xC0);
  ASSERT_NE(frame, 0u);
  // In the frame segment, height is at 5, width at 7 and the component count at 9, counted from
  // the marker.
  EXPECT_EQ(file[frame + 9], 3);  // components

  uint32_t infoFlags = 0;
  ImagePtr back = Decode(file, 0, &error, &infoFlags);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(back.get()), 24);
  EXPECT_EQ(GetImageWidth(back.get()), 61);
  EXPECT_EQ(GetImageHeight(back.get()), 37);
  EXPECT_EQ(GetCompression(back.get()), kCompressionJpeg);
  EXPECT_EQ(infoFlags & kInfoProgressive, 0u);
  // Quality 100 still rounds, so a small difference is allowed where an exact match would fail.
  EXPECT_LE(MaxChannelDifference(source.get(), back.get()), 6);
}

TEST(JpegRoundTrip, GreyRampWritesOneComponent) {
  ImagePtr source = GreyImage(40, 9);
  int32_t error = -1;
  Bytes file = EncodeImage(source.get(), kJpeg, nullptr, &error);
  ASSERT_EQ(error, kErrorNone);
  const size_t frame = FindMarker(file, 0xC0);
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(file[frame + 9], 1);

  ImagePtr back = Decode(file, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(GetBitCode(back.get()), 8);
  // A one-component file stores no palette, so the reader has to build the grey ramp itself.
  for (int i = 0; i < 256; ++i) {
    const RgbQuad entry = back->info->colors[i];
    EXPECT_TRUE(entry.red == i && entry.green == i && entry.blue == i) << "entry " << i;
  }
  EXPECT_LE(MaxChannelDifference(source.get(), back.get()), 4);
}

// Progressive scans carry the same coefficients as a baseline scan of the
// same quality, so both decode to the same pixels.
TEST(JpegRoundTrip, ProgressiveIsMarkedOnReading) {
  ImagePtr source = Gradient(33, 20);
  const std::vector<intptr_t> progressive = {1, 90}, baseline = {0, 90};
  int32_t error = -1;
  const Bytes file = EncodeImage(source.get(), kJpeg, &progressive, &error);
  ASSERT_EQ(error, kErrorNone);
  // 0xC2 marks a progressive frame and 0xC0 a baseline one, so exactly one of them may be present.
  EXPECT_NE(FindMarker(file, 0xC2), 0u);
  EXPECT_EQ(FindMarker(file, 0xC0), 0u);
  ImagePtr reference = Decode(EncodeImage(source.get(), kJpeg, &baseline), 0, &error);
  ASSERT_TRUE(reference);
  // The progressive mark must also appear when only the header is read. There are no pixels to
  // compare in that case.
  for (uint32_t flags : {0u, uint32_t{kLoadHeaderOnly}}) {
    uint32_t infoFlags = 0;
    ImagePtr back = Decode(file, flags, &error, &infoFlags);
    ASSERT_TRUE(back);
    EXPECT_EQ(infoFlags & kInfoProgressive, kInfoProgressive);
    if (!flags) {
      EXPECT_TRUE(SamePixels(reference.get(), back.get()));
    }
  }
}

TEST(JpegWrite, OptionsDefaultToBaselineQuality75) {
  ImagePtr source = Gradient(50, 50);
  const std::vector<intptr_t> explicitDefaults = {0, 75};
  const std::vector<intptr_t> low = {0, 10};
  const Bytes byDefault = EncodeImage(source.get(), kJpeg);
  // Compares whole files: leaving the options out must give the same bytes as spelling out 0 and
  // 75.
  EXPECT_EQ(byDefault, EncodeImage(source.get(), kJpeg, &explicitDefaults));
  EXPECT_LT(EncodeImage(source.get(), kJpeg, &low).size(), byDefault.size());
  const FormatOptionList* list = kJpegFormat.options;
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->options[0].name, "Progressive");
  EXPECT_STREQ(list->options[1].name, "Quality");
  EXPECT_EQ(list->options[1].defaultValue, 75);
}

// The depth-adapting writer relies on the query to learn which depths to
// convert to.
TEST(JpegWrite, TakesOnly24BitAndTheGreyRamp) {
  const struct {
    ImagePtr image;
    bool writable;
  } cases[] = {
      {Gradient(4, 4), true},          {GreyImage(4, 4), true},          {PatternImage(4, 4, 8), false},
      {PatternImage(4, 4, 1), false},  {PatternImage(4, 4, 4), false},   {PatternImage(4, 4, 16), false},
      {PatternImage(4, 4, 565), false}, {PatternImage(4, 4, 32), false},
  };
  for (const auto& c : cases) {
    SaveRequest query{};
    query.formatName = kJpeg;
    // A query answers 1 or 0 and leaves the output null. The real write below must agree with it,
    // or a caller relying on the query would convert to a depth that then fails.
    EXPECT_EQ(Encode(BuiltinRegistry(), c.image.get(), &query, kSaveQueryOnly), c.writable ? 1 : 0);
    EXPECT_EQ(query.output, nullptr);
    EXPECT_EQ(query.error, c.writable ? kErrorNone : kErrorColorNotSupported);
    int32_t error = -1;
    EXPECT_EQ(EncodeImage(c.image.get(), kJpeg, nullptr, &error).empty(), !c.writable);
    EXPECT_EQ(error, c.writable ? kErrorNone : kErrorColorNotSupported) << GetBitCode(c.image.get());
  }
}

TEST(JpegWrite, LibraryErrorEndsTheWrite) {
  ImagePtr tooWide(CreateImage(70000, 1, 24, nullptr, kCreateZeroFill));  // beyond JPEG's 65500
  int32_t error = -1;
  EXPECT_TRUE(EncodeImage(tooWide.get(), kJpeg, nullptr, &error).empty());
  // The size comes back as invalid data, whereas the IFF writer reports a size error for images
  // beyond its header.
  EXPECT_EQ(error, kErrorInvalidData);
}

// ---- Resolution ------------------------------------------------------------------------

TEST(JpegResolution, IsWrittenInDotsPerInch) {
  ImagePtr source = Gradient(8, 8);
  Point dpi{300, 150};
  SetResolution(source.get(), &dpi);
  Bytes file = EncodeImage(source.get(), kJpeg);
  const size_t app0 = FindMarker(file, 0xE0);
  ASSERT_NE(app0, 0u);
  // In the JFIF segment, the unit is at 11 and the two densities follow at 12 and 14, high byte
  // first. Unit 1 means dots per inch.
  EXPECT_EQ(file[app0 + 11], 1);
  EXPECT_EQ(BigEndian16(file, app0 + 12), 300u);
  EXPECT_EQ(BigEndian16(file, app0 + 14), 150u);
}

TEST(JpegResolution, IsReadByUnit) {
  const Bytes file = EncodeImage(Gradient(8, 8).get(), kJpeg);
  const size_t app0 = FindMarker(file, 0xE0);
  ASSERT_NE(app0, 0u);
  const struct {
    uint8_t unit;
    uint16_t x, y;
    bool present;
    int32_t dpiX, dpiY;
  } cases[] = {{0, 1, 1, false, 0, 0}, {1, 300, 72, true, 300, 72}, {2, 100, 39, true, 254, 99}, {3, 300, 300, false, 0, 0}};
  for (const auto& c : cases) {
    Bytes patched = file;
    patched[app0 + 11] = c.unit;
    patched[app0 + 12] = uint8_t(c.x >> 8), patched[app0 + 13] = uint8_t(c.x);
    patched[app0 + 14] = uint8_t(c.y >> 8), patched[app0 + 15] = uint8_t(c.y);
    int32_t error = -1;
    ImagePtr image = Decode(patched, kLoadHeaderOnly, &error);
    ASSERT_TRUE(image);
    Point dpi{};
    // dpi starts at zero, so the cases without a resolution also check that nothing is written
    // into it.
    EXPECT_EQ(GetResolution(image.get(), &dpi) != 0, c.present) << int(c.unit);
    EXPECT_EQ(dpi.x, c.dpiX);
    EXPECT_EQ(dpi.y, c.dpiY);
  }
}

// ---- Reading special cases ---------------------------------------------------------

TEST(JpegRead, HeaderOnlyGivesTheSizeWithoutPixels) {
  const Bytes file = EncodeImage(Gradient(23, 17).get(), kJpeg);
  int32_t error = -1;
  ImagePtr image = Decode(file, kLoadHeaderOnly, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(image->bits, nullptr);
  EXPECT_EQ(GetImageWidth(image.get()), 23);
  EXPECT_EQ(GetImageHeight(image.get()), 17);
  EXPECT_EQ(GetBitCode(image.get()), 24);
}

// A cut file is completed by the library as if its end marker came early:
// cut halfway through the scan, the first band of 16 rows (less the last
// row, which is smoothed with the band below) decodes as in the whole file,
// and the bottom rows are what the library makes of missing data.
TEST(JpegRead, TruncatedFileDecodesToFullSize) {
  ImagePtr source = Gradient(64, 64);
  const std::vector<intptr_t> options = {0, 100};
  const Bytes file = EncodeImage(source.get(), kJpeg, &options);
  const size_t scan = FindMarker(file, 0xDA);
  ASSERT_NE(scan, 0u);
  // Keeps all the headers and half of what follows the start-of-scan marker.
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(scan + (file.size() - scan) / 2));
  int32_t error = -1;
  // The whole file is the reference, not the source, so compression loss does not enter the
  // comparison and the first 15 rows can be required to match exactly.
  ImagePtr whole = Decode(file, 0, &error);
  ImagePtr image = Decode(cut, 0, &error);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetImageWidth(image.get()), 64);
  EXPECT_EQ(GetImageHeight(image.get()), 64);
  EXPECT_EQ(MaxChannelDifference(whole.get(), image.get(), 15), 0) << "the first rows are intact";
  EXPECT_GT(MaxChannelDifference(whole.get(), image.get()), 64) << "the rows after the cut are not decoded";
}

TEST(JpegRead, BrokenHeaderIsInvalidData) {
  const Bytes file = EncodeImage(Gradient(8, 8).get(), kJpeg);
  const size_t frame = FindMarker(file, 0xC0);
  Bytes zeroWidth = file;
  zeroWidth[frame + 7] = zeroWidth[frame + 8] = 0;
  // The first 20 bytes are the start marker and the JFIF segment, so the frame header is absent.
  // The second case has a frame of width 0, and the third is only what the probe accepts. All of
  // them fail before a picture exists, so none is returned.
  const Bytes cases[] = {Bytes(file.begin(), file.begin() + 20), zeroWidth, {0xFF, 0xD8}};
  for (const Bytes& data : cases) {
    int32_t error = -1;
    EXPECT_FALSE(Decode(data, 0, &error));
    EXPECT_EQ(error, kErrorInvalidData);
  }
}

// An error the library raises after the picture was made leaves the picture
// and error 7: here a later scan of a progressive file has an impossible range.
TEST(JpegRead, LibraryErrorWhileDecodingKeepsTheImage) {
  const std::vector<intptr_t> options = {1, 75};
  Bytes file = EncodeImage(Gradient(16, 16).get(), kJpeg, &options);
  size_t scan = 0;
  int scans = 0;
  // FindMarker stops at the first scan, so the second is sought byte by byte. In compressed data a
  // 0xFF byte is followed by 0x00 or by a real marker, so the pair cannot be picture data. The
  // count goes up only after both bytes have matched.
  for (size_t at = 0; at + 1 < file.size() && scans < 2; ++at)
    if (file[at] == 0xFF && file[at + 1] == 0xDA && ++scans == 2) scan = at;
  ASSERT_NE(scan, 0u);
  // The scan header has the component count at 4, then two bytes per component from 5 on, then Ss
  // and Se. With one component these two are at 7 and 8.
  const size_t components = file[scan + 4];
  file[scan + 5 + 2 * components] = 63;      // Ss
  file[scan + 5 + 2 * components + 1] = 1;  // Se below Ss
  int32_t error = -1;
  ImagePtr image = Decode(file, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(GetImageWidth(image.get()), 16);
}

struct FourComponentCase {
  const char* name;
  J_COLOR_SPACE stored;
};

class JpegFourComponents : public ::testing::TestWithParam<FourComponentCase> {};

// Each ink value as stored (255 minus the ink) scales with the stored black.
TEST_P(JpegFourComponents, ReadAs24Bit) {
  // Stored values scaled by the stored black 128: 200 becomes 100, 100 becomes 50 and 50 becomes
  // 25, giving the colour 0x643219. Both variants start from the same four values and so share
  // this result.
  const uint8_t cmyk[4] = {200, 100, 50, 128};
  int32_t error = -1;
  ImagePtr image = Decode(FlatFourComponentJpeg(cmyk, GetParam().stored), 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetBitCode(image.get()), 24);
  const Color expected = (200u * 128 / 255) << 16 | (100u * 128 / 255) << 8 | (50u * 128 / 255);
  for (const Point p : {Point{0, 0}, Point{15, 15}, Point{7, 9}}) {
    const Color got = GetPixelColor(image.get(), p.x, p.y);
    // Allows one step per channel for rounding, which differs between the direct and the converted
    // form.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(got >> shift & 255, expected >> shift & 255, 1) << std::hex << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Stored, JpegFourComponents,
                         ::testing::Values(FourComponentCase{"Cmyk", JCS_CMYK}, FourComponentCase{"Ycck", JCS_YCCK}),
                         [](const ::testing::TestParamInfo<FourComponentCase>& info) { return info.param.name; });

// ---- Reduced size ----------------------------------------------------------------------

// A real file whose frame header claims a larger picture: read header only,
// nothing beyond the header is decoded.
Bytes ClaimingSize(uint16_t width, uint16_t height) {
  Bytes file = EncodeImage(Gradient(16, 16).get(), kJpeg);
  const size_t frame = FindMarker(file, 0xC0);
  file[frame + 5] = uint8_t(height >> 8), file[frame + 6] = uint8_t(height);
  file[frame + 7] = uint8_t(width >> 8), file[frame + 8] = uint8_t(width);
  return file;
}

TEST(JpegReducedSize, PicksTheLargestReductionThatStillReachesTheWantedSize) {
  // Candidates for 4000 x 3000 are 500 x 375, 1000 x 750, 2000 x 1500 and the full size. A
  // candidate qualifies once its width or its height reaches the wanted value, so 1001 x 600 is
  // content with 1000 x 750. Wanting 0 x 0 is met by the smallest, and a wish beyond the picture
  // gives the full size without enlarging.
  const struct {
    int32_t wantWidth, wantHeight;
    int32_t width, height;
  } cases[] = {
      {800, 600, 1000, 750},    // 1/8 would give 500 x 375
      {300, 200, 500, 375},     // 1/8
      {1001, 600, 1000, 750},   // the height still reaches 600 at 1/4
      {1001, 751, 2000, 1500},  // neither reaches at 1/4
      {4000, 3000, 4000, 3000}, {5000, 5000, 4000, 3000}, {0, 0, 500, 375},
  };
  const Bytes file = ClaimingSize(4000, 3000);
  for (const auto& c : cases) {
    int32_t error = -1;
    ImagePtr image = Decode(file, kLoadHeaderOnly | kLoadReducedSize, &error, nullptr, c.wantWidth, c.wantHeight);
    ASSERT_TRUE(image);
    EXPECT_EQ(GetImageWidth(image.get()), c.width) << c.wantWidth << "x" << c.wantHeight;
    EXPECT_EQ(GetImageHeight(image.get()), c.height) << c.wantWidth << "x" << c.wantHeight;
  }
  int32_t error = -1;
  ImagePtr full = Decode(file, kLoadHeaderOnly, &error, nullptr, 300, 200);
  ASSERT_TRUE(full);
  EXPECT_EQ(GetImageWidth(full.get()), 4000) << "without flag 0x200 the size is kept";
}

TEST(JpegReducedSize, DecodesTheReducedPicture) {
  ImagePtr source = Gradient(64, 48);
  const std::vector<intptr_t> options = {0, 100};
  const Bytes file = EncodeImage(source.get(), kJpeg, &options);
  int32_t error = -1;
  // 1/8 would give 8 x 6 and miss both wanted sides, so 1/4 is chosen, which is exactly 16 x 12.
  ImagePtr image = Decode(file, kLoadReducedSize, &error, nullptr, 16, 12);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  ASSERT_EQ(GetImageWidth(image.get()), 16);
  ASSERT_EQ(GetImageHeight(image.get()), 12);
  // Each pixel is the average of a 4 x 4 block of the original.
  ImagePtr averaged(CreateImage(16, 12, 24, nullptr, 0));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint32_t sum[3] = {};
      for (int32_t v = 0; v < 4; ++v)
        for (int32_t u = 0; u < 4; ++u)
          for (int c = 0; c < 3; ++c) sum[c] += GetPixelColor(source.get(), 4 * x + u, 4 * y + v) >> (8 * c) & 255;
      SetPixelColor(averaged.get(), x, y, (sum[2] / 16) << 16 | (sum[1] / 16) << 8 | sum[0] / 16);
    }
  // The library scales in its own way and the file is lossy, so the plain average is matched only
  // approximately.
  EXPECT_LE(MaxChannelDifference(averaged.get(), image.get()), 8);
}

// ---- Progress ------------------------------------------------------------------------

TEST(JpegProgress, ReportsEveryRowAndStopsWhenAsked) {
  const Bytes file = EncodeImage(Gradient(10, 7).get(), kJpeg);
  ProgressLog log;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kJpeg, log, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  // One call is made for each of the 7 rows.
  EXPECT_EQ(log.calls, 7);

  ProgressLog stopping;
  stopping.stopAfter = 3;
  image = DecodeWithProgress(file, kJpeg, stopping, &error);
  EXPECT_TRUE(image) << "the picture so far survives";
  EXPECT_EQ(error, kErrorAborted);
  EXPECT_EQ(stopping.calls, 3);
}

// Collects what the writer reports. It is passed as userData, so it must stay alive until Encode
// returns.
struct RowLog {
  std::vector<int32_t> rows;
  int32_t lastRow = -1;
  // The default -1 equals no row number, so the write runs to its end.
  int32_t stopAt = -1;
  static int32_t VT_CALL Record(ProgressInfo* info) {
    auto* log = static_cast<RowLog*>(info->userData);
    log->rows.push_back(info->row);
    log->lastRow = info->lastRow;
    // Zero asks the writer to stop. The row was recorded before, so the stopping row is the last
    // one in the list.
    return info->row != log->stopAt;
  }
};

TEST(JpegProgress, WriterReportsRowsFromTheTopAndStopsWhenAsked) {
  ImagePtr image = Gradient(5, 4);
  for (int32_t stopAt : {-1, 1}) {
    RowLog log;
    log.stopAt = stopAt;
    SaveRequest request{};
    request.formatName = kJpeg;
    request.progress = RowLog::Record;
    request.userData = &log;
    const int32_t written = Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress);
    // Takes over the stream at once, so it is released on every path out of the loop body.
    StreamPtr output(request.output);
    // The last row is 3 for a height of 4, and it is reported the same when the write stops early.
    EXPECT_EQ(log.lastRow, 3);
    if (stopAt < 0) {
      EXPECT_EQ(written, 1);
      EXPECT_EQ(log.rows, (std::vector<int32_t>{0, 1, 2, 3}));
    } else {
      // An aborted write counts as failed, whereas an aborted read still hands over its picture.
      EXPECT_EQ(written, 0);
      EXPECT_EQ(request.error, kErrorAborted);
      EXPECT_EQ(log.rows, (std::vector<int32_t>{0, 1}));
    }
  }
}

}  // namespace
}  // namespace vistrel::test
