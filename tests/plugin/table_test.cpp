// The plug-in table as other modules see it: through the export of a loaded
// core library.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include "tests/dialog_driver_win.h"
#endif
#include "tests/plugin/staged_core.h"

namespace vistrel::test {
namespace {

// One core is loaded for the whole suite and shared by its tests, while dir_ gives each test a
// fresh folder for the files it writes.
class TableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>();
    core_ = std::make_unique<StagedCore>(folder_->path());
  }
  static void TearDownTestSuite() {
    // The core is unloaded before its folder goes, because a loaded library file cannot be deleted
    // on Windows.
    core_.reset();
    folder_.reset();
  }
  // The reference points into the loaded library, so it is good only between the suite's set-up
  // and tear-down.
  static const PluginInterface& core() { return core_->table(); }

  // Saves a small picture through the table in the named format.
  std::string SavePicture(const std::string& name, const char* formatName) const {
    // The temporary image is released through the same core that created it once the save is over.
    TableImage image(core(), GradientThrough(core(), 4, 3, 0x40));
    SaveRequest request{};
    request.formatName = formatName;
    std::string path = dir_.File(name);
    EXPECT_EQ(core().saveFile(image.get(), path.c_str(), &request, 0), 1) << request.error;
    return path;
  }

  TempDir dir_;
  static std::unique_ptr<TempDir> folder_;
  static std::unique_ptr<StagedCore> core_;
};

std::unique_ptr<TempDir> TableTest::folder_;
std::unique_ptr<StagedCore> TableTest::core_;

// The export answers the address of a word that holds the table's address, hence the two
// dereferences. Callers may keep that address, so a second call must give the same one.
TEST_F(TableTest, ExportAnswersTheSameWordEveryTime) {
  GetPluginInterfaceRoutine get = core_->exported();
  ASSERT_NE(get, nullptr);
  const PluginInterface* const* word = get();
  EXPECT_EQ(get(), word);
  ASSERT_NE(*word, nullptr);
  EXPECT_NE((*word)->getRowAddress, nullptr);
}

// The code and the bit count differ for 565: it is a 16-bit layout whose code tells it from plain
// 16. No depth has code 2, so that request yields null.
TEST_F(TableTest, CreateImageTakesCode565AndRefusesOtherCodes) {
  TableImage image(core(), core().createImage(5, 4, 565, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(core().getBitCount(image.get()), 16);
  EXPECT_EQ(core().getBitCode(image.get()), 565);
  EXPECT_EQ(core().getImageWidth(image.get()), 5);
  EXPECT_EQ(core().createImage(5, 4, 2, 0), nullptr);
}

TEST_F(TableTest, IdentifyOnlyAnswersTheEntryThatNameLookupFinds) {
  const std::string path = SavePicture("picture.png", "Portable Network Graphics");
  // With this flag the returned pointer is a format entry and not an image, hence the cast. It
  // must not be handed to destroyImage, so no TableImage holds it.
  auto* entry = reinterpret_cast<const FormatEntry*>(core().loadFile(path.c_str(), nullptr, kLoadIdentifyOnly));
  ASSERT_NE(entry, nullptr);
  ASSERT_STREQ(entry->descriptor.name, "Portable Network Graphics");
  // Compares addresses: identification and name lookup must lead to the same entry, not just to
  // equal names.
  EXPECT_EQ(core().findFormatByName(entry->descriptor.name), entry);
  EXPECT_EQ(core().isSupportedFile(path.c_str()), 1);
}

TEST_F(TableTest, LoadedImageRemembersItsFormat) {
  const std::string path = SavePicture("picture.bmp", "Windows or OS/2 Bitmap");
  TableImage image(core(), core().loadFile(path.c_str(), nullptr, kLoadExtensionFirst));
  ASSERT_TRUE(image);
  EXPECT_EQ(core().getFormat(image.get()), core().findFormatByName("Windows or OS/2 Bitmap"));
  // The gradient gives x * 16 = 0x30, y * 16 = 0x20 and the seed 0x40, so the bitmap brought the
  // colour back exactly.
  EXPECT_EQ(core().getPixelColor(image.get(), 3, 2), 0x302040u);
}

TEST_F(TableTest, FileNoFormatAcceptsIsNotSupported) {
  const std::string path = dir_.File("notes.txt");
  WriteBytes(path, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
  EXPECT_EQ(core().isSupportedFile(path.c_str()), 0);
}

TEST_F(TableTest, GetExtensionCountsFromZero) {
  const FormatEntry* jpeg = core().findFormatByName("JPEG - JFIF Compliant");
  ASSERT_NE(jpeg, nullptr);
  char text[kExtensionTextSize] = {};
  // Index 2 still answers and index 3 is past the end, where the call returns 0. A caller can
  // therefore count up from zero until it fails.
  ASSERT_EQ(core().getExtension(jpeg, text, 2), 1);
  EXPECT_STREQ(text, "JPEG");
  EXPECT_EQ(core().getExtension(jpeg, text, 3), 0);
  EXPECT_EQ(core().findFormatByExtension("jpe"), jpeg);
}

TEST_F(TableTest, BitCodeForColors) {
  const struct {
    // The pairs sit on both sides of each limit: 16 colours still fit 4 bits, 17 need 8. Three
    // colours go straight to 4, as there is no 2-bit depth.
    int32_t colors, code;
  } cases[] = {{2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 16}, {65537, 24}, {16777217, 32}};
  for (const auto& c : cases) EXPECT_EQ(core().bitCodeForColors(c.colors), c.code) << c.colors;
}

TEST_F(TableTest, GrayRampIsRecognisedUntilOneByteChanges) {
  for (int32_t count : {2, 16, 256}) {
    PaletteEntry ramp[256] = {};
    ASSERT_EQ(core().makeGrayRamp(ramp, count), 1);
    EXPECT_EQ(ramp[count - 1].red, 255);
    EXPECT_EQ(core().isGrayRamp(ramp, count), 1) << count;
    // Flips the lowest bit of one channel in the middle of the ramp. With 16 entries, entry 8 goes
    // from 136 to 137 in green only, which is enough to make it no longer grey.
    ramp[count / 2].green ^= 1;
    EXPECT_EQ(core().isGrayRamp(ramp, count), 0) << count;
  }
}

// Expanding turns source entries into four-byte ones and packing undoes it. The first two orders
// read three-byte entries and leave the fourth byte zero; the quad order reads four bytes and
// carries the fourth over.
TEST_F(TableTest, PaletteEntriesConvertInEachOrder) {
  const uint8_t triples[] = {1, 2, 3, 4, 5, 6};
  const uint8_t quads[] = {1, 2, 3, 9, 4, 5, 6, 8};
  const struct {
    int32_t order;
    const uint8_t* source;
    uint8_t expanded[8];
  } cases[] = {
      {kEntryOrderKeep, triples, {1, 2, 3, 0, 4, 5, 6, 0}},
      {kEntryOrderReverse, triples, {3, 2, 1, 0, 6, 5, 4, 0}},
      {kEntryOrderQuadReverse, quads, {3, 2, 1, 9, 6, 5, 4, 8}},
  };
  for (const auto& c : cases) {
    // Filled with a value that no case expects, so a fourth byte left unwritten would show.
    uint8_t expanded[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(core().expandPaletteEntries(expanded, c.source, 2, c.order), 1);
    EXPECT_EQ(std::memcmp(expanded, c.expanded, 8), 0) << c.order;
    uint8_t packed[8] = {};
    ASSERT_EQ(core().packPaletteEntries(expanded, packed, 2, c.order), 1);
    // Two packed triples take 6 bytes and two quads take 8; only that many are compared with the
    // source.
    EXPECT_EQ(std::memcmp(packed, c.source, c.order == kEntryOrderQuadReverse ? 8 : 6), 0) << c.order;
  }
  uint8_t untouched[8] = {};
  // 3 and -1 are not among the known orders, and both directions refuse them with 0.
  EXPECT_EQ(core().expandPaletteEntries(untouched, triples, 2, 3), 0);
  EXPECT_EQ(core().packPaletteEntries(quads, untouched, 2, -1), 0);
}

// The bytes are compared position by position with the entries. {200, 0, 0} is 50, 10 and 10 away
// from entry 1; read in the opposite order it would land on entry 2 instead.
TEST_F(TableTest, NearestColorTakesBytesInEntryOrder) {
  const PaletteEntry entries[] = {{0, 0, 0, 0}, {250, 10, 10, 0}, {10, 10, 250, 0}};
  ColorTable* table = core().createColorTable(entries, 3);
  ASSERT_NE(table, nullptr);
  const uint8_t reddish[] = {200, 0, 0};
  const uint8_t bluish[] = {0, 0, 200};
  EXPECT_EQ(core().findNearestColor(table, reddish), 1);
  EXPECT_EQ(core().findNearestColor(table, bluish), 2);
  // The table was allocated by the core, so it goes back through the core.
  EXPECT_EQ(core().freeColorTable(table), 1);
}

// Compares without subtracting the values, which could overflow for ints of opposite sign. The
// result is -1, 0 or 1.
int CompareInts(const void* left, const void* right) {
  const int a = *static_cast<const int*>(left);
  const int b = *static_cast<const int*>(right);
  return (a > b) - (a < b);
}

TEST_F(TableTest, SortAndSearchAreTheLibraryOnes) {
  int values[] = {42, 7, 19, 3, 25};
  core().sort(values, 5, sizeof(int), CompareInts);
  EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{3, 7, 19, 25, 42}));
  const int key = 25;
  // Relies on the sort above, as a binary search needs ordered input. 25 is at index 3; 8 falls
  // between 7 and 19 and gives null.
  EXPECT_EQ(core().binarySearch(&key, values, 5, sizeof(int), CompareInts), &values[3]);
  const int missing = 8;
  EXPECT_EQ(core().binarySearch(&missing, values, 5, sizeof(int), CompareInts), nullptr);
}

// Each setter is paired with its getter, so an answer of 1 also has to mean that the value was
// stored.
TEST_F(TableTest, SettersAnswerOne) {
  TableImage image(core(), core().createImage(2, 2, 8, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(core().setDelay(image.get(), 70), 1);
  EXPECT_EQ(core().getDelay(image.get()), 70);
  EXPECT_EQ(core().setTransparency(image.get(), kTransparencyColorKey), 1);
  EXPECT_EQ(core().setTransparentColor(image.get(), 5), 1);
  EXPECT_EQ(core().getTransparentColor(image.get()), 5u);
  EXPECT_EQ(core().setPixelValue(image.get(), 1, 0, 9), 1);
  EXPECT_EQ(core().getPixelValue(image.get(), 1, 0), 9u);
  EXPECT_EQ(core().setSizeVariant(image.get(), 1), 1);
  EXPECT_EQ(core().getSizeVariant(image.get()), 1);
}

TEST_F(TableTest, WindowSlotsWithoutAWindowAnswerNothing) {
  EXPECT_EQ(core().createViewerWindow(nullptr, "x.png", 0), nullptr);
  // Only a switch that runs at once: no window stays.
  auto openMain = [&] { return core().createMainWindow(nullptr, "\"Vistrel.exe\" /?", nullptr, 0); };
#ifdef _WIN32
  // Its about box is closed as a person would.
  decltype(openMain()) window{};
  // The call does not return while its box is open, so the script that presses OK has to be in
  // place before openMain runs.
  EXPECT_TRUE(DialogScript::Run({[](HWND about) { Click(about, IDOK); }}, [&] { window = openMain(); }));
  EXPECT_EQ(window, nullptr);
#else
  EXPECT_EQ(openMain(), nullptr);
#endif
  EXPECT_EQ(core().copyToClipboard(nullptr), 0);
  EXPECT_EQ(core().makeThumbnail("x.png", 32, 32), nullptr);
  EXPECT_EQ(core().getMainWindowPlacement(nullptr), nullptr);
  EXPECT_EQ(core().printImage(nullptr), 0);
}

TEST_F(TableTest, SettingsPathIsTheFileBesideTheCore) {
  const std::filesystem::path settings = core().getSettingsPath();
  EXPECT_EQ(settings.filename(), "Vistrel.Ini");
  // Asks the file system whether both paths name one folder, so a different spelling of the same
  // path does not fail the test.
  EXPECT_TRUE(std::filesystem::equivalent(settings.parent_path(), folder_->path()));
}

// The core's fault guard hooks the process's exception dispatch while format
// routines run; once the core is unloaded no hook may point into it.
TEST(CoreLibraryTest, UnloadedCoreLeavesExceptionsToTheProcess) {
  TempDir dir;
  {
    // A core of its own, not the suite's, because it has to be unloaded at the end of this block
    // while the process goes on.
    StagedCore staged(dir.path() / "core");
    const std::string path = dir.File("notes.txt");
    WriteBytes(path, {'t', 'e', 'x', 't'});
    // The text is refused, but only after the load has been attempted, which is what puts the
    // guard to work before the unload.
    EXPECT_EQ(staged.table().loadFile(path.c_str(), nullptr, 0), nullptr);
  }
  // A hook left behind would be called here, at an address where the core's code is no longer
  // mapped.
  EXPECT_THROW(throw std::runtime_error("after the core"), std::runtime_error);
}

}  // namespace
}  // namespace vistrel::test
