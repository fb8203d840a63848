/*
 * Checks a settings file held as text: lookup of strings, numbers and checksummed byte records,
 * edits that leave the rest of the text alone, and loading and saving on disk. The table tests
 * parse one case in memory, do a single read or write and compare the value or the whole resulting
 * text. The disk tests work in a fresh temporary folder and run Load, a write and Save in that
 * order. How Load ended matters later: a missing or empty file can be saved, while one that was
 * unreadable has to make Save refuse.
 */
#include "core/profile_file.h"

#include <filesystem>
#include <optional>
#include <string>

#include "tests/test_support.h"

namespace vistrel {
namespace {

ProfileFile Document(std::string_view text) {
  ProfileFile file;
  file.SetText(text);
  return file;
}

struct ReadCase {
  // Becomes part of the test's name, so it has to be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  // Empty when the key is not found, which differs from a key found with an empty value: "k="
  // expects "", while a bare "k" expects no value at all.
  std::optional<std::string> expected;
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, FindsTheValueTheProfileFunctionsFind) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(Document(c.text).ReadString(c.section, c.key), c.expected);
}

// Outer blanks go first and then one matching pair of quotes, so the blanks inside "  a b  "
// survive; a single quote is no pair and stays. The search settles on the first match at both
// levels. In [S] a=1, [T], [s] b=2 the name S picks the first section, b is not in it, and the
// later [s] is not consulted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"SpacesAroundEquals", "[S]\n  key  =   a value  \n", "S", "key", "a value"},
        ReadCase{"NamesIgnoreCaseAndSpaces", "[sEcT]\nKEY=1\n", " Sect ", "key ", "1"},
        ReadCase{"TabsAndCtrlZAreSpaces", "[S]\n\tk\x1a=\tv\x1a\n", "S", "k", "v"},
        ReadCase{"DoubleQuotesStripped", "[S]\nk=\"  a b  \"\n", "S", "k", "  a b  "},
        ReadCase{"SingleQuotesStripped", "[S]\nk='x'\n", "S", "k", "x"},
        ReadCase{"MismatchedQuotesKept", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        ReadCase{"LoneQuoteKept", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"EmptyValue", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"FirstKeyWins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        ReadCase{"KeyWithoutEqualsHidesLaterOne", "[S]\nk\nk=2\n", "S", "k", std::nullopt},
        ReadCase{"OnlyFirstSectionOfANameSearched", "[S]\na=1\n[T]\n[s]\nb=2\n", "S", "b", std::nullopt},
        ReadCase{"CommentLineIsNoKey", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
        ReadCase{"KeysBeforeAnySectionIgnored", "k=1\n[S]\n", "S", "k", std::nullopt},
        ReadCase{"HeaderNameUpToLastBracket", "[ S ]  ; note\nk=1\n", "S", "k", "1"},
        ReadCase{"HeaderWithoutBracketIsAKey", "[S\nk=1\n", "S", "k", std::nullopt},
        ReadCase{"MissingFinalNewline", "[S]\nk=last", "S", "k", "last"},
        ReadCase{"CarriageReturnsEndLines", "[S]\rk=1\ra=2", "S", "a", "2"},
        ReadCase{"Utf8MarkSkipped", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
        ReadCase{"SectionEndsAtNextHeader", "[S]\n[T]\nk=1\n", "S", "k", std::nullopt},
        ReadCase{"MissingSection", "[S]\nk=1\n", "T", "k", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct IntCase {
  // Put in as the text after "k=", so quotes and blanks in it go through the same parsing as in a
  // file.
  const char* value;
  std::optional<int32_t> expected;
};

class ProfileIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileIntTest, ReadsNumbersLikeGetPrivateProfileInt) {
  EXPECT_EQ(Document(std::string("[S]\nk=") + GetParam().value + "\n").ReadInt("S", "k"), GetParam().expected)
      << GetParam().value;
}

// Results wrap modulo 2^32: 4294967295 becomes -1 and 4294967297 becomes 1. The long run of ones
// gives what its first 29 digits give modulo 2^32, so later digits do not count. Prefixes are
// lower case only: "0X1F" stops at the X and yields 0. Without a digit there is no number, which
// is not the same as 0.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileIntTest,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"-7", -7}, IntCase{"+5", 5},
                                           IntCase{"\" 42\"", 42}, IntCase{"0x1F", 31}, IntCase{"0o17", 15},
                                           IntCase{"0b101", 5}, IntCase{"0X1F", 0}, IntCase{"12abc", 12},
                                           IntCase{"4294967295", -1}, IntCase{"4294967297", 1},
                                           IntCase{"1111111111111111111111111111111111111111", 1729917383},
                                           IntCase{"abc", std::nullopt}, IntCase{"", std::nullopt},
                                           IntCase{"-", std::nullopt}));

// The last two digits are the sum of the bytes modulo 256: 0x01 + 0xAB + 0xFF is 0x1AB, which
// leaves AB. An empty record still carries its checksum, 00.
TEST(ProfileStructTest, EncodesBytesAndChecksumAsUpperCaseHex) {
  const uint8_t record[] = {0x01, 0xAB, 0xFF};
  EXPECT_EQ(EncodeProfileStruct(record), "01ABFFAB");
  EXPECT_EQ(EncodeProfileStruct({}), "00");
}

TEST(ProfileStructTest, DecodesOnlyTheExactEncodingWithItsChecksum) {
  // The 7s differ from the first byte of the encoded texts, so a partial decode would show up in
  // record[0]. A record of three bytes needs exactly eight digits, six for the data and two for
  // the checksum.
  uint8_t record[3] = {7, 7, 7};
  EXPECT_FALSE(DecodeProfileStruct("01ABFFAC", record)) << "checksum";
  EXPECT_FALSE(DecodeProfileStruct("01ABFFAB00", record)) << "too long";
  EXPECT_FALSE(DecodeProfileStruct("01ABAB", record)) << "too short";
  EXPECT_FALSE(DecodeProfileStruct("01ABFGAB", record)) << "not hex";
  EXPECT_EQ(record[0], 7) << "a failed read leaves the record alone";
  // Lower-case digits are accepted, although the encoder writes upper case.
  ASSERT_TRUE(DecodeProfileStruct("01abffab", record));
  EXPECT_EQ(record[1], 0xAB);
  EXPECT_EQ(record[2], 0xFF);
}

// ReadString would strip this pair of quotes. ReadStruct has to see them, which makes the value
// ten characters long instead of eight, and so refuse it.
TEST(ProfileStructTest, QuotesAreNotRemovedFromRecords) {
  uint8_t record[3];
  EXPECT_FALSE(Document("[S]\nData=\"01ABFFAB\"\n").ReadStruct("S", "Data", record));
}

// The size is half the digits less the checksum byte: eight digits give 3 and "00" gives 0. An odd
// count, or an empty value that lacks even the checksum, gives no size.
TEST(ProfileStructTest, SizeIsJudgedByLength) {
  ProfileFile file = Document("[S]\nThree=01ABFFAB\nOdd=01ABFFA\nEmpty=\nNone=00\n");
  EXPECT_EQ(file.StructSize("S", "Three"), 3u);
  EXPECT_EQ(file.StructSize("S", "Odd"), std::nullopt);
  EXPECT_EQ(file.StructSize("S", "Empty"), std::nullopt);
  EXPECT_EQ(file.StructSize("S", "None"), 0u);
  EXPECT_EQ(file.StructSize("S", "Missing"), std::nullopt);
}

TEST(ProfileStructTest, ReadsBackWhatWasWritten) {
  ProfileFile file;
  // The sum is 504, or 0x1F8, so the checksum wraps to F8 on the way out and has to wrap again on
  // the way in.
  const uint8_t written[] = {0, 1, 2, 250, 251};
  file.WriteStruct("S", "Data", written);
  uint8_t read[5] = {};
  ASSERT_TRUE(file.ReadStruct("S", "Data", read));
  EXPECT_TRUE(std::equal(std::begin(read), std::end(read), std::begin(written)));
  // The span's size is part of the request: a record of five bytes is refused, not cut to four.
  uint8_t wrongSize[4] = {};
  EXPECT_FALSE(file.ReadStruct("S", "Data", wrongSize));
}

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  std::string value;
  std::string after;
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The whole text is compared, so a change to a blank, a comment or a line break elsewhere fails
// the case too.
TEST_P(ProfileWriteTest, ChangesOnlyTheKeysLine) {
  const WriteCase& c = GetParam();
  ProfileFile file = Document(c.before);
  file.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(file.text(), c.after);
}

// A new key goes after the last line of its section that is not blank, ahead of the empty line
// before [T]. New lines copy the break in use, with CR LF for a file that has none yet. A value is
// cut at its first line break, so "  x\r\ny=1" stores only x and cannot add a key y. A section
// name with a break in it leaves the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesValueKeepingLayout", "; c\r\n[S]\r\n  k = old  \r\nother=1\r\n", "S", "K", "new",
                  "; c\r\n[S]\r\n  k = new\r\nother=1\r\n"},
        WriteCase{"AddsKeyAfterLastLineOfSection", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "s", "c", "3",
                  "[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n"},
        WriteCase{"AddsKeyAtEndWithoutFinalNewline", "[S]\r\na=1", "S", "b", "2", "[S]\r\na=1\r\nb=2"},
        WriteCase{"AddsSectionInTheFilesLineBreaks", "[S]\na=1", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
        WriteCase{"StartsAnEmptyFile", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        WriteCase{"KeepsTheMarkOfUtf8", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
        WriteCase{"GivesKeyWithoutEqualsItsValue", "[S]\nk\n", "S", "k", "1", "[S]\nk=1\n"},
        WriteCase{"WritesIntoTheFirstOfTwoSections", "[S]\na=1\n[S]\nb=2\n", "S", "b", "3", "[S]\na=1\nb=3\n[S]\nb=2\n"},
        WriteCase{"DropsLeadingSpaceAndEndsAtLineBreak", "", "S", "k", "  x\r\ny=1", "[S]\r\nk=x\r\n"},
        WriteCase{"RefusesNamesWithLineBreaks", "[S]\nk=1\n", "S\nT", "k", "2", "[S]\nk=1\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ProfileFileTest, SaveReplacesTheFileAndLeavesNothingElse) {
  test::TempDir dir;
  std::string path = dir.File("settings.ini");
  // Ends in a line break, so the new section below needs just one more to be set off by an empty
  // line.
  std::string original = "; kept\r\n[Other]\r\nx=1\r\n";
  test::WriteBytes(path, test::Bytes(original.begin(), original.end()));
  ProfileFile file;
  ASSERT_EQ(file.Load(path.c_str()), ProfileFile::LoadResult::kLoaded);
  file.WriteInt("S", "n", -12);
  ASSERT_TRUE(file.Save(path.c_str()));
  test::Bytes saved = test::ReadBytes(path);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), original + "\r\n[S]\r\nn=-12\r\n");
  // Counts the entries of the folder: a temporary file left behind by Save would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(ProfileFileTest, MissingFileReadsEmptyAndIsCreatedOnSave) {
  test::TempDir dir;
  std::string path = dir.File("new.ini");
  ProfileFile file;
  EXPECT_EQ(file.Load(path.c_str()), ProfileFile::LoadResult::kMissing);
  file.WriteString("S", "k", "v");
  ASSERT_TRUE(file.Save(path.c_str()));
  ProfileFile reread;
  ASSERT_EQ(reread.Load(path.c_str()), ProfileFile::LoadResult::kLoaded);
  EXPECT_EQ(reread.ReadString("S", "k"), "v");
}

TEST(ProfileFileTest, AnEmptyFileCanBeWritten) {
  test::TempDir dir;
  std::string path = dir.File("empty.ini");
  test::WriteBytes(path, {});
  ProfileFile file;
  ASSERT_EQ(file.Load(path.c_str()), ProfileFile::LoadResult::kLoaded);
  file.WriteInt("S", "k", 1);
  ASSERT_TRUE(file.Save(path.c_str()));
  test::Bytes saved = test::ReadBytes(path);
  // No empty line comes before the section when there is no text ahead of it.
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "[S]\r\nk=1\r\n");
}

// Files of /proc report no length yet have contents: they cannot be mapped.
TEST(ProfileFileTest, AFileThatCannotBeMappedIsNotTakenForEmpty) {
  const char* path = "/proc/self/status";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no /proc";
  ProfileFile file;
  // Reported as empty, the file could be replaced by a later Save although its contents were never
  // read.
  EXPECT_EQ(file.Load(path), ProfileFile::LoadResult::kUnreadable);
}

TEST(ProfileFileTest, Utf16FileIsNeitherReadNorReplaced) {
  test::TempDir dir;
  std::string path = dir.File("wide.ini");
  // FF FE is the byte order mark of little-endian UTF-16, and each character after it takes two
  // bytes.
  test::Bytes wide = {0xFF, 0xFE, '[', 0, 'S', 0, ']', 0, '\n', 0, 'k', 0, '=', 0, '1', 0};
  test::WriteBytes(path, wide);
  ProfileFile file;
  EXPECT_EQ(file.Load(path.c_str()), ProfileFile::LoadResult::kUnreadable);
  EXPECT_EQ(file.ReadString("S", "k"), std::nullopt);
  // The write itself reports nothing; the refusal shows only in Save, and the bytes on disk have
  // to stay as they were.
  file.WriteString("S", "k", "2");
  EXPECT_FALSE(file.Save(path.c_str()));
  EXPECT_EQ(test::ReadBytes(path), wide);
}

}  // namespace
}  // namespace vistrel
