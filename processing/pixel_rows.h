// Whole rows of raw pixel values, so that operations over large images work a
// row at a time instead of calling the per-pixel accessors, with the same bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/image.h"
#include "core/memory.h"

namespace vistrel {

// The raw values of row y (top-down), as GetPixelValue reads them; one per
// element of `values`, from x = 0.
void LoadRow(const Image* image, int32_t y, std::span<uint32_t> values);
// Stores raw values as SetPixelValue would: each truncated to the depth, the
// unused bits of a last packed byte and the row padding left as they are.
void StoreRow(Image* image, int32_t y, std::span<const uint32_t> values);
// Raw values to colours, as GetPixelColor.
void ValuesToColors(const Image* image, std::span<uint32_t> values);
// Colours to raw values, as SetPixelColor packs them.
void ColorsToValues(const Image* image, std::span<uint32_t> values);

// A new image for callers that write every pixel: the pixels are left
// uninitialised, the row padding and the unused bits of a last packed byte are
// zero, so the same picture always gives the same bytes.
Image* CreateImageToFill(int32_t width, int32_t height, int32_t bitCode, int32_t* errorOut);

// A buffer for one row of `image`; false when memory runs out.
bool AllocateRow(HeapBuffer<uint32_t>& row, const Image* image);

}  // namespace vistrel
