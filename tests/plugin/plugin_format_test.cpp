// Plug-ins loaded by a real core: their formats and filters join the
// built-in ones behind them.
#include <cstring>
#include <string>

#include "tests/plugin/staged_core.h"

namespace vistrel::test {
namespace {

// The folder belongs to the fixture and the core to each test body, so the core is unloaded before
// dir_ is destroyed. Every TableImage is declared after its StagedCore for a like reason: its
// destructor calls into the core.
class PluginFormatTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(PluginFormatTest, BuiltInBmpReaderIsProbedBeforeAPluginClaimingBmp) {
  StagedCore staged(dir_.path() / "core", {VISTREL_BMP_EXTENSION_PLUGIN});
  const PluginInterface& core = staged.table();
  const FormatEntry* plugin = core.findFormatByName("Plug-in Test Format");
  const FormatEntry* builtin = core.findFormatByName("Windows or OS/2 Bitmap");
  ASSERT_NE(plugin, nullptr);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(core.findFormatByExtension("BMP"), builtin);

  TableImage picture(core, GradientThrough(core, 6, 5, 0x11));
  SaveRequest request{};
  request.formatName = "Windows or OS/2 Bitmap";
  const std::string bmp = dir_.File("picture.bmp");
  ASSERT_EQ(core.saveFile(picture.get(), bmp.c_str(), &request, 0), 1);
  // Both formats claim the extension, so this load shows which of them is asked first when the
  // content is a real bitmap.
  TableImage normal(core, core.loadFile(bmp.c_str(), nullptr, kLoadExtensionFirst));
  ASSERT_TRUE(normal);
  EXPECT_EQ(core.getFormat(normal.get()), builtin);

  const std::string claimed = dir_.File("claimed.bmp");
  // These bytes do not begin with the BM signature of a bitmap, so the built-in reader turns them
  // down and the search must go on to the plug-in.
  WriteBytes(claimed, {'V', 'T', 'P', 'L', 'U', 'G', 'I', 'N', 0, 0});
  TableImage other(core, core.loadFile(claimed.c_str(), nullptr, kLoadExtensionFirst));
  ASSERT_TRUE(other);
  EXPECT_EQ(core.getFormat(other.get()), plugin);
}

TEST_F(PluginFormatTest, ExampleFormatWritesAndReadsFarbfeld) {
  StagedCore staged(dir_.path() / "core", {VISTREL_EXAMPLE_FORMAT_PLUGIN});
  const PluginInterface& core = staged.table();
  TableImage picture(core, GradientThrough(core, 3, 2, 0x7F));
  SaveRequest request{};
  request.formatName = "Farbfeld Image";
  const std::string path = dir_.File("picture");
  ASSERT_EQ(core.saveFile(picture.get(), path.c_str(), &request, 0), 1) << request.error;

  const Bytes bytes = ReadBytes(path);
  // A 16-byte header, then four 16-bit channels for each pixel: 16 + 3 * 2 * 8 = 64 bytes.
  ASSERT_EQ(bytes.size(), 16u + 3 * 2 * 8);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "farbfeld");
  // Width 3, height 2, then pixel (1, 0): red 16, green 0, blue 0x7F, opaque.
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16), (Bytes{0, 0, 0, 3, 0, 0, 0, 2}));
  // Pixel (0, 0) takes bytes 16 to 23, so (1, 0) starts at 24. Each 8-bit channel is widened by
  // writing it twice: 16 becomes 0x1010.
  EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 32), (Bytes{16, 16, 0, 0, 0x7F, 0x7F, 255, 255}));

  // The name has no extension and no flag is given, so the reader has to be found by content.
  TableImage read(core, core.loadFile(path.c_str(), nullptr, 0));
  ASSERT_TRUE(read);
  EXPECT_STREQ(core.getFormat(read.get())->descriptor.name, "Farbfeld Image");
  EXPECT_EQ(core.getBitCount(read.get()), 32);
  EXPECT_EQ(core.getTransparency(read.get()), kTransparencyAlpha);
  // The source has 24 bits and the result has alpha, so full opacity is added to the expected
  // colour before comparing.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(core.getPixelColor(read.get(), x, y), 0xFF000000 | core.getPixelColor(picture.get(), x, y))
          << x << "," << y;
}

TEST_F(PluginFormatTest, ExampleFormatRefusesPixelsTheFileDoesNotHold) {
  StagedCore staged(dir_.path() / "core", {VISTREL_EXAMPLE_FORMAT_PLUGIN});
  const PluginInterface& core = staged.table();
  // Width and height are both big-endian 0x4000, or 16384. At 8 bytes a pixel that asks for 2^31
  // bytes, one more than a signed 32-bit size can hold, while only 64 follow the header.
  Bytes file = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0x40, 0, 0, 0, 0x40, 0};
  file.resize(file.size() + 64);
  const std::string path = dir_.File("short.ff");
  WriteBytes(path, file);
  LoadRequest request{};
  EXPECT_EQ(core.loadFile(path.c_str(), &request, kLoadExtensionFirst), nullptr);
  EXPECT_EQ(request.error, 7);
}

TEST_F(PluginFormatTest, ExampleFilterAveragesTheFallingDiagonal) {
  StagedCore staged(dir_.path() / "core", {VISTREL_EXAMPLE_FILTER_PLUGIN});
  const PluginInterface& core = staged.table();
  TableImage picture(core, core.createImage(3, 3, 24, kCreateZeroFill));
  // The expected centre is the mean of the three diagonal pixels: red 0x30 / 3 = 0x10, green 0x30
  // / 3 = 0x10, blue 0x60 / 3 = 0x20. Were the white corner counted as well, it would add 85 to
  // each channel.
  core.setPixelColor(picture.get(), 0, 0, 0x300000);
  core.setPixelColor(picture.get(), 1, 1, 0x000060);
  core.setPixelColor(picture.get(), 2, 2, 0x003000);
  core.setPixelColor(picture.get(), 2, 0, 0xFFFFFF);  // on the other diagonal
  // The error word starts at -1, so the 0 checked below proves that the filter call wrote it.
  FilterRequest request{"Motion Blur", -1};
  TableImage blurred(core, core.applyConvolutionFilter(picture.get(), &request, 0));
  ASSERT_TRUE(blurred) << request.error;
  EXPECT_EQ(request.error, 0);
  EXPECT_EQ(core.getPixelColor(blurred.get(), 1, 1), 0x101020u);
}

}  // namespace
}  // namespace vistrel::test
