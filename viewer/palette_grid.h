// The palette editor's swatch grid: where each entry is drawn, which entry
// a point hits, how the arrow keys move the selection and the information
// line. Portable, so they are tested everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "core/image.h"

namespace vistrel {

constexpr int32_t kPaletteColumns = 16;
constexpr int32_t kSwatchPitch = 18;  // cells are this far apart
constexpr int32_t kSwatchSize = 14;
constexpr int32_t kPaletteOrigin = 4;  // the grid's offset inside the palette area
constexpr int32_t kMaxPaletteEntries = 256;

struct SwatchBox {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The swatch of entry `index`, in palette-area coordinates.
SwatchBox SwatchOf(int32_t index);
// The entry whose cell holds the point of the palette area; -1 when that is
// no entry of a table of `count`.
int32_t PaletteHit(int32_t x, int32_t y, int32_t count);

enum class PaletteKey { kLeft, kRight, kUp, kDown };
// The selection after an arrow key; a move outside the table keeps it.
int32_t MovePaletteSelection(int32_t selected, PaletteKey key, int32_t count);

// "Index: %3d\tColor:  R: %3d, G: %3d, B: %3d" in the language's words.
std::string PaletteSelectionLine(int32_t index, PaletteEntry color);

}  // namespace vistrel
