#include "core/image.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kMask565Red = 0xF800;
constexpr uint32_t kMask565Green = 0x07E0;
constexpr uint32_t kMask565Blue = 0x001F;
// The largest pixel buffer an image may have: what a 32-bit process can hold.
constexpr uint64_t kMaxPixelBytes = 0x7FFFFFFF;

uint32_t* ColorTableWords(const Image* image) { return reinterpret_cast<uint32_t*>(image->info->colors); }

// ---- Raw pixel access by bytes per pixel ----------------------------------------

uint8_t* RowOf(const Image* image, int32_t y) { return GetRowAddress(image, y); }

void VT_CALL SetPackedPixel(Image* image, int32_t x, int32_t y, uint32_t value) {
  PutPackedValue(RowOf(image, y), image->info->header.bitCount, static_cast<uint32_t>(x), value);
}

uint32_t VT_CALL GetPackedPixel(const Image* image, int32_t x, int32_t y) {
  return PackedValueAt(RowOf(image, y), image->info->header.bitCount, static_cast<uint32_t>(x));
}

void VT_CALL SetPixel8(Image* image, int32_t x, int32_t y, uint32_t value) {
  RowOf(image, y)[x] = static_cast<uint8_t>(value);
}

uint32_t VT_CALL GetPixel8(const Image* image, int32_t x, int32_t y) { return RowOf(image, y)[x]; }

// Stores the low byte first, one byte at a time, so the result does not depend on the processor's
// byte order.
void VT_CALL SetPixel16(Image* image, int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = RowOf(image, y) + 2 * static_cast<size_t>(x);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t VT_CALL GetPixel16(const Image* image, int32_t x, int32_t y) {
  const uint8_t* p = RowOf(image, y) + 2 * static_cast<size_t>(x);
  return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

void VT_CALL SetPixel24(Image* image, int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = RowOf(image, y) + 3 * static_cast<size_t>(x);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
}

uint32_t VT_CALL GetPixel24(const Image* image, int32_t x, int32_t y) {
  const uint8_t* p = RowOf(image, y) + 3 * static_cast<size_t>(x);
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

void VT_CALL SetPixel32(Image* image, int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = RowOf(image, y) + 4 * static_cast<size_t>(x);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t VT_CALL GetPixel32(const Image* image, int32_t x, int32_t y) {
  const uint8_t* p = RowOf(image, y) + 4 * static_cast<size_t>(x);
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Indexed by bitCount / 8: 1 and 4 bits both give 0, the packed accessors, and 8, 16, 24 and 32
// give 1 to 4. Both tables must keep this order.
constexpr PixelWriter kWriters[] = {SetPackedPixel, SetPixel8, SetPixel16, SetPixel24, SetPixel32};
constexpr PixelReader kReaders[] = {GetPackedPixel, GetPixel8, GetPixel16, GetPixel24, GetPixel32};

// A bitfields bitmap keeps its three channel masks right after the header, in the space where
// shallower images hold their first three colours.
void Write565Masks(Image* image) {
  uint32_t* words = ColorTableWords(image);
  words[0] = kMask565Red;
  words[1] = kMask565Green;
  words[2] = kMask565Blue;
}

// Releases what one record owns besides its chain neighbours.
void DestroyRecord(Image* image) {
  Free(image->bits);
  Free(image->info);
  Free(image->displayPalette);
  // The attached images go through DestroyImage, which accepts null, so an image without them
  // needs no test here.
  DestroyImage(image->drawImage);
  DestroyImage(image->drawMask);
  DestroyImage(image->mask);
  Free(image);
}

}  // namespace

bool IsBitCode(int32_t code) {
  for (int32_t known : kBitCodes)
    if (known == code) return true;
  return false;
}

int32_t BitCountOfCode(int32_t code) { return code == 565 ? 16 : code; }

// Codes outside 0 to 10 fall back to code 0, so 11 reads string 53001.
std::string CompressionText(int32_t code) {
  constexpr uint32_t kFirstCompressionText = 53001;
  int32_t known = code >= 0 && code <= kCompressionJbig ? code : kCompressionNone;
  return Text(kFirstCompressionText + static_cast<uint32_t>(known));
}

// Rounds the row's bits up to whole 32-bit words. Ten pixels at 24 bits are 240 bits, (240 + 31) /
// 32 = 8 words, so 32 bytes for 30 bytes of pixels. The 64-bit width keeps the product from
// overflowing.
uint64_t StrideFor(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// ---- Creation and destruction ---------------------------------------------------

Image* CreateImage(int32_t width, int32_t height, int32_t bitCode, int32_t* errorOut, uint32_t flags) {
  auto fail = [errorOut](int32_t code) -> Image* {
    if (errorOut) *errorOut = code;
    return nullptr;
  };
  if (!IsBitCode(bitCode)) return fail(kErrorColorNotSupported);
  if (width <= 0 || height <= 0) return fail(kErrorSizeNotSupported);

  ImagePtr image(AllocZeroed<Image>());
  if (!image) return fail(kErrorOutOfMemory);
  image->info = AllocZeroed<BitmapInfo>();
  if (!image->info) return fail(kErrorOutOfMemory);

  int32_t bitCount = BitCountOfCode(bitCode);
  BitmapInfoHeader& header = image->info->header;
  header.size = sizeof(BitmapInfoHeader);
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bitCount = static_cast<uint16_t>(bitCount);
  header.compression = bitCode == 565 ? kBiBitfields : kBiRgb;
  if (bitCode == 565) Write565Masks(image.get());
  int selector = bitCount / 8;
  image->setPixel = kWriters[selector];
  image->getPixel = kReaders[selector];

  if (flags & kCreateHeaderOnly) return image.release();

  uint64_t bytes = StrideFor(static_cast<uint64_t>(width), static_cast<uint32_t>(bitCount)) *
                   static_cast<uint64_t>(height);
  if (bytes > kMaxPixelBytes) return fail(kErrorInvalidData);
  image->bits = static_cast<uint8_t*>((flags & kCreateZeroFill) ? AllocZeroed(static_cast<size_t>(bytes))
                                                                : Alloc(static_cast<size_t>(bytes)));
  if (!image->bits) return fail(kErrorOutOfMemory);
  return image.release();
}

// Makes a 1-bit image that starts all black, as zero fill gives index 0 and entry 0 is black. The
// reason for a failure is not passed on.
Image* CreateMaskImage(int32_t width, int32_t height) {
  Image* mask = CreateImage(width, height, 1, nullptr, kCreateZeroFill);
  if (!mask) return nullptr;
  // Two entries are enough, because SetPalette reads 2^1 = 2 of them for a 1-bit image.
  static const PaletteEntry kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (!SetPalette(mask, kBlackWhite)) {
    DestroyImage(mask);
    return nullptr;
  }
  return mask;
}

// Frees the given image and what can be reached from it through next links. Earlier neighbours are
// neither freed nor updated, so an image inside a chain must be unlinked first if the rest is to
// live on. Returns 0 for null, else 1.
int32_t DestroyImage(Image* image) {
  if (!image) return 0;
  // The pages and frames form a binary tree; rotating page links into frame
  // links frees it without recursion however long the chains are.
  while (image) {
    // Say A has next page B and next frame C, and B has next frame D. The first turn hangs D under
    // A as its page and puts A after B as its frame. B is then freed, D is rotated the same way,
    // and the order of release is B, D, A, C.
    if (Image* page = image->nextPage) {
      image->nextPage = page->nextFrame;
      page->nextFrame = image;
      image = page;
    } else {
      // The link has to be read before DestroyRecord releases the memory that holds it.
      Image* next = image->nextFrame;
      DestroyRecord(image);
      image = next;
    }
  }
  return 1;
}

// Makes an independent copy with its own pixels, palette and mask. Any failed allocation returns
// null, and the partial copy is destroyed on the way out.
Image* DuplicateImage(const Image* image) {
  if (!image) return nullptr;
  int32_t code = GetBitCode(image);
  // GetBitCode gives 0 for 16-bit images with other masks. Those are created as plain 16, which
  // has the same buffer size, and the header copy below then brings in the real compression and
  // masks.
  ImagePtr copy(CreateImage(GetImageWidth(image), GetImageHeight(image), code ? code : 16, nullptr,
                            image->bits ? 0 : kCreateHeaderOnly));
  if (!copy) return nullptr;
  std::memcpy(copy->info, image->info, GetInfoSize(image));
  if (image->bits) std::memcpy(copy->bits, image->bits, GetImageSize(image));
  if (image->displayPalette) {
    copy->displayPalette = AllocZeroed<DisplayPalette>();
    if (!copy->displayPalette) return nullptr;
    *copy->displayPalette = *image->displayPalette;
  }
  copy->transparency = image->transparency;
  copy->transparentColor = image->transparentColor;
  if (image->mask) {
    // Cloned rather than shared, because both records free their mask when destroyed.
    copy->mask = DuplicateImage(image->mask);
    if (!copy->mask) return nullptr;
  }
  copy->hasHotSpot = image->hasHotSpot;
  copy->hotSpotX = image->hotSpotX;
  copy->hotSpotY = image->hotSpotY;
  // The format pointer is shared, as records do not own it. Chain links, loop count, size variant,
  // resolution and the two draw images are not carried over.
  copy->format = image->format;
  copy->compression = image->compression;
  copy->delay = image->delay;
  return copy.release();
}

// ---- Geometry and layout --------------------------------------------------------

int32_t GetImageWidth(const Image* image) { return image->info->header.width; }
int32_t GetImageHeight(const Image* image) { return image->info->header.height; }
int32_t GetBitCount(const Image* image) { return image->info->header.bitCount; }

// Tells 5:5:5 from 5:6:5 by the compression field and the masks. A 16-bit image with any other
// masks gives 0, which callers must expect; other depths return their bit count.
int32_t GetBitCode(const Image* image) {
  const BitmapInfoHeader& header = image->info->header;
  if (header.bitCount != 16) return header.bitCount;
  if (header.compression != kBiBitfields) return 16;
  const uint32_t* masks = ColorTableWords(image);
  return masks[0] == kMask565Red && masks[1] == kMask565Green && masks[2] == kMask565Blue ? 565 : 0;
}

// Changes only how 16-bit pixels are interpreted; the stored values are not converted. Going back
// to 16 leaves the old mask words in place, which GetBitCode ignores once the compression is
// kBiRgb.
int32_t SetBitCode16(Image* image, int32_t code) {
  if (!image || image->info->header.bitCount != 16) return 0;
  if (code == 16) {
    image->info->header.compression = kBiRgb;
  } else if (code == 565) {
    image->info->header.compression = kBiBitfields;
    Write565Masks(image);
  } else {
    return 0;
  }
  return 1;
}

uint8_t* GetBits(const Image* image) { return image->bits; }
BitmapInfo* GetInfo(const Image* image) { return image->info; }

uint32_t GetStride(const Image* image) {
  return static_cast<uint32_t>(StrideFor(static_cast<uint32_t>(image->info->header.width),
                                         image->info->header.bitCount));
}

// Bytes that hold pixels, without the padding GetStride adds: ten 1-bit pixels take (10 + 7) / 8 =
// 2 bytes in a 4-byte stride.
uint32_t GetRowBytes(const Image* image) {
  return static_cast<uint32_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(image->info->header.width)) * image->info->header.bitCount + 7) /
      8);
}

// Multiplies in 64 bits and then narrows. The limit in CreateImage keeps the result within 31 bits
// for images it gave a pixel buffer.
uint32_t GetImageSize(const Image* image) {
  return static_cast<uint32_t>(static_cast<uint64_t>(GetStride(image)) *
                               static_cast<uint32_t>(image->info->header.height));
}

// Counts only the table part in use. A 4-bit image with clrUsed 0 gives 40 + 16 * 4 = 104 bytes,
// and a 565 image 40 + 12 = 52. A clrUsed above 256 is cut to the room BitmapInfo has.
uint32_t GetInfoSize(const Image* image) {
  const BitmapInfoHeader& header = image->info->header;
  uint32_t tableBytes = 0;
  if (header.bitCount <= 8) {
    uint32_t colors = header.clrUsed ? header.clrUsed : 1u << header.bitCount;
    tableBytes = (colors > 256 ? 256 : colors) * 4;
  } else if (header.compression == kBiBitfields) {
    tableBytes = 12;
  }
  return sizeof(BitmapInfoHeader) + tableBytes;
}

uint32_t GetPackedSize(const Image* image) { return GetInfoSize(image) + GetImageSize(image); }

// Rows are stored bottom up: with height 10, row 0 starts 9 strides into the buffer and row 9 at
// its first byte. y is not checked and must lie in 0 to height - 1.
uint8_t* GetRowAddress(const Image* image, int32_t y) {
  size_t fromBottom = static_cast<size_t>(image->info->header.height - 1 - y);
  return image->bits + fromBottom * GetStride(image);
}

// ---- Pixels ---------------------------------------------------------------------

uint32_t GetPixelValue(const Image* image, int32_t x, int32_t y) { return image->getPixel(image, x, y); }

void SetPixelValue(Image* image, int32_t x, int32_t y, uint32_t value) { image->setPixel(image, x, y, value); }

// Up to 8 bits the value indexes the colour table, whose blue, green, red, reserved bytes read as
// 0x00RRGGBB on a little-endian machine when reserved is 0. Values of 24 and 32 bits pass
// unchanged, including the top byte of the latter.
Color ColorOfValue(const Image* image, uint32_t value) {
  int32_t bitCount = GetBitCount(image);
  if (bitCount <= 8) return ColorTableWords(image)[value];
  if (bitCount != 16) return value;
  switch (GetBitCode(image)) {
    case 565:
      // Moves each channel to the top of its byte and leaves the low bits 0, so white 0xFFFF
      // becomes 0xF8FCF8, not 0xFFFFFF.
      return ((value >> 11) & 31) << 19 | ((value >> 5) & 63) << 10 | (value & 31) << 3;
    case 16:
      // The same with five bits of green: 0x7FFF becomes 0xF8F8F8.
      return ((value >> 10) & 31) << 19 | ((value >> 5) & 31) << 11 | (value & 31) << 3;
    default:
      return value;
  }
}

Color GetPixelColor(const Image* image, int32_t x, int32_t y) {
  return ColorOfValue(image, image->getPixel(image, x, y));
}

// Packs the colour for 16-bit images by dropping low bits: 0xFF8040 becomes 0xFC08 in 5:6:5 and
// 0x7E08 in 5:5:5. Other depths store the argument as it is, so up to 8 bits it acts as a palette
// index and no nearest colour is sought.
void SetPixelColor(Image* image, int32_t x, int32_t y, Color color) {
  if (GetBitCount(image) == 16) {
    uint32_t red = (color >> 16) & 255, green = (color >> 8) & 255, blue = color & 255;
    color = GetBitCode(image) == 565 ? (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3)
                                     : (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
  }
  image->setPixel(image, x, y, color);
}

// ---- Palette --------------------------------------------------------------------

uint32_t PaletteSizeOf(const Image* image) {
  int32_t bitCount = GetBitCount(image);
  return bitCount <= 8 ? 1u << bitCount : 256;
}

// Reads only the display palette, so an image whose colours are just in the header's table returns
// 0. Entries past the stored count are left untouched in the caller's array.
int32_t GetPalette(const Image* image, PaletteEntry entries[256]) {
  if (!image || !image->displayPalette) return 0;
  std::memcpy(entries, image->displayPalette->entries, image->displayPalette->count * sizeof(PaletteEntry));
  return 1;
}

// The caller must supply as many entries as PaletteSizeOf gives, 16 for a 4-bit image and 256 for
// a 24-bit one. If the palette cannot be allocated, the image stays unchanged.
int32_t SetPalette(Image* image, const PaletteEntry* entries) {
  uint32_t count = PaletteSizeOf(image);
  if (!image->displayPalette) {
    image->displayPalette = AllocZeroed<DisplayPalette>();
    if (!image->displayPalette) return 0;
  }
  image->displayPalette->count = count;
  std::memcpy(image->displayPalette->entries, entries, count * sizeof(PaletteEntry));
  // Shallow images also need the header's table updated, since ColorOfValue looks there. Deeper
  // ones must not be touched, because a 565 image keeps its masks in the same place.
  if (GetBitCount(image) <= 8) {
    for (uint32_t i = 0; i < count; ++i)
      image->info->colors[i] = {entries[i].blue, entries[i].green, entries[i].red, entries[i].flags};
  }
  return 1;
}

// ---- Attributes -----------------------------------------------------------------

int32_t GetTransparency(const Image* image) { return image->transparency; }
void SetTransparency(Image* image, int32_t kind) { image->transparency = kind; }
uint32_t GetTransparentColor(const Image* image) { return image->transparentColor; }
void SetTransparentColor(Image* image, uint32_t value) { image->transparentColor = value; }
Image* GetMask(const Image* image) { return image->mask; }
// The image takes over the mask and frees it on destruction. A mask already set is not freed here,
// so the caller has to deal with it first.
void SetMask(Image* image, Image* mask) { image->mask = mask; }
int32_t GetLoopCount(const Image* image) { return image->loopCount; }
void SetLoopCount(Image* image, int32_t count) { image->loopCount = count; }
int32_t GetDelay(const Image* image) { return image->delay; }
void SetDelay(Image* image, int32_t milliseconds) { image->delay = milliseconds; }
int32_t GetCompression(const Image* image) { return image->compression; }
void SetCompression(Image* image, int32_t code) { image->compression = code; }
int32_t GetSizeVariant(const Image* image) { return image->sizeVariant; }
void SetSizeVariant(Image* image, int32_t flag) { image->sizeVariant = flag; }
const FormatEntry* GetFormat(const Image* image) { return image->format; }
// The entry is only borrowed: it must outlive the image, and destroying the image does not free
// it.
void SetFormat(Image* image, const FormatEntry* format) { image->format = format; }

int32_t GetHotSpot(const Image* image, Point* point) {
  if (!image->hasHotSpot) return 0;
  *point = {image->hotSpotX, image->hotSpotY};
  return 1;
}

// Null clears the hot spot and returns 0, so 0 does not mean that nothing changed.
int32_t SetHotSpot(Image* image, const Point* point) {
  image->hasHotSpot = point ? 1 : 0;
  if (!point) return 0;
  image->hotSpotX = point->x;
  image->hotSpotY = point->y;
  return 1;
}

int32_t GetResolution(const Image* image, Point* pair) {
  if (!image->hasResolution) return 0;
  *pair = {static_cast<int32_t>(image->resolutionX), static_cast<int32_t>(image->resolutionY)};
  return 1;
}

// Null removes the resolution, while a pair with a zero in it is refused and keeps the earlier
// one. Both return 0.
int32_t SetResolution(Image* image, const Point* pair) {
  if (!pair) {
    image->hasResolution = 0;
    return 0;
  }
  if (pair->x == 0 || pair->y == 0) return 0;
  image->hasResolution = 1;
  image->resolutionX = static_cast<uint32_t>(pair->x);
  image->resolutionY = static_cast<uint32_t>(pair->y);
  return 1;
}

// ---- Frame and page lists -------------------------------------------------------

namespace {

// The two lists differ only in which pair of links they use.
struct FrameLinks {
  // Links are returned by reference so that the templates below can assign through them as well as
  // read.
  static Image*& Prev(Image* image) { return image->prevFrame; }
  static Image*& Next(Image* image) { return image->nextFrame; }
};
struct PageLinks {
  static Image*& Prev(Image* image) { return image->prevPage; }
  static Image*& Next(Image* image) { return image->nextPage; }
};

// Overwrites the item's links without telling its old neighbours, so it must already be unlinked.
// With a null `after` it becomes a chain of its own and 1 is returned. Putting B between A and C
// sets both of B's links, then C's previous and A's next.
template <class Links>
int32_t InsertAfter(Image* item, Image* after) {
  if (!item) return 0;
  Links::Prev(item) = nullptr;
  Links::Next(item) = nullptr;
  if (!after) return 1;
  Image* next = Links::Next(after);
  Links::Prev(item) = after;
  Links::Next(item) = next;
  if (next) Links::Prev(next) = item;
  Links::Next(after) = item;
  return 1;
}

// Joins the two neighbours and clears the item's own links. The item is not freed and still
// belongs to the caller.
template <class Links>
int32_t Unlink(Image* item) {
  if (!item) return 0;
  Image* prev = Links::Prev(item);
  Image* next = Links::Next(item);
  if (prev) Links::Next(prev) = next;
  if (next) Links::Prev(next) = prev;
  Links::Prev(item) = nullptr;
  Links::Next(item) = nullptr;
  return 1;
}

// Counts from the item to the end, not the whole chain: the third of five gives 3.
template <class Links>
int32_t CountFrom(const Image* item) {
  int32_t count = 0;
  for (Image* at = const_cast<Image*>(item); at; at = Links::Next(at)) ++count;
  return count;
}

template <class Links>
Image* Nth(Image* item, int32_t n) {
  while (item && n-- > 0) item = Links::Next(item);
  // n falls below 0 only when the loop stops by count. If the chain ends first, `&&` skips the
  // decrement and the result is null.
  return n < 0 ? item : nullptr;
}

// Walks back to the head, so the first item gives 0 and null gives -1.
template <class Links>
int32_t IndexOf(const Image* item) {
  if (!item) return -1;
  int32_t index = 0;
  for (Image* at = Links::Prev(const_cast<Image*>(item)); at; at = Links::Prev(at)) ++index;
  return index;
}

}  // namespace

int32_t InsertFrameAfter(Image* frame, Image* after) { return InsertAfter<FrameLinks>(frame, after); }
int32_t UnlinkFrame(Image* frame) { return Unlink<FrameLinks>(frame); }

Image* FirstFrame(Image* frame) {
  while (frame && frame->prevFrame) frame = frame->prevFrame;
  return frame;
}

Image* LastFrame(Image* frame) {
  while (frame && frame->nextFrame) frame = frame->nextFrame;
  return frame;
}

Image* NextFrame(const Image* frame) { return frame ? frame->nextFrame : nullptr; }
Image* PrevFrame(const Image* frame) { return frame ? frame->prevFrame : nullptr; }
int32_t CountFrames(const Image* frame) { return CountFrom<FrameLinks>(frame); }
// Negative n is refused here, because Nth would stop at once and return the starting frame.
Image* NthFrame(Image* frame, int32_t n) { return n < 0 ? nullptr : Nth<FrameLinks>(frame, n); }
int32_t FrameIndex(const Image* frame) { return IndexOf<FrameLinks>(frame); }

// Pages follow the frame rules, but on their own links, so changing one chain leaves the other
// alone.
int32_t InsertPageAfter(Image* page, Image* after) { return InsertAfter<PageLinks>(page, after); }
int32_t UnlinkPage(Image* page) { return Unlink<PageLinks>(page); }
Image* NextPage(const Image* page) { return page ? page->nextPage : nullptr; }
Image* PrevPage(const Image* page) { return page ? page->prevPage : nullptr; }
int32_t CountPages(const Image* page) { return CountFrom<PageLinks>(page); }
Image* NthPage(Image* page, int32_t n) { return n < 0 ? nullptr : Nth<PageLinks>(page, n); }
int32_t PageIndex(const Image* page) { return IndexOf<PageLinks>(page); }

// ---- Rectangle copy -------------------------------------------------------------

int32_t CopyRect(const Image* source, Image* target, int32_t sourceX, int32_t sourceY, int32_t targetX,
                 int32_t targetY, int32_t width, int32_t height) {
  // Nothing is clipped: the rectangle must lie inside both images.
  int32_t code = GetBitCode(source);
  // Whole rows can be copied only when both layouts agree and pixels fill whole bytes. Depths of 1
  // and 4 bits, and 16-bit images with other masks (code 0), take the slow path. As memcpy
  // requires, a row's source and target bytes must not overlap.
  if (code == GetBitCode(target) && code >= 8) {
    size_t bytesPerPixel = static_cast<size_t>(GetBitCount(source) / 8);
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(GetRowAddress(target, targetY + row) + targetX * bytesPerPixel,
                  GetRowAddress(source, sourceY + row) + sourceX * bytesPerPixel, width * bytesPerPixel);
    }
    return 1;
  }
  // Copies raw values without converting colours, so index 1 from a 1-bit image is stored as 1 in
  // an 8-bit one. Running from the last pixel back means that a move within one image to lower
  // rows, or right in the same rows, reads pixels before overwriting them.
  for (int32_t row = height - 1; row >= 0; --row)
    for (int32_t column = width - 1; column >= 0; --column)
      SetPixelValue(target, targetX + column, targetY + row, GetPixelValue(source, sourceX + column, sourceY + row));
  return 1;
}

}  // namespace vistrel
