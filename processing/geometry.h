// Flips, quarter turns, free rotation and the EXIF orientation correction.
// Pixels move as raw values; nothing is resampled.
#pragma once

#include <cstdint>

#include "core/image.h"

namespace vistrel {

// Only the given frame instead of the whole chain from it.
constexpr uint32_t kRotateOneFrame = 0x01;

struct RotateRequest {
  uint32_t background;  // in: raw pixel value for the areas the picture no longer covers
  int32_t error;        // out: why an image could not be created
};

// In place, with the mask child. 0 for images of one row (left alone).
int32_t FlipVertical(Image* image);
// In place, with the mask child. Always 1.
int32_t Mirror(Image* image);

// New chains, or none when not even the first frame could be made.
Image* RotateLeft(const Image* image, uint32_t flags);
Image* RotateRight(const Image* image, uint32_t flags);
Image* Rotate180(const Image* image, uint32_t flags);
// Nearest-pixel turn by `degrees`, counter-clockwise on screen when positive.
Image* RotateFree(const Image* image, double degrees, RotateRequest* request, uint32_t flags);

// Turns a chain upright by an EXIF orientation (1-8). Answers the same chain
// or its replacement; a replaced chain is destroyed.
Image* ApplyOrientation(Image* image, int32_t orientation);
// Swaps width (x) and height (y) for orientations 5-8.
void OrientedSize(Point* size, int32_t orientation);

}  // namespace vistrel
