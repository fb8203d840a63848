/*
 * Runs the file helpers against real files in a temporary directory: mapping, whole-file
 * replacement, appending and wildcard listing. Content travels from a memory stream to disk and is
 * read back for comparison. The central rule is that a replacement either succeeds completely or
 * leaves the old target untouched with no temporary file beside it, and FailingReplacement
 * provokes the failing half of that rule for one scope.
 */
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

#include "core/errors.h"
#include "core/files.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// Starts with 4 bytes and grows by 4, so longer texts also exercise streams that have grown. The
// temporary returned to a call lives until the full expression ends, which keeps the raw pointer
// valid during the write.
StreamPtr StreamOf(const std::string& text) {
  StreamPtr stream(CreateStream(4, 4));
  StreamWriter(stream.get()).Bytes(text.data(), text.size());
  return stream;
}

std::string ReadText(const std::string& path) {
  test::Bytes bytes = test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Files, MapWholeFileReportsWhyItCannot) {
  test::TempDir dir;
  test::WriteBytes(dir.File("data"), {1, 2, 3});
  test::WriteBytes(dir.File("empty"), {});
  platform::MappedFile file;
  ASSERT_EQ(MapWholeFile(dir.File("data").c_str(), file), kErrorNone);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file.data()[2], 3);
  EXPECT_EQ(MapWholeFile(dir.File("missing").c_str(), file), kErrorFileNotFound);
  EXPECT_EQ(MapWholeFile(dir.File("empty").c_str(), file), kErrorInvalidData);
}

TEST(Files, WriteWholeFileReplacesCompletelyOrNotAtAll) {
  test::TempDir dir;
  std::string path = dir.File("target");
  ASSERT_EQ(WriteWholeFile(path.c_str(), StreamOf("first version").get()), 1);
  EXPECT_EQ(ReadText(path), "first version");
  ASSERT_EQ(WriteWholeFile(path.c_str(), StreamOf("v2").get()), 1);
  EXPECT_EQ(ReadText(path), "v2") << "truncated to the new length";
  // A target that cannot be replaced (a folder) keeps what it was and no
  // temporary file is left beside it.
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_EQ(WriteWholeFile(dir.File("folder").c_str(), StreamOf("x").get()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The two entries are the target and the folder; a leftover temporary file would make three.
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(WriteWholeFile(dir.File("missing/target").c_str(), StreamOf("x").get()), 0);
}

// Makes the next replacement of `path` fail after its temporary file is
// written: on POSIX a file-size limit stops the write part-way; Windows
// refuses to rename over a file held open without delete sharing.
class FailingReplacement {
 public:
  explicit FailingReplacement(const std::string& path, size_t limit) {
#ifdef _WIN32
    (void)limit;
    // Sharing for reading but not for deletion is what makes the later rename over this file fail
    // while the handle is open.
    held_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held_, INVALID_HANDLE_VALUE);
#else
    (void)path;
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond the
    // limit returns an error that the code under test can handle.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Just the soft limit is lowered; the hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    lowered.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
#endif
  }
  // Must run before the test writes larger files again, because the size limit applies to the
  // whole process.
  ~FailingReplacement() {
#ifdef _WIN32
    CloseHandle(held_);
#else
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE held_;
#else
  rlimit saved_{};
  void (*previous_)(int);
#endif
};

TEST(Files, AReplacementThatFailsMidwayLeavesTheOldFileByteForByte) {
  test::TempDir dir;
  std::string path = dir.File("settings.ini");
  test::Bytes original(3000);
  // The values wrap modulo 256 and differ from byte to byte, so a shortened, shifted or partly
  // overwritten file would not compare equal.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  test::WriteBytes(path, original);
  std::string replacement(64 * 1024, 'x');
  {
    // The limit of 4096 lies inside the 65536 bytes of the replacement, so on POSIX the write
    // begins and then stops part-way.
    FailingReplacement failure(path, 4096);
    EXPECT_FALSE(platform::WriteFileReplacing(path.c_str(), replacement.data(), replacement.size()));
  }
  EXPECT_EQ(test::ReadBytes(path), original);
  // One entry means that the original alone is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "the temporary file is removed";
  // Once the cause is gone the same replacement goes through whole.
  ASSERT_TRUE(platform::WriteFileReplacing(path.c_str(), replacement.data(), replacement.size()));
  EXPECT_EQ(ReadText(path), replacement);
}

TEST(Files, AppendToFileNeedsAnExistingFile) {
  test::TempDir dir;
  std::string path = dir.File("log");
  // Appending does not create the file: the log is still missing here, and the call answers 0.
  EXPECT_EQ(AppendToFile(path.c_str(), StreamOf("a").get()), 0);
  ASSERT_EQ(WriteWholeFile(path.c_str(), StreamOf("abc").get()), 1);
  ASSERT_EQ(AppendToFile(path.c_str(), StreamOf("def").get()), 1);
  EXPECT_EQ(ReadText(path), "abcdef");
}

TEST(Files, DirectoryListingMatchesWildcardsWithoutCase) {
  test::TempDir dir;
  for (const char* name : {"one.BMP", "two.bmp", "three.png"}) test::WriteBytes(dir.File(name), {0});
  // A folder whose name matches the pattern is listed too, so callers must look at isDirectory.
  std::filesystem::create_directory(dir.File("sub.bmp"));
  std::vector<platform::DirectoryItem> items;
  ASSERT_TRUE(platform::ListDirectory(dir.path().string().c_str(), "*.bmp", items));
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name + (item.isDirectory ? "/" : ""));
  // Directory enumeration has no guaranteed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.BMP", "sub.bmp/", "two.bmp"}));
  EXPECT_FALSE(platform::ListDirectory(dir.File("missing").c_str(), "*", items));
}

}  // namespace
}  // namespace vistrel
