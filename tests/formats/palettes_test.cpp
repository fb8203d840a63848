/*
 * Runs the palette readers and writers on small files built in memory and compares colours, bytes
 * and error codes with literal values. Most tests go through PaletteFiles, which writes bytes into
 * a temporary directory and loads them by path, or saves a table and reads the result back. They
 * share one registry filled on first use, so a format entry found by name can be compared by
 * pointer with the one stored in a loaded table. Tables belong to small structs that free them at
 * the end of scope. The test about absent formats builds its own registry instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/palettes.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kMicrosoft = "Microsoft Palette";
constexpr const char* kJasc = "JASC Palette";
constexpr const char* kAdobe = "Adobe Color Table";
constexpr const char* kRaw = "Raw Palette";

// Registration runs once, inside the initializer of a function-local static, so later calls return
// the same filled registry. The instance is static as well because the returned pointer outlives
// the lambda.
PaletteRegistry* Palettes() {
  static PaletteRegistry* registry = [] {
    static PaletteRegistry instance{};
    RegisterBuiltinPaletteFormats(&instance);
    return &instance;
  }();
  return registry;
}

// Owns the table. A copy would share the pointer and free it twice, so values are built in place
// from the braces that Load returns.
struct Loaded {
  ColorTable* table;
  int32_t error;
  // Also runs after a failed load, when table is null.
  ~Loaded() { FreeColorTable(table); }
};

struct PaletteFiles {
  TempDir dir;

  // Loads bytes saved under `name`, extension first as the viewer does.
  Loaded Load(const std::string& name, const Bytes& bytes, uint32_t flags = kPaletteExtensionFirst, int32_t layout = 0,
              int32_t count = 0) {
    WriteBytes(dir.File(name), bytes);
    KeepFixture("palettes", bytes);
    PaletteLoadRequest request{};
    // Layout and count are filled in whatever the flags are, which lets a test show that they
    // matter only together with kPaletteRawParams.
    request.rawLayout = layout;
    request.rawCount = count;
    ColorTable* table = LoadPaletteFile(Palettes(), dir.File(name).c_str(), &request, flags);
    return {table, request.error};
  }

  // The file a format writes, or nothing with the error in `error`.
  Bytes Save(const ColorTable* table, const char* format, int32_t* error = nullptr, uint32_t flags = 0,
             int32_t layout = 0) {
    PaletteSaveRequest request{};
    request.formatName = format;
    request.rawLayout = layout;
    // The path has no extension to hint at a format, so formatName has to select the writer.
    const std::string path = dir.File("saved");
    const int32_t saved = SavePaletteFile(Palettes(), table, path.c_str(), &request, flags);
    if (error) *error = request.error;
    return saved ? ReadBytes(path) : Bytes();
  }
};

// Channels differ so that a swap shows: entry 5 is red 5, green 250, blue 5 * 7 = 35, flags 5 & 3
// = 1. Blue wraps at 256, so entry 40 has 280 - 256 = 24. The array is filled completely whatever
// count is, and count must not exceed 256.
ColorTable* Table(int32_t count) {
  PaletteEntry entries[256];
  for (int32_t i = 0; i < 256; ++i)
    entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                  static_cast<uint8_t>(i & 3)};
  return CreateColorTable(entries, count);
}

struct TablePtr {
  ColorTable* table;
  ~TablePtr() { FreeColorTable(table); }
};

// Byte i holds i modulo 256, so 768 bytes repeat the sequence three times.
Bytes Counting(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Packs red, green, blue and flags from the top byte down, so 1, 2, 3 with flags 0 becomes
// 0x01020300. Flags take part in the comparison: a format that does not store them has to load
// them as 0 to match.
std::vector<uint32_t> Colors(const ColorTable* table) {
  std::vector<uint32_t> colors;
  for (int32_t i = 0; i < table->count; ++i) {
    const PaletteEntry& e = table->colors[i];
    // Red is widened first because 128 or more shifted left by 24 does not fit in an int.
    colors.push_back(static_cast<uint32_t>(e.red) << 24 | static_cast<uint32_t>(e.green) << 16 | e.blue << 8 | e.flags);
  }
  return colors;
}

const PaletteFormatEntry* Entry(const char* name) { return FindPaletteFormatByName(Palettes(), name); }

// ---- Identification --------------------------------------------------------------------

TEST(PaletteLoad, ExtensionAndContentPickTheFormat) {
  PaletteFiles files;
  const Bytes jasc = ByteBuilder().Text("JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 0 255\r\n").bytes;
  const Bytes riff = ByteBuilder()
                         .Text("RIFF")
                         .U32LE(16)
                         .Text("PAL data")
                         .U32LE(8)
                         .U16LE(0x300)
                         .U16LE(1)
                         .U8(9)
                         .U8(8)
                         .U8(7)
                         .U8(0)
                         .bytes;
  // The raw counts follow from three bytes per entry: 48 / 3 gives 16, while 1000 / 3 gives 333
  // and is capped at 256.
  struct {
    const char* name;
    Bytes bytes;
    const char* format;
    int32_t count;
  } cases[] = {
      {"table.act", Counting(768), kAdobe, 256},
      // The trailer of newer tables (count and transparent index) is past the 256th entry.
      {"trailer.act", ByteBuilder().Append(Counting(768)).U16BE(16).U16BE(0xFFFF).bytes, kAdobe, 256},
      // Neither RIFF nor JASC: the raw reader takes what the extension offers.
      {"sixteen.pal", Counting(48), kRaw, 16},
      {"large.rgb", Counting(1000), kRaw, 256},
      {"text.pal", jasc, kJasc, 2},
      {"riff.pal", riff, kMicrosoft, 1},
      // Content decides when the extension claims nothing.
      {"text.txt", jasc, kJasc, 2},
      {"riff", riff, kMicrosoft, 1},
  };
  for (const auto& c : cases) {
    Loaded loaded = files.Load(c.name, c.bytes);
    ASSERT_TRUE(loaded.table) << c.name << " error " << loaded.error;
    EXPECT_EQ(loaded.table->format, Entry(c.format)) << c.name;
    EXPECT_EQ(loaded.table->count, c.count) << c.name;
  }
  // The same 48 bytes load as sixteen.pal above. Here .bin leads to no format, and without
  // kPaletteExtensionFirst even .pal does not help, since bare colour bytes carry no signature.
  Loaded unknown = files.Load("raw.bin", Counting(48));
  EXPECT_EQ(unknown.table, nullptr);
  EXPECT_EQ(unknown.error, kErrorUnsupportedType);
  Loaded withoutPass = files.Load("raw.pal", Counting(48), 0);
  EXPECT_EQ(withoutPass.table, nullptr);
  EXPECT_EQ(withoutPass.error, kErrorUnsupportedType);
}

// ---- Raw entries ------------------------------------------------------------------------

TEST(RawPalette, LayoutsAndCountsFromTheRequest) {
  PaletteFiles files;
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Layout 0 reads red, green, blue; layout 1 blue, green, red; layout 2 blue, green, red, flags,
  // so bytes 1 2 3 4 become 0x03020104. The first case passes layout 2 without kPaletteRawParams
  // and still gets three-byte entries, 12 / 3 = 4 of them. A count of -5 yields an empty table,
  // not a failure.
  struct {
    uint32_t flags;
    int32_t layout;
    int32_t count;
    std::vector<uint32_t> colors;
  } cases[] = {
      {kPaletteExtensionFirst, 2, 0, {0x01020300, 0x04050600, 0x07080900, 0x0A0B0C00}},
      {kPaletteExtensionFirst | kPaletteRawParams, 0, 2, {0x01020300, 0x04050600}},
      {kPaletteExtensionFirst | kPaletteRawParams, 1, 1, {0x03020100}},
      {kPaletteExtensionFirst | kPaletteRawParams, 2, 2, {0x03020104, 0x07060508}},
      // A count beyond the data stops at what is there.
      {kPaletteExtensionFirst | kPaletteRawParams, 2, 200, {0x03020104, 0x07060508, 0x0B0A090C}},
      {kPaletteExtensionFirst | kPaletteRawParams, 0, -5, {}},
  };
  for (const auto& c : cases) {
    Loaded loaded = files.Load("entries.rgb", data, c.flags, c.layout, c.count);
    ASSERT_TRUE(loaded.table) << c.layout << "/" << c.count;
    EXPECT_EQ(Colors(loaded.table), c.colors) << c.layout << "/" << c.count;
  }
  // A layout beyond 2 fails the load, whereas a count out of range is only clamped.
  Loaded wrongLayout = files.Load("entries.rgb", data, kPaletteExtensionFirst | kPaletteRawParams, 3, 1);
  EXPECT_EQ(wrongLayout.table, nullptr);
  EXPECT_EQ(wrongLayout.error, kErrorUnsupportedType);
}

// The entries are {0, 255, 0, 0}, {1, 254, 7, 1} and {2, 253, 14, 2}. Without
// kPaletteSaveRawLayout the requested layout 2 is ignored and red, green, blue is written. The
// Adobe writer depends on the raw routines, so it has to give the same bytes and honour the same
// layouts.
TEST(RawPalette, WritesEachLayout) {
  PaletteFiles files;
  TablePtr table{Table(3)};
  struct {
    uint32_t flags;
    int32_t layout;
    Bytes expected;
  } cases[] = {
      {0, 2, {0, 255, 0, 1, 254, 7, 2, 253, 14}},
      {kPaletteSaveRawLayout, 0, {0, 255, 0, 1, 254, 7, 2, 253, 14}},
      {kPaletteSaveRawLayout, 1, {0, 255, 0, 7, 254, 1, 14, 253, 2}},
      {kPaletteSaveRawLayout, 2, {0, 255, 0, 0, 7, 254, 1, 1, 14, 253, 2, 2}},
  };
  for (const auto& c : cases) {
    for (const char* format : {kRaw, kAdobe}) {
      int32_t error = -1;
      EXPECT_EQ(files.Save(table.table, format, &error, c.flags, c.layout), c.expected) << format << " " << c.layout;
      EXPECT_EQ(error, kErrorNone);
    }
  }
}

// Registers the Adobe format alone, so the raw routines are absent. The error depends on the way
// in: a load through the registry ends as an unsupported type because the probe declines, while a
// direct read, or a save by name, reports the missing component.
TEST(AdobeColorTable, NeedsTheRawRoutines) {
  PaletteRegistry registry{};
  RegisterPaletteFormat(&registry, kAdobeColorTableFormat);
  TempDir dir;
  WriteBytes(dir.File("t.act"), Counting(6));
  PaletteLoadRequest load{};
  EXPECT_EQ(LoadPaletteFile(&registry, dir.File("t.act").c_str(), &load, kPaletteExtensionFirst), nullptr);
  EXPECT_EQ(load.error, kErrorUnsupportedType);  // its probe has nothing to ask

  PaletteLoadRequest direct{};
  const Bytes data = Counting(6);
  // The request only points at the bytes, so data has to live until read returns.
  direct.data = data.data();
  direct.size = 6;
  EXPECT_EQ(kAdobeColorTableFormat.read(&registry, &direct, 0), nullptr);
  EXPECT_EQ(direct.error, kErrorOtherComponentsRequired);

  TablePtr table{Table(2)};
  PaletteSaveRequest save{};
  save.formatName = kAdobe;
  EXPECT_EQ(SavePaletteFile(&registry, table.table, dir.File("out.act").c_str(), &save, 0), 0);
  EXPECT_EQ(save.error, kErrorOtherComponentsRequired);
}

// ---- JASC ---------------------------------------------------------------------------------

TEST(JascPalette, ReadsDecimalTokens) {
  PaletteFiles files;
  // Spaces, tabs, CR LF and a lone LF all separate tokens. A value keeps its low eight bits: 256,
  // 511 and 300 become 0, 255 and 44, hence 0x00FF2C00. The incomplete entry 4 5 is dropped, and a
  // count of 0 gives an empty table rather than an error.
  struct {
    const char* name;
    std::string text;
    std::vector<uint32_t> colors;
  } cases[] = {
      {"redAndBlue", "JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 0 255\r\n", {0xFF000000, 0x0000FF00}},
      {"lineFeedsAndTabs", "JASC-PAL\n0100\n2\n1\t2  3\n4 5 6", {0x01020300, 0x04050600}},
      {"valuesWrap", "JASC-PAL\r\n0100\r\n1\r\n256 511 300\r\n", {0x00FF2C00}},
      // The rest of the file is not read.
      {"countStopsReading", "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n4 5 6\r\n", {0x01020300}},
      {"shortFileKeepsCompleteEntries", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n4 5", {0x01020300}},
      {"countZero", "JASC-PAL\r\n0100\r\n0\r\n", {}},
  };
  for (const auto& c : cases) {
    Loaded loaded = files.Load("p.pal", ByteBuilder().Text(c.text).bytes);
    ASSERT_TRUE(loaded.table) << c.name;
    EXPECT_EQ(loaded.table->format, Entry(kJasc)) << c.name;
    EXPECT_EQ(Colors(loaded.table), c.colors) << c.name;
  }
  std::string many = "JASC-PAL\r\n0100\r\n300\r\n";
  for (int i = 0; i < 300; ++i) many += std::to_string(i % 256) + " 1 2\r\n";
  Loaded large = files.Load("many.pal", ByteBuilder().Text(many).bytes);
  ASSERT_TRUE(large.table);
  EXPECT_EQ(large.table->count, 256);
  EXPECT_EQ(large.table->colors[255].red, 255);

  // A missing count is an error, unlike the explicit 0 above.
  Loaded noCount = files.Load("none.pal", ByteBuilder().Text("JASC-PAL\r\n0100\r\n").bytes);
  EXPECT_EQ(noCount.table, nullptr);
  EXPECT_EQ(noCount.error, kErrorInvalidData);
}

TEST(JascPalette, WritesLinesAndReadsBack) {
  PaletteFiles files;
  TablePtr table{Table(3)};
  Bytes file = files.Save(table.table, kJasc);
  // The text form has no place for flags: the third entry has flags 2, but its line is just 2 253
  // 14.
  EXPECT_EQ(std::string(file.begin(), file.end()), "JASC-PAL\r\n0100\r\n3\r\n0 255 0\r\n1 254 7\r\n2 253 14\r\n");
  Loaded back = files.Load("back.pal", file);
  ASSERT_TRUE(back.table);
  EXPECT_EQ(back.table->count, 3);
  EXPECT_EQ(back.table->colors[2].blue, 14);
}

// ---- Microsoft ------------------------------------------------------------------------------

TEST(MicrosoftPalette, SixteenColoursMake88Bytes) {
  PaletteFiles files;
  TablePtr table{Table(16)};
  Bytes file = files.Save(table.table, kMicrosoft);
  // 24 bytes come before the entries, and 16 * 4 bytes of entries make 88. The RIFF size leaves
  // out the first 8 bytes, giving 80; the chunk size covers version, count and entries, 4 + 64 =
  // 68.
  ASSERT_EQ(file.size(), 88u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(LoadU32LE(file.data() + 4), 80u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "PAL data");
  EXPECT_EQ(LoadU32LE(file.data() + 16), 68u);
  EXPECT_EQ(LoadU16LE(file.data() + 20), 0x300u);
  EXPECT_EQ(LoadU16LE(file.data() + 22), 16u);
  // Entry 5 starts at 24 + 20 = 44 and is stored red, green, blue, flags.
  EXPECT_EQ(Bytes(file.begin() + 24 + 4 * 5, file.begin() + 24 + 4 * 6), Bytes({5, 250, 35, 1}));
  Loaded back = files.Load("back.pal", file);
  ASSERT_TRUE(back.table);
  EXPECT_EQ(back.table->format, Entry(kMicrosoft));
  EXPECT_EQ(Colors(back.table), Colors(table.table));
}

TEST(MicrosoftPalette, WalksChunksToTheData) {
  PaletteFiles files;
  auto riff = [](const Bytes& chunks) {
    return ByteBuilder().Text("RIFF").U32LE(4 + static_cast<uint32_t>(chunks.size())).Text("PAL ").Append(chunks).bytes;
  };
  // Stored low byte first, 0x04030201 puts the bytes 1, 2, 3, 4 in the file, which load as
  // 0x01020304. The chunk length 12 is version, count and two entries.
  const Bytes data =
      ByteBuilder().Text("data").U32LE(12).U16LE(0x300).U16LE(2).U32LE(0x04030201).U32LE(0x08070605).bytes;
  // The size 0xFFFFFFF0 would wrap a 32-bit position: the first chunk's data starts at 20, and 20
  // + 0xFFFFFFF0 comes out as 4, before the chunk itself. Invalid data is expected instead.
  // Entries that stop one byte early lose the whole table, unlike a short JASC file, whereas a
  // count of 300 is capped at 256.
  struct {
    const char* name;
    Bytes file;
    int32_t error;
    std::vector<uint32_t> colors;
  } cases[] = {
      {"afterAnotherChunk",
       riff(ByteBuilder().Text("info").U32LE(3).Text("abc").Append(data).bytes),
       kErrorNone,
       {0x01020304, 0x05060708}},
      {"noDataChunk", riff(ByteBuilder().Text("info").U32LE(3).Text("abc").bytes), kErrorInvalidData, {}},
      {"chunkSizePastEnd",
       riff(ByteBuilder().Text("info").U32LE(0xFFFFFFF0).Append(data).bytes),
       kErrorInvalidData,
       {}},
      {"entriesCutShort", riff(Bytes(data.begin(), data.end() - 1)), kErrorInvalidData, {}},
      {"countOver256", riff(ByteBuilder().Text("data").U32LE(4 + 4 * 300).U16LE(0x300).U16LE(300).Zeros(4 * 300).bytes),
       kErrorNone, std::vector<uint32_t>(256, 0)},
  };
  for (const auto& c : cases) {
    Loaded loaded = files.Load("m.pal", c.file);
    EXPECT_EQ(loaded.error, c.error) << c.name;
    EXPECT_EQ(loaded.table ? Colors(loaded.table) : std::vector<uint32_t>(), c.colors) << c.name;
  }
}

// ---- Round trips and file-type lists ----------------------------------------------------------

TEST(PaletteSave, EveryWriterRoundTrips) {
  PaletteFiles files;
  TablePtr table{Table(256)};
  // Adobe and raw files are bare colour bytes, so .act and .rgb are what identifies them on the
  // way back; the two .pal files are told apart by their content.
  struct {
    const char* format;
    const char* name;
  } cases[] = {{kMicrosoft, "a.pal"}, {kJasc, "b.pal"}, {kAdobe, "c.act"}, {kRaw, "d.rgb"}};
  for (const auto& c : cases) {
    int32_t error = -1;
    Bytes file = files.Save(table.table, c.format, &error);
    ASSERT_EQ(error, kErrorNone) << c.format;
    Loaded back = files.Load(c.name, file);
    ASSERT_TRUE(back.table) << c.format;
    EXPECT_EQ(back.table->format, Entry(c.format)) << c.format;
    // Fatal, because the loop below indexes both tables up to 255.
    ASSERT_EQ(back.table->count, 256) << c.format;
    for (int32_t i = 0; i < 256; ++i) {
      const PaletteEntry& a = table.table->colors[i];
      const PaletteEntry& b = back.table->colors[i];
      // Flags are left out, since the three-byte and text forms drop them.
      ASSERT_EQ(a.red << 16 | a.green << 8 | a.blue, b.red << 16 | b.green << 8 | b.blue) << c.format << " " << i;
    }
  }
}

TEST(PaletteFilter, ListsTheFormats) {
  using namespace std::string_literals;
  // The joined patterns keep duplicates: *.PAL appears once for each of the three formats that use
  // it.
  const std::string patterns = "*.PAL;*.PAL;*.ACT;*.PAL;*.RGB";
  // The s suffix matters: built from a plain char pointer, the string would end at its first
  // embedded null.
  const std::string items = "Microsoft Palette (*.PAL)\0*.PAL\0JASC Palette (*.PAL)\0*.PAL\0"s +
                            "Adobe Color Table (*.ACT)\0*.ACT\0Raw Palette (*.PAL;*.RGB)\0*.PAL;*.RGB\0"s;
  // The full readable list starts with an item covering all formats, hence 5 for four formats. The
  // writable and single-format lists have no such item. One more null closes each list.
  struct {
    uint32_t flags;
    const char* name;
    std::string text;
    int32_t count;
  } cases[] = {
      {kFilterReadable, nullptr, "All supported files ("s + patterns + ")\0"s + patterns + "\0"s + items + "\0"s, 5},
      {kFilterWritable, nullptr, items + "\0"s, 4},
      {kFilterReadable, kJasc, "JASC Palette (*.PAL)\0*.PAL\0\0"s, 1},
  };
  for (const auto& c : cases) {
    FileFilter filter{};
    ASSERT_EQ(BuildFileFilter(Palettes(), &filter, c.flags, c.name), 1);
    // The length comes from the stream, as the text contains nulls and cannot be measured as a C
    // string.
    EXPECT_EQ(std::string(filter.text, StreamLength(filter.stream)), c.text) << c.flags;
    EXPECT_EQ(filter.count, c.count);
    // The last slot belongs to the last listed format: the raw one, or the format asked for by
    // name.
    EXPECT_EQ(filter.entries[filter.count - 1], Entry(c.name ? c.name : kRaw));
    FreeFileFilter(&filter);
  }
}

}  // namespace
}  // namespace vistrel::test
