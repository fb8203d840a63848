#include "viewer/view_geometry.h"

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace vistrel {

void PrintTo(const Zoom& zoom, std::ostream* out) { *out << zoom.numerator << "/" << zoom.denominator; }

namespace {

struct FitCase {
  Extent image, client;
  bool onlyBig;
  Zoom expected;
};

TEST(ViewGeometryTest, FitPicksTheLimitingSide) {
  const FitCase cases[] = {
      {{4000, 2000}, {800, 600}, true, {800, 4000}},   // 800*2000 < 600*4000: the width limits
      {{4000, 3000}, {800, 600}, true, {600, 3000}},   // equal products choose the height
      {{300, 200}, {800, 600}, true, {100, 100}},      // small images stay at 1:1
      {{300, 200}, {800, 600}, false, {800, 300}},     // unless every image is fitted
      {{800, 600}, {800, 600}, true, {100, 100}},      // exactly fitting is not big
      {{801, 10}, {800, 600}, true, {800, 801}},
      {{100, 100}, {0, 0}, true, {0, 100}},            // an empty client area gives a zero numerator
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(FitZoom(c.image, c.client, c.onlyBig), c.expected)
        << c.image.width << "x" << c.image.height << " in " << c.client.width << "x" << c.client.height;
  }
}

struct StepCase {
  Zoom zoom;
  std::optional<Zoom> in, out;
};

TEST(ViewGeometryTest, ZoomStepsFollowTheNearestStepOnEachSide) {
  const std::span<const ZoomStep> steps = DefaultZoomSteps();
  const StepCase cases[] = {
      {{150, 100}, Zoom{200, 100}, Zoom{100, 100}},
      {{1600, 100}, std::nullopt, Zoom{1200, 100}},
      {{7, 100}, Zoom{10, 100}, std::nullopt},
      {{123, 100}, Zoom{150, 100}, Zoom{100, 100}},  // from a fit
      {{800, 4000}, Zoom{25, 100}, Zoom{15, 100}},   // 20% exactly is neither side
      {{1, 1}, Zoom{150, 100}, Zoom{70, 100}},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(ZoomStepIn(c.zoom, steps), c.in) << c.zoom.numerator << "/" << c.zoom.denominator;
    EXPECT_EQ(ZoomStepOut(c.zoom, steps), c.out) << c.zoom.numerator << "/" << c.zoom.denominator;
  }
}

TEST(ViewGeometryTest, ZoomStepTieGoesToTheEarlierStep) {
  // From 1/1, k is -1 for 3/2 and for 2/1 but -2 for 6/4: k compares raw
  // products, and of the two equal ones the earlier wins.
  const std::vector<ZoomStep> steps = {{6, 4}, {3, 2}, {2, 1}};
  EXPECT_EQ(ZoomStepIn({1, 1}, steps), (Zoom{3, 2}));
  const std::vector<ZoomStep> reversed = {{2, 1}, {3, 2}};
  EXPECT_EQ(ZoomStepIn({1, 1}, reversed), (Zoom{2, 1}));
}

struct RangeCase {
  int32_t image, client;
  Zoom zoom;
  int32_t limit, page;
};

TEST(ViewGeometryTest, ScrollRangesAndPagesAreInImagePixels) {
  const RangeCase cases[] = {
      {1000, 800, {100, 100}, 200, 266},
      {1000, 800, {200, 100}, 600, 133},   // D*(N*W/D - w)/N = 100*(2000-800)/200
      {1000, 800, {50, 100}, 0, 533},      // never negative
      {333, 100, {3, 2}, 266, 22},         // N*W/D = 499: 2*(499-100)/3 = 266
      {1000, 800, {0, 100}, 0, 0},         // a zero numerator scrolls nothing
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(ScrollLimit(c.image, c.client, c.zoom), c.limit) << c.image << " in " << c.client;
    EXPECT_EQ(ScrollPage(c.client, c.zoom), c.page) << c.client;
  }
}

TEST(ViewGeometryTest, LayoutCentresSmallImagesAndClipsLargeOnes) {
  // 300x200 at 1:1 in 800x600, centred.
  ViewLayout small = LayOut({300, 200}, {100, 100}, {800, 600}, {0, 0}, true);
  EXPECT_EQ(small.offset.x, 250);
  EXPECT_EQ(small.offset.y, 200);
  EXPECT_EQ(small.destination.width, 300);
  EXPECT_EQ(small.sourceSize.height, 200);
  EXPECT_EQ(LayOut({300, 200}, {100, 100}, {800, 600}, {0, 0}, false).offset.x, 0);

  // 1000 wide at 3/2 in 100: ceil(100*2/3) = 67 source pixels drawn as 100.
  ViewLayout wide = LayOut({1000, 10}, {3, 2}, {100, 600}, {40, 0}, true);
  EXPECT_EQ(wide.offset.x, 0);
  EXPECT_EQ(wide.sourceSize.width, 67);
  EXPECT_EQ(wide.destination.width, 100);
  EXPECT_EQ(wide.source.x, 40);
  EXPECT_EQ(wide.offset.y, (600 - 15) / 2);
}

TEST(ViewGeometryTest, SurfacePointsMapBackThroughZoomOffsetAndScroll) {
  const Zoom zoom{200, 100};
  ViewLayout layout = LayOut({100, 100}, zoom, {800, 600}, {0, 0}, true);  // 200x200 at (300, 200)
  EXPECT_EQ(SurfaceToImage({300, 200}, layout, zoom).x, 0);
  EXPECT_EQ(SurfaceToImage({301, 203}, layout, zoom).y, 1);
  EXPECT_EQ(SurfaceToImage({499, 399}, layout, zoom).x, 99);

  ViewLayout scrolled = LayOut({1000, 1000}, zoom, {100, 100}, {30, 70}, true);
  const Point p = SurfaceToImage({10, 20}, scrolled, zoom);
  EXPECT_EQ(p.x, 35);
  EXPECT_EQ(p.y, 80);
}

TEST(ViewGeometryTest, ZeroDenominatorIsNotAcceptable) {
  EXPECT_FALSE(AcceptableZoom({100, 0}));
  EXPECT_TRUE(AcceptableZoom({0, 100}));
  EXPECT_EQ(Scaled(4000, {100, 0}), 0);
}

}  // namespace
}  // namespace vistrel
