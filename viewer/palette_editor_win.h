// The palette editor (dialog 111), also the palette picker of the tools, and
// the palette commands built on it: edit, export and import of the current
// frame's palette and the choice of the transparent colour. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/registry.h"
#include "viewer/viewer_state.h"

namespace vistrel {

constexpr int kPaletteEditorDialog = 111;

enum PaletteEditorFlags : uint32_t {
  kPaletteChoose = 0x1,         // title "Choose palette", no Edit button
  kPaletteTitleGiven = 0x2,     // the title comes from the request
  kPaletteInitialSelected = 0x4,
  kPaletteMarkShown = 0x8,
};

struct PaletteEditorRequest {
  int32_t initialIndex;
  const char* title;
  int32_t markedIndex;
  ColorTable* table;
  uint32_t flags;  // PaletteEditorFlags
};

// Edits `table` in place; the selected index on OK, -1 when cancelled or
// when the table has more than 256 entries.
int32_t EditPalette(HWND owner, ColorTable* table, const PaletteEditorRequest* request);

// The save dialog over the writable palette formats, then the table written
// in the chosen format; false when cancelled or not written.
bool ExportPalette(HWND owner, const ColorTable* table);

// The commands. Each answers true when it changed or wrote something.
bool EditFramePalette(ViewerState& state);
bool ExportFramePalette(ViewerState& state);
bool ImportFramePalette(ViewerState& state);
bool ChooseTransparentColor(ViewerState& state);

}  // namespace vistrel
