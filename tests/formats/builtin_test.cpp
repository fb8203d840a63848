// The built-in registration list against the format catalogue: order,
// names, extensions, routines and what each probe recognises.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "formats/formats.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

// Checks the built-in registry against a hand-kept table whose rows pair a format's name and
// extensions with the routines it should have and, where there is one, a small byte sample for its
// probe. Catalogue() supplies the table to four tests: one walks it in step with the registered
// list, two hand its samples straight to probes through RunProbe, and one goes through
// IdentifyFormat with a file name set. The row order therefore has to equal the registration
// order. Palette formats are checked apart, against a registry that the test fills itself.
enum class Routines {
  kReadWrite,
  kReadOnly,
  kFileWriter,
  // Metafiles need GDI: both routines on Windows, neither elsewhere.
  kGdiReadWrite,
};

// Decides which probe test a row takes part in: kContent rows go to the first-claimant test,
// kExtensionPass rows to the test that switches the flag, and kNone rows, whose sample is empty,
// to neither.
enum class Probe {
  kContent,        // the sample is recognised in every pass
  kExtensionPass,  // only while the extension-matched formats are tried
  kNone,           // no sample here: its Part's tests cover the probe
};

// Both strings are compared exactly, so extensions must hold the same entries, order and
// semicolons as the descriptor.
struct CatalogueRow {
  const char* name;
  const char* extensions;
  Routines routines;
  Probe probe;
  Bytes sample;
};

// Text followed by zeros up to size; with the default 0 nothing is added. A literal is measured up
// to its first NUL, so samples with zero bytes between other values use ByteBuilder directly.
// Prefix("BM", 14) gives two letters and twelve zeros.
Bytes Prefix(std::string_view text, size_t size = 0) { return ByteBuilder().Text(text).PadTo(size).bytes; }

// A new format needs its row at the position where it is registered. Some samples sit close
// together: icon and cursor first differ at the third byte (1 or 2), and CorelDRAW and animated
// cursor both open with RIFF and differ from offset 8. In the icon library sample the value 64 is
// written at offset 60 and takes four bytes, so "NE" lands exactly at offset 64.
std::vector<CatalogueRow> Catalogue() {
  using R = Routines;
  using P = Probe;
  return {
      {"Portable Network Graphics", "PNG", R::kReadWrite, P::kContent, Prefix("\x89PNG\r\n\x1a\n")},
      {"JPEG - JFIF Compliant", "JPG;JPE;JPEG", R::kReadWrite, P::kContent, Prefix("\xFF\xD8\xFF\xE0")},
      {"Graphics Interchange Format", "GIF", R::kReadWrite, P::kContent, Prefix("GIF89a")},
      {"Windows or OS/2 Bitmap", "BMP;DIB;RLE", R::kReadWrite, P::kContent, Prefix("BM", 14)},
      {"Zsoft Paintbrush", "PCX", R::kReadWrite, P::kContent, ByteBuilder().U8(10).U8(5).U8(1).U8(8).PadTo(128).bytes},
      {"Truevision Targa", "TGA", R::kReadWrite, P::kContent,
       ByteBuilder().U8(0).U8(0).U8(2).Zeros(9).U16LE(1).U16LE(1).U8(24).U8(0).bytes},
      {"Tagged Image File Format", "TIF;TIFF", R::kReadWrite, P::kContent, ByteBuilder().Text("MM").U16BE(42).bytes},
      {"Adobe Photoshop", "PSD;8BPS", R::kReadOnly, P::kContent, Prefix("8BPS", 26)},
      {"Paint Shop Pro Image", "PSP", R::kReadOnly, P::kContent, Prefix("Paint Shop Pro Image File\n\x1a", 32)},
      {"Windows Icon", "ICO", R::kReadWrite, P::kContent, ByteBuilder().U16LE(0).U16LE(1).U16LE(1).PadTo(22).bytes},
      {"Windows Cursor", "CUR", R::kReadWrite, P::kContent, ByteBuilder().U16LE(0).U16LE(2).U16LE(1).PadTo(22).bytes},
      {"IFF Interleaved Bitmap", "LBM;IFF", R::kReadWrite, P::kContent,
       ByteBuilder().Text("FORM").U32BE(4).Text("PBM ").bytes},
      {"Kodak PhotoCD", "PCD", R::kReadOnly, P::kContent, ByteBuilder().Zeros(2048).Text("PCD_IPI").U8(0).bytes},
      {"Portable Bitmap", "PBM", R::kReadWrite, P::kContent, Prefix("P4\n1 1\n\x80")},
      {"Portable Graymap", "PGM", R::kReadWrite, P::kContent, Prefix("P2 1 1 255 7\n")},
      {"Portable Pixelmap", "PPM", R::kReadWrite, P::kContent, Prefix("P6\t1 1 255\n\1\2\3")},
      {"Sun Raster Image", "RAS", R::kReadWrite, P::kContent,
       ByteBuilder().U32BE(0x59A66A95).U32BE(1).U32BE(1).U32BE(24).U32BE(0).U32BE(2).U32BE(0).U32BE(0).bytes},
      {"Silicon Graphics Image", "SGI;RGB;BW", R::kReadWrite, P::kContent,
       ByteBuilder().U16BE(474).U8(1).U8(1).U16BE(3).U16BE(1).U16BE(1).U16BE(3).PadTo(512).bytes},
      {"Windows Clipboard", "CLP", R::kReadWrite, P::kNone, {}},
      {"Utah RLE", "RLE", R::kReadWrite, P::kContent, ByteBuilder().U16LE(0xCC52).PadTo(15).bytes},
      {"Wireless Bitmap", "WBMP;WAP;WBM", R::kReadWrite, P::kExtensionPass,
       ByteBuilder().U8(0).U8(0).U8(8).U8(1).U8(0x55).bytes},
      {"Zsoft Multi-Page Paintbrush", "DCX", R::kReadWrite, P::kContent,
       ByteBuilder().U32LE(0x3ADE68B1).U32LE(12).U32LE(0).bytes},
      {"CorelDRAW Drawing", "CDR;CDT;PAT;CMX", R::kReadOnly, P::kContent,
       ByteBuilder().Text("RIFF").U32LE(4).Text("CMX1").bytes},
      {"Wavefront Raster Image", "RLA", R::kReadWrite, P::kExtensionPass,
       ByteBuilder().U16BE(0).U16BE(1).U16BE(0).U16BE(1).PadTo(20).U16BE(3).PadTo(658).U16BE(8).PadTo(744).bytes},
      {"Apple Macintosh MacPaint", "MAC;MACP", R::kReadWrite, P::kExtensionPass,
       ByteBuilder().U32BE(2).PadTo(640).bytes},
      {"Autodesk Animator PIC", "PIC;CEL", R::kReadWrite, P::kContent,
       ByteBuilder().U16LE(0x9119).U16LE(1).U16LE(1).Zeros(4).U8(8).U8(0).PadTo(32).bytes},
      {"DirectDraw Surface", "DDS", R::kReadOnly, P::kContent, ByteBuilder().Text("DDS ").U32LE(124).PadTo(128).bytes},
      {"GIMP Bitmap", "XCF", R::kReadOnly, P::kContent, Prefix("gimp xcf v001")},
      {"X10/X11 Bitmap", "XBM", R::kReadWrite, P::kExtensionPass,
       Prefix("#define a_width 1\n#define a_height 1\nstatic char a_bits[] = {0x01};\n")},
      {"X11 Pixmap", "XPM", R::kReadWrite, P::kExtensionPass,
       Prefix("/* XPM */\nstatic char *a[] = {\"1 1 1 1\", \"x c #ff0000\", \"x\"};\n")},
      {"Icon Library", "ICL", R::kReadOnly, P::kExtensionPass,
       ByteBuilder().Text("MZ").PadTo(60).U32LE(64).Text("NE").PadTo(128).bytes},
      {"Windows Animated Cursor", "ANI", R::kReadWrite, P::kContent,
       ByteBuilder().Text("RIFF").U32LE(4).Text("ACON").bytes},
      {"Autodesk Flic Animation", "FLC;FLI", R::kReadWrite, P::kContent,
       ByteBuilder().U32LE(128).U16LE(0xAF11).PadTo(128).bytes},
      {"Pro Motion Animation", "SPR", R::kReadWrite, P::kExtensionPass,
       ByteBuilder().Text("SPR").U16LE(1).U16LE(1).U16LE(1).bytes},
      {"Multiple-image Network Graphics", "MNG", R::kReadOnly, P::kContent, Prefix("\x8AMNG\r\n\x1a\n")},
      {"DeluxePaint Animation", "ANM", R::kReadOnly, P::kContent, Prefix("LPF ", 64)},
      {"Audio Video Interleaved animation file", "AVI", R::kFileWriter, P::kNone, {}},
      {"Windows Metafile", "WMF", R::kGdiReadWrite, P::kNone, {}},
      {"Windows Enhanced Metafile", "EMF", R::kGdiReadWrite, P::kNone, {}},
  };
}

// Calls one probe directly, so no other format gets a say. The request points into sample rather
// than copying it, and has no file name, so the answer cannot come from an extension. The entry
// must have a probe, because the pointer is called unchecked.
int32_t RunProbe(const FormatEntry* entry, const Bytes& sample, uint32_t flags) {
  LoadRequest request{};
  request.data = sample.data();
  request.size = static_cast<uint32_t>(sample.size());
  return entry->descriptor.probe(BuiltinRegistry(), &request, flags);
}

// Steps through both lists together, so a missing, extra or swapped format shows up at the first
// row that differs. The field checks use EXPECT and carry on, while a list that ends early stops
// the test before entry is dereferenced.
TEST(BuiltinFormats, RegistrationListMatchesTheCatalogue) {
  const std::vector<CatalogueRow> catalogue = Catalogue();
  const FormatEntry* entry = BuiltinRegistry()->first;
  for (const CatalogueRow& row : catalogue) {
    ASSERT_NE(entry, nullptr) << "the list ends before " << row.name;
    SCOPED_TRACE(row.name);
    const FormatDescriptor& d = entry->descriptor;
    EXPECT_STREQ(d.name, row.name);
    EXPECT_STREQ(d.extensions, row.extensions);
    switch (row.routines) {
      case Routines::kReadWrite:
        EXPECT_TRUE(d.probe && d.read && d.write);
        break;
      case Routines::kReadOnly:
        EXPECT_TRUE(d.probe && d.read);
        EXPECT_EQ(d.write, nullptr);
        break;
      // Such an entry has no probe at all, which is why a loop over the list has to test the
      // pointer before calling it.
      case Routines::kFileWriter:
        EXPECT_TRUE(d.fileWriter && !d.probe && !d.read && !d.write);
        break;
      // Names no platform: comparing read with write and then with probe is enough to show that
      // the three are either all set or all null.
      case Routines::kGdiReadWrite:
        EXPECT_EQ(d.read != nullptr, d.write != nullptr);
        EXPECT_EQ(d.read != nullptr, d.probe != nullptr);
        break;
    }
    entry = entry->next;
  }
  // Without this check, formats registered after the last row would go unnoticed.
  EXPECT_EQ(entry, nullptr) << "more formats than the catalogue lists";
}

// Offers each sample to the probes in list order with flags 0, outside the extension pass. A probe
// that accepts too much therefore fails the row of a later format: the Targa sample passes the
// PNG, JPEG, GIF, BMP and Paintbrush probes before it reaches its own.
TEST(BuiltinFormats, EachSampleIsClaimedByItsOwnFormatFirst) {
  for (const CatalogueRow& row : Catalogue()) {
    if (row.probe != Probe::kContent) continue;
    SCOPED_TRACE(row.name);
    const FormatEntry* claimant = nullptr;
    // Setting claimant ends the loop, so it holds the earliest match, and the name check below
    // reports which format took the sample.
    for (const FormatEntry* entry = BuiltinRegistry()->first; entry && !claimant; entry = entry->next)
      if (entry->descriptor.probe && RunProbe(entry, row.sample, 0)) claimant = entry;
    ASSERT_NE(claimant, nullptr);
    EXPECT_STREQ(claimant->descriptor.name, row.name);
  }
}

// Runs one probe twice on the same bytes and changes nothing but the flag, so the different answer
// has to come from kLoadExtensionFirst. The lookup is an ASSERT because RunProbe would dereference
// a null entry.
TEST(BuiltinFormats, ExtensionPassOnlyProbesNeedTheExtensionPass) {
  for (const CatalogueRow& row : Catalogue()) {
    if (row.probe != Probe::kExtensionPass) continue;
    SCOPED_TRACE(row.name);
    const FormatEntry* entry = FindFormatByName(BuiltinRegistry(), row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(RunProbe(entry, row.sample, 0));
    EXPECT_TRUE(RunProbe(entry, row.sample, kLoadExtensionFirst));
  }
}

TEST(BuiltinFormats, ExtensionPassFindsTheFormatOfTheExtension) {
  // Content alone does not name these files; the extension does.
  struct Case {
    const char* fileName;
    const char* format;
  };
  const Case cases[] = {{"a.wbmp", "Wireless Bitmap"}, {"a.rla", "Wavefront Raster Image"},
                        {"a.xbm", "X10/X11 Bitmap"},    {"a.xpm", "X11 Pixmap"},
                        {"a.spr", "Pro Motion Animation"}};
  // Kept in a local because row is an iterator into it and request.data points into that row's
  // sample. Separate Catalogue() calls would also give begin and end of different vectors.
  const std::vector<CatalogueRow> catalogue = Catalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Compares text with strcmp, as == on two const char pointers would compare addresses.
    const auto row = std::find_if(catalogue.begin(), catalogue.end(),
                                  [&](const CatalogueRow& r) { return std::strcmp(r.name, c.format) == 0; });
    ASSERT_NE(row, catalogue.end());
    LoadRequest request{};
    request.data = row->sample.data();
    request.size = static_cast<uint32_t>(row->sample.size());
    request.fileName = c.fileName;
    // Here the library chooses among the registered formats, given the name, the bytes and the
    // flag, where the tests above call the probes themselves.
    const FormatEntry* found = IdentifyFormat(BuiltinRegistry(), &request, kLoadExtensionFirst);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->descriptor.name, c.format);
  }
}

// The registry starts out empty, so the list holds just what RegisterBuiltinPaletteFormats adds.
// Two neighbouring entries share the extension PAL, so the name is what shows a swap between them.
TEST(BuiltinFormats, PaletteFormatsInRegistrationOrder) {
  PaletteRegistry registry{};
  RegisterBuiltinPaletteFormats(&registry);
  const std::pair<const char*, const char*> expected[] = {{"Microsoft Palette", "PAL"},
                                                          {"JASC Palette", "PAL"},
                                                          {"Adobe Color Table", "ACT"},
                                                          {"Raw Palette", "PAL;RGB"}};
  const PaletteFormatEntry* entry = registry.first;
  for (const auto& [name, extensions] : expected) {
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->descriptor.name, name);
    EXPECT_STREQ(entry->descriptor.extensions, extensions);
    EXPECT_TRUE(entry->descriptor.probe && entry->descriptor.read && entry->descriptor.write);
    entry = entry->next;
  }
  EXPECT_EQ(entry, nullptr);
}

}  // namespace
}  // namespace vistrel::test
