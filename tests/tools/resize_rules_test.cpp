#include "tools/resize_rules.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

struct Shown {
  int64_t width, height;  // the edits
  int32_t newWidth, newHeight;
};

void ExpectForm(const ResizeForm& form, Shown expected) {
  EXPECT_EQ(form.widthNumber, expected.width);
  EXPECT_EQ(form.heightNumber, expected.height);
  EXPECT_EQ(form.record.newWidth, expected.newWidth);
  EXPECT_EQ(form.record.newHeight, expected.newHeight);
}

TEST(ResizeRules, PercentageInTheWidthWhilePreservingSetsTheHeightToTheSamePercentage) {
  ResizeForm form = StartResize(640, 480);
  ChangeUnit(form, kResizePercentage);
  ExpectForm(form, {100, 100, 640, 480});
  EditWidth(form, 50);
  ExpectForm(form, {50, 50, 320, 240});
  EXPECT_TRUE(ResizeWanted(form.record));
  ChangeUnit(form, kResizePixels);
  ExpectForm(form, {320, 240, 320, 240});
}

TEST(ResizeRules, PixelsInOneEditWhilePreservingFollowTheAspectInTheOther) {
  ResizeForm form = StartResize(640, 480);
  EditWidth(form, 320);
  ExpectForm(form, {320, 240, 320, 240});
  EditHeight(form, 120);
  ExpectForm(form, {160, 120, 160, 120});
  form.record.preserveAspect = 0;
  EditWidth(form, 1000);
  ExpectForm(form, {1000, 120, 1000, 120});
}

TEST(ResizeRules, StandardDimensionFitsTheAspectOnlyWhilePreserving) {
  struct {
    int32_t width, height;
    bool preserve;
    int32_t standardWidth, standardHeight;
    Shown expected;
  } cases[] = {
      {1000, 1000, true, 800, 600, {600, 600, 600, 600}},
      {1000, 1000, false, 800, 600, {800, 600, 800, 600}},
      {1600, 900, true, 800, 600, {800, 450, 800, 450}},
      {300, 1000, true, 1024, 768, {230, 768, 230, 768}},
  };
  for (const auto& c : cases) {
    ResizeForm form = StartResize(c.width, c.height);
    form.record.preserveAspect = c.preserve;
    ChangeUnit(form, kResizePercentage);  // a standard size switches back to pixels
    FitStandardSize(form, c.standardWidth, c.standardHeight);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " preserve " << c.preserve);
    EXPECT_EQ(form.record.unit, kResizePixels);
    ExpectForm(form, c.expected);
  }
}

TEST(ResizeRules, HalfKeepsAtLeastOnePixelAndDoubleIgnoresTheAspect) {
  ResizeForm tiny = StartResize(1, 1);
  HalveSize(tiny);
  ExpectForm(tiny, {1, 1, 1, 1});
  EXPECT_FALSE(ResizeWanted(tiny.record));

  ResizeForm form = StartResize(640, 480);
  form.record.preserveAspect = 0;
  EditHeight(form, 100);
  form.record.preserveAspect = 1;
  DoubleSize(form);
  ExpectForm(form, {1280, 200, 1280, 200});
  EXPECT_EQ(form.record.preserveAspect, 1);
  HalveSize(form);
  ExpectForm(form, {640, 100, 640, 100});
}

TEST(ResizeRules, SpinStepsStopAtOne) {
  ResizeForm form = StartResize(2, 4);
  StepWidth(form, -1);
  ExpectForm(form, {1, 2, 1, 2});
  StepWidth(form, -1);
  ExpectForm(form, {1, 2, 1, 2});
  StepHeight(form, +1);
  ExpectForm(form, {1, 3, 1, 3});
}

TEST(ResizeRules, NoResizeForNonPositiveOrUnchangedSizes) {
  ResizeForm form = StartResize(10, 10);
  EXPECT_FALSE(ResizeWanted(form.record));
  EditWidth(form, 0);
  EXPECT_FALSE(ResizeWanted(form.record));
  form.record.preserveAspect = 0;
  EditWidth(form, 20);
  EditHeight(form, -5);
  EXPECT_FALSE(ResizeWanted(form.record));
}

TEST(ResizeRules, HugeNumbersAreHeldWithinTheLargestSize) {
  ResizeForm form = StartResize(3, 70000);
  ChangeUnit(form, kResizePercentage);
  EditWidth(form, 9'000'000'000'000LL);
  EXPECT_EQ(form.widthNumber, 0x7FFFFFFF);
  EXPECT_EQ(form.record.newWidth, 0x7FFFFFFFLL * 3 / 100);
  EXPECT_EQ(form.record.newHeight, 0x7FFFFFFF);
}

TEST(ResizeRules, SizeTextNamesThePixels) { EXPECT_EQ(PixelSizeText(320, 240), "320 x 240 Pixels"); }

}  // namespace
}  // namespace vistrel
