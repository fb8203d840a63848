/*
 * Reads GIF files into a chain of fully composed frames and writes chains of indexed images back
 * as GIF. When reading, a block loop collects control and loop data, and each image block is
 * composed on a copy of the backdrop its predecessors left, then decoded row by row over it. The
 * disposal code of a frame then decides what backdrop the next one starts from, so frames have to
 * be handled in file order. When writing, two prepared frames move along the chain as current and
 * next, while a canvas of shown colours tracks what a viewer has on screen. Comparing against both
 * neighbours yields the rectangle and disposal code for each frame.
 */
#include "formats/gif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/frame_chain.h"
#include "formats/lzw_gif.h"
#include "formats/module_support.h"
#include "processing/pixel_ops.h"

namespace vistrel {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kApplicationIdentifier[8] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'};
constexpr uint32_t kMaxDimension = 0xFFFF;
// A code of w bits spells at most 2^w pixels, so one byte of LZW data never
// yields more than 8 * 4096 / 12 of them; this rounds that up. Frames and
// screens that the data left in the file could not fill this way are refused
// before any canvas is made.
constexpr uint64_t kMaxPixelsPerByte = 4096;

// The disposal code sits in bits 2 to 4 of the graphic control flags. In the reader the codes
// other than these two leave the frame on screen, and the writer emits 1 for that case.
constexpr uint32_t kDisposeToBackground = 2;
constexpr uint32_t kDisposeToPrevious = 3;

// Interlaced images store rows in four passes.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

// Right and bottom are exclusive. With 16-bit fields the largest sum is 65535 + 65535 = 131070, so
// the int32_t additions cannot overflow.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  int32_t right() const { return left + width; }
  int32_t bottom() const { return top + height; }
};

// Sizes here come from 16-bit fields.
uint64_t Area(int32_t width, int32_t height) {
  // The widening comes before the multiplication because 65535 × 65535 = 4294836225 does not fit
  // in int32_t.
  return uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
}

// An empty operand is ignored instead of merged. Otherwise a default Rect at 0, 0 would drag the
// result to the top left corner, and DifferenceBox starts from exactly such a Rect.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int32_t left = std::min(a.left, b.left);
  const int32_t top = std::min(a.top, b.top);
  return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

// A rectangle that starts beyond the image gets a width or height of zero or less, which empty()
// reports. Negative left or top values are not raised to zero, so callers must pass coordinates
// that start at zero or above.
Rect ClipTo(const Rect& rect, int32_t width, int32_t height) {
  const int32_t left = std::min(rect.left, width);
  const int32_t top = std::min(rect.top, height);
  return {left, top, std::min(rect.right(), width) - left, std::min(rect.bottom(), height) - top};
}

// Sequential rows of an image in the order they take on screen.
class RowOrder {
 public:
  // Pass -1 stands for plain top to bottom order. Interlaced with height 5 gives 0, 4, 2, 1, 3:
  // pass 0 ends because row 8 is outside, pass 1 gives row 4, pass 2 gives row 2, and pass 3 gives
  // rows 1 and 3.
  RowOrder(int32_t height, bool interlaced) : height_(height), pass_(interlaced ? 0 : -1) {}
  int32_t Next() {
    if (pass_ < 0) return next_++;
    // A pass that has no rows in a short image is passed over at once.
    while (pass_ < 3 && kPassStart[pass_] + index_ * kPassStep[pass_] >= height_) {
      ++pass_;
      index_ = 0;
    }
    // The last pass is not checked against the height, so Next may be called at most `height`
    // times for one image. Both users call it once per row of the rectangle.
    return kPassStart[pass_] + index_++ * kPassStep[pass_];
  }

 private:
  int32_t height_;
  int32_t pass_;
  int32_t index_ = 0;
  int32_t next_ = 0;
};

// ---- Reading --------------------------------------------------------------------

struct GifPalette {
  PaletteEntry entries[256];
  uint32_t bits;  // the table's entry-size bits, 1..8
};

// Entries beyond the table stay black, so a pixel value or key above the table size still finds a
// defined colour. The cursor's state is tested once after the loop, and a table cut short by the
// end of the data gives false.
bool ReadTable(ByteCursor& data, uint32_t bits, GifPalette& table) {
  table = {};
  table.bits = bits;
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    table.entries[i].red = data.U8();
    table.entries[i].green = data.U8();
    table.entries[i].blue = data.U8();
  }
  return data.ok();
}

// Tables of 2 to 4 bits share the 4-bit image depth, and those of 5 to 8 bits the 8-bit one. A
// 2-bit table thus makes a 4-bit canvas.
int32_t BitCodeForTable(uint32_t bits) { return bits == 1 ? 1 : bits <= 4 ? 4 : 8; }

// The next data sub-block; empty at the terminator or where the data ends.
std::span<const uint8_t> NextSubBlock(ByteCursor& data) {
  // A length byte that promises more than the data holds is cut to what remains, so a truncated
  // last block still delivers its bytes. A length of zero is the terminator and gives an empty
  // span.
  const uint8_t length = data.Has(1) ? data.U8() : 0;
  return data.Take(std::min<uint64_t>(length, data.remaining()));
}

void SkipSubBlocks(ByteCursor& data) {
  while (!NextSubBlock(data).empty()) {
  }
}

// The bytes of the sub-blocks that follow, without moving the cursor.
uint64_t SubBlockBytes(ByteCursor data) {
  // The cursor is taken by value, so this walk over the blocks leaves the caller's position where
  // it was.
  uint64_t total = 0;
  for (std::span<const uint8_t> block = NextSubBlock(data); !block.empty(); block = NextSubBlock(data))
    total += block.size();
  return total;
}

struct GraphicControl {
  bool seen = false;
  uint32_t disposal = 0;
  bool transparent = false;
  uint8_t transparentIndex = 0;
  uint32_t delay = 0;  // hundredths of a second
};

// What lies on screen before a frame is drawn: a composed frame, with the
// rectangle its successor cleared, or nothing before the first frame.
struct Backdrop {
  const Image* image = nullptr;
  bool cleared = false;
  Rect clearedRect;
};

constexpr uint32_t kOpaque = 0xFF000000;

// A canvas pixel of 32 bits: blue, green, red, alpha.
uint32_t OpaqueColor(const PaletteEntry& entry) {
  // Packed as 0xAARRGGBB, so that StoreColor's copy puts blue first in memory on a little-endian
  // machine. Red 1, green 2, blue 3 gives 0xFF010203.
  return kOpaque | uint32_t{entry.red} << 16 | uint32_t{entry.green} << 8 | entry.blue;
}

uint32_t OpaqueColor(const RgbQuad& entry) {
  return kOpaque | uint32_t{entry.red} << 16 | uint32_t{entry.green} << 8 | entry.blue;
}

void StoreColor(uint8_t* row, int32_t x, uint32_t color) { std::memcpy(row + 4 * static_cast<size_t>(x), &color, 4); }

// Sets values [left, right) of an indexed row. Composing touches every pixel
// of every frame, so indexed rows are worked on as bytes, whole bytes at a
// time where they can.
void FillValues(uint8_t* row, uint32_t bits, size_t left, size_t right, uint32_t value) {
  const size_t perByte = 8 / bits;
  size_t x = left;
  for (; x < right && x % perByte; ++x) PutPackedValue(row, bits, x, value);
  const size_t wholeBytes = (right - x) / perByte;
  if (wholeBytes) {
    uint32_t pattern = 0;
    // Repeats the value until it fills a byte, so value 5 at 4 bits becomes 0x55. The mask keeps a
    // value too large for the depth from spilling into its neighbours.
    for (size_t i = 0; i < perByte; ++i) pattern = pattern << bits | (value & ((1u << bits) - 1));
    std::memset(row + x / perByte, static_cast<int>(pattern & 0xFF), wholeBytes);
    x += wholeBytes * perByte;
  }
  for (; x < right; ++x) PutPackedValue(row, bits, x, value);
}

// Sets every pixel of `rect` (clipped to the image) to a raw value.
void FillRect(Image* image, const Rect& area, uint32_t value) {
  const Rect rect = ClipTo(area, GetImageWidth(image), GetImageHeight(image));
  if (rect.empty()) return;
  const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(image));
  for (int32_t y = rect.top; y < rect.bottom(); ++y) {
    uint8_t* row = GetRowAddress(image, y);
    if (bitCount == 32) {
      for (int32_t x = rect.left; x < rect.right(); ++x) StoreColor(row, x, value);
    } else {
      FillValues(row, bitCount, static_cast<size_t>(rect.left), static_cast<size_t>(rect.right()), value);
    }
  }
}

bool SameRgb(const RgbQuad& a, const PaletteEntry& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// How the values of one frame's pixels are drawn: the frame's colour table
// and transparent index.
struct FrameColors {
  const GifPalette* palette;
  bool transparent;
  uint8_t key;
  int32_t bitCode;
};

// Whether every pixel of an indexed composed frame keeps its look when its
// value is read through the next frame's colours: same colour, transparent
// exactly where it was, and within the new frame's depth.
bool KeepsLookUnder(const Image* base, const FrameColors& colors) {
  const uint32_t baseValues = 1u << GetBitCount(base);
  const bool baseKeyed = base->transparency == kTransparencyColorKey;
  const uint32_t limit = 1u << BitCountOfCode(colors.bitCode);
  auto keeps = [&](uint32_t value) {
    // The base's transparent value keeps its look if the new frame has the same key. Its palette
    // colour does not matter, as it is not seen.
    if (baseKeyed && value == base->transparentColor) return colors.transparent && colors.key == value;
    if (value >= limit || (colors.transparent && colors.key == value)) return false;
    return SameRgb(base->info->colors[value], colors.palette->entries[value]);
  };
  bool everyValue = true;
  // The tables are compared first, at most 256 checks, because animations that share one palette
  // pass here without a scan of the pixels.
  for (uint32_t value = 0; value < baseValues && everyValue; ++value) everyValue = keeps(value);
  if (everyValue) return true;
  // Only the values actually present matter.
  // Whole bytes are gathered first and split into their values after.
  const uint32_t bits = static_cast<uint32_t>(GetBitCount(base));
  const size_t width = static_cast<size_t>(GetImageWidth(base));
  // Pixels in a last, partly used byte are read singly so that padding bits do not count as
  // values. A 4-bit row of width 5 has 5 * 4 / 8 = 2 whole bytes, and its pixel 4 is read on its
  // own.
  const size_t wholeBytes = width * bits / 8;
  bool present[256] = {};
  bool bytePresent[256] = {};
  for (int32_t y = 0; y < GetImageHeight(base); ++y) {
    const uint8_t* row = GetRowAddress(base, y);
    for (size_t i = 0; i < wholeBytes; ++i) bytePresent[row[i]] = true;
    for (size_t x = wholeBytes * 8 / bits; x < width; ++x) present[PackedValueAt(row, bits, x)] = true;
  }
  // Splits each byte that occurred into its values. At 4 bits the byte 0x21 marks values 1 and 2.
  // The order of pixels within the byte is irrelevant here, since only presence counts.
  for (uint32_t byte = 0; byte < 256; ++byte)
    for (uint32_t shift = 0; bytePresent[byte] && shift < 8; shift += bits) present[(byte >> shift) & (baseValues - 1)] = true;
  for (uint32_t value = 0; value < baseValues; ++value)
    if (present[value] && !keeps(value)) return false;
  return true;
}

// Copies palette values without translating them, so it is right only after KeepsLookUnder has
// accepted the base. That check also ensures that the values present fit a shallower canvas. Where
// the sizes differ, just the common top left area is copied.
void CopyValues(const Image* base, Image* canvas) {
  const size_t width = static_cast<size_t>(std::min(GetImageWidth(base), GetImageWidth(canvas)));
  const int32_t height = std::min(GetImageHeight(base), GetImageHeight(canvas));
  const uint32_t from = static_cast<uint32_t>(GetBitCount(base));
  const uint32_t to = static_cast<uint32_t>(GetBitCount(canvas));
  // At one depth the whole bytes of a row copy as they are.
  const size_t wholeBytes = from == to ? width * from / 8 : 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = GetRowAddress(base, y);
    uint8_t* target = GetRowAddress(canvas, y);
    if (wholeBytes) std::memcpy(target, source, wholeBytes);
    // Handles the pixels after the whole bytes, or the entire row when the depths differ, since
    // wholeBytes is then 0.
    for (size_t x = wholeBytes * 8 / from; x < width; ++x) PutPackedValue(target, to, x, PackedValueAt(source, from, x));
  }
}

// Turns a base of any depth into 32-bit pixels. The colour-key value becomes 0, which has alpha 0,
// while a base already in 32 bits is copied along with its alpha.
void CopyColors(const Image* base, Image* canvas) {
  const int32_t width = std::min(GetImageWidth(base), GetImageWidth(canvas));
  const int32_t height = std::min(GetImageHeight(base), GetImageHeight(canvas));
  const uint32_t bits = static_cast<uint32_t>(GetBitCount(base));
  uint32_t shows[256] = {};
  if (bits <= 8) {
    const bool keyed = base->transparency == kTransparencyColorKey;
    for (uint32_t value = 0; value < (1u << bits); ++value)
      shows[value] = keyed && value == base->transparentColor ? 0 : OpaqueColor(base->info->colors[value]);
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = GetRowAddress(canvas, y);
    const uint8_t* source = GetRowAddress(base, y);
    if (bits == 32) {
      std::memcpy(row, source, 4 * static_cast<size_t>(width));
      continue;
    }
    for (int32_t x = 0; x < width; ++x) StoreColor(row, x, shows[PackedValueAt(source, bits, static_cast<size_t>(x))]);
  }
}

// Places decoded rows of one frame on its canvas.
class FramePainter {
 public:
  FramePainter(Image* canvas, const Rect& rect, const FrameColors& colors)
      : canvas_(canvas), rect_(rect), colors_(colors), bitCount_(GetBitCount(canvas)) {
    // A 32-bit canvas has no palette, so the frame's colours are translated once here rather than
    // for each pixel.
    if (bitCount_ == 32)
      for (uint32_t i = 0; i < 256; ++i) lookup_[i] = OpaqueColor(colors.palette->entries[i]);
  }

  // Row `imageRow` of the frame's rectangle; false when it lies below the canvas.
  bool Paint(int32_t imageRow, std::span<const uint8_t> values) {
    const int32_t y = rect_.top + imageRow;
    if (y >= GetImageHeight(canvas_)) return false;
    // The canvas is as wide as the rectangle but need not reach left + width, so the row is cut at
    // the right edge. The count becomes negative when the rectangle starts beyond the canvas, and
    // then nothing is painted.
    const int32_t count = std::min<int32_t>(static_cast<int32_t>(values.size()), GetImageWidth(canvas_) - rect_.left);
    uint8_t* row = GetRowAddress(canvas_, y);
    const bool keyed = colors_.transparent;
    const uint8_t key = colors_.key;
    if (bitCount_ == 8 && !keyed) {
      if (count > 0) std::memcpy(row + rect_.left, values.data(), static_cast<size_t>(count));
      return true;
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t value = values[i];
      // Pixels with the key leave the backdrop visible. This follows the frame's own flag and not
      // the canvas's, because ComposeCanvas may have made the canvas without a colour key.
      if (keyed && value == key) continue;
      const int32_t x = rect_.left + i;
      if (bitCount_ == 8) row[x] = value;
      else if (bitCount_ == 32) StoreColor(row, x, lookup_[value]);
      else PutPackedValue(row, static_cast<uint32_t>(bitCount_), static_cast<size_t>(x), value);
    }
    return true;
  }

 private:
  Image* canvas_;
  Rect rect_;
  FrameColors colors_;
  int32_t bitCount_;
  uint32_t lookup_[256] = {};
};

// Holds what carries over between blocks: the global table, the latest graphic control, the loop
// count and the backdrop. The backdrop points at a frame owned by chain_, so it is valid only
// until Read releases the chain.
class GifReader {
 public:
  GifReader(LoadRequest* request, uint32_t flags) : request_(request), flags_(flags) {}

  Image* Read() {
    ByteCursor data(request_->data, request_->size);
    if (!ReadScreen(data)) return LoadFailure(request_, kErrorInvalidData);
    // Taken after the global table has been read too. ReadFrame uses this as the data budget of
    // the whole canvas, shared by all frames.
    imageBytes_ = data.remaining();
    if (!(flags_ & kLoadHeaderOnly) && !decoder_.Allocate()) return LoadFailure(request_, kErrorOutOfMemory);
    // A byte that introduces no known block is stepped over, so stray bytes between blocks do not
    // end the reading. Running out of data without a trailer ends the loop like a trailer does.
    while (!stopped_ && data.Has(1)) {
      switch (data.U8()) {
        case kExtensionIntroducer:
          ReadExtension(data);
          break;
        case kImageSeparator:
          ReadFrame(data);
          break;
        case kTrailer:
          stopped_ = true;
          break;
        default:
          break;
      }
    }
    // Loading fails only if no frame was made. Frames finished before an error or an abort are
    // returned, with the error left in the request.
    if (chain_.empty()) return LoadFailure(request_, request_->error ? request_->error : kErrorInvalidData);
    Image* first = chain_.Release();
    // Set at the end because the loop extension may stand anywhere among the blocks, while its
    // value belongs on the first frame.
    first->loopCount = loopCount_;
    return first;
  }

 private:
  bool ReadScreen(ByteCursor& data) {
    const bool signature = data.U8() == 'G' && data.U8() == 'I' && data.U8() == 'F' && data.U8() == '8';
    data.Skip(2);
    screenWidth_ = data.U16LE();
    screenHeight_ = data.U16LE();
    const uint8_t packed = data.U8();
    background_ = data.U8();
    data.U8();
    if (!signature || !data.ok()) return false;
    global_ = {};
    // The bits are kept even when the flag for a global table is not set. Frames without a local
    // table then use an all-black palette of that depth.
    global_.bits = (packed & 7u) + 1;
    return !(packed & 0x80) || ReadTable(data, global_.bits, global_);
  }

  void ReadExtension(ByteCursor& data) {
    const uint8_t label = data.U8();
    std::span<const uint8_t> block = NextSubBlock(data);
    // An empty first block means that the terminator has been consumed. Skipping further would
    // read the next block's introducer as a length.
    if (block.empty()) return;
    if (label == kGraphicControlLabel && block.size() >= 4) {
      control_.seen = true;
      control_.disposal = (block[0] >> 2) & 7u;
      control_.transparent = block[0] & 1u;
      control_.delay = LoadU16LE(block.data() + 1);
      control_.transparentIndex = block[3];
    } else if (label == kApplicationLabel && block.size() == 11 &&
               std::memcmp(block.data(), kApplicationIdentifier, sizeof kApplicationIdentifier) == 0) {
      block = NextSubBlock(data);
      if (block.empty()) return;
      if (block.size() >= 3 && block[0] == 1) {
        const int32_t repeats = LoadU16LE(block.data() + 1);
        // The file counts repeats after the first showing, loopCount the showings in total: 3
        // repeats become 4. Zero stays zero and stands for endless, and a file without this
        // extension keeps the initial 1.
        loopCount_ = repeats == 0 ? 0 : repeats + 1;
      }
    }
    SkipSubBlocks(data);
  }

  // Ends the block loop after the current block but leaves the frames already in the chain alone.
  void Stop(int32_t error) {
    request_->error = error;
    stopped_ = true;
  }

  // Copies the composed frame the disposal left, or fills the canvas, and
  // applies the clearing of the previous frame's rectangle. `keyed`: whether
  // the canvas shows the frame's transparent index as nothing.
  ImagePtr ComposeCanvas(int32_t width, int32_t height, const Rect& rect, const FrameColors& colors, bool& keyed,
                         int32_t& error) {
    // Without a key the area not covered by a frame takes the screen's background index, looked up
    // in the colours of the current frame.
    const uint32_t fill = colors.transparent ? colors.key : background_;
    const Image* base = backdrop_.image;
    const bool indexedBase = base && GetBitCount(base) <= 8;
    bool keepsValues = indexedBase && KeepsLookUnder(base, colors);
    keyed = colors.transparent;
    // Optimised animations pick as transparent index a value the frame below
    // shows as a colour. Where nothing on the canvas is transparent (no fill
    // shows through) the key only decides which pixels the frame leaves, so
    // the canvas can do without it and stay indexed.
    const bool fills = !base || backdrop_.cleared || GetImageWidth(base) < width || GetImageHeight(base) < height;
    // Tries again with the key treated as an ordinary colour. If the base shows value 7 as red and
    // the frame uses 7 as its key, the first check fails, but this one passes if entry 7 is red in
    // the frame's table as well. The result then carries no colour key.
    if (!keepsValues && indexedBase && colors.transparent && !fills &&
        KeepsLookUnder(base, {colors.palette, false, 0, colors.bitCode})) {
      keepsValues = true;
      keyed = false;
    }
    // Pixels whose colours the frame's own table cannot show are composed in
    // colour, with alpha for what is transparent, unless the frame hides them.
    const bool hidesBase = rect.left == 0 && rect.top == 0 && rect.width >= width && rect.height >= height &&
                           !colors.transparent;
    // Neither copying values nor converting to colour happens when the frame hides the base. The
    // canvas then stays indexed and is filled before decoding.
    const bool inColor = base && !keepsValues && !hidesBase;
    const int32_t bitCode = inColor ? 32 : colors.bitCode;
    // Asked before the canvas is allocated. A refusal leaves `error` as the caller set it, which
    // is out of memory.
    if (!chain_.Fits(PixelBufferBytes(width, height, static_cast<uint32_t>(BitCountOfCode(bitCode))))) return nullptr;
    ImagePtr canvas(CreateImage(width, height, bitCode, &error, 0));
    if (!canvas) return nullptr;
    // In colour the fill is either fully transparent or the opaque background colour. An indexed
    // canvas takes the palette value itself.
    const uint32_t fillValue = !inColor ? fill : colors.transparent ? 0 : OpaqueColor(colors.palette->entries[fill]);
    const bool copiesBase = keepsValues || inColor;
    if (!copiesBase || GetImageWidth(base) < width || GetImageHeight(base) < height)
      FillRect(canvas.get(), {0, 0, width, height}, fillValue);
    if (keepsValues) CopyValues(base, canvas.get());
    if (inColor) CopyColors(base, canvas.get());
    // Has to follow the copying, which would otherwise bring the cleared pixels back.
    if (backdrop_.cleared) FillRect(canvas.get(), backdrop_.clearedRect, fillValue);
    if (inColor) {
      // A transparent base matters even under a frame without a key, because its see-through
      // pixels stay visible around the frame.
      if (colors.transparent || base->transparency != kTransparencyNone) canvas->transparency = kTransparencyAlpha;
    } else {
      if (!SetPalette(canvas.get(), colors.palette->entries)) return nullptr;
    }
    return canvas;
  }

  void DecodePixels(ByteCursor& data, Image* canvas, const Rect& rect, const FrameColors& colors, bool interlaced) {
    const uint8_t codeSize = data.U8();
    HeapBuffer<uint8_t> row;
    // With nothing to decode the canvas keeps its composed backdrop. The sub-blocks are still
    // consumed, so that the main loop resumes at the next block.
    if (rect.empty() || !decoder_.Begin(data, codeSize)) {
      SkipSubBlocks(data);
      return;
    }
    if (!row.Allocate(static_cast<uint64_t>(rect.width))) return Stop(kErrorOutOfMemory);
    FramePainter painter(canvas, rect, colors);
    RowOrder order(rect.height, interlaced);
    const bool reporting = (flags_ & kLoadProgress) && request_->progress;
    for (int32_t sequential = 0; sequential < rect.height; ++sequential) {
      const size_t decoded = decoder_.Read(row.span());
      const int32_t imageRow = order.Next();
      // Painted before the length check, so the pixels of a row that was cut short are kept. The
      // rows not reached go on showing the backdrop or the fill.
      const bool onCanvas = painter.Paint(imageRow, row.span().first(decoded));
      if (decoded < row.size()) break;
      // Rows below the canvas are decoded to keep the stream in step but are not reported. The
      // reported row is its place on the canvas, so in an interlaced image the numbers jump.
      if (reporting && onCanvas) {
        ProgressInfo info{canvas, request_->userData, rect.top + imageRow, GetImageHeight(canvas) - 1};
        if (!request_->progress(&info)) {
          decoder_.SkipRest();
          return Stop(kErrorAborted);
        }
      }
    }
    decoder_.SkipRest();
  }

  void ReadFrame(ByteCursor& data) {
    Rect rect;
    rect.left = data.U16LE();
    rect.top = data.U16LE();
    rect.width = data.U16LE();
    rect.height = data.U16LE();
    const uint8_t packed = data.U8();
    GifPalette local;
    const bool hasLocal = packed & 0x80;
    if (!data.ok() || (hasLocal && !ReadTable(data, (packed & 7u) + 1, local))) {
      stopped_ = true;
      return;
    }
    const bool interlaced = packed & 0x40;
    if (interlaced) request_->infoFlags |= kInfoInterlaced;
    const GifPalette& palette = hasLocal ? local : global_;
    const FrameColors colors{&palette, control_.transparent, control_.transparentIndex,
                             BitCodeForTable(palette.bits)};
    // The canvas is at least as large as the frame, but the frame's offset does not enlarge it. A
    // frame 10 wide at left 5 on a screen 8 wide gets a canvas of 10, and its last 5 columns are
    // cut off.
    const int32_t width = std::max<int32_t>(screenWidth_, rect.width);
    const int32_t height = std::max<int32_t>(screenHeight_, rect.height);
    // A frame's pixels come from its own data alone, which bounds its
    // rectangle; a large screen is fine when the frames together can paint
    // it, so every byte after the screen descriptor counts for that.
    if (!(flags_ & kLoadHeaderOnly)) {
      ByteCursor frameData = data;
      // Steps over the LZW code size byte that comes before the sub-blocks. By the limit, a
      // rectangle of 1000 × 1000 needs at least 245 bytes of them, as 1000000 / 4096 is a little
      // over 244.
      frameData.Skip(1);
      if (ClaimsTooMuch(Area(rect.width, rect.height), SubBlockBytes(frameData), kMaxPixelsPerByte) ||
          ClaimsTooMuch(Area(width, height), imageBytes_, kMaxPixelsPerByte))
        return Stop(kErrorInvalidData);
    }

    if (flags_ & kLoadHeaderOnly) {
      ImagePtr header(CreateImage(width, height, colors.bitCode, nullptr, kCreateHeaderOnly));
      if (!header) return Stop(kErrorOutOfMemory);
      SetAttributes(header.get(), colors, colors.transparent);
      chain_.Add(std::move(header));
      stopped_ = true;
      return;
    }
    bool keyed = false;
    // This is the reason reported if the canvas fails on the memory budget. CreateImage receives
    // the variable as well, to give its own.
    int32_t error = kErrorOutOfMemory;
    ImagePtr canvas = ComposeCanvas(width, height, rect, colors, keyed, error);
    if (!canvas) return Stop(error);
    Image* frame = chain_.Add(std::move(canvas));
    if (!frame) return Stop(kErrorOutOfMemory);
    DecodePixels(data, frame, rect, colors, interlaced);
    // Must be done before the next frame is read, since KeepsLookUnder and CopyColors take the
    // base's transparency and key from the image.
    SetAttributes(frame, colors, keyed);
    if (flags_ & kLoadFirstFrame) stopped_ = true;

    // Decides what the next frame is composed on. After disposal to previous the backdrop stays as
    // it was, including a pending clearing: if A stays and B goes back to previous, C is composed
    // on A and not on B.
    switch (control_.disposal) {
      case kDisposeToBackground:
        backdrop_ = {frame, true, rect};
        break;
      case kDisposeToPrevious:
        break;
      default:
        backdrop_ = {frame, false, {}};
        break;
    }
  }

  void SetAttributes(Image* frame, const FrameColors& colors, bool keyed) {
    frame->compression = kCompressionLzw;
    // Hundredths of a second become milliseconds, so 7 is stored as 70; the writer divides by 10
    // again. A 32-bit canvas skips the key below because ComposeCanvas has already set its alpha.
    if (control_.seen) frame->delay = static_cast<int32_t>(control_.delay) * 10;
    if (GetBitCount(frame) <= 8 && keyed) {
      frame->transparency = kTransparencyColorKey;
      frame->transparentColor = colors.key;
    }
  }

  LoadRequest* request_;
  uint32_t flags_;
  bool stopped_ = false;
  uint32_t screenWidth_ = 0;
  uint32_t screenHeight_ = 0;
  uint64_t imageBytes_ = 0;  // what follows the screen descriptor
  uint8_t background_ = 0;
  GifPalette global_;
  GraphicControl control_;
  int32_t loopCount_ = 1;
  Backdrop backdrop_;
  FrameChain chain_;
  GifLzwDecoder decoder_;
};

int32_t VT_CALL ProbeGif(FormatRegistry*, LoadRequest* request, uint32_t) {
  // Compares just the first four bytes, so both GIF87a and GIF89a match. The size test has to come
  // first to keep memcmp within the data.
  return request->size >= 4 && std::memcmp(request->data, "GIF8", 4) == 0;
}

Image* VT_CALL ReadGif(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  GifReader reader(request, flags);
  return reader.Read();
}

// ---- Writing --------------------------------------------------------------------

// What a viewer shows at a pixel: a colour 0x00RRGGBB, or this for nothing.
constexpr uint32_t kShowsNothing = 0xFF000000;

// One frame as it goes into the file: its pixels (a colour-key copy of a
// frame with a mask), the bits its values need, and what each value shows.
class OutgoingFrame {
 public:
  // Can be called repeatedly on one object: the copy made for the previous frame is dropped first.
  // An unconverted frame is borrowed, so the caller's image must outlive its use here.
  bool Prepare(Image* frame, QuantizerRegistry* quantizers) {
    converted_.reset();
    image_ = frame;
    if (frame->transparency == kTransparencyMask && frame->mask) {
      converted_.reset(ConvertTransparency(quantizers, frame, kTransparencyColorKey));
      if (!converted_) return false;
      image_ = converted_.get();
    }
    const int32_t bitCount = GetBitCount(image_);
    const uint32_t values = 1u << bitCount;
    transparent_ = image_->transparency == kTransparencyColorKey && image_->transparentColor < values;
    key_ = transparent_ ? image_->transparentColor : 0;
    for (uint32_t value = 0; value < 256; ++value) {
      const RgbQuad& entry = image_->info->colors[value];
      // The key's value gets a marker whose top byte is set, which no colour 0x00RRGGBB can equal.
      // Frames can therefore be compared by what they show even if their palettes or keys differ.
      shows_[value] = transparent_ && value == key_ ? kShowsNothing
                      : value < values ? uint32_t{entry.red} << 16 | uint32_t{entry.green} << 8 | entry.blue
                                       : 0;
    }
    if (bitCount < 8 && !unpacked_.Allocate(static_cast<uint64_t>(GetImageWidth(image_)))) return false;
    uint32_t largest = 0;
    for (int32_t y = 0; y < GetImageHeight(image_); ++y) {
      const uint8_t* row = Row(y);
      largest = std::max<uint32_t>(largest, *std::max_element(row, row + GetImageWidth(image_)));
    }
    // The bits follow from the largest value that occurs, not from the image depth. A largest
    // value of 5 gives 3 bits, and an image of zeros still gets 1.
    bits_ = 1;
    while ((1u << bits_) <= largest) ++bits_;
    return true;
  }

  // The values of row y, one byte each.
  const uint8_t* Row(int32_t y) {
    const uint8_t* row = GetRowAddress(image_, y);
    if (GetBitCount(image_) == 8) return row;
    const uint32_t bits = static_cast<uint32_t>(GetBitCount(image_));
    for (size_t x = 0; x < unpacked_.size(); ++x) unpacked_[x] = static_cast<uint8_t>(PackedValueAt(row, bits, x));
    return unpacked_.data();
  }

  Image* image() const { return image_; }
  uint32_t bits() const { return bits_; }
  bool transparent() const { return transparent_; }
  uint32_t key() const { return key_; }
  uint32_t Shows(uint8_t value) const { return shows_[value]; }
  const RgbQuad& Entry(uint32_t value) const { return image_->info->colors[value]; }

 private:
  Image* image_ = nullptr;
  ImagePtr converted_;
  HeapBuffer<uint8_t> unpacked_;
  uint32_t bits_ = 1;
  bool transparent_ = false;
  uint32_t key_ = 0;
  uint32_t shows_[256] = {};
};

// Grows to take in the pixels of each row that differ.
class DifferenceBox {
 public:
  // A row without differences arrives with first above last and is ignored. Columns 2 to 5 in row
  // 4 and then 1 to 3 in row 9 make a box at left 1, top 4, of width 5 and height 6.
  void AddRow(int32_t y, int32_t first, int32_t last) {
    if (first > last) return;
    box_ = Union(box_, {first, y, last - first + 1, 1});
  }
  const Rect& box() const { return box_; }

 private:
  Rect box_;
};

// Writes one image and keeps its state for that run. The canvas of shown colours must be updated
// after each frame with the same rectangle and disposal that went into the file, or later
// differences would be taken from a wrong screen.
class GifWriter {
 public:
  GifWriter(SaveRequest* request, uint32_t flags) : request_(request), flags_(flags) {}

  bool Write(Image* image) {
    const bool firstOnly = flags_ & kSaveFirstFrame;
    ImagePtr equalized;
    // Rows of neighbouring frames are compared pixel by pixel over one common size, so differing
    // frames are equalized first. `equalized` owns the new chain and has to live until the end of
    // the method.
    if (!firstOnly && !SameSizes(image)) {
      EqualizeRequest equalize{};
      equalized.reset(EqualizeFrames(image, &equalize, 0));
      if (!equalized) return Fail(kErrorOutOfMemory);
      image = equalized.get();
    }
    width_ = GetImageWidth(image);
    height_ = GetImageHeight(image);
    if (static_cast<uint32_t>(width_) > kMaxDimension || static_cast<uint32_t>(height_) > kMaxDimension)
      return Fail(kErrorSizeNotSupported);
    const int32_t frames = firstOnly ? 1 : CountFrames(image);

    OutgoingFrame slots[2];
    OutgoingFrame* current = &slots[0];
    OutgoingFrame* next = &slots[1];
    if (!current->Prepare(image, request_->quantizers)) return Fail(kErrorOutOfMemory);
    // Delays, disposal and transparency need the graphic control extension, which also decides
    // between the GIF89a and GIF87a signatures. A single opaque frame does without it.
    extended_ = frames > 1 || current->transparent();
    if (frames > 1) {
      if (!canvas_.Allocate(uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint32_t>(height_)))
        return Fail(kErrorOutOfMemory);
      std::fill(canvas_.data(), canvas_.data() + canvas_.size(), kShowsNothing);
    }
    if (!encoder_.Allocate()) return Fail(kErrorOutOfMemory);
    MemoryStream* stream = OutputStream(request_, GetImageSize(image) / 2, 32768);
    if (!stream) return false;
    StreamWriter out(stream);
    WriteHeader(out, *current, image->loopCount, frames);

    // The first frame covers the whole screen. Later the rectangle carries over from the frame
    // before, so a frame that changes nothing is still written with a valid area and keeps its
    // delay.
    Rect rect{0, 0, width_, height_};
    Image* following = firstOnly ? nullptr : image->nextFrame;
    for (int32_t index = 0;; ++index) {
      const bool hasNext = following != nullptr;
      if (hasNext && !next->Prepare(following, request_->quantizers)) return Fail(kErrorOutOfMemory);
      if (extended_ && index > 0) {
        const Rect changed = ChangedFromCanvas(*current);
        if (!changed.empty()) rect = changed;
      }
      uint32_t disposal = 0;
      if (extended_ && hasNext) {
        bool revealsNothing = false;
        // The rectangle also takes in what the next frame changes, because disposal clears just
        // this frame's rectangle. If pixel 3 is red now and shows nothing next, it has to lie
        // inside for the clearing to reach it.
        rect = Union(rect, ChangedToNext(*current, *next, revealsNothing));
        disposal = revealsNothing ? kDisposeToBackground : 1;
      }
      if (!WriteFrame(out, *current, rect, disposal)) return false;
      if (!out.ok()) return Fail(kErrorWrite);
      // Follows WriteFrame and comes before the swap, so that the next frame is compared with the
      // screen after this frame's disposal.
      if (canvas_.size()) UpdateCanvas(*current, rect, disposal);
      if (!hasNext) break;
      // Only the pointers change places. The frame prepared as next becomes current without being
      // prepared twice, and the old slot is free for the frame after it.
      std::swap(current, next);
      following = following->nextFrame;
    }
    out.Byte(kTrailer);
    return out.ok() || Fail(kErrorWrite);
  }

 private:
  bool Fail(int32_t error) {
    request_->error = error;
    return false;
  }

  static bool SameSizes(const Image* image) {
    for (const Image* frame = image->nextFrame; frame; frame = frame->nextFrame)
      if (GetImageWidth(frame) != GetImageWidth(image) || GetImageHeight(frame) != GetImageHeight(image)) return false;
    return true;
  }

  void WriteColors(StreamWriter& out, const OutgoingFrame& frame, uint32_t bits) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      const RgbQuad& entry = frame.Entry(i);
      out.Byte(entry.red);
      out.Byte(entry.green);
      out.Byte(entry.blue);
    }
  }

  void WriteHeader(StreamWriter& out, const OutgoingFrame& first, int32_t loopCount, int32_t frames) {
    globalBits_ = first.bits();
    // Copied because the slot that holds the first frame is reused, while NeedsLocalTable compares
    // every later frame with these colours.
    std::memcpy(global_, first.image()->info->colors, sizeof global_);
    out.Bytes(extended_ ? "GIF89a" : "GIF87a", 6);
    out.U16LE(static_cast<uint32_t>(width_));
    out.U16LE(static_cast<uint32_t>(height_));
    // Sets the table flag, the colour resolution and the table size, the last two as bits minus
    // one. With 4 bits this is 0x80 | 0x30 | 0x03 = 0xB3.
    out.Byte(0x80 | (globalBits_ - 1) << 4 | (globalBits_ - 1));
    out.Byte(0);
    out.Byte(0);
    WriteColors(out, first, globalBits_);
    if (frames > 1 && loopCount != 1) {
      out.Byte(kExtensionIntroducer);
      out.Byte(kApplicationLabel);
      out.Byte(11);
      out.Bytes(kApplicationIdentifier, sizeof kApplicationIdentifier);
      out.Bytes("2.0", 3);
      out.Byte(3);
      out.Byte(1);
      // The reverse of the reader's sum: 4 showings are written as 3 repeats, and 0 for endless
      // becomes -1 and is clamped back to 0. The subtraction in 64 bits cannot overflow for the
      // lowest loopCount.
      out.U16LE(static_cast<uint32_t>(std::clamp<int64_t>(int64_t{loopCount} - 1, 0, 0xFFFF)));
      out.Byte(0);
    }
  }

  // A frame needs its own table when the global one lacks any of its colours.
  bool NeedsLocalTable(const OutgoingFrame& frame) const {
    if (frame.bits() > globalBits_) return true;
    // Compares entry by entry, since pixel values are written unchanged and must mean the same
    // colour at the same index. A frame with fewer bits needs to match just the start of the
    // global table.
    for (uint32_t i = 0; i < (1u << frame.bits()); ++i) {
      const RgbQuad& own = frame.Entry(i);
      if (own.red != global_[i].red || own.green != global_[i].green || own.blue != global_[i].blue) return true;
    }
    return false;
  }

  // Where the frame shows something other than the screen after the frames before it.
  Rect ChangedFromCanvas(OutgoingFrame& frame) {
    DifferenceBox changes;
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* values = frame.Row(y);
      const uint32_t* shown = &canvas_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
      int32_t first = width_, last = -1;
      for (int32_t x = 0; x < width_; ++x) {
        // Compares shown colours, not palette values, so a frame with reordered colours but the
        // same look yields an empty box.
        if (frame.Shows(values[x]) == shown[x]) continue;
        first = std::min(first, x);
        last = x;
      }
      changes.AddRow(y, first, last);
    }
    return changes.box();
  }

  // Where the next frame shows something else; `revealsNothing` when it
  // shows nothing somewhere this frame shows a colour, which only clearing
  // this frame's rectangle can bring about.
  Rect ChangedToNext(OutgoingFrame& frame, OutgoingFrame& next, bool& revealsNothing) {
    DifferenceBox changes;
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* values = frame.Row(y);
      const uint8_t* nextValues = next.Row(y);
      int32_t first = width_, last = -1;
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t shown = frame.Shows(values[x]);
        const uint32_t nextShown = next.Shows(nextValues[x]);
        if (shown == nextShown) continue;
        first = std::min(first, x);
        last = x;
        revealsNothing = revealsNothing || nextShown == kShowsNothing;
      }
      changes.AddRow(y, first, last);
    }
    return changes.box();
  }

  // The screen as a viewer leaves it: transparent pixels keep what was
  // there, and a cleared rectangle shows nothing (the next frame is then
  // transparent, so clearing fills with its transparent index).
  void UpdateCanvas(OutgoingFrame& frame, const Rect& rect, uint32_t disposal) {
    for (int32_t y = rect.top; y < rect.bottom(); ++y) {
      uint32_t* shown = &canvas_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
      // What the frame painted need not be recorded here, as the clearing wipes the whole
      // rectangle right after it is shown.
      if (disposal == kDisposeToBackground) {
        std::fill(shown + rect.left, shown + rect.right(), kShowsNothing);
        continue;
      }
      const uint8_t* values = frame.Row(y);
      for (int32_t x = rect.left; x < rect.right(); ++x)
        if (frame.Shows(values[x]) != kShowsNothing) shown[x] = frame.Shows(values[x]);
    }
  }

  bool WriteFrame(StreamWriter& out, OutgoingFrame& frame, const Rect& rect, uint32_t disposal) {
    if (extended_) {
      out.Byte(kExtensionIntroducer);
      out.Byte(kGraphicControlLabel);
      out.Byte(4);
      // Disposal 2 with transparency gives 2 << 2 | 1 = 9. The delay below loses its remainder, so
      // 75 milliseconds are stored as 7 hundredths.
      out.Byte(disposal << 2 | (frame.transparent() ? 1u : 0u));
      out.U16LE(static_cast<uint32_t>(std::clamp<int32_t>(frame.image()->delay / 10, 0, 0xFFFF)));
      out.Byte(frame.key());
      out.Byte(0);
    }
    const bool interlaced = (flags_ & kSaveOptions) && request_->options[0] != 0;
    const bool local = NeedsLocalTable(frame);
    out.Byte(kImageSeparator);
    out.U16LE(static_cast<uint32_t>(rect.left));
    out.U16LE(static_cast<uint32_t>(rect.top));
    out.U16LE(static_cast<uint32_t>(rect.width));
    out.U16LE(static_cast<uint32_t>(rect.height));
    out.Byte((local ? 0x80u : 0u) | (interlaced ? 0x40u : 0u) | (frame.bits() - 1));
    if (local) WriteColors(out, frame, frame.bits());

    encoder_.Begin(out, frame.bits());
    SaveProgress progress(frame.image(), request_, flags_, rect.height - 1);
    RowOrder order(rect.height, interlaced);
    for (int32_t written = 0; written < rect.height; ++written) {
      const int32_t y = rect.top + order.Next();
      // Row may return its reused buffer, so the encoder has to take the values before the next
      // turn asks for another row.
      encoder_.Add({frame.Row(y) + rect.left, static_cast<size_t>(rect.width)});
      // Progress counts rows in the order written, not their place on screen, so it rises steadily
      // for interlaced images too.
      if (!progress.Wrote(written)) return Fail(kErrorAborted);
    }
    encoder_.Finish();
    return true;
  }

  SaveRequest* request_;
  uint32_t flags_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool extended_ = false;
  uint32_t globalBits_ = 1;
  RgbQuad global_[256] = {};
  HeapBuffer<uint32_t> canvas_;
  GifLzwEncoder encoder_;
};

// A query is answered after the depth check but before the check for pixels, so an image without
// pixel data can still be asked about. With the first-frame flag both loops look at the first
// frame alone, and deeper frames behind it do not matter.
int32_t VT_CALL WriteGif(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image) return SaveFailure(request, kErrorInvalidData);
  for (const Image* frame = image; frame; frame = (flags & kSaveFirstFrame) ? nullptr : frame->nextFrame)
    if (GetBitCount(frame) > 8) return SaveFailure(request, kErrorColorNotSupported);
  request->capabilities = kGifCapabilities;
  if (flags & kSaveQueryOnly) return 1;
  for (const Image* frame = image; frame; frame = (flags & kSaveFirstFrame) ? nullptr : frame->nextFrame)
    if (!frame->bits) return SaveFailure(request, kErrorInvalidData);
  GifWriter writer(request, flags);
  return writer.Write(image) ? 1 : 0;
}

// The position in this table is the index into the request's options: WriteFrame reads entry 0 as
// the interlace switch, and only when the save flags say that options are given.
constexpr FormatOption kOptions[] = {
    {kOptionOnOff, "Interlaced", 0, nullptr},
};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

// The probe, read and write functions have internal linkage, so other code reaches them through
// this descriptor.
const FormatDescriptor kGifFormat = {ProbeGif, ReadGif, WriteGif, "Graphics Interchange Format", "GIF", nullptr,
                                     &kOptionList};

}  // namespace vistrel
