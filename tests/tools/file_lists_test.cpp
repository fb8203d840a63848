/*
 * Checks the two readers that turn a buffer of names separated by null characters into a vector:
 * one for packed lists, one for the buffer the open dialog fills.
 */
#include "tools/file_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {
namespace {

using Names = std::vector<std::string>;

TEST(FileLists, PackedListEndsAtTheEmptyName) {
  // The name after the empty one must not appear.
  EXPECT_EQ(PackedFileNames("C:\\a.jpg\0C:\\b.png\0\0C:\\not.gif\0"), (Names{"C:\\a.jpg", "C:\\b.png"}));
  EXPECT_EQ(PackedFileNames("\0"), Names{});
  EXPECT_EQ(PackedFileNames(nullptr), Names{});
}

TEST(FileLists, ChosenFilesJoinTheFolderAndEachName) {
  struct {
    std::string buffer;  // as the open dialog leaves it
    // Index of the first file name: 8 for "C:\pics", whether a null (several files) or a backslash
    // (one file) stands at index 7.
    size_t fileOffset;
    Names paths;
  } cases[] = {
      {std::string("C:\\pics\0a.jpg\0b c.png\0\0", 23), 8, {"C:\\pics\\a.jpg", "C:\\pics\\b c.png"}},
      {std::string("C:\\pics\\one.jpg\0\0", 17), 8, {"C:\\pics\\one.jpg"}},  // single selection
      {std::string("C:\\one.jpg\0\0", 12), 3, {"C:\\one.jpg"}},                // in the root
      {std::string("C:\\\0a.jpg\0b.jpg\0\0", 17), 4, {"C:\\a.jpg", "C:\\b.jpg"}},
      {std::string("\0\0", 2), 0, {}},
  };
  for (auto& c : cases) {
    std::vector<char> buffer(c.buffer.begin(), c.buffer.end());
    EXPECT_EQ(ChosenFiles(buffer, c.fileOffset), c.paths) << c.buffer;
  }
}

}  // namespace
}  // namespace vistrel
