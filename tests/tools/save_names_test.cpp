#include "tools/save_names.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

class SaveNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png = RegisterFormat(&registry, {nullptr, nullptr, nullptr, "Png", "PNG;PNX", nullptr, nullptr});
  }
  FormatRegistry registry{};
  const FormatEntry* png;
};

TEST_F(SaveNamesTest, SuggestionsCutTheExtensionOfTheFileNameOnly) {
  struct {
    const char* path;
    const char* plain;
    const char* frames;
  } cases[] = {
      {"C:\\pics\\photo.jpg", "C:\\pics\\photo", "C:\\pics\\photo_Frame"},
      {"C:\\a.b\\photo", "C:\\a.b\\photo", "C:\\a.b\\photo_Frame"},
      {"anim.tar.gif", "anim.tar", "anim.tar_Frame"},
      {"", "", "_Frame"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutExtension(c.path), c.plain) << c.path;
    EXPECT_EQ(FramesSuggestion(c.path), c.frames) << c.path;
  }
  EXPECT_EQ(FrameSuggestion("photo.gif", 3), "photo_Frame_003");
}

TEST_F(SaveNamesTest, ExtensionIsAddedOnlyToANameWithoutADot) {
  EXPECT_EQ(WithFormatExtension("C:\\x.dir\\photo", png), "C:\\x.dir\\photo.PNG");
  EXPECT_EQ(WithFormatExtension("photo.jpg", png), "photo.jpg");
  EXPECT_EQ(WithFormatExtension("photo", nullptr), "photo");
}

TEST_F(SaveNamesTest, NumberedFramesKeepTheChosenNameWhole) {
  EXPECT_EQ(NumberedFrameName("anim_Frame", 1, png), "anim_Frame_001.PNG");
  EXPECT_EQ(NumberedFrameName("anim_Frame", 12, png), "anim_Frame_012.PNG");
  EXPECT_EQ(NumberedFrameName("x.png", 1, png), "x.png_001.PNG");
  EXPECT_EQ(NumberedFrameName("x", 1000, png), "x_1000.PNG");
}

}  // namespace
}  // namespace vistrel
