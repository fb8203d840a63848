/*
 * Tests the file list on lists built in memory: which names are accepted, how the list grows and
 * sorts, the path helpers, and the walks that choose the next file to show. The walks make two
 * decisions through WalkHooks: whether to go on past the end of the list, and whether the file at
 * an index can be identified. Walk supplies both answers and records the calls, so a test can
 * check the order of the probes and the number of questions as well as the result.
 */
#include "viewer/file_list.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

FileEntry Entry(const std::string& name, uint64_t size = 0, uint64_t written = 0) {
  FileEntry entry{};
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  // The size is stored in two halves: 0x106000000 becomes 1 in the high word and 0x06000000 in the
  // low one.
  entry.sizeHigh = static_cast<uint32_t>(size >> 32);
  entry.sizeLow = static_cast<uint32_t>(size);
  entry.lastWriteTime = written;
  return entry;
}

FileList ListOf(const std::vector<FileEntry>& entries) {
  FileList list;
  for (const FileEntry& entry : entries) AppendEntry(list, entry);
  return list;
}

// Callers write out the vector type, which settles whether they mean this overload or the one for
// full entries.
FileList ListOf(const std::vector<std::string>& names) {
  FileList list;
  for (const std::string& name : names) AppendEntry(list, Entry(name));
  return list;
}

std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (const FileEntry& entry : list.entries) names.emplace_back(entry.name);
  return names;
}

TEST(FileList, OnlyNamesWithAReadableExtensionAreAccepted) {
  const ReadableExtensions filter(test::BuiltinRegistry());
  struct Case {
    const char* name;
    bool accepted;
  };
  // Only the part after the last dot counts, in any letter case. A bare "gif" has no extension,
  // while ".bmp" consists of nothing else and is accepted.
  const Case cases[] = {
      {"a.jpg", true},     {"A.JPG", true},  {"c.PnG", true},      {"archive.tar.gif", true},
      {"b.txt", false},    {"photo", false}, {"photo.", false},    {"gif", false},
      {"jpg.backup", false}, {".bmp", true},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.Accepts(c.name), c.accepted) << c.name;
}

TEST(FileList, GrowsFromItsFirstRoomInSteps) {
  FileList list;
  AppendEntry(list, Entry("0.bmp"));
  EXPECT_EQ(list.entries.capacity(), kFileListFirstRoom);
  // The loop adds as many entries as the first room holds, on top of the one already there. The
  // last name is 256.bmp, so entry 257 is the one that forces a single growth step.
  for (size_t i = 1; i <= kFileListFirstRoom; ++i) AppendEntry(list, Entry(std::to_string(i) + ".bmp"));
  EXPECT_EQ(list.entries.capacity(), kFileListFirstRoom + kFileListGrowth);
  EXPECT_EQ(list.entries.size(), kFileListFirstRoom + 1);
  EXPECT_STREQ(list.entries.back().name, "256.bmp");
}

TEST(FileList, SortMethodsAndReverse) {
  const std::vector<FileEntry> entries = {
      Entry("b.JPG", 300, 2), Entry("a.png", 100, 3), Entry("C.jpg", 200, 1), Entry("noext", 50, 4),
  };
  struct Case {
    int32_t method;
    bool reverse;
    std::vector<std::string> order;
  };
  // Names sort without regard to case; by plain byte values C.jpg would come first. Without a sort
  // method the reverse flag must not move anything, and a name without an extension sorts before
  // those that have one.
  const Case cases[] = {
      {kSortNone, false, {"b.JPG", "a.png", "C.jpg", "noext"}},
      {kSortNone, true, {"b.JPG", "a.png", "C.jpg", "noext"}},
      {kSortName, false, {"a.png", "b.JPG", "C.jpg", "noext"}},
      {kSortName, true, {"noext", "C.jpg", "b.JPG", "a.png"}},
      // JPG and jpg are one extension: their names decide.
      {kSortExtension, false, {"noext", "b.JPG", "C.jpg", "a.png"}},
      {kSortDate, false, {"C.jpg", "b.JPG", "a.png", "noext"}},
      {kSortSize, false, {"noext", "a.png", "C.jpg", "b.JPG"}},
      {kSortSize, true, {"b.JPG", "C.jpg", "a.png", "noext"}},
  };
  for (const Case& c : cases) {
    FileList list = ListOf(entries);
    SortFileList(list, c.method, c.reverse, AsciiNameKey);
    EXPECT_EQ(Names(list), c.order) << c.method << (c.reverse ? " reversed" : "");
    // The list remembers how it was sorted, even when the method left the order alone.
    EXPECT_EQ(list.sortMethod, c.method);
    EXPECT_EQ(list.reverse, c.reverse);
  }
}

TEST(FileList, SizeSortComparesAllSixtyFourBits) {
  FileList list = ListOf(std::vector<FileEntry>{Entry("big.bmp", 0x106000000ull), Entry("small.bmp", 1024)});
  SortFileList(list, kSortSize, false, AsciiNameKey);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"small.bmp", "big.bmp"}));
}

TEST(FileList, DirectoriesPatternsAndNames) {
  EXPECT_EQ(DirectoryOfPath("C:\\pictures\\a.jpg"), "C:\\pictures");
  // The root keeps its backslash because "C:" alone would mean something else. ListingPattern must
  // therefore add a separator only where none is present.
  EXPECT_EQ(DirectoryOfPath("C:\\a.jpg"), "C:\\");
  EXPECT_EQ(ListingPattern("C:\\pictures"), "C:\\pictures\\*.*");
  EXPECT_EQ(ListingPattern("C:\\"), "C:\\*.*");
  EXPECT_EQ(WithFileName("C:\\pictures\\a.jpg", "d.gif"), "C:\\pictures\\d.gif");
  const FileList list = ListOf(std::vector<std::string>{"a.jpg", "Photo.PNG"});
  EXPECT_EQ(FindEntry(list, "photo.png", AsciiNameOrder), 1u);
  EXPECT_EQ(FindEntry(list, "photo.gif", AsciiNameOrder), std::nullopt);
  // Positions count from 1, so index 1 becomes 2. That leaves 0 free for a file that is not in the
  // list.
  EXPECT_EQ(PositionInList(list, 1).position, 2);
  EXPECT_EQ(PositionInList(list, std::nullopt).position, 0);
  EXPECT_EQ(PositionInList(list, std::nullopt).count, 2);
}

// A walk over a list whose unidentifiable entries are named in `unreadable`,
// answering every question with `answer`; the questions land in `asked`.
struct Walk {
  std::set<size_t> unreadable;
  bool answer = true;
  std::vector<uint32_t> asked;
  std::vector<size_t> probed;
  // The hooks point back to this object, so it must stay in place for as long as they are in use.
  WalkHooks Hooks() {
    return {[this](uint32_t question) {
              asked.push_back(question);
              return answer;
            },
            [this](size_t index) {
              probed.push_back(index);
              return !unreadable.count(index);
            }};
  }
};

TEST(FileList, NextAndPreviousWrapWithTheQuestion) {
  const FileList list = ListOf(std::vector<std::string>{"a.jpg", "c.png", "d.gif"});
  struct Case {
    std::optional<size_t> from;
    bool backward;
    bool answer;
    std::optional<size_t> opened;
    std::vector<uint32_t> asked;
  };
  // A current file that is not listed counts as standing before the first entry. Going forward
  // reaches index 0 without a wrap, while going backward wraps at once and has to ask. A refused
  // question yields no file.
  const Case cases[] = {
      {1, false, true, 2, {}},
      {2, false, true, 0, {kJumpToFirstQuestion}},
      {2, false, false, std::nullopt, {kJumpToFirstQuestion}},
      {0, true, true, 2, {kJumpToLastQuestion}},
      {1, true, true, 0, {}},
      {std::nullopt, false, true, 0, {}},
      {std::nullopt, true, true, 2, {kJumpToLastQuestion}},
  };
  for (const Case& c : cases) {
    Walk walk;
    walk.answer = c.answer;
    // The 99 only marks an unlisted file in the failure message.
    EXPECT_EQ(WalkToNeighbour(list, c.from, c.backward, walk.Hooks()), c.opened)
        << c.from.value_or(99) << (c.backward ? " back" : " forward");
    EXPECT_EQ(walk.asked, c.asked);
  }
}

TEST(FileList, NextStepsOverUnidentifiedFilesAndStopsAfterOnePass) {
  const FileList list = ListOf(std::vector<std::string>{"a.jpg", "bad.png", "c.png", "d.gif"});
  Walk skip;
  skip.unreadable = {1};
  EXPECT_EQ(WalkToNeighbour(list, 0, false, skip.Hooks()), 2u);

  // Only the current file is readable: the walk comes back to it.
  Walk back;
  // From index 2 the walk fails on 3, wraps with one question, fails on 0 and 1, and arrives at 2
  // again.
  back.unreadable = {0, 1, 3};
  EXPECT_EQ(WalkToNeighbour(list, 2, false, back.Hooks()), 2u);
  EXPECT_EQ(back.asked.size(), 1u);

  // The current file is not listed and nothing is readable: one pass, one question at most.
  Walk none;
  none.unreadable = {0, 1, 2, 3};
  EXPECT_EQ(WalkToNeighbour(list, std::nullopt, false, none.Hooks()), std::nullopt);
  EXPECT_TRUE(none.asked.empty());
  // Each entry is tried exactly once and in order. Reaching the end completes the pass, so there
  // is no wrap to ask about.
  EXPECT_EQ(none.probed, (std::vector<size_t>{0, 1, 2, 3}));
  Walk noneBack;
  noneBack.unreadable = {0, 1, 2, 3};
  EXPECT_EQ(WalkToNeighbour(list, std::nullopt, true, noneBack.Hooks()), std::nullopt);
  // Backward the wrap comes first, so the question is asked before any of the four probes.
  EXPECT_EQ(noneBack.asked.size(), 1u);
  EXPECT_EQ(noneBack.probed.size(), 4u);

  Walk single;
  // When the current file is the only entry there is no neighbour, and the walk must end without
  // probing it.
  EXPECT_EQ(WalkToNeighbour(ListOf(std::vector<std::string>{"a.jpg"}), 0, false, single.Hooks()), std::nullopt);
  EXPECT_TRUE(single.probed.empty());
}

TEST(FileList, FirstAndLastWalkInwardToAnIdentifiedFile) {
  const FileList list = ListOf(std::vector<std::string>{"bad1.jpg", "b.png", "c.png", "bad2.gif"});
  struct Case {
    std::optional<size_t> current;
    bool last;
    std::set<size_t> unreadable;
    std::optional<size_t> opened;
  };
  // The first file is searched upward from 0 and the last downward from 3, so the unreadable ends
  // give 1 and 2. The result may be the current file itself. When nothing can be identified, the
  // index at the far end is still returned, not an empty result.
  const Case cases[] = {
      {2, false, {0, 3}, 1},
      {2, true, {0, 3}, 2},
      {1, false, {0, 3}, 1},
      {std::nullopt, false, {0, 1, 2, 3}, 3},  // runs off the list: the last name tried
      {std::nullopt, true, {0, 1, 2, 3}, 0},
      {0, false, {}, 0},
  };
  for (const Case& c : cases) {
    Walk walk;
    walk.unreadable = c.unreadable;
    EXPECT_EQ(WalkFromEnd(list, c.current, c.last, walk.Hooks()), c.opened) << c.current.value_or(99);
    // These walks never wrap, so they have nothing to ask.
    EXPECT_TRUE(walk.asked.empty());
  }
}

TEST(FileList, FileShownAfterADeletion) {
  const FileList three = ListOf(std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"});
  // The indexes refer to the list as it was before the deletion. Removing entry 0 of three gives
  // 1, the old index of b.jpg; removing the last entry wraps to 0.
  EXPECT_EQ(EntryAfterDeletion(three, 0), 1u);
  EXPECT_EQ(EntryAfterDeletion(three, 2), 0u);
  EXPECT_EQ(EntryAfterDeletion(ListOf(std::vector<std::string>{"a.jpg"}), 0), std::nullopt);
}

}  // namespace
}  // namespace vistrel
