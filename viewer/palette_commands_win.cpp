// The palette commands: edit and export the current frame's palette, import
// a palette file into every frame of the page, and choose the transparent
// colour of the page.
#include <windows.h>
#include <array>
#include <string>

#include "controls/controls.h"
#include "core/errors.h"
#include "core/file_types.h"
#include "core/render_win.h"
#include "core/texts.h"
#include "processing/depth.h"
#include "viewer/file_commands_win.h"
#include "viewer/palette_editor_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kAllSupportedFilesText = 50053;
constexpr uint32_t kAllFilesText = 50054;

// A null frame gives false, so EditFramePalette and ExportFramePalette need no null check of their
// own.
bool Indexed(const Image* frame) { return frame && GetBitCount(frame) <= 8; }

// The frame's palette: 2^bits entries.
ColorTable TableOf(const Image* frame) {
  // The table is a copy: edits to it reach the frame only through SetPalette.
  ColorTable table{};
  table.count = static_cast<int32_t>(PaletteSizeOf(frame));
  GetPalette(frame, table.colors);
  return table;
}

bool HasColorKey(const Image* frame) { return GetTransparency(frame) == kTransparencyColorKey; }

// The readable palette formats behind "All supported files" and "All files".
std::string ReadablePaletteTypes() {
  std::string items;
  // The formats are collected first because the row for all supported files, which stands before
  // them, needs their joined patterns.
  const std::string all = AppendFormatFileTypes(Registries().palettes, kFilterReadable, nullptr, items,
                                                [](const PaletteFormatEntry*) {});
  std::string filter;
  AppendFileType(filter, Text(kAllSupportedFilesText), all);
  AppendFileType(filter, Text(kAllFilesText), "*.*");
  filter.append(items);
  // A file dialog's filter list ends with an extra null character.
  filter.push_back('\0');
  return filter;
}

// A frame of `bits` with `table` as its palette, each pixel the entry
// nearest to the source pixel's colour.
Image* Remapped(const Image* frame, const ColorTable& table, int32_t bits) {
  const int32_t width = GetImageWidth(frame), height = GetImageHeight(frame);
  ImagePtr remapped(CreateImage(width, height, bits, nullptr, kCreateZeroFill));
  if (!remapped) return nullptr;
  SetPalette(remapped.get(), table.colors);
  // The last colour and its nearest entry are remembered, so a run of equal pixels costs one
  // search. The pair starts out valid, with the entry for colour 0 looked up before the loop.
  Color last = 0;
  int32_t nearest = FindNearestColor(&table, last);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Color color = GetPixelColor(frame, x, y);
      if (color != last) nearest = FindNearestColor(&table, last = color);
      SetPixelValue(remapped.get(), x, y, static_cast<uint32_t>(nearest));
    }
  }
  // Ownership passes to the caller; null means that the image could not be created.
  return remapped.release();
}

// The raw value a frame deeper than 8 bits stores for `color`.
uint32_t ValueOfColor(const Image* frame, Color color) {
  // Writing the colour into a one-pixel image of the same format and reading it back leaves the
  // conversion to the pixel functions. If the image cannot be created, the colour is returned
  // unconverted.
  ImagePtr probe(CreateImage(1, 1, GetBitCode(frame), nullptr, kCreateZeroFill));
  if (!probe) return color;
  SetPixelColor(probe.get(), 0, 0, color);
  return GetPixelValue(probe.get(), 0, 0);
}

void SetPageColorKey(ViewerState& state, uint32_t indexOrColor, bool isIndex) {
  // The key applies to every frame of the page. A colour is converted separately for each deeper
  // frame, since the raw value depends on the frame's format.
  for (Image* frame = state.page; frame; frame = frame->nextFrame) {
    SetTransparency(frame, kTransparencyColorKey);
    SetTransparentColor(frame, isIndex || Indexed(frame) ? indexOrColor : ValueOfColor(frame, indexOrColor));
    RefreshDrawCache(frame);
  }
  Redraw(state, false);
}

}  // namespace

bool EditFramePalette(ViewerState& state) {
  Image* frame = state.frame;
  if (!Indexed(frame)) return false;
  ColorTable table = TableOf(frame);
  PaletteEditorRequest request{-1, nullptr, -1, &table, 0};
  // Without a colour key the editor opens with nothing selected, and OK stays disabled until an
  // entry is chosen.
  if (HasColorKey(frame)) {
    request.initialIndex = static_cast<int32_t>(GetTransparentColor(frame));
    request.flags = kPaletteInitialSelected;
  }
  // On cancel the edited copy is dropped and the frame keeps its palette.
  if (EditPalette(state.window, &table, &request) < 0) return false;
  SetPalette(frame, table.colors);
  RefreshDrawCache(frame);
  Redraw(state, false);
  return true;
}

bool ExportFramePalette(ViewerState& state) {
  if (!Indexed(state.frame)) return false;
  const ColorTable table = TableOf(state.frame);
  return ExportPalette(state.window, &table);
}

bool ImportFramePalette(ViewerState& state) {
  if (!state.page) return false;
  char path[kMaxPath] = {};
  if (!ChooseExistingFile(state.window, ReadablePaletteTypes(), path, false)) return false;
  PaletteLoadRequest request{};
  ColorTable* loaded = LoadPaletteFile(&Registries().palettes, path, &request, kPaletteExtensionFirst);
  if (!loaded) {
    const std::string message = "\"" + std::string(path) + "\" - " + ErrorText(request.error);
    Prompt(state.window, message.c_str(), nullptr, MB_OK | MB_ICONERROR);
    return false;
  }
  // The table is copied so that the loaded one can be freed here, before the returns below.
  const ColorTable table = *loaded;
  FreeColorTable(loaded);
  const int32_t bits = BitCodeForColors(table.count);
  // An empty table or one that needs more than 8 bits is refused before any frame is rebuilt.
  if (table.count < 1 || bits > 8) return false;
  return RebuildCurrentPage(state, [&](const Image* frame) { return Remapped(frame, table, bits); }) != 0;
}

bool ChooseTransparentColor(ViewerState& state) {
  const Image* frame = state.frame;
  if (!frame || !state.page) return false;
  if (Indexed(frame)) {
    ColorTable table = TableOf(frame);
    PaletteEditorRequest request{-1, nullptr, -1, &table, kPaletteChoose};
    if (HasColorKey(frame)) {
      // The present key is both selected and marked, so its mark still shows after another entry
      // is selected.
      request.initialIndex = request.markedIndex = static_cast<int32_t>(GetTransparentColor(frame));
      request.flags |= kPaletteInitialSelected | kPaletteMarkShown;
    }
    const int32_t index = EditPalette(state.window, &table, &request);
    if (index < 0) return false;
    SetPageColorKey(state, static_cast<uint32_t>(index), true);
    return true;
  }
  std::array<COLORREF, 16> customColors{};
  customColors.fill(RGB(255, 255, 255));
  // ColorOfValue turns the stored raw value back into a colour for the dialog; without a key the
  // dialog starts at black.
  const Color key = HasColorKey(frame) ? ColorOfValue(frame, GetTransparentColor(frame)) : 0;
  COLORREF chosen = RGB(key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF);
  if (!PickColor(state.window, chosen, customColors)) return false;
  // Puts the bytes back in Color order, red highest: the COLORREF 0x332211 becomes 0x112233.
  SetPageColorKey(state, uint32_t{GetRValue(chosen)} << 16 | uint32_t{GetGValue(chosen)} << 8 | GetBValue(chosen),
                  false);
  return true;
}

}  // namespace vistrel
