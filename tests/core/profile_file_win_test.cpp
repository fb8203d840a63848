// Our profile file code against the profile functions of the system, in
// both directions: the system reads our files as we read them, and we read
// the system's files as it does.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/profile_file.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

struct AwkwardFile {
  // Used in the test's name and in the names of the files it makes, so it must be unique and fit
  // for both.
  const char* name;
  std::string text;
};

// Only the names in kSections and kKeys are probed, so a text that uses another name would add
// nothing to the comparison.
const AwkwardFile kFiles[] = {
    {"SpacesAroundEquals", "[Option]\r\n  Width  =  12  \r\nName =  a b c \r\n"},
    {"Quotes", "[Option]\r\nName=\"  spaced  \"\r\nQuoted='x'\r\nHalf=\"x\r\nWidth=\"42\"\r\n"},
    {"Comments", "; top\r\n[Option]\r\n; Width=5\r\nWidth=6\r\n;[Other]\r\nName=n\r\n"},
    {"DuplicateKeysAndSections", "[Option]\r\nWidth=1\r\nwidth=2\r\n[option]\r\nHeight=3\r\n[Other]\r\nName=o\r\n"},
    {"MissingFinalNewline", "[Option]\r\nName=x\r\n[Other]\r\nWidth=7"},
    {"LongValues", "[Option]\r\nName=" + std::string(1000, 'n') + "\r\nWidth=" + std::string(40, '1') + "\r\n"},
    {"UnixLineBreaks", "[Option]\nWidth=8\n\n[Other]\nName=o\n"},
    {"CaseAndBlanks", "\r\n\r\n  [ OPTION ]  \r\n\tWIDTH\t=\t9\r\n"},
    {"KeyWithoutValue", "[Option]\r\nWidth\r\nWidth=4\r\nName\r\n"},
    {"Structs", "[Option]\r\nData=01ABFFAB\r\nName=01abffab\r\nWidth=01ABFFAC\r\nHeight=\"01ABFFAB\"\r\n"},
    {"Numbers", "[Option]\r\nWidth=0x1F\r\nHeight=-12\r\nName=12abc\r\nData=4294967297\r\n[Other]\r\nWidth=+5\r\n"},
    {"Empty", ""},
};

// "New Section" is in none of the texts and appears only through kChanges, while "Missing" stays
// absent throughout. The key "; Width" asks whether a commented line can be found under its
// literal name.
const char* const kSections[] = {"Option", "Other", "New Section", "Missing"};
const char* const kKeys[] = {"Width", "Height", "Name", "Quoted", "Half", "Data", "Key", "; Width", "Missing"};
// Passed as the default, and not a number that the texts contain, so getting it back means that
// the system found no value to convert.
constexpr int kAbsentNumber = -12345;

// The system's function cannot say that a key is absent, so a default that no test value equals
// stands for absence and is turned into an empty optional.
std::optional<std::string> SystemString(const std::string& path, const char* section, const char* key) {
  // The literal is split because a hex escape takes every hex digit after it: joined up, the a and
  // b of "absent" would become part of the escape.
  static const char kAbsent[] = "\x01" "absent";
  // Well above the longest value, 1000 characters; a value that did not fit would be cut short and
  // compare as different.
  std::vector<char> buffer(8192);
  DWORD length = GetPrivateProfileStringA(section, key, kAbsent, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          path.c_str());
  std::string value(buffer.data(), length);
  if (value == kAbsent) return std::nullopt;
  return value;
}

// Every probed key reads the same through the system's functions from the
// file at `path` as through ours from `ours`.
void ExpectSameReading(const std::string& path, const ProfileFile& ours) {
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      SCOPED_TRACE(std::string(section) + "." + key);
      std::optional<std::string> value = ours.ReadString(section, key);
      EXPECT_EQ(value, SystemString(path, section, key));

      // Where we find no digits the system reads 0, which the settings
      // store replaces by the default.
      std::optional<int32_t> number = ours.ReadInt(section, key);
      // Three cases: digits give the number, a value such as "x" without digits gives 0, and an
      // absent or empty value gives the default passed in.
      int32_t expected = number ? *number : value && !value->empty() ? 0 : kAbsentNumber;
      EXPECT_EQ(static_cast<int32_t>(GetPrivateProfileIntA(section, key, kAbsentNumber, path.c_str())), expected);

      uint8_t record[3] = {}, systemRecord[3] = {};
      bool read = ours.ReadStruct(section, key, record);
      EXPECT_EQ(GetPrivateProfileStructA(section, key, systemRecord, sizeof systemRecord, path.c_str()) != 0, read);
      // After a failed read there is no record to compare, only the agreement that both sides
      // refused it.
      if (read) {
        EXPECT_EQ(std::memcmp(record, systemRecord, sizeof record), 0);
      }
    }
  }
}

struct Change {
  const char* section;
  const char* key;
  std::string value;
  bool asStruct;
};

// "option" and "height" are spelled unlike the files on purpose, so that a change must hit the
// existing entry regardless of case. In "v=w;x" only the first = of the finished line separates,
// and the semicolon starts no comment. The quoted q is written with its quotes and read back
// without them.
const Change kChanges[] = {
    {"Option", "Width", "100", false},
    {"option", "height", "-5", false},
    {"Other", "Name", "  leading and trailing  ", false},
    {"Option", "Data", "\x01\x02\xFE", true},
    {"New Section", "Key", "v=w;x", false},
    {"Option", "Quoted", "\"q\"", false},
    {"Other", "Width", std::string(600, 'w'), false},
};

// The span borrows the string's bytes, so the string has to outlive it; the entries of kChanges
// do.
std::span<const uint8_t> BytesOf(const std::string& value) {
  return {reinterpret_cast<const uint8_t*>(value.data()), value.size()};
}

class ProfileWinTest : public ::testing::TestWithParam<AwkwardFile> {
 protected:
  std::string WriteFile(const std::string& name, const std::string& text) {
    // The case name and the role together keep the files of one test apart in its folder.
    std::string path = dir.File(std::string(GetParam().name) + "-" + name + ".ini");
    test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
    return path;
  }
  test::TempDir dir;
};

TEST_P(ProfileWinTest, TheSystemReadsFilesAsWeDo) {
  std::string path = WriteFile("as-is", GetParam().text);
  ProfileFile ours;
  ours.SetText(GetParam().text);
  ExpectSameReading(path, ours);
}

// Loads from one path and saves to another, so the original stays on disk for the comparison at
// the end.
TEST_P(ProfileWinTest, TheSystemReadsWhatWeWrite) {
  std::string original = WriteFile("original", GetParam().text);
  std::string path = dir.File(std::string(GetParam().name) + "-ours.ini");
  ProfileFile ours;
  ASSERT_EQ(ours.Load(original.c_str()), ProfileFile::LoadResult::kLoaded);
  for (const Change& change : kChanges) {
    if (change.asStruct) ours.WriteStruct(change.section, change.key, BytesOf(change.value));
    else ours.WriteString(change.section, change.key, change.value);
  }
  ASSERT_TRUE(ours.Save(path.c_str()));
  ExpectSameReading(path, ours);

  uint8_t record[3];
  ASSERT_TRUE(GetPrivateProfileStructA("Option", "Data", record, sizeof record, path.c_str()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), sizeof record), "\x01\x02\xFE");
  // The blanks around the value do not survive being written and read without quotes.
  EXPECT_EQ(SystemString(path, "Other", "Name"), "leading and trailing");
  EXPECT_EQ(SystemString(path, "New Section", "Key"), "v=w;x");
  // What we did not write reads as it did before.
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      // Ignores case because kChanges does: the change to "option"/"height" has to count for the
      // probe of "Option"/"Height".
      bool written = std::any_of(std::begin(kChanges), std::end(kChanges), [&](const Change& change) {
        return _stricmp(change.section, section) == 0 && _stricmp(change.key, key) == 0;
      });
      if (!written) {
        EXPECT_EQ(SystemString(path, section, key), SystemString(original, section, key)) << key;
      }
    }
  }
}

TEST_P(ProfileWinTest, WeReadWhatTheSystemWrites) {
  std::string path = WriteFile("system", GetParam().text);
  for (const Change& change : kChanges) {
    if (change.asStruct) {
      // The system's function takes a pointer to non-const data, so it gets a copy of the constant
      // entry.
      std::string bytes = change.value;
      ASSERT_TRUE(WritePrivateProfileStructA(change.section, change.key, bytes.data(), static_cast<UINT>(bytes.size()),
                                             path.c_str()));
    } else {
      ASSERT_TRUE(WritePrivateProfileStringA(change.section, change.key, change.value.c_str(), path.c_str()));
    }
  }
  // With all names null the call flushes the system's cached copy of the file, so that Load finds
  // the changes on disk. It returns zero even when it flushes, hence no check of the result.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  ProfileFile ours;
  ASSERT_EQ(ours.Load(path.c_str()), ProfileFile::LoadResult::kLoaded);
  ExpectSameReading(path, ours);
  uint8_t record[3];
  ASSERT_TRUE(ours.ReadStruct("Option", "Data", record));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), sizeof record), "\x01\x02\xFE");
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileWinTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vistrel
