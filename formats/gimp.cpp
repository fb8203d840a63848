/*
 * Turns the layers of an XCF file into a chain of pages, one for each mipmap level that has tiles.
 * ReadGimp collects the colormap and compression from the image properties, then follows the list
 * of layer offsets; ReadLayer reads a layer's header and its levels, ReadTiles places the tiles,
 * and DecodeTile unpacks one. Offsets in the file count from its start, so each step seeks in its
 * own copy of the cursor while the list being walked keeps its place. One PixelBudget and one
 * `more` flag are shared by all layers. Pages finished before an error are still returned along
 * with it.
 */
#include "formats/gimp.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint8_t kSignature[8] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f'};
// The header in front of the properties has a fixed length: 14 bytes of signature and version,
// then width, height and base type of 4 bytes each, 14 + 12 = 26.
constexpr uint32_t kPropertiesStart = 26;
constexpr uint32_t kTileSize = 64;
constexpr uint32_t kPropertyEnd = 0;
constexpr uint32_t kPropertyColormap = 1;
constexpr uint32_t kPropertyCompression = 17;

// The values are those stored in the file, so the order of the names must stay: kIndexedAlpha has
// to come out as 5.
enum LayerType : uint32_t { kRgb = 0, kRgbAlpha, kGrey, kGreyAlpha, kIndexed, kIndexedAlpha };

constexpr uint8_t kCompressionNoneCode = 0;
constexpr uint8_t kCompressionRleCode = 1;

// What the image properties say about all layers. The defaults hold when a property is absent: a
// black colormap and uncompressed tiles.
struct ImageState {
  PaletteEntry colormap[256] = {};
  uint8_t compression = kCompressionNoneCode;
  bool rle() const { return compression == kCompressionRleCode; }
};

int32_t VT_CALL ProbeGimp(FormatRegistry*, LoadRequest* request, uint32_t) {
  return request->size >= sizeof(kSignature) && std::memcmp(request->data, kSignature, sizeof(kSignature)) == 0;
}

// Reads properties up to the end property, calling `use` for each; false
// when the list runs off the data.
template <class Use>
bool ReadProperties(ByteCursor& data, Use use) {
  while (data.ok()) {
    const uint32_t type = data.U32BE();
    const uint32_t length = data.U32BE();
    // The end property stops the walk at once, its length read but not skipped, which leaves the
    // cursor on whatever follows the list.
    if (!data.ok() || type == kPropertyEnd) return data.ok();
    // The callback gets a cursor of its own over the payload, so it may read too little or nothing
    // without shifting the next property.
    use(type, data.Sub(length));
  }
  return false;
}

// Offsets up to the terminating zero (or the end of the data).
template <class Use>
void ForEachOffset(ByteCursor& data, Use use) {
  // A list cut short ends like a terminated one; a caller that must tell them apart has to check
  // the cursor. When `use` returns false the cursor already stands behind the offset just handled.
  for (uint32_t offset = data.U32BE(); data.ok() && offset != 0; offset = data.U32BE())
    if (!use(offset)) return;
}

// One channel of a tile in GIMP's run-length code; false when the data ends
// first. Packets that pass the tile are cut at its end.
bool DecodeRleChannel(ByteCursor& data, std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const uint8_t code = data.U8();
    if (code >= 128) {
      // Codes from 128 up announce literal bytes: 254 means 256 - 254 = 2 of them, and 128 takes
      // the count from the next two bytes. All of them are consumed even if the tile has room for
      // fewer.
      const uint32_t count = code == 128 ? data.U16BE() : 256u - code;
      std::span<const uint8_t> literal = data.Take(count);
      if (!data.ok()) return false;
      const size_t used = std::min<size_t>(count, out.size() - filled);
      std::memcpy(out.data() + filled, literal.data(), used);
      filled += used;
    } else {
      // Codes below 128 repeat one byte: 4 means five copies, and 127 takes the count from the
      // next two bytes. A count of zero fills nothing, but the loop still ends because each packet
      // uses up data.
      const uint32_t count = code == 127 ? data.U16BE() : code + 1u;
      const uint8_t value = data.U8();
      if (!data.ok()) return false;
      const size_t used = std::min<size_t>(count, out.size() - filled);
      std::memset(out.data() + filled, value, used);
      filled += used;
    }
  }
  return true;
}

struct LevelLayout {
  uint32_t fileChannels;  // bytes per pixel in the tiles
  uint32_t usedChannels;  // of those, the ones placed in the image
  bool rle;
};

// Decodes the tile at the cursor into the image rectangle at (left, top).
bool DecodeTile(ByteCursor& data, const LevelLayout& layout, Image* image, uint32_t left, uint32_t top) {
  // Tiles at the right and bottom edges are smaller: in an image 100 wide the tile at left 64 has
  // 36 columns. `left` and `top` must lie inside the image, or the unsigned subtraction wraps.
  const uint32_t width = std::min(kTileSize, static_cast<uint32_t>(GetImageWidth(image)) - left);
  const uint32_t height = std::min(kTileSize, static_cast<uint32_t>(GetImageHeight(image)) - top);
  const size_t pixels = size_t{width} * height;
  const ChannelPlacement& placement = PlacementFor(layout.usedChannels);
  std::span<const uint8_t> raw;
  // Uncompressed tiles interleave their channels pixel by pixel, while run-length tiles hold one
  // whole channel after another. Both end up in `channel`, so the placement below is the same for
  // either.
  if (!layout.rle) {
    raw = data.Take(pixels * layout.fileChannels);
    if (!data.ok()) return false;
  }
  uint8_t channel[kTileSize * kTileSize];
  for (uint32_t c = 0; c < layout.fileChannels; ++c) {
    if (layout.rle) {
      if (!DecodeRleChannel(data, {channel, pixels})) return false;
    } else {
      GatherChannel(raw.data(), pixels, layout.fileChannels, c, channel);
    }
    // A channel that is not used has still been decoded, which keeps the cursor in step with the
    // file.
    if (c >= layout.usedChannels) continue;
    for (size_t i = 0; i < pixels; ++i) {
      uint8_t* pixel = GetRowAddress(image, static_cast<int32_t>(top + i / width)) +
                       size_t{placement.bytesPerPixel} * (left + i % width);
      // One file channel may go to several bytes of the pixel; negative offsets are unused slots.
      for (int8_t offset : placement.offsets[c])
        if (offset >= 0) pixel[offset] = channel[i];
    }
  }
  return true;
}

// Decodes the tiles listed at the cursor into the level's image; returns the error.
int32_t ReadTiles(ByteCursor& list, ByteCursor data, const LevelLayout& layout, Image* image, LoadRequest* request,
                  uint32_t flags) {
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
  // Partial tiles count as whole ones: an image of 100 x 70 has 2 columns and 2 rows, so tile 3
  // lands at left 64, top 64.
  const uint32_t columns = (width + kTileSize - 1) / kTileSize;
  const uint64_t tiles = uint64_t{columns} * ((height + kTileSize - 1) / kTileSize);
  LoadProgress progress(image, request, flags, false);
  uint64_t tile = 0;
  int32_t error = kErrorNone;
  ForEachOffset(list, [&](uint32_t offset) {
    const uint32_t left = static_cast<uint32_t>(tile % columns) * kTileSize;
    const uint32_t top = static_cast<uint32_t>(tile / columns) * kTileSize;
    if (!data.Seek(offset) || !DecodeTile(data, layout, image, left, top)) {
      error = kErrorInvalidData;
      return false;
    }
    ++tile;
    // Progress is reported once per row of tiles, when the last tile of that row is done.
    if ((tile % columns == 0 || tile == tiles) && !progress.FinishedBefore(static_cast<int32_t>(top + kTileSize))) {
      error = kErrorAborted;
      return false;
    }
    // Stopping at the computed count ignores surplus offsets and keeps tile positions inside the
    // image. A list that ends early is no error; the tiles it lacks are simply not drawn.
    return tile < tiles;
  });
  return error;
}

// Reads every level with tiles of the layer at `offset`, adding one page
// each; returns the error, and whether to go on in `more`.
int32_t ReadLayer(const ByteCursor& file, uint32_t offset, const ImageState& state, PixelBudget& budget,
                  PageChain& pages, bool& more, LoadRequest* request, uint32_t flags) {
  ByteCursor data = file;
  data.Seek(offset);
  // Skips the layer's width and height, since each level states its own size. The name is skipped
  // by its stored length and the properties are read only to get past them; the check after
  // bytesPerPixel covers all these reads.
  data.Skip(8);
  const uint32_t type = data.U32BE();
  data.Skip(data.U32BE());
  ReadProperties(data, [](uint32_t, ByteCursor) {});
  const uint32_t hierarchyOffset = data.U32BE();
  data.Seek(hierarchyOffset);
  data.Skip(8);
  const uint32_t bytesPerPixel = data.U32BE();
  if (!data.ok()) return kErrorInvalidData;
  if (bytesPerPixel == 0 || bytesPerPixel > 4) return kErrorColorNotSupported;
  // The alpha of an indexed layer is dropped, because the page becomes a paletted image with one
  // byte per pixel.
  const uint32_t used = type == kIndexedAlpha ? 1 : bytesPerPixel;
  const LevelLayout layout{bytesPerPixel, used, state.rle()};
  const uint32_t bitCount = PlacementFor(used).bytesPerPixel * 8;

  int32_t error = kErrorNone;
  ForEachOffset(data, [&](uint32_t levelOffset) {
    ByteCursor level = file;
    level.Seek(levelOffset);
    const uint32_t width = level.U32BE();
    const uint32_t height = level.U32BE();
    // Looks at the first tile offset through a copy, so that ReadTiles still starts with it. A
    // zero means a level without tiles, which yields no page.
    ByteCursor peek = level;
    if (!level.ok() || peek.U32BE() == 0) return true;
    if (!(flags & kLoadHeaderOnly) && !budget.Take(width, height, bitCount)) {
      error = kErrorInvalidData;
      return false;
    }
    Image* image = CreateReaderImage(request, flags, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                     static_cast<int32_t>(bitCount));
    if (!image) {
      error = request->error;
      return false;
    }
    // The chain takes the page before its pixels are read, so a page that fails halfway is kept
    // with what was decoded.
    pages.Add(image);
    // Clearing `more` also ends the walk over the layers in ReadGimp, not just the one over this
    // layer's levels.
    if (flags & (kLoadHeaderOnly | kLoadFirstPage)) more = false;
    if (flags & kLoadHeaderOnly) return false;
    if (bitCount == 32) SetTransparency(image, kTransparencyAlpha);
    const bool paletteOk =
        bitCount > 8 || (type == kGrey ? SetGreyPalette(image, 255) : SetPalette(image, state.colormap) != 0);
    if (!paletteOk) {
      error = kErrorOutOfMemory;
      return false;
    }
    if (state.rle()) SetCompression(image, kCompressionRle);
    error = ReadTiles(level, file, layout, image, request, flags);
    return error == kErrorNone && more;
  });
  return error;
}

Image* VT_CALL ReadGimp(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  ImageState state;
  data.Seek(kPropertiesStart);
  const bool propertiesOk = ReadProperties(data, [&](uint32_t type, ByteCursor property) {
    if (type == kPropertyColormap) {
      // At most 256 entries are stored whatever the count says, and a property that is too short
      // leaves the rest black.
      const uint32_t count = std::min<uint32_t>(property.U32BE(), 256);
      for (uint32_t i = 0; i < count && property.Has(3); ++i)
        for (uint8_t PaletteEntry::*component : kPaletteRgb) state.colormap[i].*component = property.U8();
    } else if (type == kPropertyCompression) {
      state.compression = property.U8();
    }
  });
  if (!propertiesOk) return LoadFailure(request, kErrorInvalidData);
  // Later versions' zlib and fractal tiles would be read as garbage.
  if (state.compression > kCompressionRleCode) return LoadFailure(request, kErrorUnsupportedType);

  // GIMP's run-length code can describe 65535 bytes with four; a file may
  // claim a thousand times its size in pixels, in all its pages together.
  PixelBudget budget(request->size, 1024);
  PageChain pages;
  bool more = true;
  const ByteCursor file(request->data, request->size);
  // After the end property the cursor stands on the layer offsets, which are read from there while
  // ReadLayer works on `file`.
  ForEachOffset(data, [&](uint32_t offset) {
    request->error = ReadLayer(file, offset, state, budget, pages, more, request, flags);
    return request->error == kErrorNone && more;
  });
  return pages.release();
}

}  // namespace

const FormatDescriptor kGimpFormat = {ProbeGimp, ReadGimp, nullptr, "GIMP Bitmap", "XCF", nullptr, nullptr};

}  // namespace vistrel
