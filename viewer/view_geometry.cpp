/*
 * Computes which part of an image is visible at a given zoom and scroll, where it is drawn, and
 * how window points map back to pixels. A zoom is a fraction, numerator over denominator, and
 * scroll positions are in image pixels. Products are formed in 64 bits and clamped on the way
 * back. The functions keep no state.
 */
#include "viewer/view_geometry.h"

#include <algorithm>
#include <limits>

namespace vistrel {

namespace {

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The visible source extent and its drawn extent along one axis.
struct AxisView {
  int32_t offset, destination, sourceSize;
};

// At 200/100, an image of 1000 in a client of 300 scrolled to 900 could show 150 pixels, but only
// 100 remain; they are drawn 200 wide, centered at offset 50. Rounding up includes a pixel cut by
// the client's edge. The scroll must not pass the image's end, or the size turns negative.
AxisView LayOutAxis(int32_t imageExtent, int32_t clientExtent, int32_t scroll, Zoom zoom, bool center) {
  int32_t destination = Scaled(imageExtent, zoom);
  int32_t sourceSize = imageExtent;
  if (destination > clientExtent && zoom.numerator > 0) {
    // ceil(w * D / N), never past the image's far edge.
    const int64_t visible =
        (int64_t{clientExtent} * zoom.denominator + zoom.numerator - 1) / zoom.numerator;
    sourceSize = Clamp32(std::min<int64_t>(visible, int64_t{imageExtent} - scroll));
    destination = Scaled(sourceSize, zoom);
  }
  const int32_t offset = center ? std::max(0, (clientExtent - destination) / 2) : 0;
  return {offset, destination, sourceSize};
}

// k = d*N - D*n of one step; `sign` picks the side (-1 in, +1 out) and the
// step closest to zero on that side wins.
std::optional<Zoom> NearestStep(Zoom zoom, std::span<const ZoomStep> steps, int sign) {
  std::optional<Zoom> best;
  int64_t bestK = 0;
  for (const ZoomStep& step : steps) {
    const int64_t k = int64_t{step.denominator} * zoom.numerator - int64_t{zoom.denominator} * step.numerator;
    // Skips steps on the wrong side and a step equal to the zoom. From 150/100, the step 200/100
    // gives k = -5000, which counts for zooming in. The steps need no order, and past the last one
    // there is no result.
    if (k * sign <= 0) continue;
    if (!best || k * sign < bestK * sign) {
      best = Zoom{step.numerator, step.denominator};
      bestK = k;
    }
  }
  return best;
}

}  // namespace

int32_t Scaled(int64_t extent, Zoom zoom) {
  if (zoom.denominator == 0) return 0;
  return Clamp32(extent * zoom.numerator / zoom.denominator);
}

// In image pixels: 1000 at 200/100 in a client of 300 overhangs by 1700, so the limit is 850,
// leaving the last 150 visible.
int32_t ScrollLimit(int32_t imageExtent, int32_t clientExtent, Zoom zoom) {
  if (zoom.numerator == 0) return 0;
  const int64_t overhang = int64_t{Scaled(imageExtent, zoom)} - clientExtent;
  return Clamp32(std::max<int64_t>(0, zoom.denominator * overhang / zoom.numerator));
}

// A third of the visible extent, in image pixels: 300 at 200/100 gives 50.
int32_t ScrollPage(int32_t clientExtent, Zoom zoom) {
  if (zoom.numerator == 0) return 0;
  return Clamp32(int64_t{zoom.denominator} * clientExtent / zoom.numerator / 3);
}

ViewLayout LayOut(Extent image, Zoom zoom, Extent client, Point scroll, bool center) {
  const AxisView x = LayOutAxis(image.width, client.width, scroll.x, zoom, center);
  const AxisView y = LayOutAxis(image.height, client.height, scroll.y, zoom, center);
  return {{x.offset, y.offset}, {x.destination, y.destination}, scroll, {x.sourceSize, y.sourceSize}};
}

// Undoes offset, zoom and scroll in that order. The result is not limited to the image, so callers
// must check its bounds.
Point SurfaceToImage(Point surface, const ViewLayout& layout, Zoom zoom) {
  if (zoom.numerator == 0) return layout.source;
  auto map = [&](int32_t at, int32_t offset, int32_t scroll) {
    return Clamp32(int64_t{at - offset} * zoom.denominator / zoom.numerator + scroll);
  };
  return {map(surface.x, layout.offset.x, layout.source.x), map(surface.y, layout.offset.y, layout.source.y)};
}

Zoom FitZoom(Extent image, Extent client, bool onlyBig) {
  if (onlyBig && client.width >= image.width && client.height >= image.height) return {100, 100};
  // Compares the width and height ratios by cross-multiplying, and the smaller one wins so that
  // both sides fit: 400x200 in 200x150 gives 200/400, drawn as 200x100.
  if (int64_t{client.width} * image.height < int64_t{client.height} * image.width)
    return {client.width, image.width};
  return {client.height, image.height};
}

std::optional<Zoom> ZoomStepIn(Zoom zoom, std::span<const ZoomStep> steps) { return NearestStep(zoom, steps, -1); }

std::optional<Zoom> ZoomStepOut(Zoom zoom, std::span<const ZoomStep> steps) { return NearestStep(zoom, steps, 1); }

}  // namespace vistrel
