/*
 * Checks how a registry of image formats becomes the filter string and the index mapping of a file
 * dialog. The fixture fills one registry through RegisterFormat; each list test hands it to
 * BuildFileTypeList, compares the string and translates positions with FormatAtFilterIndex and
 * FilterIndexOf. Filter positions count from 1, so 0 and positions past the last item give no
 * format.
 */
#include "core/file_types.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {
namespace {

using namespace std::string_literals;

// The two stubs are never run here; their being present or null in an entry marks a format as
// readable or writable.
Image* VT_CALL Read(FormatRegistry*, LoadRequest*, uint32_t) { return nullptr; }
int32_t VT_CALL Write(FormatRegistry*, Image*, SaveRequest*, uint32_t) { return 0; }

class FileTypeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration order matters, because the expected filter strings list the formats in this
    // order.
    readOnly = RegisterFormat(&registry, {nullptr, Read, nullptr, "Read Only", "RO", nullptr, nullptr});
    RegisterFormat(&registry, {nullptr, Read, Write, nullptr, "HID", nullptr, nullptr});  // unnamed: never listed
    both = RegisterFormat(&registry, {nullptr, Read, Write, "Both", "JPG;JPE", nullptr, nullptr});
    writeOnly = RegisterFormat(&registry, {nullptr, nullptr, Write, "Write Only", "WO", nullptr, nullptr});
  }
  FormatRegistry registry{};
  const FormatEntry* readOnly;
  const FormatEntry* both;
  const FormatEntry* writeOnly;
};

TEST_F(FileTypeListTest, ReadingListStartsWithAllSupportedAndAllFiles) {
  FileTypeList list;
  ASSERT_TRUE(BuildFileTypeList(&registry, list, kFilterReadable, nullptr));
  // The s suffix keeps the embedded nulls in the comparison; a plain char pointer would end at the
  // first one.
  EXPECT_EQ(list.filter, "All supported files (*.RO;*.JPG;*.JPE)\0*.RO;*.JPG;*.JPE\0All files (*.*)\0*.*\0"
                         "Read Only (*.RO)\0*.RO\0Both (*.JPG;*.JPE)\0*.JPG;*.JPE\0\0"s);
  // The two leading items take positions 1 and 2, which moves the first real format to 3.
  EXPECT_EQ(FormatAtFilterIndex(list, 1), nullptr);
  EXPECT_EQ(FormatAtFilterIndex(list, 2), nullptr);
  EXPECT_EQ(FormatAtFilterIndex(list, 3), readOnly);
  EXPECT_EQ(FormatAtFilterIndex(list, 4), both);
  EXPECT_EQ(FormatAtFilterIndex(list, 5), nullptr);
  EXPECT_EQ(FilterIndexOf(list, both), 4u);
}

TEST_F(FileTypeListTest, WritingListHoldsOnlyFormatsWithWriters) {
  FileTypeList list;
  ASSERT_TRUE(BuildFileTypeList(&registry, list, kFilterWritable, nullptr));
  EXPECT_EQ(list.filter, "Both (*.JPG;*.JPE)\0*.JPG;*.JPE\0Write Only (*.WO)\0*.WO\0\0"s);
  EXPECT_EQ(FormatAtFilterIndex(list, 0), nullptr);
  EXPECT_EQ(FormatAtFilterIndex(list, 1), both);
  EXPECT_EQ(FormatAtFilterIndex(list, 2), writeOnly);
  EXPECT_EQ(FilterIndexOf(list, writeOnly), 2u);
  // A format that is not in the list falls back to position 1.
  EXPECT_EQ(FilterIndexOf(list, readOnly), 1u);
  EXPECT_EQ(FilterIndexOf(list, nullptr), 1u);
}

TEST_F(FileTypeListTest, NameSelectsOneFormatWithoutLeadingItems) {
  FileTypeList list;
  ASSERT_TRUE(BuildFileTypeList(&registry, list, kFilterReadable, "Both"));
  EXPECT_EQ(list.filter, "Both (*.JPG;*.JPE)\0*.JPG;*.JPE\0\0"s);
  EXPECT_EQ(FormatAtFilterIndex(list, 1), both);

  EXPECT_FALSE(BuildFileTypeList(&registry, list, kFilterWritable, "Read Only"));
  // The failed build also clears the entry left by the successful call above.
  EXPECT_TRUE(list.formats.empty());
  EXPECT_FALSE(BuildFileTypeList(&registry, list, 0, "HID"));
}

TEST(FilePatterns, SkipsEmptyItems) {
  EXPECT_EQ(FilePatterns("JPG;;JPE;"), "*.JPG;*.JPE");
  EXPECT_EQ(FilePatterns(nullptr), "");
}

}  // namespace
}  // namespace vistrel
