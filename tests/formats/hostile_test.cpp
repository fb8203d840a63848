// Every reader over hand-made headers that declare the largest picture their
// format allows and bring almost no data: each must refuse quickly with an
// error, taking no more of the heap than a small file can justify.
#include <chrono>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/errors.h"
#include "core/memory.h"
#include "core/registry.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

// What the readers may take for any of these files; the largest case is a
// few kilobytes, which justifies a few megabytes at most.
constexpr uint64_t kHeapLimit = 64u << 20;
// Only a safety net against a reader that loops: each case takes
// milliseconds.
constexpr auto kTimeCap = std::chrono::seconds(20);

struct HostileCase {
  const char* label;
  const char* format;
  Bytes bytes;
  // The size a header-only read reports, proving the header was taken at
  // its word; 0 where the reader refuses the size before that.
  int32_t width;
  int32_t height;
};

Bytes PngChunk(const char* type, const Bytes& data) {
  ByteBuilder chunk;
  chunk.U32BE(static_cast<uint32_t>(data.size())).Text(type).Append(data);
  const uLong crc = crc32(0, chunk.bytes.data() + 4, static_cast<uInt>(chunk.size() - 4));
  return chunk.U32BE(static_cast<uint32_t>(crc)).bytes;
}

Bytes Png(uint32_t width, uint32_t height) {
  const Bytes ihdr = ByteBuilder().U32BE(width).U32BE(height).U8(8).U8(6).U8(0).U8(0).U8(0).bytes;
  const Bytes idat = {0x78, 0x9C, 0x63, 0x00, 0x00};
  return Join({ByteBuilder().Text("\x89PNG\r\n\x1a\n").bytes, PngChunk("IHDR", ihdr), PngChunk("IDAT", idat),
               PngChunk("IEND", {})});
}

// A screen and one frame of 65535 x 65535 with a few hundred bytes of LZW.
Bytes Gif(uint16_t screen, uint16_t frame) {
  ByteBuilder gif;
  gif.Text("GIF89a").U16LE(screen).U16LE(screen).U8(0x80).U8(0).U8(0).U8(0).U8(0).U8(0).U8(255).U8(255).U8(255);
  gif.U8(',').U16LE(0).U16LE(0).U16LE(frame).U16LE(frame).U8(0).U8(2);
  for (int block = 0; block < 3; ++block) {
    gif.U8(255);
    for (int i = 0; i < 255; ++i) gif.U8(i == 0 && block == 0 ? 0x04 : 0x00);
  }
  return gif.U8(0).U8(';').bytes;
}

// A JPEG header of the largest size, cut off right after the scan header.
Bytes Jpeg() {
  ImagePtr pattern = PatternImage(16, 16, 24);
  Bytes jpeg = EncodeImage(pattern.get(), "JPEG - JFIF Compliant");
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = 0xFF;
      jpeg[i + 6] = jpeg[i + 8] = 0xDC;  // 65500, the most the library takes
    }
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      jpeg.resize(i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]) + 4);
      break;
    }
  }
  return jpeg;
}

Bytes Bitmap(int32_t width, int32_t height, uint32_t bitCount, uint32_t compression) {
  return ByteBuilder()
      .Text("BM")
      .U32LE(0)
      .U32LE(0)
      .U32LE(14 + 40 + 1024)
      .U32LE(40)
      .U32LE(static_cast<uint32_t>(width))
      .U32LE(static_cast<uint32_t>(height))
      .U16LE(1)
      .U16LE(bitCount)
      .U32LE(compression)
      .Zeros(20)
      .Zeros(1024)
      .U8(0)
      .U8(1)  // end of bitmap
      .bytes;
}

// The header of an icon image of 500 x 500 at 32 bits: a megabyte, within
// what any file may claim for one picture.
Bytes IconEntry() {
  return ByteBuilder().U32LE(40).U32LE(500).U32LE(1000).U16LE(1).U16LE(32).Zeros(24).bytes;
}

// An icon directory of `count` entries that all name one complete image.
Bytes SharedIcons(uint32_t count) {
  ByteBuilder ico;
  ico.U16LE(0).U16LE(1).U16LE(count);
  const uint32_t imageAt = 6 + 16 * count;
  for (uint32_t i = 0; i < count; ++i) ico.Zeros(8).U32LE(40).U32LE(imageAt);
  return ico.Append(IconEntry()).Zeros(500 * 500 * 4 + 500 * 64).bytes;
}

// An animated cursor of `count` frames, each its own small icon file.
Bytes ManyCursorFrames(uint32_t count) {
  ByteBuilder cursor;
  cursor.U16LE(0).U16LE(2).U16LE(1).Zeros(8).U32LE(40).U32LE(22).Append(IconEntry());
  ByteBuilder frames;
  frames.Text("fram");
  for (uint32_t i = 0; i < count; ++i) frames.Text("icon").U32LE(static_cast<uint32_t>(cursor.size())).Append(cursor.bytes);
  ByteBuilder ani;
  ani.Text("RIFF").U32LE(0).Text("ACON");
  ani.Text("anih").U32LE(36).U32LE(36).U32LE(count).U32LE(count).Zeros(16).U32LE(6).U32LE(1);
  return ani.Text("LIST").U32LE(static_cast<uint32_t>(frames.size())).Append(frames.bytes).bytes;
}

// A DeluxePaint animation with one frame record of a few bytes.
Bytes DeluxePaint(uint16_t width, uint16_t height) {
  ByteBuilder anm;
  anm.Text("LPF ").U16LE(1).U16LE(1).PadTo(20).U16LE(width).U16LE(height).PadTo(1280);
  anm.U16LE(0).U16LE(1).U16LE(8);                // page table: records from 0, one record
  anm.U16LE(0).U16LE(1).U16LE(0).U16LE(0);      // large page: one record
  anm.U16LE(4).Text("B").U8(0).U16LE(0);         // its size, then a frame record without a delta
  return anm.bytes;
}

// `pages` directories of `width` x `height` 8-bit grey pictures in strips of
// `rowsPerStrip` rows, which all share one table of strips, whose strips all
// are the same few bytes of PackBits.
Bytes TiffGrey(uint32_t width, uint32_t height, uint32_t rowsPerStrip, const Bytes& strip, uint32_t pages) {
  const uint32_t strips = static_cast<uint32_t>((uint64_t{height} + rowsPerStrip - 1) / rowsPerStrip);
  const uint32_t offsetsAt = 8;
  const uint32_t countsAt = offsetsAt + 4 * strips;
  const uint32_t stripAt = countsAt + 4 * strips;
  const uint32_t directoriesAt = stripAt + static_cast<uint32_t>(strip.size());
  const uint32_t directorySize = 2 + 8 * 12 + 4;
  ByteBuilder tiff;
  tiff.Text("II").U16LE(42).U32LE(directoriesAt);
  for (uint32_t i = 0; i < strips; ++i) tiff.U32LE(stripAt);
  for (uint32_t i = 0; i < strips; ++i) tiff.U32LE(static_cast<uint32_t>(strip.size()));
  tiff.Append(strip);
  // A single strip's offset and size stand in the entries themselves.
  const uint32_t offsets = strips == 1 ? stripAt : offsetsAt;
  const uint32_t counts = strips == 1 ? static_cast<uint32_t>(strip.size()) : countsAt;
  const uint32_t entries[][4] = {{256, 4, 1, width},      {257, 4, 1, height},        {258, 3, 1, 8},
                                 {259, 3, 1, 32773},      {262, 3, 1, 1},             {273, 4, strips, offsets},
                                 {278, 4, 1, rowsPerStrip}, {279, 4, strips, counts}};
  for (uint32_t page = 0; page < pages; ++page) {
    tiff.U16LE(8);
    for (const auto& entry : entries) tiff.U16LE(entry[0]).U16LE(entry[1]).U32LE(entry[2]).U32LE(entry[3]);
    tiff.U32LE(page + 1 < pages ? directoriesAt + (page + 1) * directorySize : 0);
  }
  return tiff.bytes;
}

// Rows of 1000 grey pixels in PackBits: seven runs of 128 and one of 104.
Bytes PackedRows(uint32_t rows) {
  ByteBuilder packed;
  for (uint32_t row = 0; row < rows; ++row) {
    for (int run = 0; run < 7; ++run) packed.U8(257 - 128).U8(0x40);
    packed.U8(257 - 104).U8(0x40);
  }
  return packed.bytes;
}

std::vector<HostileCase> Cases() {
  constexpr int32_t kMax16 = 0xFFFF;
  constexpr int32_t kMax31 = 0x7FFFFFFF;
  const Bytes pcx = ByteBuilder().U8(10).U8(5).U8(1).U8(8).U16LE(0).U16LE(0).U16LE(0xFFFE).U16LE(0xFFFE)
                        .PadTo(65).U8(1).U16LE(0xFFFE).PadTo(128).U8(0xC1).U8(0).bytes;
  // 1000 x 1000 at 8 bits is a megabyte: each page alone is within bounds.
  const Bytes smallPcx = ByteBuilder().U8(10).U8(5).U8(1).U8(8).U16LE(0).U16LE(0).U16LE(999).U16LE(999)
                             .PadTo(65).U8(1).U16LE(1000).PadTo(128).U8(0xC1).U8(0).bytes;
  ByteBuilder dcx;
  dcx.U32LE(0x3ADE68B1);
  for (int i = 0; i < 1023; ++i) dcx.U32LE(4 + 4 * 1024);
  dcx.U32LE(0).Append(smallPcx);
  return {
      {"GIF screen and frame", "Graphics Interchange Format", Gif(kMax16, kMax16), kMax16, kMax16},
      {"GIF screen around a small frame", "Graphics Interchange Format", Gif(kMax16, 16), kMax16, kMax16},
      {"PNG", "Portable Network Graphics", Png(1000000, 1000000), 1000000, 1000000},
      {"JPEG", "JPEG - JFIF Compliant", Jpeg(), 65500, 65500},
      {"BMP RLE8", "Windows or OS/2 Bitmap", Bitmap(30000, 30000, 8, 1), 30000, 30000},
      {"BMP RLE4", "Windows or OS/2 Bitmap", Bitmap(kMax31, kMax31, 4, 2), kMax31, kMax31},
      {"BMP", "Windows or OS/2 Bitmap", Bitmap(kMax31, kMax31, 32, 0), kMax31, kMax31},
      {"PCX", "Zsoft Paintbrush", pcx, kMax16, kMax16},
      {"DCX pages sharing one picture", "Zsoft Multi-Page Paintbrush", dcx.bytes, 1000, 1000},
      {"Targa RLE", "Truevision Targa",
       ByteBuilder().U8(0).U8(0).U8(10).Zeros(9).U16LE(kMax16).U16LE(kMax16).U8(32).U8(0).U8(0xFF).U32LE(0).bytes,
       kMax16, kMax16},
      {"TIFF", "Tagged Image File Format", TiffGrey(kMax31, kMax31, kMax31, {0x81, 0, 0x81, 0}, 1), kMax31, kMax31},
      {"TIFF within 2 GB", "Tagged Image File Format", TiffGrey(40000, 40000, 40000, {0x81, 0, 0x81, 0}, 1), 40000,
       40000},
      // A megabyte a page, 100 pages, from 12 KB.
      {"TIFF pages sharing strips", "Tagged Image File Format", TiffGrey(1000, 1000, 8, PackedRows(8), 100), 1000, 1000},
      {"Photoshop", "Adobe Photoshop",
       ByteBuilder().Text("8BPS").U16BE(1).Zeros(6).U16BE(3).U32BE(30000).U32BE(30000).U16BE(8).U16BE(3)
           .U32BE(0).U32BE(0).U32BE(0).U16BE(1).U16BE(0x8100).bytes,
       30000, 30000},
      {"icons sharing one picture", "Windows Icon", SharedIcons(1000), 500, 500},
      {"IFF", "IFF Interleaved Bitmap",
       ByteBuilder().Text("FORM").U32BE(42).Text("ILBM").Text("BMHD").U32BE(20).U16BE(kMax16).U16BE(kMax16)
           .Zeros(4).U8(8).U8(0).U8(1).U8(0).U16BE(0).U8(1).U8(1).U16BE(kMax16).U16BE(kMax16)
           .Text("BODY").U32BE(2).U8(0x81).U8(0).bytes,
       kMax16, kMax16},
      {"PGM", "Portable Graymap", ByteBuilder().Text("P5 2147483647 2147483647 255\n").Zeros(4).bytes, kMax31, kMax31},
      {"PPM", "Portable Pixelmap", ByteBuilder().Text("P6 65535 65535 65535\n").Zeros(4).bytes, kMax16, kMax16},
      {"PBM", "Portable Bitmap", ByteBuilder().Text("P1 2147483647 2147483647\n0 1").bytes, kMax31, kMax31},
      {"Sun RLE", "Sun Raster Image",
       ByteBuilder().U32BE(0x59A66A95).U32BE(kMax31).U32BE(kMax31).U32BE(32).U32BE(0).U32BE(2).U32BE(0).U32BE(0)
           .U8(0x80).U8(0xFF).U8(0).bytes,
       kMax31, kMax31},
      {"SGI RLE", "Silicon Graphics Image",
       ByteBuilder().U16BE(474).U8(1).U8(1).U16BE(3).U16BE(kMax16).U16BE(kMax16).U16BE(4).PadTo(512).bytes,
       kMax16, kMax16},
      {"SGI", "Silicon Graphics Image",
       ByteBuilder().U16BE(474).U8(0).U8(2).U16BE(3).U16BE(kMax16).U16BE(kMax16).U16BE(4).PadTo(516).bytes,
       kMax16, kMax16},
      {"Utah RLE", "Utah RLE",
       ByteBuilder().U16LE(0xCC52).U16LE(0).U16LE(0).U16LE(kMax16).U16LE(kMax16).U8(0).U8(3).U8(8).U8(0).U8(0)
           .U8(0).U8(7).U8(0).bytes,
       kMax16, kMax16},
      {"WBMP", "Wireless Bitmap", ByteBuilder().U8(0).U8(0).U8(0x87).U8(0xFF).U8(0xFF).U8(0xFF).U8(0x7F).U8(0x87)
                                      .U8(0xFF).U8(0xFF).U8(0xFF).U8(0x7F).U8(0).bytes,
       kMax31, kMax31},
      {"RLA", "Wavefront Raster Image",
       ByteBuilder().U16BE(0x8000).U16BE(0x7FFF).U16BE(0x8000).U16BE(0x7FFF).PadTo(18).U16BE(0).U16BE(4)
           .PadTo(658).U16BE(8).PadTo(740).U32BE(0).bytes,
       0, 0},
      {"Autodesk PIC", "Autodesk Animator PIC",
       ByteBuilder().U16LE(0x9119).U16LE(kMax16).U16LE(kMax16).Zeros(4).U8(8).U8(0).PadTo(32).bytes, kMax16, kMax16},
      {"XBM", "X10/X11 Bitmap",
       ByteBuilder().Text("#define a_width 2147483647\n#define a_height 2147483647\nstatic char a_bits[] = {0x01};\n")
           .bytes,
       kMax31, kMax31},
      {"XPM", "X11 Pixmap",
       ByteBuilder().Text("/* XPM */\nstatic char *a[] = {\"2147483647 2147483647 1 1\", \"x c #ff0000\", \"x\"};\n")
           .bytes,
       kMax31, kMax31},
      {"cursor frames sharing nothing", "Windows Animated Cursor", ManyCursorFrames(1000), 500, 500},
      {"FLIC", "Autodesk Flic Animation",
       ByteBuilder().U32LE(0).U16LE(0xAF12).U16LE(kMax16).U16LE(kMax16).U16LE(kMax16).U16LE(8).PadTo(128)
           .U32LE(16).U16LE(0xF1FA).U16LE(0).Zeros(8).bytes,
       kMax16, kMax16},
      {"Pro Motion", "Pro Motion Animation", ByteBuilder().Text("SPR").U16LE(kMax16).U16LE(kMax16).U16LE(kMax16).bytes,
       kMax16, kMax16},
      {"DeluxePaint", "DeluxePaint Animation", DeluxePaint(kMax16, kMax16), kMax16, kMax16},
      {"DeluxePaint within the frame budget", "DeluxePaint Animation", DeluxePaint(30000, 30000), 30000, 30000},
  };
}

TEST(HostileHeaders, EveryReaderRefusesSizesItsDataCannotBack) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    int32_t error = kErrorNone;
    if (c.width > 0) {
      ImagePtr header = DecodeBytes(c.bytes, c.format, kLoadHeaderOnly, &error);
      EXPECT_NE(header, nullptr) << "error " << error;
      if (header) {
        EXPECT_EQ(GetImageWidth(header.get()), c.width);
        EXPECT_EQ(GetImageHeight(header.get()), c.height);
      }
    }
    HeapWatch watch(kHeapLimit);
    const auto start = std::chrono::steady_clock::now();
    ImagePtr image = DecodeBytes(c.bytes, c.format, kLoadZeroFill, &error);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error, kErrorNone);
    EXPECT_NE(error, kErrorOutOfMemory);
    EXPECT_EQ(watch.refusals(), 0u) << "asked for more than " << kHeapLimit << " bytes";
    EXPECT_LE(watch.peak(), kHeapLimit);
    EXPECT_LT(elapsed, kTimeCap);
  }
}

}  // namespace
}  // namespace vistrel::test
