#include "processing/pixel_ops.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "core/memory.h"
#include "processing/depth.h"
#include "processing/frames.h"
#include "processing/pixel_rows.h"

namespace vistrel {

namespace {

// Positions in the rgb triples and in the Field arrays below, both of which must keep this order.
enum Channel { kRed, kGreen, kBlue };

// The old channel each new red, green and blue comes from, by swap kind.
constexpr int32_t kSwapSources[5][3] = {
    {kBlue, kGreen, kRed}, {kRed, kBlue, kGreen}, {kGreen, kRed, kBlue}, {kBlue, kRed, kGreen}, {kGreen, kBlue, kRed},
};

// Rewrites the colour table of an image of 8 bits or fewer, flags kept.
template <class Recolor>
int32_t RecolorPalette(Image* image, Recolor recolor) {
  PaletteEntry entries[256];
  ReadColorTable(image, entries);
  // Entries past the palette size are not recoloured and go back to SetPalette as they were read.
  for (uint32_t i = 0; i < PaletteSizeOf(image); ++i) {
    uint8_t rgb[3] = {entries[i].red, entries[i].green, entries[i].blue};
    recolor(rgb);
    entries[i] = {rgb[kRed], rgb[kGreen], rgb[kBlue], entries[i].flags};
  }
  return SetPalette(image, entries);
}

// Bit fields of a 16-bit pixel: shift and width of red, green and blue.
struct Field {
  uint32_t shift, width;
};
constexpr Field k555Fields[3] = {{10, 5}, {5, 5}, {0, 5}};
constexpr Field k565Fields[3] = {{11, 5}, {5, 6}, {0, 5}};

// Moves fields bit for bit: a wider field receives a narrower one in its low
// bits, a narrower one keeps the low bits of a wider one. Bits outside the
// fields stay.
void SwapFields16(Image* image, const Field fields[3], const int32_t sources[3]) {
  // Bits that belong to no field: 0x8000 for the 555 layout, 0 for 565.
  uint32_t keep = 0xFFFF;
  for (int32_t c = 0; c < 3; ++c) keep &= ~(((1u << fields[c].width) - 1) << fields[c].shift);
  // Counted from the stride, so a padding word at the end of a row is rewritten as well, which
  // changes no pixel.
  const uint32_t words = GetStride(image) / 2;
  for (int32_t y = GetImageHeight(image) - 1; y >= 0; --y) {
    uint8_t* p = GetRowAddress(image, y);
    for (uint32_t i = 0; i < words; ++i, p += 2) {
      const uint32_t old = p[0] | static_cast<uint32_t>(p[1]) << 8;
      // The new pixel is built apart from the old one, so that a channel already written cannot be
      // read as the source of another.
      uint32_t value = old & keep;
      for (int32_t c = 0; c < 3; ++c) {
        const Field& from = fields[sources[c]];
        value |= ((old >> from.shift) & ((1u << fields[c].width) - 1)) << fields[c].shift;
      }
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

// Blue, green, red bytes of 24- and 32-bit pixels; the alpha byte stays.
void SwapBytes(Image* image, uint32_t pixelBytes, const int32_t sources[3]) {
  // The division rounds down, so the loop stays inside the row even when it runs over padding:
  // three 24-bit pixels in a 12-byte stride count as four.
  const uint32_t pixels = GetStride(image) / pixelBytes;
  for (int32_t y = GetImageHeight(image) - 1; y >= 0; --y) {
    uint8_t* p = GetRowAddress(image, y);
    for (uint32_t i = 0; i < pixels; ++i, p += pixelBytes) {
      // Memory holds blue first, while the source table is ordered red, green, blue. Reading p[2],
      // p[1], p[0] and writing p[2 - c] translates both ways. Kind 1 stores the old blue in p[1]
      // and the old green in p[0].
      const uint8_t old[3] = {p[2], p[1], p[0]};
      for (int32_t c = 0; c < 3; ++c) p[2 - c] = old[sources[c]];
    }
  }
}

bool SameSize(const Image* a, const Image* b) {
  return GetImageWidth(a) == GetImageWidth(b) && GetImageHeight(a) == GetImageHeight(b);
}

// ---- Frame rectangles -----------------------------------------------------------------

struct Rect {
  // Right and bottom are exclusive. 64 bits keep negated hot spots and the width of a union from
  // overflowing.
  int64_t left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

// Puts the hot spot at the origin, so frames line up on it. A 32 x 32 frame with its hot spot at
// (8, 4) gives left -8, top -4, right 24 and bottom 28.
Rect FrameRect(const Image* frame) {
  const int64_t x = frame->hasHotSpot ? frame->hotSpotX : 0;
  const int64_t y = frame->hasHotSpot ? frame->hotSpotY : 0;
  return {-x, -y, -x + GetImageWidth(frame), -y + GetImageHeight(frame)};
}

Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// `source` placed at (x, y) inside a new image of the given size whose other
// pixels hold `fill`.
Image* PlaceInside(const Image* source, int32_t width, int32_t height, int32_t x, int32_t y, uint32_t fill,
                   int32_t* error) {
  ImagePtr placed(CreateImageToFill(width, height, GetBitCode(source), error));
  if (!placed) return nullptr;
  // CopyDisplayPalette reports no reason, so the error is set here; the pointer must therefore not
  // be null.
  if (!CopyDisplayPalette(source, placed.get())) {
    *error = kErrorOutOfMemory;
    return nullptr;
  }
  // The fill covers the whole image, so it has to come before the copy or it would wipe out the
  // picture.
  FillImage(placed.get(), fill);
  CopyRect(source, placed.get(), 0, 0, x, y, GetImageWidth(source), GetImageHeight(source));
  return placed.release();
}

}  // namespace

int32_t SwapChannels(Image* image, int32_t kind) {
  // The kind indexes the five rows of kSwapSources.
  if (kind < 0 || kind > 4) return 0;
  const int32_t* sources = kSwapSources[kind];
  if (GetBitCount(image) <= 8) {
    RecolorPalette(image, [sources](uint8_t rgb[3]) {
      const uint8_t old[3] = {rgb[0], rgb[1], rgb[2]};
      for (int32_t c = 0; c < 3; ++c) rgb[c] = old[sources[c]];
    });
    return 1;
  }
  if (!image->bits) return 1;
  // The bit code and not the bit count decides here, because the 555 and 565 layouts both have 16
  // bits per pixel.
  switch (GetBitCode(image)) {
    case 16:
      SwapFields16(image, k555Fields, sources);
      break;
    case 565:
      SwapFields16(image, k565Fields, sources);
      break;
    case 24:
    case 32:
      SwapBytes(image, static_cast<uint32_t>(GetBitCount(image) / 8), sources);
      break;
    default:
      break;
  }
  return 1;
}

int32_t Negative(Image* image) {
  if (GetBitCount(image) <= 8) {
    RecolorPalette(image, [](uint8_t rgb[3]) {
      for (int32_t c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(~rgb[c]);
    });
    return 1;
  }
  if (!image->bits) return 1;
  // Rows are whole 32-bit words; in 32-bit pixels the fourth byte is alpha.
  const size_t skipped = GetBitCount(image) == 32 ? 3 : 4;
  // Bytes are counted from the start of the buffer, which works across rows because each row
  // begins on a multiple of 4. At depths other than 32 the skipped value 4 never matches, so the
  // other bytes, padding included, are all inverted.
  const size_t size = GetImageSize(image);
  for (size_t i = 0; i < size; ++i)
    if (i % 4 != skipped) image->bits[i] = static_cast<uint8_t>(~image->bits[i]);
  return 1;
}

Image* ToGrayscale(const Image* image) {
  if (!image->bits) return nullptr;
  ImagePtr gray(CreateImageToFill(GetImageWidth(image), GetImageHeight(image), 8, nullptr));
  PaletteEntry ramp[256];
  // With 256 entries, entry i is i * 255 / 255 = i, so a computed brightness can be stored
  // directly as the index.
  MakeGrayRamp(ramp, 256);
  HeapBuffer<uint32_t> row;
  if (!gray || !SetPalette(gray.get(), ramp) || !AllocateRow(row, image)) return nullptr;
  for (int32_t y = 0; y < GetImageHeight(image); ++y) {
    LoadRow(image, y, row.span());
    // Turns indices or packed fields into colours first, so the weighting below needs no case for
    // each depth.
    ValuesToColors(image, row.span());
    for (uint32_t& color : row.span()) {
      const uint32_t red = (color >> 16) & 255, green = (color >> 8) & 255, blue = color & 255;
      // The weights add up to 100, so the result stays within 0 to 255. Pure green gives 59 * 255
      // / 100 = 150, rounded down.
      color = (59 * green + 30 * red + 11 * blue) / 100;
    }
    StoreRow(gray.get(), y, row.span());
  }
  return gray.release();
}

int32_t FillImage(Image* image, uint32_t value) {
  if (!image->bits) return 0;
  const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(image));
  const int32_t width = GetImageWidth(image);
  // The bytes that pixels cover whole repeat a pattern of one pixel, or for
  // packed depths of one byte of identical pixels.
  uint8_t pattern[4];
  size_t period = 1;
  if (bitCount < 8) {
    const uint32_t pixel = value & ((1u << bitCount) - 1);
    uint32_t byte = 0;
    // At 4 bits the value 0xA becomes 0xAA; at 1 bit the value 1 becomes 0xFF.
    for (uint32_t k = 0; k < 8 / bitCount; ++k) byte = byte << bitCount | pixel;
    pattern[0] = static_cast<uint8_t>(byte);
  } else {
    period = bitCount / 8;
    for (size_t k = 0; k < period; ++k) pattern[k] = static_cast<uint8_t>(value >> (8 * k));
  }
  // Five 4-bit pixels take 20 bits, which is 2 whole bytes holding 4 pixels; the fifth is stored
  // singly below. From 8 bits up the whole bytes are a multiple of the period, so the last pattern
  // copy ends exactly at the row's last pixel. The product is formed in 64 bits so that wide
  // images do not overflow it.
  const size_t wholeBytes = static_cast<uint64_t>(width) * bitCount / 8;
  uint8_t* first = GetRowAddress(image, 0);
  for (size_t at = 0; at < wholeBytes; at += period) std::memcpy(first + at, pattern, period);
  const auto coveredPixels = static_cast<int32_t>(static_cast<uint64_t>(wholeBytes) * 8 / bitCount);
  for (int32_t x = coveredPixels; x < width; ++x) SetPixelValue(image, x, 0, value);
  const size_t rowBytes = GetRowBytes(image);
  for (int32_t y = 1; y < GetImageHeight(image); ++y) {
    uint8_t* row = GetRowAddress(image, y);
    std::memcpy(row, first, wholeBytes);
    // A last packed byte keeps its unused bits, as per-pixel stores leave them.
    if (rowBytes > wholeBytes) {
      // Marks the bits of the last byte that belong to pixels, from the top down. For five 4-bit
      // pixels 20 % 8 = 4, and 0xFF00 >> 4 leaves 0xF0 in the low byte.
      const uint8_t used = static_cast<uint8_t>(0xFF00 >> ((static_cast<uint64_t>(width) * bitCount) % 8));
      row[wholeBytes] = static_cast<uint8_t>((row[wholeBytes] & ~used) | (first[wholeBytes] & used));
    }
  }
  return 1;
}

Image* EqualizeFrames(const Image* first, EqualizeRequest* request, uint32_t flags) {
  int32_t unused = 0;
  // Errors go to the request or, without one, to a local, so the code below can assign without
  // testing.
  int32_t& error = request ? request->error : unused;
  error = kErrorNone;
  Rect bounds{};
  int32_t differing = 0;
  int32_t frames = 0;
  for (const Image* frame = first; frame; frame = frame->nextFrame, ++frames) {
    const Rect rect = FrameRect(frame);
    // Counts the first frame and each later one that differs from the union so far. Until a frame
    // differs the union equals the first rectangle, so a count of 1 means that all frames match.
    if (frames == 0 || !(rect == bounds)) ++differing;
    bounds = frames == 0 ? rect : Union(bounds, rect);
  }
  // Null with kErrorNone tells the caller that there is nothing to equalise, as opposed to a
  // failure.
  if (differing <= 1) return nullptr;
  // Has to come before the casts to 32 bits, which would otherwise lose the high part of the size.
  if (bounds.right - bounds.left > INT32_MAX || bounds.bottom - bounds.top > INT32_MAX) {
    error = kErrorSizeNotSupported;
    return nullptr;
  }
  const auto width = static_cast<int32_t>(bounds.right - bounds.left);
  const auto height = static_cast<int32_t>(bounds.bottom - bounds.top);

  ChainBuilder chain;
  int32_t index = 0;
  for (const Image* frame = first; frame; frame = frame->nextFrame, ++index) {
    const Rect rect = FrameRect(frame);
    // Never negative, because the bounds contain every frame's rectangle. If the bounds start at
    // (-8, -4), a frame without a hot spot goes to (8, 4).
    const auto x = static_cast<int32_t>(rect.left - bounds.left);
    const auto y = static_cast<int32_t>(rect.top - bounds.top);
    ImagePtr placed(PlaceInside(frame, width, height, x, y, frame->transparentColor, &error));
    if (!placed) return nullptr;
    // The mask grows with its frame; the area the frame never covered is
    // transparent, like the pixels filled with the transparent colour.
    if (frame->mask) {
      placed->mask = PlaceInside(frame->mask, width, height, x, y, 1, &error);
      if (!placed->mask) return nullptr;
    }
    // The hot spot is not among the values carried over: its offset is now part of the pixel
    // layout, and copying it would shift the frame a second time.
    placed->transparency = frame->transparency;
    placed->transparentColor = frame->transparentColor;
    CopyFrameAttributes(frame, placed.get());
    // The builder takes ownership, so the ImagePtr gives the frame up; the plain pointer is kept
    // for the callback.
    Image* added = placed.release();
    chain.Append(added);
    if ((flags & kEqualizeProgress) && request && request->progress) {
      // Index and last index, so three frames report 0, 1 and 2 out of 2. An abort destroys the
      // frames already shown, so a callback must not keep the pointer.
      ProgressInfo info{added, request->userData, index, frames - 1};
      if (!request->progress(&info)) {
        error = kErrorAborted;
        return nullptr;
      }
    }
  }
  return chain.Release();
}

Image* ConvertTransparency(QuantizerRegistry* quantizers, const Image* image, int32_t kind) {
  if ((kind != kTransparencyColorKey && kind != kTransparencyMask) || image->transparency == kind || !image->bits)
    return nullptr;
  ImagePtr result;
  if (kind == kTransparencyMask) {
    DrawPair pair{};
    if (!BuildDrawPair(image, &pair)) return nullptr;
    // The pair's two images belong to the caller; the result takes the picture and, as its child,
    // the mask.
    result.reset(pair.drawImage);
    result->mask = pair.drawMask;
  } else {
    const Image* mask = image->mask;
    if (!mask || !mask->bits || !SameSize(mask, image)) return nullptr;
    const Image* pixels = image;
    ImagePtr quantized;
    uint32_t freeIndex = 0;
    // A transparent colour must be a value that no visible pixel has, or those pixels would vanish
    // as well.
    if (!FindFreeIndex(image, &freeIndex)) {
      // Every value is in use: one colour fewer frees the last index.
      const int64_t values = int64_t{1} << GetBitCount(image);
      PaletteEntry palette[256];
      QuantizeRequest request{};
      // With 8 bits there are 256 values, so 255 colours are requested and index 255 is left for
      // the transparent pixels.
      request.colors = static_cast<int32_t>(std::min<int64_t>(values - 1, INT32_MAX));
      request.palette = palette;
      if (!Quantize(quantizers, image, &request, 0)) return nullptr;
      // Keeps the quantised image alive until the row loop has read it through the plain pointer.
      quantized.reset(request.result);
      pixels = quantized.get();
      freeIndex = static_cast<uint32_t>(values - 1);
    }
    result.reset(CreateImageToFill(GetImageWidth(image), GetImageHeight(image), GetBitCode(image), nullptr));
    HeapBuffer<uint32_t> values, hidden;
    // The palette comes from the image that supplies the pixels, because after quantising the
    // indices refer to the new palette.
    if (!result || !CopyDisplayPalette(pixels, result.get()) || !AllocateRow(values, image) ||
        !AllocateRow(hidden, image))
      return nullptr;
    for (int32_t y = 0; y < GetImageHeight(image); ++y) {
      LoadRow(pixels, y, values.span());
      LoadRow(mask, y, hidden.span());
      for (size_t x = 0; x < values.size(); ++x)
        if (hidden[x]) values[x] = freeIndex;
      StoreRow(result.get(), y, values.span());
    }
    result->transparentColor = freeIndex;
  }
  result->transparency = kind;
  result->hasHotSpot = image->hasHotSpot;
  result->hotSpotX = image->hotSpotX;
  result->hotSpotY = image->hotSpotY;
  CopyFrameAttributes(image, result.get());
  return result.release();
}

namespace {

// The value hidden pixels take so that they draw black: 0 for direct
// colours; in a palette an entry that is black, or else an index no pixel
// uses, made black. False when every index shows a colour.
bool FindBlackValue(Image* drawn, uint32_t& value) {
  value = 0;
  if (GetBitCount(drawn) > 8) return true;
  PaletteEntry entries[256];
  ReadColorTable(drawn, entries);
  for (uint32_t i = 0; i < PaletteSizeOf(drawn); ++i) {
    if (entries[i].red == 0 && entries[i].green == 0 && entries[i].blue == 0) {
      value = i;
      return true;
    }
  }
  if (!FindFreeIndex(drawn, &value)) return false;
  entries[value] = {0, 0, 0, 0};
  return SetPalette(drawn, entries) != 0;
}

}  // namespace

int32_t BuildDrawPair(const Image* image, DrawPair* pair) {
  if (!image->bits || (image->mask && (!image->mask->bits || !SameSize(image->mask, image)))) return 0;
  // The duplicate brings pixels, palette and a copy of the mask in one go.
  ImagePtr drawn(DuplicateImage(image));
  if (!drawn) return 0;
  const bool colorKey = image->transparency == kTransparencyColorKey;
  uint32_t black = 0;
  if (!colorKey && !FindBlackValue(drawn.get(), black)) {
    // A palette with no black and no spare index: the drawn copy takes
    // direct colours, where 0 is black.
    Image* mask = std::exchange(drawn->mask, nullptr);
    drawn.reset(ConvertDepth(nullptr, image, 24, nullptr, kConvertFirstFrame));
    if (!drawn) {
      DestroyImage(mask);
      return 0;
    }
    drawn->mask = mask;
  }
  ImagePtr mask(drawn->mask ? drawn->mask : CreateMaskImage(GetImageWidth(image), GetImageHeight(image)));
  drawn->mask = nullptr;
  drawn->transparency = kTransparencyNone;
  HeapBuffer<uint32_t> values, hidden, colors;
  if (!mask || !AllocateRow(values, image) || !AllocateRow(hidden, image) || !AllocateRow(colors, image)) return 0;
  const size_t width = values.size();

  const uint32_t key = image->transparentColor;
  // Index 0 must draw black, so the key's entry takes entry 0's colour and
  // the pixels of index 0 move to the key.
  const bool moveIndexZero = colorKey && GetBitCount(image) <= 8 && key < PaletteSizeOf(image);
  if (moveIndexZero) {
    PaletteEntry entries[256];
    ReadColorTable(image, entries);
    entries[key] = entries[0];
    entries[0] = {0, 0, 0, 0};
    if (!SetPalette(drawn.get(), entries)) return 0;
  }
  for (int32_t y = 0; y < GetImageHeight(image); ++y) {
    LoadRow(image, y, values.span());
    if (colorKey) {
      for (size_t x = 0; x < width; ++x) {
        const uint32_t v = values[x];
        hidden[x] = v == key;
        values[x] = v == key ? 0 : (moveIndexZero && v == 0) ? key : v;
      }
      StoreRow(mask.get(), y, hidden.span());
    } else {
      LoadRow(mask.get(), y, hidden.span());
      std::memcpy(colors.data(), values.data(), width * sizeof(uint32_t));
      ValuesToColors(image, colors.span());
      for (size_t x = 0; x < width; ++x)
        if (hidden[x] && (colors[x] & 0xFFFFFF) != 0) values[x] = black;
      if (GetBitCount(drawn.get()) != GetBitCount(image)) {
        // Drawn in direct colours: what shows is the pixel's colour, or black.
        for (size_t x = 0; x < width; ++x) values[x] = hidden[x] ? 0 : colors[x];
        ColorsToValues(drawn.get(), values.span());
      }
    }
    StoreRow(drawn.get(), y, values.span());
  }
  pair->drawImage = drawn.release();
  pair->drawMask = mask.release();
  return 1;
}

}  // namespace vistrel
