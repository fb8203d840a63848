/*
 * Exercises the EXIF functions on TIFF blocks built by TiffBuilder and wrapped in a minimal JPEG.
 * The parsing tests share one path: Directory appends tags, PointEntry and PointNext patch links
 * once the offsets are known, Parse runs ParseExif and collects the linked list into a vector, and
 * the expectations compare tags and values. ParsedList owns the list, so its entries are valid
 * only while it lives. Later tests cover reading from disk and, with entries made by hand, the
 * lookup of names and texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/texts.h"
#include "formats/exif.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/exif_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

// Owns the list at first and frees it on destruction; entries only borrows its nodes. Pass it by
// reference: a copy would free the same list twice. FreeExif gets a null pointer when nothing was
// parsed.
struct ParsedList {
  std::vector<const ExifEntry*> entries;
  int32_t error = -1;
  ExifEntry* first = nullptr;
  ~ParsedList() { FreeExif(first); }
};

void Parse(const Bytes& data, ParsedList& parsed, uint32_t flags = 0) {
  // The error starts at -1, so a parse that never sets it does not pass for kErrorNone.
  ExifRequest request{static_cast<uint32_t>(data.size()), data.data(), -1, nullptr};
  KeepFixture("exif", data);
  parsed.first = ParseExif(&request, flags);
  parsed.error = request.error;
  // With kExifPresenceOnly the result is only compared with null, so it is not walked as a list.
  for (const ExifEntry* e = parsed.first; e && !(flags & kExifPresenceOnly); e = e->next) parsed.entries.push_back(e);
}

std::vector<uint32_t> Tags(const ParsedList& parsed) {
  std::vector<uint32_t> tags;
  for (const ExifEntry* e : parsed.entries) tags.push_back(e->tag);
  return tags;
}

// at counts bytes, so the denominator of a rational is at 4. memcpy avoids a misaligned read and
// keeps the host's byte order; at + 4 must stay within value.
uint32_t HostWord(const ExifEntry* entry, size_t at) {
  uint32_t value;
  std::memcpy(&value, entry->value + at, 4);
  return value;
}

uint16_t HostHalf(const ExifEntry* entry, size_t at) {
  uint16_t value;
  std::memcpy(&value, entry->value + at, 2);
  return value;
}

// The parameter is TiffBuilder's bigEndian flag: false writes II, true writes MM.
class ExifByteOrder : public ::testing::TestWithParam<bool> {};

// The main directory, the Exif sub-directory right after the entry that
// points to it, then the thumbnail directory; GPS and the interoperability
// directory inside the sub-directory are not followed.
TEST_P(ExifByteOrder, WalksDirectoriesInFileOrder) {
  TiffBuilder tiff(GetParam());
  // The longs start as 0 because the directories they point to have no offset yet. PointEntry
  // fills them in below by position in the directory: 1 is tag 34665, 3 is tag 34853.
  const uint32_t ifd0 = tiff.Directory({Ascii(271, "Maker"), Long(34665, 0), Short(274, {6}), Long(34853, 0)});
  const uint32_t exif = tiff.Directory({Rational(33434, 1, 125), Long(40965, 0), Short(37383, {2})});
  const uint32_t interop = tiff.Directory({Ascii(1, "R98")});
  const uint32_t gps = tiff.Directory({Short(5, {1})});
  const uint32_t ifd1 = tiff.Directory({Short(259, {6}), Rational(282, 72, 1)});
  tiff.PointEntry(ifd0, 1, exif);
  tiff.PointEntry(ifd0, 3, gps);
  tiff.PointEntry(exif, 1, interop);
  tiff.PointNext(ifd0, ifd1);

  ParsedList parsed;
  Parse(tiff.Jpeg(), parsed);
  EXPECT_EQ(parsed.error, kErrorNone);
  // Tags 33434, 40965 and 37383 stand between 34665 and 274, the place of the nested directory.
  // Tags 1 and 5 are absent although 40965 and 34853, the entries that lead to them, are listed.
  EXPECT_EQ(Tags(parsed), (std::vector<uint32_t>{271, 34665, 33434, 40965, 37383, 274, 34853, 259, 282}));
  for (size_t i = 1; i < parsed.entries.size(); ++i) EXPECT_EQ(parsed.entries[i]->prev, parsed.entries[i - 1]);
  ASSERT_EQ(parsed.entries.size(), 9u);
  EXPECT_EQ(parsed.entries[0]->prev, nullptr);
  EXPECT_EQ(parsed.entries[5]->type, 3u);
  EXPECT_EQ(ExifNumber(parsed.entries[5]), 6u);
  EXPECT_EQ(ExifNumber(parsed.entries[1]), exif);
  // Rationals come as two host-order words.
  EXPECT_EQ(HostWord(parsed.entries[2], 0), 1u);
  EXPECT_EQ(HostWord(parsed.entries[2], 4), 125u);
  EXPECT_EQ(HostWord(parsed.entries[8], 0), 72u);
  EXPECT_EQ(HostWord(parsed.entries[8], 4), 1u);
  EXPECT_EQ(ExifOrientation(parsed.first), 6);
}

TEST_P(ExifByteOrder, CopiesValuesUpTo1024BytesAndKeepsTheOffsetOfLongerOnes) {
  TiffBuilder tiff(GetParam());
  const std::string make(19, 'M');  // 20 bytes with the zero
  // The last two values lie on either side of the limit: 2000 bytes is over it, 1024 exactly on
  // it.
  const uint32_t ifd0 = tiff.Directory({Ascii(271, make), Short(258, {8, 16, 24}), Bytes8(37500, 7, std::string(2000, 'x')),
                                        Bytes8(37510, 7, std::string(1024, 'u'))});
  ParsedList parsed;
  Parse(tiff.Jpeg(), parsed);
  ASSERT_EQ(parsed.entries.size(), 4u);
  EXPECT_EQ(parsed.error, kErrorNone);
  EXPECT_EQ(ExifValueText(parsed.entries[0]), make);
  // Elements of copied values are in host order.
  EXPECT_EQ(HostHalf(parsed.entries[1], 0), 8);
  EXPECT_EQ(HostHalf(parsed.entries[1], 2), 16);
  EXPECT_EQ(HostHalf(parsed.entries[1], 4), 24);
  // Offsets count from the start of the TIFF block. 8 + 2 + 48 + 4 is 62, where the values begin;
  // 20 bytes for tag 271 and 6 for the three shorts put the long value at 88.
  const uint32_t makerNoteOffset = ifd0 + 2 + 4 * 12 + 4 + 20 + 6;
  EXPECT_EQ(ExifNumber(parsed.entries[2]), makerNoteOffset);
  // Only the 4-byte offset is stored, so the next byte is 0 and not 'x'.
  EXPECT_EQ(parsed.entries[2]->value[4], 0);
  EXPECT_EQ(parsed.entries[3]->value[0], 'u');
  EXPECT_EQ(parsed.entries[3]->value[1023], 'u');
}

TEST_P(ExifByteOrder, BrokenDirectoryKeepsTheEntriesSoFar) {
  TiffBuilder tiff(GetParam());
  tiff.Directory({Short(274, {3}), Ascii(272, "Model"), Short(296, {2})});
  // Header, count, two entries and part of the third.
  Bytes whole = tiff.Jpeg();
  // JpegWith writes a new segment length for the shortened block, so only the directory ends
  // early, not the segment. 38 bytes remain: the text of tag 272, stored at offset 50, is gone
  // too, yet its entry is expected in the list.
  Bytes cut = TiffBuilder::JpegWith(Bytes(whole.begin() + kTiffStart, whole.begin() + kTiffStart + 8 + 2 + 24 + 4));
  ParsedList parsed;
  Parse(cut, parsed);
  EXPECT_EQ(parsed.error, kErrorInvalidData);
  EXPECT_EQ(Tags(parsed), (std::vector<uint32_t>{274, 272}));
}

INSTANTIATE_TEST_SUITE_P(Orders, ExifByteOrder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BigEndian" : "LittleEndian";
                         });

// Values of at most 4 bytes: a little-endian file's whole field as a number,
// a big-endian file's leading element, ASCII and UNDEFINED as they stand.
// Numbers are expected in the byte order of the x86 hosts.
struct InlineCase {
  const char* name;
  bool bigEndian;
  Field field;
  uint8_t expected[4];
};

TEST(ExifInlineValues, FollowTheByteOrderRules) {
  // A big-endian pair of shorts yields just the first, 2, 0, 0, 0, while the little-endian pair
  // keeps both as 2, 0, 1, 0. Strings with zero bytes need the explicit length 4, as the literal
  // would otherwise end at the first zero.
  const InlineCase cases[] = {
      {"LE short", false, Short(274, {6}), {6, 0, 0, 0}},
      {"BE short", true, Short(274, {6}), {6, 0, 0, 0}},
      {"LE two shorts", false, Short(530, {2, 1}), {2, 0, 1, 0}},
      {"BE two shorts", true, Short(530, {2, 1}), {2, 0, 0, 0}},
      {"BE four bytes", true, Bytes8(1, 1, std::string("\x02\x02\x00\x00", 4)), {2, 0, 0, 0}},
      {"BE long", true, Long(40962, 0x01020304), {4, 3, 2, 1}},
      {"BE ascii", true, Ascii(1, "R98"), {'R', '9', '8', 0}},
      {"BE undefined", true, Bytes8(36864, 7, "0230"), {'0', '2', '3', '0'}},
      {"LE undefined", false, Bytes8(37121, 7, std::string("\x01\x02\x03\x00", 4)), {1, 2, 3, 0}},
  };
  for (const InlineCase& c : cases) {
    TiffBuilder tiff(c.bigEndian);
    tiff.Directory({c.field});
    ParsedList parsed;
    Parse(tiff.Jpeg(), parsed);
    ASSERT_EQ(parsed.entries.size(), 1u) << c.name;
    // Comparing four bytes also catches leftovers behind a value shorter than that.
    EXPECT_EQ(0, std::memcmp(parsed.entries[0]->value, c.expected, 4)) << c.name;
  }
}

TEST(ExifParse, DirectoryChainThatLoopsIsReadOnce) {
  TiffBuilder tiff(false);
  const uint32_t ifd0 = tiff.Directory({Short(274, {1})});
  const uint32_t ifd1 = tiff.Directory({Short(296, {2})});
  tiff.PointNext(ifd0, ifd1);
  // Leads back to the first directory. The walk must end there without an error, unlike in the
  // next test.
  tiff.PointNext(ifd1, ifd0);
  ParsedList parsed;
  Parse(tiff.Jpeg(), parsed);
  EXPECT_EQ(parsed.error, kErrorNone);
  EXPECT_EQ(Tags(parsed), (std::vector<uint32_t>{274, 296}));
}

// Directories that overlap can multiply entries without end; the walk stops
// at as many entries as the block could hold side by side.
TEST(ExifParse, OverlappingDirectoriesCannotMultiplyEntries) {
  TiffBuilder tiff(false);
  // Each of the 40 entries leads back to the directory that holds it. The block has 8 + 2 + 480 +
  // 4 = 494 bytes, and 494 / 12 gives a limit of 41 entries. The list ends there with an error,
  // but the entries read so far stay available.
  std::vector<Field> pointers(40, Long(34665, 0));
  const uint32_t ifd0 = tiff.Directory(pointers);
  for (uint32_t i = 0; i < 40; ++i) tiff.PointEntry(ifd0, i, ifd0);
  ParsedList parsed;
  Parse(tiff.Jpeg(), parsed);
  EXPECT_EQ(parsed.error, kErrorInvalidData);
  EXPECT_EQ(parsed.entries.size(), tiff.size() / 12);
}

TEST(ExifParse, DataWithoutExifGivesNoListAndNoError) {
  TiffBuilder tiff(false);
  tiff.Directory({Short(274, {6})});
  const Bytes original = tiff.Jpeg();
  Bytes renamed = original;
  renamed[kTiffStart - 6] = 'e';  // "exif" is not the signature
  // Puts the intact APP1 segment, which starts 10 bytes ahead of the TIFF block, behind a
  // start-of-scan marker: EXIF data after the scan must not be found.
  Bytes afterScan = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  afterScan.insert(afterScan.end(), original.begin() + kTiffStart - 10, original.end());
  const Bytes cases[] = {renamed, afterScan, {0x89, 'P', 'N', 'G'}, {0xFF, 0xD8}, {}};
  for (const Bytes& data : cases) {
    ParsedList parsed;
    Parse(data, parsed);
    EXPECT_EQ(parsed.first, nullptr);
    EXPECT_EQ(parsed.error, kErrorNone);
  }
}

TEST(ExifParse, PresenceTestBuildsNoList) {
  TiffBuilder tiff(true);
  tiff.Directory({Short(274, {6})});
  ParsedList present;
  Parse(tiff.Jpeg(), present, kExifPresenceOnly);
  EXPECT_NE(present.first, nullptr);
  EXPECT_EQ(present.error, kErrorNone);
  ParsedList absent;
  Parse({0xFF, 0xD8, 0xFF, 0xD9}, absent, kExifPresenceOnly);
  EXPECT_EQ(absent.first, nullptr);
}

TEST(ReadExif, MapsTheFileOrReportsWhy) {
  TempDir dir;
  TiffBuilder tiff(false);
  tiff.Directory({Short(274, {8})});
  WriteBytes(dir.File("photo.jpg"), tiff.Jpeg());
  WriteBytes(dir.File("empty.jpg"), {});

  ExifRequest request{};
  // The caller has to free this list. It is read while request.data is already null again, so the
  // entries must not depend on the file data.
  ExifEntry* first = ReadExif(dir.File("photo.jpg").c_str(), &request, 0);
  EXPECT_EQ(request.error, kErrorNone);
  EXPECT_EQ(ExifOrientation(first), 8);
  EXPECT_EQ(request.data, nullptr);
  FreeExif(first);

  EXPECT_EQ(ReadExif(dir.File("missing.jpg").c_str(), &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorFileNotFound);
  // An empty file is an error here, while ParseExif reports none for empty data.
  EXPECT_EQ(ReadExif(dir.File("empty.jpg").c_str(), &request, 0), nullptr);
  EXPECT_EQ(request.error, kErrorInvalidData);
  // A null request is allowed; the caller then learns only that there is no list.
  EXPECT_EQ(ReadExif(dir.File("missing.jpg").c_str(), nullptr, 0), nullptr);
}

TEST(ExifOrientation, IsOneWithoutTheTag) {
  TiffBuilder tiff(false);
  tiff.Directory({Short(296, {2})});
  ParsedList parsed;
  Parse(tiff.Jpeg(), parsed);
  EXPECT_EQ(ExifOrientation(parsed.first), 1);
  // A null list answers like one without tag 274.
  EXPECT_EQ(ExifOrientation(nullptr), 1);
}

// ---- Names and texts ------------------------------------------------------------

ExifEntry MakeEntry(uint32_t tag, uint32_t type, std::vector<uint32_t> words) {
  ExifEntry entry{};
  entry.tag = tag;
  entry.type = type;
  // The check skips memcpy for an empty vector, whose data() may be null. Bytes past the given
  // words stay zero from the initialization above, and words must fit in value.
  if (!words.empty()) std::memcpy(entry.value, words.data(), words.size() * 4);
  return entry;
}

TEST(ExifTagName, FollowsTheDictionaryOrder) {
  // Id 0 means that the tag has no name, as for 259 and 0.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {270, 54001}, {274, 54004}, {34665, 54016}, {33434, 54017}, {254, 54050},
      {37387, 54072}, {41483, 54084}, {41730, 54088}, {259, 0}, {0, 0},
  };
  for (const auto& [tag, id] : cases) EXPECT_EQ(ExifTagName(tag), id) << tag;
  // The two tags have ids of their own, 54084 and 54072, but share one text.
  EXPECT_EQ(Text(ExifTagName(41483)), Text(ExifTagName(37387)));
  EXPECT_EQ(Text(ExifTagName(274)), "Orientation");
}

TEST(ExifValueName, IsKeyedByTagAndValue) {
  const struct {
    uint32_t tag;
    uint32_t value;
    uint32_t id;
  } cases[] = {
      {274, 1, 54501}, {274, 9, 54509}, {274, 10, 0},     {296, 3, 54512},    {41488, 2, 54511},
      {34850, 8, 54520}, {37121, 197121, 54521}, {37383, 5, 54526}, {37384, 0, 54527}, {37384, 10, 54531},
      {37385, 1, 54533}, {40961, 1, 54534}, {41495, 2, 54535}, {41728, 3, 54536}, {41729, 1, 54537},
      {41729, 2, 0},     {282, 1, 0},
  };
  for (const auto& c : cases) {
    // Type 3 is used throughout, even for 197121, which does not fit a short. That number is the
    // bytes 1, 2, 3, 0 read as little-endian: 1 + 2 × 256 + 3 × 65536.
    ExifEntry entry = MakeEntry(c.tag, 3, {c.value});
    EXPECT_EQ(ExifValueName(&entry), c.id) << c.tag << " " << c.value;
  }
}

TEST(ExifValueText, FollowsTheTypeRules) {
  ExifEntry ascii = MakeEntry(271, 2, {});
  // Seven bytes take the terminating zero along.
  std::memcpy(ascii.value, "Camera", 7);
  // Rationals divide only when nothing remains: 16/2 is 8, but 28/10 stays unreduced, and a zero
  // denominator prints as 5/0. Types 9 and 10 are signed, so 0xFFFFFFFA over 3 is -6/3 = -2. Tag
  // 37377 turns its quotient n into 1/2^n: 7/1 gives 1/128, and 6643856/1000000 counts as 6 and
  // gives 1/64. A value with a name prints that name, others their number, as 400 does for tag
  // 34855. Types 7, 11 and 13 give an empty text.
  const struct {
    ExifEntry entry;
    const char* text;
  } cases[] = {
      {ascii, "Camera"},
      {MakeEntry(274, 3, {6}), "Right-Top"},
      {MakeEntry(296, 3, {2}), "Inch"},
      {MakeEntry(34855, 3, {400}), "400"},
      {MakeEntry(40962, 4, {4000}), "4000"},
      {MakeEntry(37380, 9, {0xFFFFFFFF}), "-1"},
      {MakeEntry(282, 5, {72, 1}), "72"},
      {MakeEntry(282, 5, {16, 2}), "8"},
      {MakeEntry(33434, 5, {1, 125}), "1/125"},
      {MakeEntry(33437, 5, {28, 10}), "28/10"},
      {MakeEntry(37380, 10, {0xFFFFFFFE, 3}), "-2/3"},
      {MakeEntry(37380, 10, {0xFFFFFFFA, 3}), "-2"},
      {MakeEntry(37386, 5, {5, 0}), "5/0"},
      {MakeEntry(37377, 10, {7, 1}), "1/128"},
      {MakeEntry(37377, 10, {6643856, 1000000}), "1/64"},
      {MakeEntry(36864, 7, {0x30333230}), ""},
      {MakeEntry(1000, 11, {0x3F800000}), ""},
      {MakeEntry(1000, 13, {5}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExifValueText(&c.entry), c.text) << c.entry.tag << " type " << c.entry.type;
}

}  // namespace
}  // namespace vistrel::test
