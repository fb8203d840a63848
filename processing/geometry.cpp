/*
 * Turns and flips images by moving raw pixel values, so palettes and transparent colours stay
 * valid without conversion. Quarter and half turns and free rotation build new frames through
 * TurnChain, which collects them in a ChainBuilder, while FlipVertical and Mirror work in place.
 * In both cases a frame's mask child goes through the same operation as the frame.
 * ApplyOrientation combines the two kinds, flipping in place first and then turning, and puts the
 * new chain in the place of the old one in its page list.
 */
#include "processing/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "core/errors.h"
#include "core/memory.h"
#include "processing/frames.h"
#include "processing/pixel_rows.h"

namespace vistrel {

namespace {

// Calls `work` with the bytes per pixel as a constant (1 to 4), or with 0
// for the packed 1- and 4-bit depths.
template <class Work>
void WithPixelBytes(const Image* image, Work&& work) {
  switch (GetBitCount(image)) {
    case 8:
      return work(std::integral_constant<size_t, 1>{});
    case 16:
      return work(std::integral_constant<size_t, 2>{});
    case 24:
      return work(std::integral_constant<size_t, 3>{});
    case 32:
      return work(std::integral_constant<size_t, 4>{});
    default:
      return work(std::integral_constant<size_t, 0>{});
  }
}

// ---- Quarter turns ------------------------------------------------------------------

enum class Turn { kLeft, kRight, kHalf };

// Where target pixel (X, Y) comes from:
// source x = x0 + X * xX + Y * xY, source y = y0 + X * yX + Y * yY.
struct SourceMap {
  int32_t x0, xX, xY;
  int32_t y0, yX, yY;
};

// For a left turn of a 4 x 3 source the target is 3 x 4, and its pixel (0, 0) comes from source
// (3, 0), the top right. Target (2, 1) gives x = 3 - 1 = 2 and y = 0 + 2 = 2, so it comes from
// source (2, 2).
SourceMap MapOf(Turn turn, int32_t width, int32_t height) {
  switch (turn) {
    case Turn::kLeft:
      return {width - 1, 0, -1, 0, 1, 0};
    case Turn::kRight:
      return {0, 0, 1, height - 1, -1, 0};
    default:
      return {width - 1, -1, 0, height - 1, 0, -1};
  }
}

// The hot spot is turned as a point on the pixel edges, hence width - x and not width - 1 - x as
// in MapOf. A left turn of an image 4 wide takes (0, 0) to (0, 4), the bottom left corner of the
// result.
Point TurnedHotSpot(Turn turn, const Image* image) {
  const int32_t x = image->hotSpotX, y = image->hotSpotY;
  switch (turn) {
    case Turn::kLeft:
      return {y, GetImageWidth(image) - x};
    case Turn::kRight:
      return {GetImageHeight(image) - y, x};
    default:
      return {GetImageWidth(image) - x, GetImageHeight(image) - y};
  }
}

// Rows are evenly spaced, so the source address is affine in (X, Y) too. The
// target is walked in square tiles so that the source rows a quarter turn
// reads down a column stay in cache.
template <size_t kBytes>
void CopyMappedBytes(const Image* source, Image* target, const SourceMap& map) {
  constexpr int32_t kTile = 32;
  const auto stride = static_cast<ptrdiff_t>(GetStride(source));
  const auto bytes = static_cast<ptrdiff_t>(kBytes);
  // Address of the source pixel that lands on target (0, 0); the two steps below lead from it to
  // the others.
  const uint8_t* origin = GetRowAddress(source, map.y0) + map.x0 * bytes;
  // Rows lie bottom-up in memory, so one row down is one stride back and the y terms are
  // subtracted. A left turn at 24 bits has stepX = -stride and stepY = -3.
  const ptrdiff_t stepX = map.xX * bytes - map.yX * stride;
  const ptrdiff_t stepY = map.xY * bytes - map.yY * stride;
  const int32_t width = GetImageWidth(target), height = GetImageHeight(target);
  for (int32_t top = 0; top < height; top += kTile) {
    const int32_t bottom = std::min(top + kTile, height);
    for (int32_t left = 0; left < width; left += kTile) {
      const int32_t right = std::min(left + kTile, width);
      for (int32_t y = top; y < bottom; ++y) {
        uint8_t* out = GetRowAddress(target, y) + left * bytes;
        const uint8_t* in = origin + left * stepX + y * stepY;
        for (int32_t x = left; x < right; ++x, out += kBytes, in += stepX) std::memcpy(out, in, kBytes);
      }
    }
  }
}

// Packed pixels have no byte address of their own, so each is fetched by its coordinates and the
// finished row is packed by StoreRow.
void CopyMappedValues(const Image* source, Image* target, const SourceMap& map, std::span<uint32_t> row) {
  for (int32_t y = 0; y < GetImageHeight(target); ++y) {
    for (int32_t x = 0; x < GetImageWidth(target); ++x)
      row[static_cast<size_t>(x)] =
          GetPixelValue(source, map.x0 + x * map.xX + y * map.xY, map.y0 + x * map.yX + y * map.yY);
    StoreRow(target, y, row);
  }
}

// One frame turned, with its mask child; none when an image cannot be made.
Image* TurnFrame(const Image* source, Turn turn) {
  if (!source->bits) return nullptr;
  const int32_t width = GetImageWidth(source), height = GetImageHeight(source);
  const bool sidesSwap = turn != Turn::kHalf;
  ImagePtr target(
      CreateImageToFill(sidesSwap ? height : width, sidesSwap ? width : height, GetBitCode(source), nullptr));
  if (!target || !CopyDisplayPalette(source, target.get())) return nullptr;
  const SourceMap map = MapOf(turn, width, height);
  // A return inside the lambda would leave just the lambda, so a failed row allocation is carried
  // out through this flag.
  bool copied = true;
  WithPixelBytes(source, [&](auto bytes) {
    if constexpr (decltype(bytes)::value == 0) {
      HeapBuffer<uint32_t> row;
      copied = AllocateRow(row, target.get());
      if (copied) CopyMappedValues(source, target.get(), map, row.span());
    } else {
      CopyMappedBytes<decltype(bytes)::value>(source, target.get(), map);
    }
  });
  if (!copied) return nullptr;

  // The transparent colour is a raw value and the pixels were copied raw with their palette, so it
  // still names the same pixels.
  target->transparency = source->transparency;
  target->transparentColor = source->transparentColor;
  CopyFrameAttributes(source, target.get());
  // This must follow CopyFrameAttributes, which would overwrite the swapped values with the
  // source's.
  if (sidesSwap) std::swap(target->resolutionX, target->resolutionY);
  if (source->hasHotSpot) {
    Point spot = TurnedHotSpot(turn, source);
    SetHotSpot(target.get(), &spot);
  }
  if (source->mask) {
    target->mask = TurnFrame(source->mask, turn);
    // Returning here destroys the target too, so a frame is not handed out without the mask its
    // source had.
    if (!target->mask) return nullptr;
  }
  return target.release();
}

// Frame by frame (only the first with kRotateOneFrame); a frame that cannot
// be made ends the chain there.
template <class TurnOne>
Image* TurnChain(const Image* image, uint32_t flags, TurnOne&& turnOne) {
  ChainBuilder chain;
  for (const Image* frame = image; frame; frame = (flags & kRotateOneFrame) ? nullptr : frame->nextFrame) {
    Image* turned = turnOne(frame);
    if (!turned) break;
    chain.Append(turned);
  }
  // Null when the first frame failed. A later failure gives a shorter chain, which a caller can
  // tell only by comparing the frame counts, as ApplyOrientation does.
  return chain.Release();
}

// ---- Free rotation ------------------------------------------------------------------

struct Rotation {
  double cosine, sine;
  uint32_t background;
};

// Truncates like a conversion to int; the corners of any valid image stay
// far inside the 64-bit range.
int64_t Truncate(double value) { return static_cast<int64_t>(value); }

// Turns the corners forward to find the bounding box, then walks the target and maps each pixel
// back to the source, so that no holes appear. Turning a 4 x 3 image by 90 degrees gives c = 0 and
// s = -1 (c up to rounding), x from 0 to 3 and y from -4 to 0, hence a 3 x 4 target.
Image* RotateFrame(const Image* source, const Rotation& rotation, int32_t* error) {
  if (!source->bits) return nullptr;
  const int32_t width = GetImageWidth(source), height = GetImageHeight(source);
  const double c = rotation.cosine, s = rotation.sine;
  const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)}, {double(width - 1), double(height)}};
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (const auto& corner : corners) {
    const int64_t x = Truncate(corner[0] * c - corner[1] * s);
    const int64_t y = Truncate(corner[0] * s + corner[1] * c);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // The extents are checked while still 64 bits wide, because the casts below would cut a larger
  // size down to a wrong one.
  if (maxX - minX > INT32_MAX || maxY - minY > INT32_MAX) {
    if (error) *error = kErrorSizeNotSupported;
    return nullptr;
  }
  ImagePtr target(CreateImageToFill(static_cast<int32_t>(maxX - minX), static_cast<int32_t>(maxY - minY),
                                    GetBitCode(source), error));
  HeapBuffer<uint32_t> row;
  if (!target || !CopyDisplayPalette(source, target.get()) || !AllocateRow(row, target.get())) return nullptr;

  // Uncovered pixels keep the background; covered ones take the source pixel
  // whose truncated position they map back to.
  for (int32_t i = 0; i < GetImageHeight(target.get()); ++i) {
    const double Y = static_cast<double>(i + minY);
    for (int32_t j = 0; j < GetImageWidth(target.get()); ++j) {
      const double X = static_cast<double>(j + minX);
      // The inverse rotation, with half a pixel taken off. In the 90 degree example target (0, 0)
      // has X = 0 and Y = -4, so u = 3.5 and v = -0.5, which truncate to source (3, 0), the same
      // pixel RotateLeft takes.
      const double u = X * c + Y * s - 0.5;
      const double v = Y * c - X * s - 0.5;
      // The lower limit is -1 and not 0 because the casts truncate towards zero: -0.5 still reads
      // column 0. The upper limit excludes width itself, so the largest column read is width - 1.
      const bool inside = u > -1.0 && u < width && v > -1.0 && v < height;
      row[static_cast<size_t>(j)] =
          inside ? GetPixelValue(source, static_cast<int32_t>(u), static_cast<int32_t>(v)) : rotation.background;
    }
    StoreRow(target.get(), i, row.span());
  }

  target->transparency = source->transparency;
  target->transparentColor = source->transparentColor;
  CopyFrameAttributes(source, target.get());
  target->hasHotSpot = source->hasHotSpot;
  target->hotSpotX = source->hotSpotX;
  target->hotSpotY = source->hotSpotY;
  if (source->mask) {
    target->mask = RotateFrame(source->mask, rotation, error);
    if (!target->mask) return nullptr;
  }
  return target.release();
}

// ---- In-place flips -----------------------------------------------------------------

template <size_t kBytes>
void MirrorRow(uint8_t* row, int32_t width) {
  uint8_t* left = row;
  uint8_t* right = row + static_cast<size_t>(width - 1) * kBytes;
  // The ends move towards each other until they meet; in a row of odd width both reach the middle
  // pixel, which stays.
  for (; left < right; left += kBytes, right -= kBytes) std::swap_ranges(left, left + kBytes, right);
}

void MirrorPackedRow(Image* image, int32_t y, int32_t width) {
  for (int32_t x = 0; x < width / 2; ++x) {
    // The left value is kept aside because the next store overwrites it.
    const uint32_t left = GetPixelValue(image, x, y);
    SetPixelValue(image, x, y, GetPixelValue(image, width - 1 - x, y));
    SetPixelValue(image, width - 1 - x, y, left);
  }
}

template <class Operation>
void ForEachFrame(Image* image, Operation operation) {
  for (Image* frame = image; frame; frame = frame->nextFrame) operation(frame);
}

}  // namespace

int32_t FlipVertical(Image* image) {
  const int32_t height = GetImageHeight(image);
  // A return here also leaves the mask alone, which has to stay aligned with the unchanged pixels.
  if (height <= 1 || !image->bits) return 0;
  const size_t stride = GetStride(image);
  // Whole strides are swapped, padding included. With an odd height the middle row is its own
  // partner and is not visited: 5 rows take two swaps.
  for (int32_t k = 0; k < height / 2; ++k) {
    uint8_t* upper = GetRowAddress(image, k);
    std::swap_ranges(upper, upper + stride, GetRowAddress(image, height - 1 - k));
  }
  if (image->mask) FlipVertical(image->mask);
  return 1;
}

int32_t Mirror(Image* image) {
  const int32_t width = GetImageWidth(image);
  if (width > 1 && image->bits) {
    WithPixelBytes(image, [&](auto bytes) {
      for (int32_t y = 0; y < GetImageHeight(image); ++y) {
        // The choice must be made at compile time, since MirrorRow with 0 bytes per pixel would
        // never advance its pointers.
        if constexpr (decltype(bytes)::value == 0) MirrorPackedRow(image, y, width);
        else MirrorRow<decltype(bytes)::value>(GetRowAddress(image, y), width);
      }
    });
    if (image->mask) Mirror(image->mask);
  }
  return 1;
}

Image* RotateLeft(const Image* image, uint32_t flags) {
  return TurnChain(image, flags, [](const Image* frame) { return TurnFrame(frame, Turn::kLeft); });
}

Image* RotateRight(const Image* image, uint32_t flags) {
  return TurnChain(image, flags, [](const Image* frame) { return TurnFrame(frame, Turn::kRight); });
}

Image* Rotate180(const Image* image, uint32_t flags) {
  return TurnChain(image, flags, [](const Image* frame) { return TurnFrame(frame, Turn::kHalf); });
}

Image* RotateFree(const Image* image, double degrees, RotateRequest* request, uint32_t flags) {
  // The y axis points down, so a positive angle in the rotation formulas turns clockwise on
  // screen; the minus sign makes positive degrees turn counter-clockwise.
  const double theta = -degrees * std::numbers::pi / 180.0;
  const Rotation rotation{std::cos(theta), std::sin(theta), request ? request->background : 0};
  int32_t* error = request ? &request->error : nullptr;
  return TurnChain(image, flags, [&](const Image* frame) { return RotateFrame(frame, rotation, error); });
}

// The caller must go on with the returned pointer, since the chain passed in may have been
// destroyed. Orientation 1 and values outside 1 to 8 change nothing.
Image* ApplyOrientation(Image* image, int32_t orientation) {
  Image* (*turn)(const Image*, uint32_t) = nullptr;
  bool flip = false;
  switch (orientation) {
    case 2:
      ForEachFrame(image, Mirror);
      return image;
    case 3:
      turn = Rotate180;
      break;
    case 4:
      ForEachFrame(image, FlipVertical);
      return image;
    // Flipping and then turning right exchanges rows and columns: target (X, Y) takes source (Y,
    // X).
    case 5:
      flip = true;
      turn = RotateRight;
      break;
    case 6:
      turn = RotateRight;
      break;
    // Flipping and then turning left mirrors about the other diagonal: target (X, Y) takes source
    // (width - 1 - Y, height - 1 - X).
    case 7:
      flip = true;
      turn = RotateLeft;
      break;
    case 8:
      turn = RotateLeft;
      break;
    default:
      return image;
  }
  if (flip) ForEachFrame(image, FlipVertical);
  // Held by an ImagePtr so that a chain cut short is destroyed on the early return below.
  ImagePtr turned(turn(image, 0));
  // A chain cut short would lose frames: keep the source instead.
  if (!turned || CountFrames(turned.get()) != CountFrames(image)) return image;
  // The new chain takes over the page links before it is released to the caller; from here on the
  // old pointer is dead.
  ReplaceChain(image, turned.get());
  return turned.release();
}

void OrientedSize(Point* size, int32_t orientation) {
  // These are the orientations that ApplyOrientation corrects with a quarter turn, so the sides
  // change places; 2 to 4 keep them.
  if (orientation >= 5 && orientation <= 8) std::swap(size->x, size->y);
}

}  // namespace vistrel
