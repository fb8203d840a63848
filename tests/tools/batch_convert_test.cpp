// Batch conversion: the output names, one file's conversion, and whole runs
// on several worker threads over a folder of good and bad files.
#include "tools/batch_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/formats.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace vistrel {
namespace {

// These strings serve both to look formats up and to check the name of the format a saved file was
// loaded with, so they must match the registered names exactly.
constexpr const char* kPng = "Portable Network Graphics";
constexpr const char* kJpeg = "JPEG - JFIF Compliant";
constexpr const char* kGif = "Graphics Interchange Format";
constexpr const char* kBmp = "Windows or OS/2 Bitmap";

// Finds formats in the shared registries, which SetUpTestSuite fills, so it is for use inside
// tests.
const FormatEntry* Format(const char* name) { return FindFormatByName(&Registries().formats, name); }

// No format is passed in, so the format on the returned image tells what the file really holds,
// whatever its extension says.
ImagePtr Load(const std::string& path, int32_t* error = nullptr) {
  LoadRequest request{};
  ImagePtr image(LoadFile(&Registries().formats, path.c_str(), &request, 0));
  if (error) *error = request.error;
  return image;
}

// The order of a directory iterator is unspecified, so the names are sorted to compare with a
// fixed list. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BatchConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registries belong to the whole program, and another suite may have filled them already;
    // the check avoids registering the formats twice.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }

  // A picture written as `name` in the source folder with `format`.
  std::string WriteSource(const std::string& name, const char* format, int32_t bitCode, int32_t width = 37) {
    // `name` may contain a subfolder, which has to exist already. Height is fixed at 23, and width
    // is what tests vary to tell pictures apart.
    ImagePtr picture = test::PatternImage(width, 23, bitCode);
    const std::string path = sources_.File(name);
    test::WriteBytes(path, test::EncodeImage(picture.get(), format));
    return path;
  }

  std::string Sep(const std::string& path) const {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', platform::PathSeparator());
    return native;
  }

  // Sources and outputs have separate folders, so a listing of `out_` shows only what the
  // conversion left there, plus what the test put there itself.
  test::TempDir sources_;
  test::TempDir out_;
};

TEST_F(BatchConvertTest, OutputNamesTakeTheFormatsFirstExtensionAsListed) {
  // A registry of its own lets the test choose the extension lists: "BMP;DIB" must yield "BMP", in
  // the case it is written.
  FormatRegistry registry{};
  const FormatEntry* bmp = RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Bmp", "BMP;DIB", nullptr, nullptr});
  const FormatEntry* bare = RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Bare", "", nullptr, nullptr});
  const char sep = platform::PathSeparator();
  // An empty destination means the source's folder. Only the last extension is replaced, and a dot
  // in a folder name, as in "my.pics", does not count as one. A source without a folder gives no
  // output path even when a destination is set.
  struct {
    const char* source;
    const char* destination;
    std::optional<std::string> output;
  } cases[] = {
      {"C:\\a\\photo.jpg", "D:\\out\\", std::string("D:\\out") + sep + "photo.BMP"},
      {"C:\\a\\photo.jpg", "D:\\out", std::string("D:\\out") + sep + "photo.BMP"},
      {"C:\\a\\photo.jpg", "", "C:\\a\\photo.BMP"},
      {"C:\\my.pics\\readme", "", "C:\\my.pics\\readme.BMP"},
      {"/pics/photo.tar.gz", "", "/pics/photo.tar.BMP"},
      {"/pics/photo.jpg", "/", std::string(1, sep) + "photo.BMP"},  // the root stays a destination
      {"photo.jpg", "", std::nullopt},                              // no folder
      {"photo.jpg", "/out", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchOutputPath(c.source, c.destination, bmp), c.output) << c.source;
  // A format that lists no extension cannot name an output.
  EXPECT_EQ(BatchOutputPath("/pics/photo.jpg", "", bare), std::nullopt);
}

TEST_F(BatchConvertTest, ConvertingAdaptsTheDepthToTheWriterWithoutAsking) {
  // GIF takes at most 8 bits: a 24-bit photograph is reduced, not refused.
  const std::string source = WriteSource("photo.jpg", kJpeg, 24);
  const std::string output = out_.File("photo.GIF");
  EXPECT_EQ(ConvertImageFile(source.c_str(), output.c_str(), Format(kGif)), kErrorNone);
  ImagePtr saved = Load(output);
  ASSERT_TRUE(saved);
  EXPECT_STREQ(saved->format->descriptor.name, kGif);
  EXPECT_EQ(GetImageWidth(saved.get()), 37);
  // The bound is an upper one, as the reduction may settle on fewer than eight bits.
  EXPECT_LE(GetBitCount(saved.get()), 8);
}

TEST_F(BatchConvertTest, AFailedConversionLeavesTheExistingOutputAndNoPartialFile) {
  const std::string source = WriteSource("photo.png", kPng, 24);
  const std::string output = out_.File("photo.BMP");
  // Three bytes that are no bitmap stand in the output's place, so any write to it would show in
  // the comparison below.
  test::WriteBytes(output, {1, 2, 3});
  // The transform fails after the source has loaded, and its own error code must come back from
  // ConvertImageFile unchanged.
  const BatchTransform failing = [](ImagePtr&, const std::string&, int32_t& error) {
    error = kErrorOutOfMemory;
    return false;
  };
  EXPECT_EQ(ConvertImageFile(source.c_str(), output.c_str(), Format(kBmp), &failing), kErrorOutOfMemory);
  EXPECT_EQ(test::ReadBytes(output), (test::Bytes{1, 2, 3}));
  // The parent folder does not exist. The listing below also proves that the failed conversion did
  // not create it, since it would appear beside photo.BMP.
  const std::string unwritable = out_.File("missing-folder/photo.BMP");
  EXPECT_EQ(ConvertImageFile(source.c_str(), unwritable.c_str(), Format(kBmp)), kErrorWrite);
  EXPECT_EQ(FilesIn(out_.path()), std::vector<std::string>{"photo.BMP"});
}

// A folder of every kind of source, good and bad, converted on four workers
// (the sanitizers watch the threads share the pipeline).
TEST_F(BatchConvertTest, RunOnSeveralWorkersConvertsTheGoodFilesAndReportsTheBadOnes) {
  std::map<std::string, std::string> expectedOutputs;  // source -> output file name
  std::vector<std::string> sources;
  const struct {
    const char* format;
    const char* extension;
    int32_t bitCode;
  } kinds[] = {{kJpeg, "jpg", 24}, {kPng, "png", 8}, {kGif, "gif", 8}, {kBmp, "bmp", 4}, {kBmp, "bmp", 24}};
  // The five kinds repeat in turn, and widths run from 20 to 43, so no two pictures have the same
  // size. An output written under the wrong name would then fail the comparison with its source.
  for (int i = 0; i < 24; ++i) {
    const auto& kind = kinds[i % std::size(kinds)];
    const std::string name = "picture" + std::to_string(i);
    sources.push_back(WriteSource(name + "." + kind.extension, kind.format, kind.bitCode, 20 + i));
    expectedOutputs[sources.back()] = name + ".PNG";
  }
  // Bad ones: not an image, a truncated PNG, a file that is not there.
  test::WriteBytes(sources_.File("notes.png"), {'h', 'e', 'l', 'l', 'o'});
  // Index 1 is the first PNG of the cycle. Half of it keeps the signature but loses the end of the
  // data, unlike notes.png, which is no image at all.
  test::Bytes png = test::ReadBytes(sources[1]);
  png.resize(png.size() / 2);
  test::WriteBytes(sources_.File("cut.png"), png);
  const std::vector<std::string> bad = {sources_.File("notes.png"), sources_.File("cut.png"),
                                        sources_.File("absent.gif")};
  // The bad files sit at positions 5 to 7, ahead of most good ones, so the run has to carry on
  // after failures.
  sources.insert(sources.begin() + 5, bad.begin(), bad.end());

  BatchJob job;
  job.sources = sources;
  job.destination = out_.path().string();
  job.format = Format(kPng);
  job.workers = 4;
  std::map<std::string, BatchFileResult> results;
  // The map is filled without a lock, which relies on RunBatch making its calls one at a time. A
  // false result from emplace means the source was reported before.
  const BatchSummary summary = RunBatch(job, [&](const BatchFileResult& result) {
    EXPECT_TRUE(results.emplace(*result.source, result).second) << "reported twice: " << *result.source;
  });

  EXPECT_EQ(summary.converted, 24u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(summary.notStarted, 0u);
  ASSERT_EQ(results.size(), sources.size());
  // For the two unreadable files any error will do; only the absent file has to give a particular
  // code.
  EXPECT_NE(results.at(bad[0]).error, kErrorNone);
  EXPECT_NE(results.at(bad[1]).error, kErrorNone);
  EXPECT_EQ(results.at(bad[2]).error, kErrorFileNotFound);
  for (const std::string& path : bad) EXPECT_FALSE(results.at(path).converted());

  std::vector<std::string> names;
  for (const auto& [source, name] : expectedOutputs) {
    names.push_back(name);
    EXPECT_TRUE(results.at(source).converted()) << source;
    EXPECT_EQ(results.at(source).output, out_.File(name));
    // The source file is decoded again instead of using the generated pattern, because JPEG has
    // already changed the pixels. From there PNG must lose nothing, and the bit code must stay the
    // same too.
    ImagePtr original = Load(source);
    ImagePtr converted = Load(out_.File(name));
    ASSERT_TRUE(converted) << name;
    EXPECT_STREQ(converted->format->descriptor.name, kPng);
    EXPECT_TRUE(test::SamePixels(original.get(), converted.get())) << name;
  }
  // FilesIn returns sorted names, so the expected ones are sorted the same way.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FilesIn(out_.path()), names);  // nothing else, no partial file
}

TEST_F(BatchConvertTest, ARepeatedSourceConvertsOnceAndASecondSourceForOneOutputFails) {
  // The subfolder allows two sources named "photo", which both map to photo.BMP in the
  // destination.
  std::filesystem::create_directory(sources_.path() / "other");
  const std::string first = WriteSource("photo.png", kPng, 24);
  const std::string second = WriteSource("other/photo.gif", kGif, 8);
  BatchJob job;
  // Three entries lead to two results: one conversion, one failure, and no report for the repeated
  // path.
  job.sources = {first, second, first};
  job.destination = out_.path().string();
  job.format = Format(kBmp);
  // With a worker for each entry, the source listed first must still win the output, whichever
  // worker is quickest.
  job.workers = 3;
  std::vector<BatchFileResult> results;
  const BatchSummary summary = RunBatch(job, [&](const BatchFileResult& result) { results.push_back(result); });
  EXPECT_EQ(summary.converted, 1u);
  EXPECT_EQ(summary.failed, 1u);
  ASSERT_EQ(results.size(), 2u);
  // The failure is searched for because the order of results is not fixed with several workers.
  const auto failed = std::find_if(results.begin(), results.end(), [](auto& r) { return !r.converted(); });
  ASSERT_NE(failed, results.end());
  EXPECT_EQ(*failed->source, second);
  ASSERT_NE(failed->sameOutputAs, nullptr);
  EXPECT_EQ(*failed->sameOutputAs, first);
  ImagePtr written = Load(out_.File("photo.BMP"));
  ASSERT_TRUE(written);
  // The first source has 24 bits and the GIF only 8, so the depth shows which one was written.
  EXPECT_EQ(GetBitCount(written.get()), 24);  // the first source's picture
}

TEST_F(BatchConvertTest, AStoppedRunStartsNoFurtherFile) {
  BatchJob job;
  for (char digit = '0'; digit < '6'; ++digit) job.sources.push_back(WriteSource(std::string("p") + digit + ".bmp", kBmp, 24));
  job.format = Format(kPng);
  job.destination = out_.path().string();
  // One worker makes the counts exact: the callback sets `stop` after p0, before p1 is taken,
  // which leaves five of six not started. More workers could already have begun other files by
  // then.
  job.workers = 1;
  std::atomic<bool> stop{false};
  job.stop = &stop;
  const BatchSummary summary = RunBatch(job, [&](const BatchFileResult&) { stop = true; });
  EXPECT_EQ(summary.converted, 1u);
  EXPECT_EQ(summary.notStarted, 5u);
  EXPECT_EQ(FilesIn(out_.path()), std::vector<std::string>{"p0.PNG"});
}

}  // namespace
}  // namespace vistrel
