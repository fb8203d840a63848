// The image model: one bitmap in packed-DIB layout plus the attributes file
// formats carry beside the pixels, linked into frame and page chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/abi.h"

namespace vistrel {

struct FormatDescriptor;
template <class Descriptor>
struct RegistryEntry;
using FormatEntry = RegistryEntry<FormatDescriptor>;

// ---- Colour records -----------------------------------------------------------

// Layout of the Windows BITMAPINFOHEADER.
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Colour-table order: blue, green, red, reserved.
struct RgbQuad {
  uint8_t blue, green, red, reserved;
};

// Palettes passed in and out: red, green, blue, flags.
struct PaletteEntry {
  uint8_t red, green, blue, flags;
};

// The header with room for a full colour table: 1064 bytes.
struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad colors[256];
};
static_assert(sizeof(BitmapInfo) == 1064);

struct DisplayPalette {
  uint32_t count;
  PaletteEntry entries[256];
};

struct Point {
  int32_t x, y;
};

// `Color`: 0x00RRGGBB.
using Color = uint32_t;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// ---- BitCode, transparency, compression -----------------------------------------

// The seven colour depths, in search order. 16 is 5:5:5, 565 is 5:6:5.
constexpr int32_t kBitCodes[] = {1, 4, 8, 16, 565, 24, 32};
bool IsBitCode(int32_t code);
// The header's bit count for a code (16 for 565).
int32_t BitCountOfCode(int32_t code);

enum Transparency : int32_t {
  kTransparencyNone = 0,
  kTransparencyColorKey = 1,
  kTransparencyMask = 2,
  kTransparencyAlpha = 3,
};

enum CompressionCode : int32_t {
  kCompressionNone = 0,
  kCompressionRle = 1,
  kCompressionPackbits = 2,
  kCompressionLzw = 3,
  kCompressionZip = 4,
  kCompressionJpeg = 5,
  kCompressionWavelet = 6,
  kCompressionHuffmanRle = 7,
  kCompressionGroup3 = 8,
  kCompressionGroup4 = 9,
  kCompressionJbig = 10,
};
// The name of a compression code (string 53001 + code, through the language
// table); unknown codes read as "None".
std::string CompressionText(int32_t code);

// CreateImage flags (the same bits as the load flags 0x80 and 0x100).
constexpr uint32_t kCreateHeaderOnly = 0x80;
constexpr uint32_t kCreateZeroFill = 0x100;

// ---- The Image record -----------------------------------------------------------

struct Image;
using PixelWriter = void(VT_CALL*)(Image* image, int32_t x, int32_t y, uint32_t value);
using PixelReader = uint32_t(VT_CALL*)(const Image* image, int32_t x, int32_t y);

struct Image {
  BitmapInfo* info;
  uint8_t* bits;
  DisplayPalette* displayPalette;
  const FormatEntry* format;
  int32_t loopCount;
  int32_t delay;
  Image* prevFrame;
  Image* nextFrame;
  Image* prevPage;
  Image* nextPage;
  int32_t sizeVariant;
  int32_t transparency;
  uint32_t transparentColor;
  Image* mask;
  Image* drawImage;
  Image* drawMask;
  int32_t hasHotSpot;
  int32_t hotSpotX;
  int32_t hotSpotY;
  int32_t hasResolution;
  uint32_t resolutionX;
  uint32_t resolutionY;
  int32_t compression;
  PixelWriter setPixel;
  PixelReader getPixel;
};

// ---- Creation and destruction ---------------------------------------------------

Image* CreateImage(int32_t width, int32_t height, int32_t bitCode, int32_t* errorOut, uint32_t flags);
Image* CreateMaskImage(int32_t width, int32_t height);
int32_t DestroyImage(Image* image);
Image* DuplicateImage(const Image* image);

struct ImageDeleter {
  void operator()(Image* image) const { DestroyImage(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// ---- Geometry and layout --------------------------------------------------------

int32_t GetImageWidth(const Image* image);
int32_t GetImageHeight(const Image* image);
int32_t GetBitCount(const Image* image);
int32_t GetBitCode(const Image* image);
int32_t SetBitCode16(Image* image, int32_t code);
uint8_t* GetBits(const Image* image);
BitmapInfo* GetInfo(const Image* image);
uint32_t GetStride(const Image* image);
uint32_t GetRowBytes(const Image* image);
uint32_t GetImageSize(const Image* image);
uint32_t GetInfoSize(const Image* image);
uint32_t GetPackedSize(const Image* image);
// Row y counted from the top.
uint8_t* GetRowAddress(const Image* image, int32_t y);
// Stride of a row of `width` pixels at `bitCount` bits, padded to 4 bytes.
uint64_t StrideFor(uint64_t width, uint32_t bitCount);

// ---- Pixels ---------------------------------------------------------------------

// Value x of a row of values of `bits` bits (1, 2, 4 or 8), the first value
// of a byte in its high bits: the packed rows of the indexed depths.
inline uint32_t PackedValueAt(const uint8_t* row, uint32_t bits, size_t x) {
  const size_t perByte = 8 / bits;
  const uint32_t shift = 8 - bits * static_cast<uint32_t>(x % perByte + 1);
  return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

inline void PutPackedValue(uint8_t* row, uint32_t bits, size_t x, uint32_t value) {
  const size_t perByte = 8 / bits;
  const uint32_t shift = 8 - bits * static_cast<uint32_t>(x % perByte + 1);
  const uint32_t mask = ((1u << bits) - 1) << shift;
  row[x / perByte] = static_cast<uint8_t>((row[x / perByte] & ~mask) | ((value << shift) & mask));
}

uint32_t GetPixelValue(const Image* image, int32_t x, int32_t y);
void SetPixelValue(Image* image, int32_t x, int32_t y, uint32_t value);
Color GetPixelColor(const Image* image, int32_t x, int32_t y);
// The colour a raw pixel value of the image stands for.
Color ColorOfValue(const Image* image, uint32_t value);
void SetPixelColor(Image* image, int32_t x, int32_t y, Color color);

// ---- Palette --------------------------------------------------------------------

int32_t GetPalette(const Image* image, PaletteEntry entries[256]);
int32_t SetPalette(Image* image, const PaletteEntry* entries);
// Number of palette entries of an image: 2^bitCount up to 8 bits, else 256.
uint32_t PaletteSizeOf(const Image* image);

// ---- Attributes -----------------------------------------------------------------

int32_t GetTransparency(const Image* image);
void SetTransparency(Image* image, int32_t kind);
uint32_t GetTransparentColor(const Image* image);
void SetTransparentColor(Image* image, uint32_t value);
Image* GetMask(const Image* image);
void SetMask(Image* image, Image* mask);
int32_t GetLoopCount(const Image* image);
void SetLoopCount(Image* image, int32_t count);
int32_t GetDelay(const Image* image);
void SetDelay(Image* image, int32_t milliseconds);
int32_t GetCompression(const Image* image);
void SetCompression(Image* image, int32_t code);
int32_t GetSizeVariant(const Image* image);
void SetSizeVariant(Image* image, int32_t flag);
const FormatEntry* GetFormat(const Image* image);
void SetFormat(Image* image, const FormatEntry* format);
int32_t GetHotSpot(const Image* image, Point* point);
int32_t SetHotSpot(Image* image, const Point* point);
int32_t GetResolution(const Image* image, Point* pair);
int32_t SetResolution(Image* image, const Point* pair);

// ---- Frame and page lists -------------------------------------------------------

int32_t InsertFrameAfter(Image* frame, Image* after);
int32_t UnlinkFrame(Image* frame);
Image* FirstFrame(Image* frame);
Image* LastFrame(Image* frame);
Image* NextFrame(const Image* frame);
Image* PrevFrame(const Image* frame);
int32_t CountFrames(const Image* frame);
Image* NthFrame(Image* frame, int32_t n);
int32_t FrameIndex(const Image* frame);

int32_t InsertPageAfter(Image* page, Image* after);
int32_t UnlinkPage(Image* page);
Image* NextPage(const Image* page);
Image* PrevPage(const Image* page);
int32_t CountPages(const Image* page);
Image* NthPage(Image* page, int32_t n);
int32_t PageIndex(const Image* page);

// ---- Rectangle copy -------------------------------------------------------------

int32_t CopyRect(const Image* source, Image* target, int32_t sourceX, int32_t sourceY, int32_t targetX,
                 int32_t targetY, int32_t width, int32_t height);

}  // namespace vistrel
