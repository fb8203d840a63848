/*
 * Tests how a format is chosen and run for reading and writing images and palettes, with small
 * fake formats in place of real codecs. A fake is a set of callbacks in a descriptor: loading goes
 * from probe to reader, and saving from a writer's stream to the file. The request struct carries
 * the input in and the error, flags and output back, so most checks look at it after the call.
 * Registration order matters, as probing follows it. A returned image belongs to the test, which
 * usually holds it in a smart pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/registry.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// ---- Fake formats: "AAAA"-signed files, and one that claims every file -----------

int32_t VT_CALL ProbeA(FormatRegistry*, LoadRequest* request, uint32_t) {
  // The length is tested first, since comparing four bytes of shorter data would read past its
  // end.
  return request->size >= 4 && std::memcmp(request->data, "AAAA", 4) == 0;
}

int32_t VT_CALL ProbeAll(FormatRegistry*, LoadRequest*, uint32_t) { return 1; }
int32_t VT_CALL ProbeNever(FormatRegistry*, LoadRequest*, uint32_t) { return 0; }

// Faults before it can answer. The pipeline has to survive that and treat it as a refusal, so that
// later formats still get their turn.
int32_t VT_CALL ProbeFaults(FormatRegistry*, LoadRequest* request, uint32_t) {
  return test::ReadUnmappedMemory() + static_cast<int32_t>(request->size);
}

// Reads a 2x1 8-bit image whose pixels are the bytes after the signature.
Image* VT_CALL ReadA(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  Image* image = CreateImage(2, 1, 8, &request->error, flags);
  // The pixels are filled in only when there is an image with a bit buffer and the data holds both
  // bytes; otherwise the image is returned as created.
  if (image && image->bits && request->size >= 6) {
    image->bits[0] = request->data[4];
    image->bits[1] = request->data[5];
  }
  request->infoFlags |= kInfoInterlaced;
  return image;
}

// Fails without setting an error, which leaves it to Decode to report kErrorUnknown.
Image* VT_CALL ReadNothing(FormatRegistry*, LoadRequest*, uint32_t) { return nullptr; }

// The fault comes in the middle of reading; Decode has to turn it into kErrorInvalidData.
Image* VT_CALL ReadFaults(FormatRegistry*, LoadRequest* request, uint32_t) {
  request->infoFlags = static_cast<uint32_t>(test::ReadUnmappedMemory());
  return nullptr;
}

// An exception must not get out of Decode either; this one becomes kErrorOutOfMemory.
Image* VT_CALL ReadThrows(FormatRegistry*, LoadRequest*, uint32_t) { throw std::bad_alloc(); }

int32_t VT_CALL WriteA(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  // A query is answered before the image or a stream is touched, so nothing is left to write or
  // release.
  if (flags & kSaveQueryOnly) {
    request->capabilities = kCapabilityMultiPage;
    return 1;
  }
  request->output = CreateStream(8, 8);
  StreamWriter writer(request->output);
  writer.Bytes("AAAA", 4);
  writer.Byte(image->bits[0]);
  writer.Byte(image->bits[1]);
  // The extra byte makes the output seven bytes instead of six, which shows whether the options
  // reached the writer.
  if (flags & kSaveOptions) writer.Byte(static_cast<uint32_t>(request->options[0]));
  return writer.ok();
}

int32_t VT_CALL WriteFails(FormatRegistry*, Image*, SaveRequest* request, uint32_t) {
  request->output = CreateStream(8, 8);  // a half-made stream the pipeline must release
  request->error = kErrorColorNotSupported;
  return 0;
}

// Relies on Encode having put the format's own writer in the request. It changes an option and
// adds kSaveOptions before passing the call on, as WriteA ignores the options without that flag.
int32_t VT_CALL WriteOverride(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  request->options[0] = 99;
  return request->writer(registry, image, request, flags | kSaveOptions);
}

constexpr OptionRange kLevelRange{0, 9};
// The third field is the default: 6 for Level and 0 for Interlaced. The descriptor holds only
// pointers to these tables, so they need to live as long as the registry.
constexpr FormatOption kOptionsA[] = {{kOptionRange, "Level", 6, &kLevelRange}, {kOptionOnOff, "Interlaced", 0, nullptr}};
// The count has to match the length of kOptionsA.
constexpr FormatOptionList kOptionListA{2, kOptionsA};

FormatDescriptor FormatA() { return {ProbeA, ReadA, WriteA, "Format A", "AAA;AA2", nullptr, &kOptionListA}; }

class RegistryTest : public ::testing::Test {
 protected:
  // Value-initialised, so the list starts out empty. The entries live in the registry's own pool,
  // and pointers to them are good only as long as it exists.
  FormatRegistry registry{};

  // The request only borrows the bytes of `data`, so the string must outlive its use. The request
  // comes in by reference so that the caller can check the error and flags afterwards.
  ImagePtr DecodeText(const std::string& data, const char* fileName, uint32_t flags, LoadRequest& request) {
    request.data = reinterpret_cast<const uint8_t*>(data.data());
    request.size = static_cast<uint32_t>(data.size());
    request.fileName = fileName;
    return ImagePtr(Decode(&registry, &request, flags));
  }
};

TEST_F(RegistryTest, RegistersInOrderUntilThePoolIsFull) {
  FormatDescriptor descriptor = FormatA();
  for (int i = 0; i < 64; ++i) ASSERT_NE(RegisterFormat(&registry, descriptor), nullptr) << i;
  // The pool holds 64 entries. The next registration is turned down with null and must leave the
  // list as it was, which the count and the links below confirm.
  EXPECT_EQ(RegisterFormat(&registry, descriptor), nullptr);
  int count = 0;
  for (FormatEntry* entry = registry.first; entry; entry = entry->next) ++count;
  EXPECT_EQ(count, 64);
  EXPECT_EQ(registry.last, &registry.pool[63]);
  EXPECT_EQ(registry.pool[1].prev, &registry.pool[0]);
  std::string data = "AAAAxy";
  LoadRequest request{};
  EXPECT_TRUE(DecodeText(data, nullptr, 0, request)) << "the first 64 keep working";
}

TEST_F(RegistryTest, FindsByExactNameAndByExtension) {
  // Comes first in the list, so a lookup by name has to step over an entry whose name is null.
  RegisterFormat(&registry, {nullptr, nullptr, nullptr, nullptr, "AAA", nullptr, nullptr});  // nameless
  FormatEntry* a = RegisterFormat(&registry, FormatA());
  EXPECT_EQ(FindFormatByName(&registry, "Format A"), a);
  EXPECT_EQ(FindFormatByName(&registry, "format a"), nullptr);
  // Extensions ignore case, unlike names, and must match a whole item: "AA" is the start of both
  // items in "AAA;AA2" and still finds nothing.
  EXPECT_EQ(FindFormatByExtension(&registry, "aa2"), a);
  EXPECT_EQ(FindFormatByExtension(&registry, "AA"), nullptr);
  char text[8];
  EXPECT_EQ(GetExtension(a, text, sizeof text, 1), 1);
  EXPECT_STREQ(text, "AA2");
  EXPECT_EQ(GetExtension(a, text, sizeof text, 2), 0);
  // Three bytes take two characters and the terminator. A cut extension still counts as found, so
  // the result is 1; only an index past the last item gives 0.
  char tiny[3];
  EXPECT_EQ(GetExtension(a, tiny, sizeof tiny, 0), 1);
  EXPECT_STREQ(tiny, "AA") << "truncated to the buffer";
}

TEST_F(RegistryTest, ExtensionPassThenProbePass) {
  // B claims the ".bbb" extension and every file; A is registered after it.
  FormatEntry* b = RegisterFormat(&registry, {ProbeAll, ReadA, nullptr, "Format B", "BBB", nullptr, nullptr});
  FormatEntry* a = RegisterFormat(&registry, FormatA());
  std::string data = "AAAAxy";
  LoadRequest request{};
  ImagePtr byExtension = DecodeText(data, "picture.aa2", kLoadExtensionFirst, request);
  ASSERT_TRUE(byExtension);
  EXPECT_EQ(byExtension->format, a);
  // Without the flag, or without a dot in the name, probing order wins.
  EXPECT_EQ(DecodeText(data, "picture.aa2", 0, request)->format, b);
  // A name without a dot has no extension, even when the whole name equals one, so B's probe comes
  // first again.
  EXPECT_EQ(DecodeText(data, "aa2", kLoadExtensionFirst, request)->format, b);
}

// Both entries for "X" come before A and neither accepts the data. A does not list that extension,
// so only the probe pass can find it.
TEST_F(RegistryTest, ARefusingOrFaultingProbeInTheExtensionPassFallsThrough) {
  RegisterFormat(&registry, {ProbeFaults, ReadA, nullptr, "Faulty", "X", nullptr, nullptr});
  RegisterFormat(&registry, {ProbeNever, ReadA, nullptr, "Never", "X", nullptr, nullptr});
  FormatEntry* a = RegisterFormat(&registry, FormatA());
  std::string data = "AAAAxy";
  LoadRequest request{};
  ImagePtr image = DecodeText(data, "file.x", kLoadExtensionFirst, request);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, a);
}

TEST_F(RegistryTest, DecodeErrors) {
  RegisterFormat(&registry, FormatA());
  FormatEntry* nothing = RegisterFormat(&registry, {nullptr, ReadNothing, nullptr, "Nothing", "", nullptr, nullptr});
  FormatEntry* faults = RegisterFormat(&registry, {nullptr, ReadFaults, nullptr, "Faults", "", nullptr, nullptr});
  FormatEntry* throws = RegisterFormat(&registry, {nullptr, ReadThrows, nullptr, "Throws", "", nullptr, nullptr});
  FormatEntry* writeOnly = RegisterFormat(&registry, {nullptr, nullptr, WriteA, "Write only", "", nullptr, nullptr});
  struct Case {
    const FormatEntry* format;
    int32_t error;
  };
  // Without a format the data is probed: "BBBB" fails ProbeA and the other entries have no probe,
  // so nobody claims it. The other rows name their format and go straight to its reader, and the
  // last one has none.
  for (Case c : {Case{nullptr, kErrorUnsupportedType}, Case{nothing, kErrorUnknown}, Case{faults, kErrorInvalidData},
                 Case{throws, kErrorOutOfMemory}, Case{writeOnly, kErrorUnsupportedType}}) {
    LoadRequest request{};
    request.format = c.format;
    std::string data = "BBBB";
    // The braces make both branches uint32_t, so that the conditional has one type.
    EXPECT_FALSE(DecodeText(data, nullptr, c.format ? uint32_t{kLoadUseFormat} : 0u, request));
    EXPECT_EQ(request.error, c.error) << (c.format ? c.format->descriptor.name : "unknown data");
  }
}

TEST_F(RegistryTest, IdentifyOnlyReturnsTheEntryWithoutReading) {
  FormatEntry* faults = RegisterFormat(&registry, {ProbeAll, ReadFaults, nullptr, "Faults", "", nullptr, nullptr});
  LoadRequest request{};
  // Preset to values that the call would not produce, to tell a field left alone from one that was
  // cleared.
  request.error = 123;
  request.infoFlags = 0xFF;
  std::string data = "anything";
  // The answer is a registry entry passed off as an image. It has to be released from the smart
  // pointer at once, as the deleter would otherwise try to free part of the pool as an image.
  Image* answer = DecodeText(data, nullptr, kLoadIdentifyOnly, request).release();
  EXPECT_EQ(reinterpret_cast<FormatEntry*>(answer), faults);
  EXPECT_EQ(request.error, 123) << "identify-only leaves the error untouched";
  EXPECT_EQ(request.infoFlags, 0u);
}

TEST_F(RegistryTest, LoadFileMapsDecodesAndReportsFileErrors) {
  RegisterFormat(&registry, FormatA());
  test::TempDir dir;
  test::WriteBytes(dir.File("a.aaa"), {'A', 'A', 'A', 'A', 7, 9});
  test::WriteBytes(dir.File("empty.aaa"), {});
  LoadRequest request{};
  ImagePtr image(LoadFile(&registry, dir.File("a.aaa").c_str(), &request, kLoadExtensionFirst));
  ASSERT_TRUE(image);
  // The second pixel is the sixth byte of the file, 9.
  EXPECT_EQ(GetPixelValue(image.get(), 1, 0), 9u);
  EXPECT_EQ(request.infoFlags, kInfoInterlaced);
  EXPECT_FALSE(LoadFile(&registry, dir.File("missing.aaa").c_str(), &request, 0));
  EXPECT_EQ(request.error, kErrorFileNotFound);
  // A file that exists but is empty is bad data, not a file that was not found.
  EXPECT_FALSE(LoadFile(&registry, dir.File("empty.aaa").c_str(), &request, 0));
  EXPECT_EQ(request.error, kErrorInvalidData);
  EXPECT_FALSE(LoadFile(&registry, dir.path().string().c_str(), &request, 0)) << "a folder is not a file";
  EXPECT_EQ(request.error, kErrorFileNotFound);
  // The request may be null when the caller does not care about the error or the flags.
  EXPECT_TRUE(ImagePtr(LoadFile(&registry, dir.File("a.aaa").c_str(), nullptr, 0)));
}

TEST_F(RegistryTest, SaveFileWritesOnlyWhatEncoded) {
  RegisterFormat(&registry, FormatA());
  RegisterFormat(&registry, {nullptr, nullptr, WriteFails, "Fails", "F", nullptr, nullptr});
  test::TempDir dir;
  // Zero-filled, so the pixel that is not set below is known to be written as 0.
  ImagePtr image(CreateImage(2, 1, 8, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 0, 0, 5);

  SaveRequest request{};
  request.formatName = "Format A";
  ASSERT_EQ(SaveFile(&registry, image.get(), dir.File("out.aaa").c_str(), &request, 0), 1);
  // SaveFile uses up the stream itself; only Encode hands it to the caller.
  EXPECT_EQ(request.output, nullptr);
  EXPECT_EQ(test::ReadBytes(dir.File("out.aaa")), (test::Bytes{'A', 'A', 'A', 'A', 5, 0}));

  request.options[0] = 3;
  // The same request is used again and again, so each call has to set its own error and output
  // whatever the previous one left.
  ASSERT_EQ(SaveFile(&registry, image.get(), dir.File("opt.aaa").c_str(), &request, kSaveOptions), 1);
  EXPECT_EQ(test::ReadBytes(dir.File("opt.aaa")).back(), 3);

  // A query goes through the same call with a path, yet must not create the file.
  ASSERT_EQ(SaveFile(&registry, image.get(), dir.File("query.aaa").c_str(), &request, kSaveQueryOnly), 1);
  EXPECT_EQ(request.capabilities, kCapabilityMultiPage);
  EXPECT_FALSE(std::filesystem::exists(dir.File("query.aaa")));

  // A failing writer leaves its own error, no stream and no file.
  test::WriteBytes(dir.File("keep.f"), {1, 2, 3});
  request.formatName = "Fails";
  EXPECT_EQ(SaveFile(&registry, image.get(), dir.File("keep.f").c_str(), &request, 0), 0);
  EXPECT_EQ(request.error, kErrorColorNotSupported);
  EXPECT_EQ(request.output, nullptr);
  // The old contents survive because the file is not touched until encoding has succeeded.
  EXPECT_EQ(test::ReadBytes(dir.File("keep.f")), (test::Bytes{1, 2, 3}));

  request.formatName = "png";
  EXPECT_EQ(SaveFile(&registry, image.get(), dir.File("x.png").c_str(), &request, 0), 0);
  EXPECT_EQ(request.error, kErrorUnsupportedType);

  request.formatName = "Format A";
  // Here encoding works and creating the file fails, so the finished stream still has to be
  // released on the way out.
  EXPECT_EQ(SaveFile(&registry, image.get(), dir.File("no/such/folder/x.aaa").c_str(), &request, 0), 0);
  EXPECT_EQ(request.error, kErrorWrite);
  EXPECT_EQ(request.output, nullptr);
}

TEST_F(RegistryTest, TheOverrideRunsInsteadOfTheWriterAndCanCallIt) {
  RegisterFormat(&registry, FormatA());
  ImagePtr image(CreateImage(2, 1, 8, nullptr, kCreateZeroFill));
  SaveRequest request{};
  request.formatName = "Format A";
  request.writerOverride = WriteOverride;
  // Encode stops short of a file and leaves the stream in the request, which makes the caller its
  // owner.
  ASSERT_EQ(Encode(&registry, image.get(), &request, kSaveOverride), 1);
  StreamPtr output(request.output);
  // Four bytes of signature, two pixels and the option byte. The 99 at index 6 proves that the
  // override ran and that WriteA saw its change.
  ASSERT_EQ(StreamLength(output.get()), 7u);
  EXPECT_EQ(output->base[6], 99);
  EXPECT_EQ(request.writer, &WriteA);
}

TEST_F(RegistryTest, FormatOptionsComeFromTheSettingsSection) {
  FormatEntry* a = RegisterFormat(&registry, FormatA());
  test::TempDir dir;
  // Level also stands in another section with a different value, so reading 9 shows that the
  // format's name picks the section. The key differs in case, the line breaks are mixed, and the
  // commented Interlaced must count as absent.
  std::string ini = "[Other]\nLevel=1\n\n[Format A]\r\n  level = 9 \r\n; Interlaced=1\n";
  test::WriteBytes(dir.File("settings.ini"), test::Bytes(ini.begin(), ini.end()));
  intptr_t values[kOptionSlots];
  // Fills every slot with a value that is neither a setting nor a default, so a slot left
  // unwritten would show.
  std::fill(values, values + kOptionSlots, 77);
  LoadFormatOptions(a, values, dir.File("settings.ini").c_str());
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[1], 0) << "default when the key is missing";
  EXPECT_EQ(values[2], 0) << "slots beyond the list are cleared";
  // An absent file is no error: every option falls back to its default, and the 9 from the
  // previous call is replaced by 6.
  LoadFormatOptions(a, values, dir.File("missing.ini").c_str());
  EXPECT_EQ(values[0], 6);
}

// ---- File writers -----------------------------------------------------------------

int32_t VT_CALL OpenWriter(FormatRegistry*, FileWriterState* state, FileWriterOpenRequest*) {
  // Each step puts a new stream with only its own bytes in the state, and the pipeline adds them
  // to the file. What has to last from one step to the next goes in privateWords.
  state->output = CreateStream(4, 4);
  StreamWriter(state->output).Bytes("HEAD", 4);
  state->privateWords[0] = 0;
  return 1;
}

// The record is an untyped pointer handed through from AddToFileWriter, so the caller and the
// writer have to agree on its type, here a single byte.
int32_t VT_CALL AddWriter(FormatRegistry*, FileWriterState* state, void* record) {
  state->output = CreateStream(4, 4);
  StreamWriter(state->output).Byte(*static_cast<uint8_t*>(record));
  ++state->privateWords[0];
  return 1;
}

int32_t VT_CALL CloseWriter(FormatRegistry*, FileWriterState* state, void*) {
  state->output = CreateStream(4, 4);
  // Writes the number of records added, as a format might in its trailer.
  StreamWriter(state->output).Byte(static_cast<uint32_t>(state->privateWords[0]));
  return 1;
}

constexpr FileWriterTable kWriterTable{OpenWriter, nullptr, AddWriter, CloseWriter};

TEST_F(RegistryTest, FileWriterMakesTheFileThenAppends) {
  RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Stream", "STR", &kWriterTable, nullptr});
  test::TempDir dir;
  std::string path = dir.File("out.str");
  FileWriterOpenRequest open{"Stream", path.c_str(), 0};
  FileWriterState* state = OpenFileWriter(&registry, &open);
  ASSERT_TRUE(state);
  uint8_t frames[] = {'a', 'b'};
  EXPECT_EQ(AddToFileWriter(&registry, state, &frames[0]), 1);
  EXPECT_EQ(AddToFileWriter(&registry, state, &frames[1]), 1);
  EXPECT_EQ(CloseFileWriter(&registry, state, nullptr), 1);
  // Four bytes from opening, one for each record in the order added, and the count 2 from closing.
  EXPECT_EQ(test::ReadBytes(path), (test::Bytes{'H', 'E', 'A', 'D', 'a', 'b', 2}));

  // Only "Stream" is registered in this test, so the lookup by name fails and no state is made.
  FileWriterOpenRequest unknown{"Format A", path.c_str(), 0};
  EXPECT_EQ(OpenFileWriter(&registry, &unknown), nullptr);
}

// ---- Palette formats, colour tables and file filters --------------------------------

int32_t VT_CALL ProbePal(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  return request->size >= 3 && std::memcmp(request->data, "PAL", 3) == 0;
}

int32_t VT_CALL ProbePalNever(PaletteRegistry*, PaletteLoadRequest*, uint32_t) { return 0; }

ColorTable* VT_CALL ReadPal(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  // Three bytes are enough for the probe but not for the reader, so a file of just "PAL" is
  // claimed and then refused with the reader's own error.
  if (request->size < 4) {
    request->error = kErrorInvalidData;
    return nullptr;
  }
  PaletteEntry entry{request->data[3], 0, 0, 0};
  return CreateColorTable(&entry, 1);
}

int32_t VT_CALL WritePal(PaletteRegistry*, const ColorTable* table, PaletteSaveRequest* request, uint32_t) {
  // The pipeline takes over this stream, so the writer does not release it.
  request->output = CreateStream(4, 4);
  StreamWriter writer(request->output);
  writer.Bytes("PAL", 3);
  writer.Byte(table->colors[0].red);
  return writer.ok();
}

TEST(PalettePipeline, LoadsAndSavesThroughTheRegistry) {
  PaletteRegistry registry{};
  // Registered first with a probe that always refuses, so each load has to get past it or around
  // it.
  RegisterPaletteFormat(&registry, {ProbePalNever, ReadPal, nullptr, "Never", "PAL"});
  PaletteFormatEntry* pal = RegisterPaletteFormat(&registry, {ProbePal, ReadPal, WritePal, "Pal", "PAL;PL"});
  test::TempDir dir;
  test::WriteBytes(dir.File("a.pl"), {'P', 'A', 'L', 200});
  test::WriteBytes(dir.File("short.pl"), {'P', 'A', 'L'});

  PaletteLoadRequest load{};
  // ".pl" is the second item in the list of Pal and is not among the extensions of Never.
  ColorTable* table = LoadPaletteFile(&registry, dir.File("a.pl").c_str(), &load, kPaletteExtensionFirst);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->format, pal);
  EXPECT_EQ(GetColorCount(table), 1);
  EXPECT_EQ(GetColorEntry(table, 0)->red, 200);
  // Indexes run from 0 to the count less one; the count itself gives null, not a pointer past the
  // table.
  EXPECT_EQ(GetColorEntry(table, 1), nullptr);

  PaletteSaveRequest save{};
  save.formatName = "Pal";
  ASSERT_EQ(SavePaletteFile(&registry, table, dir.File("b.pl").c_str(), &save, 0), 1);
  EXPECT_EQ(test::ReadBytes(dir.File("b.pl")), (test::Bytes{'P', 'A', 'L', 200}));
  FreeColorTable(table);

  EXPECT_FALSE(LoadPaletteFile(&registry, dir.File("short.pl").c_str(), &load, 0));
  EXPECT_EQ(load.error, kErrorInvalidData) << "the reader's own error is kept";
  EXPECT_FALSE(LoadPaletteFile(&registry, dir.File("missing.pl").c_str(), &load, 0));
  EXPECT_EQ(load.error, kErrorFileNotFound);
  save.formatName = "Never";
  EXPECT_EQ(SavePaletteFile(&registry, table, dir.File("c.pl").c_str(), &save, 0), 0);
  EXPECT_EQ(save.error, kErrorUnsupportedType);
}

TEST(ColorTable, NearestColourPrefersTheFirstOfEqualDistances) {
  PaletteEntry entries[] = {{0, 0, 0, 0}, {10, 10, 10, 0}, {10, 10, 10, 0}, {255, 0, 0, 0}};
  ColorTable* table = CreateColorTable(entries, 4);
  // One step of blue away from entries 1 and 2 alike, so the lower index wins.
  EXPECT_EQ(FindNearestColor(table, 0x0A0A0B), 1);
  // Red is the highest of the three bytes, so this is a slightly darker red than entry 3.
  EXPECT_EQ(FindNearestColor(table, 0xF00000), 3);
  // Each channel is 5 away from black and 5 away from the tens, an exact tie between entries 0 and
  // 1.
  EXPECT_EQ(FindNearestColor(table, 0x050505), 0) << "ties go to the first";
  FreeColorTable(table);
  ColorTable* empty = CreateColorTable(nullptr, 0);
  // With no entries there is no nearest one, and -1 cannot be mistaken for an index.
  EXPECT_EQ(FindNearestColor(empty, 0), -1);
  FreeColorTable(empty);
  // A table holds at most 256 colours; one more is refused outright, not cut down.
  EXPECT_EQ(CreateColorTable(entries, 257), nullptr);
}

// Copies a list of strings that ends in an empty one, with all its terminators. The loop jumps
// from string to string until it meets the empty one: for "a\0b\0\0" it goes from 0 to 2 to 4, and
// the one added keeps the last zero, five bytes in all.
std::string FilterText(const FileFilter& filter) {
  const char* end = filter.text;
  while (*end) end += std::strlen(end) + 1;
  return std::string(filter.text, end + 1);
}

TEST(FileFilter, ListsFormatsWithTheirPatterns) {
  PaletteRegistry registry{};
  PaletteFormatEntry* one = RegisterPaletteFormat(&registry, {nullptr, ReadPal, WritePal, "One", "PAL;RGB"});
  PaletteFormatEntry* two = RegisterPaletteFormat(&registry, {nullptr, ReadPal, nullptr, "Two", "ACT"});
  using namespace std::string_literals;

  FileFilter filter{};
  ASSERT_EQ(BuildFileFilter(&registry, &filter, kFilterReadable, nullptr), 1);
  // The s suffix keeps the length of the literal. Converted from a plain C string, the expected
  // text would end at its first zero.
  EXPECT_EQ(FilterText(filter), "All supported files (*.PAL;*.RGB;*.ACT)\0*.PAL;*.RGB;*.ACT\0"
                                "One (*.PAL;*.RGB)\0*.PAL;*.RGB\0Two (*.ACT)\0*.ACT\0\0"s);
  ASSERT_EQ(filter.count, 3);
  // The combined item stands for no single format, so its slot is null and the formats follow from
  // index 1.
  EXPECT_EQ(filter.entries[0], nullptr);
  EXPECT_EQ(filter.entries[1], one);
  EXPECT_EQ(filter.entries[2], two);
  // The filter owns what it was built with, so it is freed before the same variable is filled
  // again.
  FreeFileFilter(&filter);

  // Only One has a writer. With a single format left, no combined item is put in front.
  ASSERT_EQ(BuildFileFilter(&registry, &filter, kFilterWritable, nullptr), 1);
  EXPECT_EQ(FilterText(filter), "One (*.PAL;*.RGB)\0*.PAL;*.RGB\0\0"s);
  FreeFileFilter(&filter);

  // A name narrows the list to that format, and without flags neither reading nor writing is asked
  // of it.
  ASSERT_EQ(BuildFileFilter(&registry, &filter, 0, "Two"), 1);
  EXPECT_EQ(FilterText(filter), "Two (*.ACT)\0*.ACT\0\0"s);
  FreeFileFilter(&filter);

  PaletteRegistry empty{};
  EXPECT_EQ(BuildFileFilter(&empty, &filter, 0, nullptr), 0);
  // The name and the flag must both hold: Two exists but cannot write, so nothing remains and the
  // result is 0, as for an empty registry.
  EXPECT_EQ(BuildFileFilter(&registry, &filter, kFilterWritable, "Two"), 0);
}

}  // namespace
}  // namespace vistrel
