// The arithmetic of the viewer's surface: how a frame of W x H pixels at zoom
// N/D lands in a client area of w x h, scroll ranges and steps, the fit rule
// and the zoom steps. No window system here, so all of it is tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "viewer/settings.h"

namespace vistrel {

struct Zoom {
  int32_t numerator = 100;
  int32_t denominator = 100;
  bool operator==(const Zoom&) const = default;
};

struct Extent {
  int32_t width = 0;
  int32_t height = 0;
};

// Where the visible part of a frame is drawn.
struct ViewLayout {
  Point offset{};        // top-left of the destination on the surface (the centring offset)
  Extent destination{};  // on the surface
  Point source{};        // top-left of the visible part, in image pixels
  Extent sourceSize{};   // visible part, in image pixels
};

// A line of scrolling, in image pixels.
constexpr int32_t kScrollLine = 48;

// extent * N / D in 64 bits, 0 for a zero denominator, cut to int32.
int32_t Scaled(int64_t extent, Zoom zoom);
// max(0, D * (N * extent / D - client) / N): the largest scroll position.
int32_t ScrollLimit(int32_t imageExtent, int32_t clientExtent, Zoom zoom);
// A third of the visible extent in image pixels: D * client / N / 3.
int32_t ScrollPage(int32_t clientExtent, Zoom zoom);

// `scroll` must already be within the limits.
ViewLayout LayOut(Extent image, Zoom zoom, Extent client, Point scroll, bool center);
// The image pixel under a surface point.
Point SurfaceToImage(Point surface, const ViewLayout& layout, Zoom zoom);

// The fit rule; `onlyBig` keeps small images at 100/100.
Zoom FitZoom(Extent image, Extent client, bool onlyBig);

// The nearest step above (in) or below (out) the zoom, by k = d*N - D*n:
// the largest negative k zooms in, the smallest positive k zooms out, the
// earlier step winning a tie. None when no step qualifies.
std::optional<Zoom> ZoomStepIn(Zoom zoom, std::span<const ZoomStep> steps);
std::optional<Zoom> ZoomStepOut(Zoom zoom, std::span<const ZoomStep> steps);

// A zoom the viewer accepts: its denominator is not 0.
inline bool AcceptableZoom(Zoom zoom) { return zoom.denominator != 0; }

}  // namespace vistrel
