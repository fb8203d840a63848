/*
 * Reads and writes TIFF pictures of one or more pages by giving libtiff callbacks that treat
 * memory as its file. Reading describes a directory first, which settles the image's depth and the
 * route: scanlines, tiles or libtiff's RGBA conversion. Rows of the first two routes go through
 * sample conversion, then through photometric and byte-order correction. Pages form a linked
 * chain, and an error while decoding leaves the pages read so far in it. Writing checks the pages
 * to be saved, then emits tags, rows and directory for one after another. The client record must
 * outlive the libtiff handle.
 */
#include "formats/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kCapabilities = 0x44;
constexpr uint32_t kStreamGrowth = 32768;
// LZW's longest strings make it the most expansive codec, so no page may
// claim more pixel memory than this per byte of the file.
constexpr uint64_t kMaxExpansion = 4096;
// libtiff's own blocks (strips, tiles, offset tables) above this are refused.
constexpr tmsize_t kMaxLibraryBlock = tmsize_t{1} << 30;

// ---- Client procedures over memory -----------------------------------------------

struct TiffClientStream {
  // ClientWrite sets this anew after a write, because a growing stream may move its buffer.
  const uint8_t* base;  // where the file starts
  MemoryStream* stream;
  // Counted from the start of the file, not of the stream; it may lie past the end after a seek.
  uint64_t position;
  uint64_t size;
  int32_t mode;  // 0 read, 1 write
  // Writing: where the file starts in the stream, and whether it could not grow.
  uint64_t origin;
  // libtiff can report just a failed write; WriteTiff looks here to tell lack of memory from other
  // errors.
  bool outOfMemory;
};

TiffClientStream* Client(thandle_t handle) { return static_cast<TiffClientStream*>(handle); }

tmsize_t ClientRead(thandle_t handle, void* out, tmsize_t count) {
  TiffClientStream* s = Client(handle);
  // libtiff reads back its own directories while writing, so both modes read.
  if (count <= 0 || s->position >= s->size) return 0;
  ByteCursor input(s->base, static_cast<size_t>(s->size));
  input.Seek(s->position);
  // A read across the end is cut short: at position 90 of 100 bytes, a request for 20 delivers 10.
  const uint64_t available = std::min<uint64_t>(static_cast<uint64_t>(count), input.remaining());
  if (!input.Copy(out, static_cast<size_t>(available))) return 0;
  s->position += available;
  return static_cast<tmsize_t>(available);
}

// Writes at the current position, over existing bytes or past the end, and returns the count or
// -1. Positions in the stream must fit 32 bits, so a file that would pass that limit is refused.
tmsize_t ClientWrite(thandle_t handle, void* data, tmsize_t count) {
  TiffClientStream* s = Client(handle);
  if (s->mode != 1 || count < 0 || static_cast<uint64_t>(count) > UINT32_MAX) return -1;
  MemoryStream* stream = s->stream;
  // libtiff's offsets count from the file's first byte, which need not be the stream's: origin
  // makes up the difference.
  const uint64_t at = s->origin + s->position;
  if (at + static_cast<uint64_t>(count) > UINT32_MAX) return -1;
  // libtiff seeks one byte past the end to align a directory; the gap must
  // hold a zero, not whatever the buffer held.
  if (at > StreamLength(stream)) {
    // With 101 bytes in the stream and a write due at 102, this appends one zero at the end.
    stream->position = stream->end;
    StreamWriter gap(stream);
    gap.Zeros(static_cast<size_t>(at - StreamLength(stream)));
    if (!gap.ok()) {
      s->outOfMemory = true;
      return -1;
    }
  }
  // The address is worked out after the gap is filled, not before, since filling it may have moved
  // stream->base.
  uint8_t* next = StreamWrite(stream, stream->base + at, data, static_cast<uint32_t>(count));
  if (!next) {
    s->outOfMemory = true;
    return -1;
  }
  // Base, position and size are all derived again from the stream, so that a later ClientRead sees
  // the bytes just written.
  s->base = stream->base + s->origin;
  s->position = static_cast<uint64_t>(next - stream->base) - s->origin;
  s->size = StreamLength(stream) - s->origin;
  return count;
}

// Does not check the new position against the size: ClientRead returns 0 there, and ClientWrite
// fills the gap.
toff_t ClientSeek(thandle_t handle, toff_t offset, int whence) {
  TiffClientStream* s = Client(handle);
  // Unsigned wrap-around gives the signed sums libtiff means.
  switch (whence) {
    case SEEK_SET: s->position = offset; break;
    // Moving back by 4 arrives as 2^64 - 4, and the sum wraps to the position less 4.
    case SEEK_CUR: s->position += offset; break;
    case SEEK_END: s->position = s->size + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return s->position;
}

// The memory belongs to the request, so closing the handle releases nothing here.
int ClientClose(thandle_t) { return 0; }
toff_t ClientSize(thandle_t handle) { return Client(handle)->size; }
// Returning 0 says that no mapping is available, which makes libtiff fetch its data through
// ClientRead.
int ClientMap(thandle_t, void**, toff_t*) { return 0; }
void ClientUnmap(thandle_t, void*, toff_t) {}

// A library has no console: libtiff's messages go nowhere.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Opens a handle on the client's memory for mode "r" or "w"; null when libtiff rejects the data or
// cannot allocate. The client is kept by pointer and must stay in place until the handle is
// closed.
TiffPtr OpenClient(TiffClientStream* client, const char* mode) {
  // Messages raised where libtiff has no handle to route them through would
  // otherwise reach stderr.
  static const bool silenced = [] {
    // These handlers are global to the process, so the static initialiser sets them once, even
    // when several threads open files.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  static_cast<void>(silenced);
  // Needed just for the open call, which takes over the settings; the options may be freed when
  // this function returns.
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silent, nullptr);
  // Keeps a damaged tag from making libtiff request an enormous block on its own, outside the
  // budgets that ReadTiff applies.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryBlock);
  return TiffPtr(TIFFClientOpenExt("TIF", mode, client, ClientRead, ClientWrite, ClientSeek, ClientClose, ClientSize,
                                   ClientMap, ClientUnmap, options.get()));
}

// ---- Reading ----------------------------------------------------------------------

enum class Path { kStrips, kTiles, kRgba };

struct Page {
  uint32_t width;
  uint32_t height;
  uint16_t bitsPerSample;
  uint16_t samples;
  uint16_t photometric;
  uint16_t compression;
  // The depth of the image to create, not of the file's pixels: 48-bit RGB gives 24 here.
  int32_t bitCount;
  bool cmyk;
  // The fourth sample of an RGB page is alpha, premultiplied or not.
  bool alpha;
  bool associated;
  Path path;
};

// Uncompressed pages and schemes without a code of their own both come out as kCompressionNone.
// Both deflate numbers share one code.
int32_t CompressionCodeOf(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_CCITTRLE: return kCompressionHuffmanRle;
    case COMPRESSION_CCITTFAX3: return kCompressionGroup3;
    case COMPRESSION_CCITTFAX4: return kCompressionGroup4;
    case COMPRESSION_LZW: return kCompressionLzw;
    case COMPRESSION_JPEG: return kCompressionJpeg;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kCompressionZip;
    case COMPRESSION_PACKBITS: return kCompressionPackbits;
    default: return kCompressionNone;
  }
}

bool IsOneSample(uint16_t photometric) {
  return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
         photometric == PHOTOMETRIC_PALETTE;
}

// Pages whose samples the row copy would garble go through libtiff's RGBA
// interface instead: separate planes, YCbCr and the Lab spaces, extra samples
// beside grey or palette values, and sample layouts the copy does not know.
bool NeedsRgba(const Page& p, uint16_t planar) {
  const uint16_t ph = p.photometric;
  // Separate planes matter just with several samples; a single plane has the same layout either
  // way.
  if (planar == PLANARCONFIG_SEPARATE && p.samples > 1) return true;
  if (ph == PHOTOMETRIC_YCBCR || ph == PHOTOMETRIC_CIELAB || ph == PHOTOMETRIC_ICCLAB || ph == PHOTOMETRIC_ITULAB)
    return true;
  if (IsOneSample(ph) && p.samples > 1) return true;
  if (ph == PHOTOMETRIC_RGB && p.samples != 3 && p.samples != 4) return true;
  // Four-sample CMYK of 8 or 16 bits stays with the row copy, where ConvertSamples turns it into
  // RGB.
  return ph == PHOTOMETRIC_SEPARATED && (p.samples != 4 || (p.bitsPerSample != 8 && p.bitsPerSample != 16));
}

// Gathers what the decoding needs from the current directory. It may also switch the JPEG codec to
// RGB output, so it has to run before any pixels are read.
Page Describe(TIFF* tif) {
  Page p{};
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  // TIFFGetField leaves its target alone when a tag is absent, so the value for that case is set
  // first.
  p.bitsPerSample = 1;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
  p.samples = 1;
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  const bool tiled = TIFFIsTiled(tif);
  // libtiff's JPEG codec converts YCbCr to RGB itself when asked.
  if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR && planar == PLANARCONFIG_CONTIG &&
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
    p.photometric = PHOTOMETRIC_RGB;

  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes) {
    // The first extra sample alone decides, since in an RGB page it is the fourth sample.
    p.alpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
    p.associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  // Decided after the JPEG case above, so that YCbCr pages converted by the codec can still take
  // the faster row copy.
  if (NeedsRgba(p, planar)) {
    p.path = Path::kRgba;
    // libtiff's RGBA interface delivers four 8-bit channels whatever the file holds.
    p.bitCount = 32;
    return p;
  }
  p.path = tiled ? Path::kTiles : Path::kStrips;
  // Only a four-sample RGB page keeps its alpha in the row copy.
  p.alpha = p.alpha && p.photometric == PHOTOMETRIC_RGB && p.samples == 4;
  p.associated = p.associated && p.alpha;
  const uint32_t samples = IsOneSample(p.photometric) ? 1 : p.samples;
  p.bitCount = static_cast<int32_t>(samples * p.bitsPerSample);
  p.cmyk = p.photometric == PHOTOMETRIC_SEPARATED && p.samples == 4;
  // CMYK becomes 24-bit RGB at either sample size. Other 16-bit samples keep one byte of two, so 3
  // * 16 = 48 halves to 24 and a 16-bit grey page becomes an 8-bit image.
  if (p.cmyk) p.bitCount = 24;
  else if (p.bitsPerSample == 16) p.bitCount /= 2;
  return p;
}

void SetResolutionFrom(TIFF* tif, Image* image) {
  float x = 0;
  float y = 0;
  // Both directions must be present; with one missing the image's resolution is left untouched.
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) return;
  // Truncated to whole dots; values no integer holds count as none.
  auto whole = [](float value) {
    // The range is tested before the cast, as converting a float that does not fit an integer is
    // undefined. A NaN fails the first comparison and gives 0; 72.9 gives 72.
    return value >= 1.0f && value < 2147483648.0f ? static_cast<int32_t>(value) : 0;
  };
  Point dpi{whole(x), whole(y)};
  SetResolution(image, &dpi);
}

// Requires a depth of at most 8 bits, since the table has 256 entries. Returns false when the
// image refuses the palette.
bool SetPaletteFrom(TIFF* tif, const Page& p, Image* image) {
  const uint32_t entries = 1u << p.bitCount;
  PaletteEntry palette[256] = {};
  if (p.photometric != PHOTOMETRIC_PALETTE) {
    for (uint32_t i = 0; i < entries; ++i) {
      // An even ramp from black to white: in a 4-bit page index 5 becomes 5 * 255 / 15 = 85.
      // White-is-zero pages get the same ramp, because FinishRow inverts their pixels instead.
      const auto grey = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
      palette[i] = {grey, grey, grey, 0};
    }
    return SetPalette(image, palette) != 0;
  }
  uint16_t* maps[3] = {};
  // A palette page without a complete colour map gets a black palette rather than an error.
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &maps[0], &maps[1], &maps[2]) || !maps[0] || !maps[1] || !maps[2])
    return SetPalette(image, palette) != 0;
  // libtiff's arrays hold 2^BitsPerSample entries, never fewer than used here.
  bool sixteenBit = false;
  // TIFF colour maps are 16-bit, but some hold 8-bit values. One value of 256 or more marks the
  // whole map as 16-bit; otherwise the values are used as they are, since scaling would turn them
  // nearly black.
  for (const uint16_t* map : maps)
    for (uint32_t i = 0; i < entries; ++i) sixteenBit |= map[i] >= 256;
  for (uint32_t i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c) {
      const uint32_t value = maps[c][i];
      // Scales 65535 to 255. Values written by PageWriter, v * 257, come back as exactly v.
      palette[i].*kPaletteRgb[c] = static_cast<uint8_t>(sixteenBit ? value * 255 / 65535 : value);
    }
  return SetPalette(image, palette) != 0;
}

// Undoes a multiplication by alpha, rounded to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
// 128. A fully transparent pixel has no colour to recover and becomes 0; a component larger than
// its alpha is capped at 255.
uint8_t Unpremultiply(uint32_t component, uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<uint8_t>(std::min<uint32_t>(255, (component * 255 + alpha / 2) / alpha));
}

// Photometric and byte-order corrections of a row already in the image.
void FinishRow(const Page& p, uint8_t* row, size_t rowBytes) {
  // Inverting whole bytes suits packed pixels too: the 4-bit value 3 becomes 12, which is 15 - 3.
  if (p.photometric == PHOTOMETRIC_MINISWHITE)
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  // Grey values and palette indexes have no channel order to correct.
  if (p.bitCount <= 8) return;
  const size_t pixelBytes = static_cast<size_t>(p.bitCount) / 8;
  for (size_t i = 0; i + pixelBytes <= rowBytes; i += pixelBytes) {
    // Exchanges red and blue. The swap is its own inverse, so PageWriter uses the same function to
    // go from image order to file order. Running it twice on a row would undo it.
    std::swap(row[i], row[i + 2]);
    // The alpha at offset 3 is not moved by the swap and stays unchanged while the three colours
    // are divided by it.
    if (p.associated)
      for (size_t c = 0; c < 3; ++c) row[i + c] = Unpremultiply(row[i + c], row[i + 3]);
  }
}

// Samples in the file's layout into `targetBytes` image bytes: CMYK to RGB
// and 16-bit samples to their high bytes (in host order after decoding);
// anything else as it is.
void ConvertSamples(const Page& p, std::span<const uint8_t> source, uint8_t* target, size_t targetBytes) {
  if (p.cmyk || p.bitsPerSample == 16) {
    const size_t sampleBytes = p.bitsPerSample == 16 ? 2 : 1;
    auto sample = [&](size_t i) {
      if (sampleBytes == 1) return source[i];
      uint16_t value = 0;
      // Copied bytewise because the span gives no guarantee of 16-bit alignment.
      std::memcpy(&value, &source[2 * i], 2);
      // 0x12FF becomes 0x12: the low byte is cut off, not rounded.
      return static_cast<uint8_t>(value >> 8);
    };
    // Whole samples in the source. The loops stop at the smaller of this and the room in the
    // target, so neither side is overrun.
    const size_t available = source.size() / sampleBytes;
    if (!p.cmyk) {
      for (size_t i = 0; i < std::min(targetBytes, available); ++i) target[i] = sample(i);
      return;
    }
    for (size_t x = 0; x < std::min(targetBytes / 3, available / 4); ++x) {
      // Each ink is inverted and darkened by black: C, M, Y, K of 0, 128, 255, 51 give white 204
      // and then 204, 127 * 204 / 255 = 101 and 0. The result is in RGB order, which FinishRow
      // swaps afterwards.
      const uint32_t white = 255u - sample(4 * x + 3);
      for (size_t c = 0; c < 3; ++c) target[3 * x + c] = static_cast<uint8_t>((255u - sample(4 * x + c)) * white / 255);
    }
    return;
  }
  std::memcpy(target, source.data(), std::min(targetBytes, source.size()));
}

// What libtiff decodes for the current directory: the file's own samples,
// which may be far more than the picture keeps (thousands of extra samples
// a pixel).
uint64_t DecodedBytes(TIFF* tif) {
  const bool tiled = TIFFIsTiled(tif);
  const uint64_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const uint64_t size = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  uint64_t total = 0;
  // A product too large for 64 bits counts as the largest value, instead of wrapping to a small
  // one that would pass the budget.
  return CheckedMul(pieces, size, total) ? total : UINT64_MAX;
}

class PageReader {
 public:
  // The page is held by reference and the image is not owned, so both must last until Run returns.
  PageReader(TIFF* tif, const Page& page, Image* image, LoadRequest* request, uint32_t flags)
      : tif_(tif), p_(page), image_(image), request_(request), flags_(flags), rowBytes_(GetRowBytes(image)) {}

  int32_t Run() {
    switch (p_.path) {
      case Path::kStrips: return Strips();
      case Path::kTiles: return Tiles();
      case Path::kRgba: return Rgba();
    }
    return kErrorInvalidData;
  }

 private:
  // False means that the callback asked to stop. Without the flag or without a callback the work
  // simply goes on.
  bool Report(int32_t row) {
    if (!(flags_ & kLoadProgress) || !request_->progress) return true;
    ProgressInfo info{image_, request_->userData, row, static_cast<int32_t>(p_.height) - 1};
    return request_->progress(&info) != 0;
  }

  int32_t Strips() {
    // Measured in the file's samples, so it can be larger than the image's row: 16-bit RGB takes 6
    // bytes a pixel here and 3 there.
    const tmsize_t lineSize = TIFFScanlineSize(tif_);
    HeapBuffer<uint8_t> line;
    if (lineSize <= 0) return kErrorInvalidData;
    if (!line.Allocate(static_cast<uint64_t>(lineSize))) return kErrorOutOfMemory;
    // Rows are asked for from the top down, as compressed strips can be decoded just in sequence.
    for (uint32_t y = 0; y < p_.height; ++y) {
      if (TIFFReadScanline(tif_, line.data(), y, 0) < 0) return kErrorInvalidData;
      uint8_t* row = GetRowAddress(image_, static_cast<int32_t>(y));
      ConvertSamples(p_, line.span(), row, rowBytes_);
      FinishRow(p_, row, rowBytes_);
      if (!Report(static_cast<int32_t>(y))) return kErrorAborted;
    }
    return kErrorNone;
  }

  int32_t Tiles() {
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileSize = TIFFTileSize(tif_);
    if (tileSize < 1 || tileWidth == 0 || tileLength == 0) return kErrorInvalidData;
    // One tile may be far larger than the picture it covers, so its buffer is checked against the
    // file size by itself before it is allocated.
    if (ClaimsTooMuch(static_cast<uint64_t>(tileSize), request_->size, kMaxExpansion)) return kErrorInvalidData;
    HeapBuffer<uint8_t> tile;
    if (!tile.Allocate(static_cast<uint64_t>(tileSize))) return kErrorOutOfMemory;
    // Rounded down, so tileLength rows of this size stay within the tile buffer.
    const size_t tileRowBytes = static_cast<size_t>(tileSize) / tileLength;
    for (uint32_t top = 0; top < p_.height; top += tileLength) {
      // Tiles at the bottom edge reach past the picture; their surplus rows are decoded but not
      // copied.
      const uint32_t rows = std::min(tileLength, p_.height - top);
      for (uint32_t left = 0; left < p_.width; left += tileWidth) {
        if (TIFFReadTile(tif_, tile.data(), left, top, 0, 0) < 0) return kErrorInvalidData;
        // Where the tile's columns land, and how many image bytes they make.
        const uint64_t offset = uint64_t{left} * static_cast<uint32_t>(p_.bitCount) / 8;
        if (offset >= rowBytes_) continue;
        const uint64_t span = uint64_t{tileWidth} * static_cast<uint32_t>(p_.bitCount) / 8;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(span, rowBytes_ - offset));
        for (uint32_t r = 0; r < rows; ++r)
          ConvertSamples(p_, tile.span().subspan(r * tileRowBytes, tileRowBytes),
                         GetRowAddress(image_, static_cast<int32_t>(top + r)) + offset, length);
      }
      // Done once the whole row of tiles is in place: FinishRow treats complete image rows, and a
      // call for each tile would swap and invert earlier tiles again.
      for (uint32_t r = 0; r < rows; ++r) FinishRow(p_, GetRowAddress(image_, static_cast<int32_t>(top + r)), rowBytes_);
      if (!Report(static_cast<int32_t>(top + rows - 1))) return kErrorAborted;
    }
    return kErrorNone;
  }

  // Rows arrive in bands of a strip or a tile row, bottom row first, straight
  // into the pixel buffer (32-bit rows need no padding).
  int32_t Rgba() {
    char message[1024];
    TIFFRGBAImage rgba{};
    // The first call tells whether libtiff can convert this layout at all; the second prepares the
    // conversion and must be paired with TIFFRGBAImageEnd.
    if (!TIFFRGBAImageOK(tif_, message) || !TIFFRGBAImageBegin(&rgba, tif_, 0, message))
      return kErrorColorNotSupported;
    // Releases the conversion state on each way out, including the returns for bad data and for an
    // abort.
    struct Ender {
      TIFFRGBAImage* rgba;
      ~Ender() { TIFFRGBAImageEnd(rgba); }
    } ender{&rgba};
    // Set after TIFFRGBAImageBegin, which fills in the structure. Bottom-left order puts the
    // lowest row first, as the pixel buffer has it.
    rgba.req_orientation = ORIENTATION_BOTLEFT;
    // Bands of the strips as libtiff cuts them (without the tag one strip),
    // since each band decodes every strip it touches whole.
    uint32_t band = 0;
    if (TIFFIsTiled(tif_)) TIFFGetField(tif_, TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &band);
    // A missing rows-per-strip tag defaults to a huge number, which is cut to the picture's
    // height; the lower limit of 1 keeps the loop below advancing.
    band = std::clamp<uint32_t>(band, 1, p_.height);
    const size_t stride = GetStride(image_);
    for (uint32_t top = 0; top < p_.height; top += band) {
      const uint32_t rows = std::min(band, p_.height - top);
      // Picture rows count from the top and the buffer from the bottom. For 10 rows in bands of 4,
      // the bands start at buffer rows 6, 2 and 0, the last one having 2 rows.
      uint8_t* first = GetBits(image_) + size_t{p_.height - top - rows} * stride;
      rgba.row_offset = static_cast<int>(top);
      rgba.col_offset = 0;
      if (!TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(first), p_.width, rows)) return kErrorInvalidData;
      // Rewrites the band in place. The packed pixel is copied out before its four bytes are
      // overwritten with blue, green, red and alpha.
      for (size_t i = 0; i < size_t{rows} * stride; i += 4) {
        uint32_t packed = 0;
        std::memcpy(&packed, first + i, 4);
        const uint32_t alpha = TIFFGetA(packed);
        uint8_t* pixel = first + i;
        // libtiff returns colours multiplied by alpha when the page has an alpha channel, even if
        // the file stored them plain, so they are divided back.
        pixel[0] = rgba.alpha ? Unpremultiply(TIFFGetB(packed), alpha) : static_cast<uint8_t>(TIFFGetB(packed));
        pixel[1] = rgba.alpha ? Unpremultiply(TIFFGetG(packed), alpha) : static_cast<uint8_t>(TIFFGetG(packed));
        pixel[2] = rgba.alpha ? Unpremultiply(TIFFGetR(packed), alpha) : static_cast<uint8_t>(TIFFGetR(packed));
        pixel[3] = static_cast<uint8_t>(alpha);
      }
      // Progress is reported for each row although a band arrives at once, so an abort takes
      // effect between bands.
      for (uint32_t r = 0; r < rows; ++r)
        if (!Report(static_cast<int32_t>(top + r))) return kErrorAborted;
    }
    if (rgba.alpha) SetTransparency(image_, kTransparencyAlpha);
    return kErrorNone;
  }

  TIFF* tif_;
  const Page& p_;
  Image* image_;
  LoadRequest* request_;
  uint32_t flags_;
  // Bytes of one image row that hold pixels; the row copies and FinishRow stay within it.
  size_t rowBytes_;
};

bool IsTiffVersion(uint16_t version) { return version == 42 || version == 43; }

// The first two bytes give the byte order in which the version is read: 49 49 2A 00 and 4D 4D 00
// 2A both mean 42.
int32_t VT_CALL ProbeTiff(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const uint8_t first = data.U8();
  const uint8_t second = data.U8();
  // Version 42, or 43 for BigTIFF (whose 64-bit offsets libtiff reads alike).
  if (first == 'I' && second == 'I') return IsTiffVersion(data.U16LE()) && data.ok();
  if (first == 'M' && second == 'M') return IsTiffVersion(data.U16BE()) && data.ok();
  return 0;
}

// Returns a chain of pages that the caller owns. After a failure in a later page the chain is
// still returned, with request->error saying why it ended; the page that failed stays in it if its
// image had been created.
Image* VT_CALL ReadTiff(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  // Declared before the handle, so it is destroyed after it: TIFFClose may still use the client.
  TiffClientStream client{request->data, nullptr, 0, request->size, 0, 0, false};
  TiffPtr tif = OpenClient(&client, "r");
  if (!tif) return LoadFailure(request, kErrorInvalidData);
  // With kLoadParams the parameter is the zero-based directory to start at; otherwise reading
  // begins at the first.
  const intptr_t start = (flags & kLoadParams) ? request->param : 0;
  if (start < 0 || static_cast<uint64_t>(start) > UINT32_MAX) return LoadFailure(request, kErrorInvalidData);

  ImagePtr first;
  Image* previous = nullptr;
  const bool headerOnly = flags & kLoadHeaderOnly;
  // Directories may share their strips, so all pages together are charged
  // to what the file may claim once.
  PixelBudget budget(request->size, kMaxExpansion);
  // Counts the bytes libtiff has to decode, separately from the image pixels in budget. A page
  // with many extra samples can be small as an image and still costly to decode.
  PixelBudget decoding(request->size, kMaxExpansion);
  for (bool more = TIFFSetDirectory(tif.get(), static_cast<tdir_t>(start)); more; more = TIFFReadDirectory(tif.get())) {
    const Page page = Describe(tif.get());
    // Limited before the conversion, so that a width above the signed range does not turn
    // negative.
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(page.width, INT32_MAX));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(page.height, INT32_MAX));
    // Charged before the image is allocated. Reading just the header decodes no pixels and is not
    // charged.
    if (!headerOnly && (!budget.Take(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                     static_cast<uint32_t>(page.bitCount)) ||
                        !decoding.TakeBytes(DecodedBytes(tif.get())))) {
      request->error = kErrorInvalidData;
      break;
    }
    int32_t error = kErrorNone;
    // Rows a failed decode never reaches must show black, not stale memory.
    ImagePtr image(CreateImage(width, height, page.bitCount, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
    if (!image) {
      request->error = error;
      break;
    }
    SetResolutionFrom(tif.get(), image.get());
    SetCompression(image.get(), CompressionCodeOf(page.compression));
    if (page.alpha) SetTransparency(image.get(), kTransparencyAlpha);
    // A header request ends with the starting page, without pixels or links to others.
    if (headerOnly) return image.release();

    // The plain pointer stays usable after ownership has moved to the chain or to first.
    Image* current = image.get();
    if (previous) InsertPageAfter(image.release(), previous);
    else first = std::move(image);
    previous = current;
    if (page.bitCount <= 8 && !SetPaletteFrom(tif.get(), page, current)) {
      request->error = kErrorOutOfMemory;
      break;
    }
    // Runs after the page has joined the chain, so a partly decoded page is kept and returned.
    request->error = PageReader(tif.get(), page, current, request, flags).Run();
    if (request->error != kErrorNone || (flags & kLoadFirstPage)) break;
  }
  return first.release();
}

// ---- Writing ----------------------------------------------------------------------

enum Choice : int32_t { kNone, kLzw, kPackbits, kJpeg, kZip, kAdobeZip, kHuffmanRle, kFax3, kFax4, kChoiceCount };

constexpr uint16_t kCompressionOfChoice[kChoiceCount] = {
    COMPRESSION_NONE, COMPRESSION_LZW,  COMPRESSION_PACKBITS, COMPRESSION_JPEG,     COMPRESSION_ADOBE_DEFLATE,
    COMPRESSION_DEFLATE, COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4};

struct WriteOptions {
  int32_t choice;
  int32_t quality;
  int32_t level;
};

// The choice is passed on unchecked; Writable has to refuse values outside the table before
// PageWriter uses it as an index. Quality and level are brought into range here.
WriteOptions OptionsOf(const SaveRequest* request, uint32_t flags) {
  if (!(flags & kSaveOptions)) return {kPackbits, 75, 6};
  return {static_cast<int32_t>(request->options[0]),
          static_cast<int32_t>(std::clamp<intptr_t>(request->options[1], 1, 100)),
          static_cast<int32_t>(std::clamp<intptr_t>(request->options[2], 0, 9))};
}

// Whether the palette is the even grey ramp of its 2^bitcount entries.
bool HasEvenGreyRamp(const Image* image) {
  // Valid for palette images alone, at most 8 bits deep; entries is then at least 2, so the
  // division below has no zero divisor.
  const uint32_t entries = 1u << GetBitCount(image);
  for (uint32_t i = 0; i < entries; ++i) {
    const RgbQuad& entry = image->info->colors[i];
    // The same formula as in SetPaletteFrom, so a page written as grey gets back the palette it
    // had: 4-bit index 5 must be 85.
    const uint32_t grey = i * 255 / (entries - 1);
    if (entry.red != grey || entry.green != grey || entry.blue != grey) return false;
  }
  return true;
}

// Tells whether an image's depth suits the compression. It runs over the pages to be saved before
// output begins.
bool Writable(const Image* image, int32_t choice) {
  const int32_t code = GetBitCode(image);
  if (code != 1 && code != 4 && code != 8 && code != 24 && code != 32) return false;
  switch (choice) {
    case kJpeg: return code == 24 || (code == 8 && HasGreyRamp(image));
    // The three CCITT schemes code black and white pixels, so they need 1-bit images.
    case kHuffmanRle:
    case kFax3:
    case kFax4: return code == 1;
    default: return choice >= 0 && choice < kChoiceCount;
  }
}

class PageWriter {
 public:
  PageWriter(TIFF* tif, const WriteOptions& options, SaveRequest* request, uint32_t flags)
      : tif_(tif), options_(options), request_(request), flags_(flags) {}

  // False with the error code in the request.
  bool Write(Image* image, int32_t index, int32_t total) {
    if (!image->bits) return Fail(kErrorInvalidData);
    const int32_t bitCount = GetBitCount(image);
    // A 4-bit image gives one sample of 4 bits, a 32-bit image four samples of 8 bits.
    const uint16_t bitsPerSample = static_cast<uint16_t>(std::min(bitCount, 8));
    const uint16_t samples = static_cast<uint16_t>(std::max(bitCount / 8, 1));
    // The depth is tested first because deeper images have no palette to compare. Grey pages are
    // declared white-is-zero, and FinishRow inverts their pixels to match.
    const uint16_t photometric = bitCount > 8 ? PHOTOMETRIC_RGB
                                 : HasEvenGreyRamp(image) ? PHOTOMETRIC_MINISWHITE
                                                          : PHOTOMETRIC_PALETTE;
    const uint16_t compression = kCompressionOfChoice[options_.choice];
    const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
    const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
    TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, height);
    // libtiff knows a codec's own tags, such as predictor or JPEG quality, just after the
    // compression is set, so this precedes them.
    TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // libtiff works out the strip height from the row size, so the width, depth and sample count
    // must already be set.
    TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, static_cast<uint32_t>(-1)));
    if (total > 1) {
      TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif_, TIFFTAG_PAGENUMBER, index, total);
    }
    // libtiff differences only whole bytes; on 1- and 4-bit samples the
    // predictor would make the page fail.
    if (options_.choice == kLzw && bitsPerSample == 8) TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (options_.choice == kJpeg) TIFFSetField(tif_, TIFFTAG_JPEGQUALITY, options_.quality);
    if (options_.choice == kAdobeZip) TIFFSetField(tif_, TIFFTAG_ZIPQUALITY, options_.level);
    if (samples == 4) {
      // Say what the fourth sample is, so that alpha is not taken for colour.
      const uint16_t extra = image->transparency == kTransparencyAlpha ? EXTRASAMPLE_UNASSALPHA
                                                                       : EXTRASAMPLE_UNSPECIFIED;
      TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (image->hasResolution) {
      TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<double>(image->resolutionX));
      TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<double>(image->resolutionY));
    }
    // Sized for the deepest palette, 256 values a channel. libtiff takes 2^BitsPerSample values
    // from each of the three starts, so a 4-bit page uses the first 16. A factor of 257 spreads
    // 255 to 65535.
    if (photometric == PHOTOMETRIC_PALETTE) {
      HeapBuffer<uint16_t> map;
      if (!map.Allocate(3 * 256, true)) return Fail(kErrorOutOfMemory);
      for (uint32_t i = 0; i < PaletteSizeOf(image); ++i)
        for (int c = 0; c < 3; ++c) map[c * 256 + i] = static_cast<uint16_t>(image->info->colors[i].*kTableRgb[c] * 257);
      TIFFSetField(tif_, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
    }

    // FinishRow looks at these two fields and at associated, which stays false here: colours are
    // written as they are, not divided by alpha.
    Page layout{};
    layout.photometric = photometric;
    layout.bitCount = bitCount;
    const size_t rowBytes = GetRowBytes(image);
    HeapBuffer<uint8_t> row;
    if (!row.Allocate(rowBytes)) return Fail(kErrorOutOfMemory);
    SaveProgress progress(image, request_, flags_, static_cast<int32_t>(height) - 1);
    for (uint32_t y = 0; y < height; ++y) {
      // Works on a copy, since FinishRow changes the bytes in place and the caller's image must
      // stay as it was.
      std::memcpy(row.data(), GetRowAddress(image, static_cast<int32_t>(y)), rowBytes);
      FinishRow(layout, row.data(), rowBytes);
      if (TIFFWriteScanline(tif_, row.data(), y, 0) < 0) return Fail(kErrorWrite);
      if (!progress.Wrote(static_cast<int32_t>(y))) return Fail(kErrorAborted);
    }
    // Written here for every page, so that a failure is seen; closing then
    // has nothing left to write.
    if (!TIFFWriteDirectory(tif_)) return Fail(kErrorWrite);
    return true;
  }

 private:
  bool Fail(int32_t error) {
    request_->error = error;
    return false;
  }

  TIFF* tif_;
  WriteOptions options_;
  SaveRequest* request_;
  uint32_t flags_;
};

int32_t VT_CALL WriteTiff(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image) return SaveFailure(request, kErrorInvalidData);
  const WriteOptions options = OptionsOf(request, flags);
  const bool onePage = flags & kSaveFirstPage;
  int32_t total = 0;
  // Tests each page before the first byte is written, so an unsuitable later page does not leave
  // half a file. The same loop counts the pages for the page number tags; with kSaveFirstPage the
  // count is 1.
  for (const Image* page = image; page; page = onePage ? nullptr : page->nextPage, ++total)
    if (!Writable(page, options.choice)) return SaveFailure(request, kErrorColorNotSupported);
  // Set before the query returns, so a caller that just asks learns it too.
  request->capabilities = kCapabilities;
  if (flags & kSaveQueryOnly) return 1;

  MemoryStream* stream = OutputStream(request, GetImageSize(image), kStreamGrowth);
  if (!stream) return 0;
  // The file begins at the stream's current end, so earlier content is kept and offsets inside the
  // file start at 0.
  TiffClientStream client{stream->end, stream, 0, 0, 1, StreamLength(stream), false};
  TiffPtr tif = OpenClient(&client, "w");
  if (!tif) return SaveFailure(request, client.outOfMemory ? kErrorOutOfMemory : kErrorWrite);
  PageWriter writer(tif.get(), options, request, flags);
  int32_t index = 0;
  for (Image* page = image; page; page = onePage ? nullptr : page->nextPage, ++index)
    if (!writer.Write(page, index, total)) {
      // Replaces the general write error when the real cause was a stream that could not grow.
      if (client.outOfMemory) request->error = kErrorOutOfMemory;
      return 0;
    }
  // The handle is closed first, because closing may still write through the client; after that the
  // stream is left positioned behind the finished file.
  tif.reset();
  stream->position = stream->end;
  return 1;
}

// In the order of Choice, because the index of the chosen name is used directly as the choice.
constexpr const char* kCompressionNames[] = {"None", "LZW", "Packbits", "JPEG", "ZIP", "Adobe ZIP",
                                             "Huffman RLE", "CCITT Fax 3", "CCITT Fax 4"};
constexpr OptionChoices kCompressionChoices{kChoiceCount, kCompressionNames};
constexpr OptionRange kQualityRange{1, 100};
constexpr OptionRange kLevelRange{0, 9};
// OptionsOf reads the values by their position here, and its defaults for saves without options
// repeat these.
constexpr FormatOption kOptions[] = {
    {kOptionChoice, "Compression", kPackbits, &kCompressionChoices},
    {kOptionRange, "JPEG Quality", 75, &kQualityRange},
    {kOptionRange, "ZIP Level", 6, &kLevelRange},
};
constexpr FormatOptionList kOptionList{3, kOptions};

}  // namespace

const FormatDescriptor kTiffFormat = {ProbeTiff, ReadTiff, WriteTiff, "Tagged Image File Format", "TIF;TIFF",
                                      nullptr, &kOptionList};

}  // namespace vistrel
