/*
 * Lays out palette entries as a grid of 16 columns and maps between entry indices, pixel boxes and
 * mouse points. SwatchOf goes from index to box and PaletteHit from point to index; both rest on
 * the same origin and pitch, so they must change together. The functions keep no state: the caller
 * holds the selection and passes the table size.
 */
#include "viewer/palette_grid.h"

#include <cstdio>

#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kIndexText = 50018;
constexpr uint32_t kColorText = 50031;
constexpr uint32_t kRedText = 50032;
constexpr uint32_t kGreenText = 50033;
constexpr uint32_t kBlueText = 50034;

// Floor division, so points left of or above the grid land outside it.
int32_t CellOf(int32_t coordinate) {
  // Cells start 2 pixels before the origin, which centres the 14-pixel swatch in its 18-pixel
  // cell: x 2 to 19 is column 0, while its swatch covers 4 to 17.
  const int32_t shifted = coordinate - (kPaletteOrigin - 2);
  return shifted >= 0 ? shifted / kSwatchPitch : -1;
}

template <class... Values>
std::string Format(const char* pattern, Values... values) {
  char text[kTextSize + 32];
  const int length = std::snprintf(text, sizeof text, pattern, values...);
  return length < 0 ? std::string() : std::string(text);
}

}  // namespace

SwatchBox SwatchOf(int32_t index) {
  const int32_t left = kPaletteOrigin + kSwatchPitch * (index % kPaletteColumns);
  const int32_t top = kPaletteOrigin + kSwatchPitch * (index / kPaletteColumns);
  return {left, top, left + kSwatchSize, top + kSwatchSize};
}

int32_t PaletteHit(int32_t x, int32_t y, int32_t count) {
  const int32_t column = CellOf(x), row = CellOf(y);
  if (column < 0 || column >= kPaletteColumns || row < 0) return -1;
  const int64_t index = int64_t{row} * kPaletteColumns + column;
  return index < count ? static_cast<int32_t>(index) : -1;
}

int32_t MovePaletteSelection(int32_t selected, PaletteKey key, int32_t count) {
  int32_t step = 0;
  switch (key) {
    case PaletteKey::kLeft: step = -1; break;
    case PaletteKey::kRight: step = 1; break;
    case PaletteKey::kUp: step = -kPaletteColumns; break;
    case PaletteKey::kDown: step = kPaletteColumns; break;
  }
  const int32_t moved = selected + step;
  // Up from entry 5 gives -11 and stays at 5; right from 15 goes on to 16, in the next row.
  return selected >= 0 && moved >= 0 && moved < count ? moved : selected;
}

std::string PaletteSelectionLine(int32_t index, PaletteEntry color) {
  return Format("%s: %3d\t", Text(kIndexText).c_str(), static_cast<int>(index)) +
         Format("%s:  ", Text(kColorText).c_str()) + Format("%s: %3d", Text(kRedText).c_str(), int{color.red}) +
         Format(", %s: %3d", Text(kGreenText).c_str(), int{color.green}) +
         Format(", %s: %3d", Text(kBlueText).c_str(), int{color.blue});
}

}  // namespace vistrel
