#include "formats/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <type_traits>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "processing/pixel_ops.h"

namespace vistrel {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kCapabilities = 0xA8;
constexpr int kDefaultLevel = 6;

// libpng refuses wider or taller images before anything is allocated. The
// pixel memory of an image is bounded separately, against the input size.
constexpr png_uint_32 kMaxSide = 1000000;

// ---- libpng sessions ---------------------------------------------------------------
//
// libpng reports errors by a long jump to the frame that called setjmp.
// That frame (RunStage) and everything libpng may jump out of (the stages
// and the callbacks) hold only trivially destructible state; the owners of
// images, streams and the libpng structures live in the callers above.

struct LibpngState {
  png_structp png;
  png_infop info;
  // Set when the core heap refused libpng, so that the error it raises
  // reads as "Out of memory" rather than as bad data.
  bool outOfMemory;
};

png_voidp PNGCBAPI AllocateForLibpng(png_structp png, png_alloc_size_t bytes) {
  void* block = Alloc(bytes);
  if (!block) static_cast<LibpngState*>(png_get_mem_ptr(png))->outOfMemory = true;
  return block;
}

void PNGCBAPI FreeForLibpng(png_structp, png_voidp block) { Free(block); }

// Silent: a library has no console to report to.
void PNGCBAPI OnLibpngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGCBAPI OnLibpngWarning(png_structp, png_const_charp) {}

// Creates the structures of one read or write and destroys them on the way out.
class LibpngStructs {
 public:
  LibpngStructs(LibpngState& lib, bool reading) : lib_(lib), reading_(reading) {
    auto create = reading ? png_create_read_struct_2 : png_create_write_struct_2;
    lib_.png = create(PNG_LIBPNG_VER_STRING, &lib_, OnLibpngError, OnLibpngWarning, &lib_, AllocateForLibpng,
                      FreeForLibpng);
    if (lib_.png) lib_.info = png_create_info_struct(lib_.png);
  }
  ~LibpngStructs() {
    if (reading_) png_destroy_read_struct(&lib_.png, &lib_.info, nullptr);
    else png_destroy_write_struct(&lib_.png, &lib_.info);
  }
  LibpngStructs(const LibpngStructs&) = delete;
  LibpngStructs& operator=(const LibpngStructs&) = delete;
  bool ok() const { return lib_.png && lib_.info; }

 private:
  LibpngState& lib_;
  bool reading_;
};

// Runs one stage of libpng calls; a libpng error lands here.
template <class State>
int32_t RunStage(State& state, int32_t (*stage)(State&)) {
  static_assert(std::is_trivially_destructible_v<State>);
  if (setjmp(png_jmpbuf(state.lib.png))) return state.lib.outOfMemory ? kErrorOutOfMemory : kErrorInvalidData;
  return stage(state);
}

// ---- Reading -----------------------------------------------------------------------

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int interlace;
  PaletteEntry palette[256];
  // tRNS: an alpha per palette index, or one key colour.
  int alphaCount;
  uint8_t alphas[256];
  bool hasKey;
  png_color_16 key;
  // pHYs in pixels per metre; zero without one in metres.
  png_uint_32 pixelsPerMeterX;
  png_uint_32 pixelsPerMeterY;
};

struct ReadState {
  LibpngState lib;
  ByteCursor input;
  bool signatureRead;
  Header header;
  Image* image;
  LoadRequest* request;
  bool progress;
  // Rows of a non-interlaced file that are final.
  int32_t rowsDone;
};

void PNGCBAPI ReadInput(png_structp png, png_bytep out, size_t length) {
  if (!static_cast<ByteCursor*>(png_get_io_ptr(png))->Copy(out, length)) png_error(png, "read past the end");
}

int32_t ReadHeader(ReadState& s) {
  png_structp png = s.lib.png;
  png_infop info = s.lib.info;
  png_set_read_fn(png, &s.input, ReadInput);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Of the ancillary chunks only tRNS and pHYs mean anything here; libpng
  // need not decode text, profiles and the rest.
  static constexpr png_byte kPhys[] = "pHYs";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kPhys, 1);
  if (s.signatureRead) png_set_sig_bytes(png, sizeof kSignature);
  png_read_info(png, info);

  Header& h = s.header;
  png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colorType, &h.interlace, nullptr, nullptr);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count)) {
    for (int i = 0; i < std::min(count, 256); ++i) h.palette[i] = {colors[i].red, colors[i].green, colors[i].blue, 0};
  }
  png_bytep alphas = nullptr;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alphas, &count, &key)) {
    if (h.colorType == PNG_COLOR_TYPE_PALETTE && alphas) {
      h.alphaCount = std::min(count, 256);
      std::memcpy(h.alphas, alphas, static_cast<size_t>(h.alphaCount));
    } else if (key) {
      h.hasKey = true;
      h.key = *key;
    }
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
    h.pixelsPerMeterX = x;
    h.pixelsPerMeterY = y;
  }
  return kErrorNone;
}

// A palette whose tRNS holds alphas other than 0 and 255 (anti-aliased
// edges) cannot be a colour key: such files are read as 32-bit with alpha.
bool PaletteHasPartialAlpha(const Header& h) {
  return h.colorType == PNG_COLOR_TYPE_PALETTE &&
         std::any_of(h.alphas, h.alphas + h.alphaCount, [](uint8_t alpha) { return alpha != 0 && alpha != 255; });
}

// Samples are stripped to 8 bits; grey + alpha becomes 32-bit like RGBA;
// 2-bit samples are widened to nibbles.
int32_t BitCodeOf(const Header& h) {
  if (h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || PaletteHasPartialAlpha(h)) return 32;
  const int channels = h.colorType == PNG_COLOR_TYPE_RGB ? 3 : h.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
  const int bits = channels * std::min(h.bitDepth, 8);
  return bits == 2 ? 4 : bits;
}

// Tenths of an inch rounded half up, then whole dots per inch.
int32_t DotsPerInch(png_uint_32 pixelsPerMeter) {
  uint64_t tenths = uint64_t{pixelsPerMeter} * 254 / 1000;
  if (tenths % 10 > 4) ++tenths;
  return static_cast<int32_t>(tenths / 10);
}

// The raw pixel value of a tRNS key colour after 16-bit samples lose their
// low byte; false when no pixel can have it.
bool KeyValue(const Header& h, uint32_t& value) {
  const int shift = h.bitDepth == 16 ? 8 : 0;
  const uint32_t maximum = (1u << std::min(h.bitDepth, 8)) - 1;
  if (h.colorType == PNG_COLOR_TYPE_GRAY) {
    value = static_cast<uint32_t>(h.key.gray >> shift);
    return value <= maximum;
  }
  const uint32_t red = h.key.red >> shift, green = h.key.green >> shift, blue = h.key.blue >> shift;
  value = red << 16 | green << 8 | blue;
  return std::max({red, green, blue}) <= maximum;
}

// Everything but the pixels: palette, transparency, resolution, compression.
bool Describe(Image* image, const Header& h) {
  if (h.pixelsPerMeterX && h.pixelsPerMeterY) {
    const Point dpi{DotsPerInch(h.pixelsPerMeterX), DotsPerInch(h.pixelsPerMeterY)};
    SetResolution(image, &dpi);
  }
  SetCompression(image, kCompressionZip);
  if (h.colorType == PNG_COLOR_TYPE_GRAY && !SetGreyPalette(image, (1u << std::min(h.bitDepth, 8)) - 1))
    return false;
  if (PaletteHasPartialAlpha(h)) {
    SetTransparency(image, kTransparencyAlpha);
    return true;
  }
  if (h.colorType == PNG_COLOR_TYPE_PALETTE && !SetPalette(image, h.palette)) return false;
  if (h.colorType & PNG_COLOR_MASK_ALPHA) {
    SetTransparency(image, kTransparencyAlpha);
  } else if (h.alphaCount) {
    // Only fully transparent entries count, the last of them wins.
    for (int i = 0; i < h.alphaCount; ++i) {
      if (h.alphas[i] == 0) {
        SetTransparency(image, kTransparencyColorKey);
        SetTransparentColor(image, static_cast<uint32_t>(i));
      }
    }
  } else if (uint32_t key = 0; h.hasKey && KeyValue(h, key)) {
    SetTransparency(image, kTransparencyColorKey);
    SetTransparentColor(image, key);
  }
  return true;
}

// 2-bit samples to nibbles in place, last pixel first.
void WidenTo4Bits(uint8_t* row, uint32_t width) {
  for (uint32_t x = width; x-- > 0;) {
    const uint8_t sample = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    uint8_t& target = row[x / 2];
    target = x % 2 ? static_cast<uint8_t>((target & 0xF0) | sample) : static_cast<uint8_t>((target & 0x0F) | sample << 4);
  }
}

// The reverse, first pixel first: an interlaced pass completes the row it
// is given, so it must find the earlier passes' samples at 2 bits.
void NarrowTo2Bits(uint8_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t sample = (row[x / 2] >> (x % 2 ? 0 : 4)) & 3;
    const int shift = 6 - 2 * static_cast<int>(x % 4);
    uint8_t& target = row[x / 4];
    target = static_cast<uint8_t>((target & ~(3 << shift)) | sample << shift);
  }
}

int32_t ReadRows(ReadState& s) {
  png_structp png = s.lib.png;
  const Header& h = s.header;
  if (h.bitDepth == 16) png_set_strip_16(png);
  if (h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  const bool expandPalette = PaletteHasPartialAlpha(h);
  if (expandPalette) {
    png_set_palette_to_rgb(png);
    png_set_tRNS_to_alpha(png);
  }
  png_set_bgr(png);
  const int passes = h.interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, s.lib.info);

  const bool widen = h.bitDepth == 2 && !expandPalette;
  const int32_t height = GetImageHeight(s.image);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = GetRowAddress(s.image, y);
      if (widen && passes > 1) NarrowTo2Bits(row, h.width);
      png_read_row(png, row, nullptr);
      if (widen) WidenTo4Bits(row, h.width);
      if (passes == 1) s.rowsDone = y + 1;
      if (s.progress) {
        ProgressInfo info{s.image, s.request->userData, y, height - 1};
        if (!s.request->progress(&info)) return kErrorAborted;
      }
    }
  }
  png_read_end(png, s.lib.info);
  return kErrorNone;
}

int32_t VT_CALL ProbePng(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const auto signature = data.Take(sizeof kSignature);
  return data.ok() && std::memcmp(signature.data(), kSignature, sizeof kSignature) == 0;
}

Image* VT_CALL ReadPng(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ReadState s{};
  s.input = ByteCursor(request->data, request->size);
  s.signatureRead = (flags & kLoadParams) && request->param != 0;
  s.request = request;
  s.progress = (flags & kLoadProgress) && request->progress;
  LibpngStructs structs(s.lib, true);
  if (!structs.ok()) return LoadFailure(request, kErrorOutOfMemory);
  if (int32_t error = RunStage(s, ReadHeader)) return LoadFailure(request, error);

  const Header& h = s.header;
  const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
  if (interlaced) request->infoFlags |= kInfoInterlaced;
  const int32_t code = BitCodeOf(h);
  const bool headerOnly = flags & kLoadHeaderOnly;
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(h.width, h.height, static_cast<uint32_t>(code)), request->size,
                                   kPngMaxExpansion))
    return LoadFailure(request, kErrorInvalidData);
  // Passes fill each row piecemeal, so interlaced images start black.
  const uint32_t createFlags = (flags & (kLoadHeaderOnly | kLoadZeroFill)) | (interlaced ? kCreateZeroFill : 0);
  ImagePtr image(CreateImage(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), code, nullptr, createFlags));
  if (!image || !Describe(image.get(), h)) return LoadFailure(request, kErrorOutOfMemory);
  if (headerOnly) return image.release();

  s.image = image.get();
  request->error = RunStage(s, ReadRows);
  // Rows a failed read never reached must not show stale memory.
  if (request->error && !interlaced) {
    for (int32_t y = s.rowsDone; y < GetImageHeight(s.image); ++y)
      std::memset(GetRowAddress(s.image, y), 0, GetStride(s.image));
  }
  return image.release();
}

// ---- Writing -----------------------------------------------------------------------

struct WriteState {
  LibpngState lib;
  StreamWriter out;
  const Image* image;
  int level;
  bool interlaced;
  SaveProgress progress;
};

void PNGCBAPI WriteOutput(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
  s->out.Bytes(data, length);
  if (!s->out.ok()) {
    s->lib.outOfMemory = true;
    png_error(png, "output stream cannot grow");
  }
}

void PNGCBAPI FlushOutput(png_structp) {}

png_uint_32 PixelsPerMeter(uint32_t dpi) {
  return static_cast<png_uint_32>(std::min<uint64_t>(uint64_t{dpi} * 10000 / 254, PNG_UINT_31_MAX));
}

int32_t WriteImage(WriteState& s) {
  png_structp png = s.lib.png;
  png_infop info = s.lib.info;
  const Image* image = s.image;
  const int32_t bitCount = GetBitCount(image);
  const bool palette = bitCount <= 8;
  const int colorType = palette ? PNG_COLOR_TYPE_PALETTE : bitCount == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  png_set_write_fn(png, &s, WriteOutput, FlushOutput);
  png_set_IHDR(png, info, static_cast<png_uint_32>(GetImageWidth(image)), static_cast<png_uint_32>(GetImageHeight(image)),
               palette ? bitCount : 8, colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(png);
  const uint32_t entries = palette ? 1u << bitCount : 0;
  if (palette) {
    png_color colors[256];
    for (uint32_t i = 0; i < entries; ++i) {
      const RgbQuad& entry = image->info->colors[i];
      colors[i] = {entry.red, entry.green, entry.blue};
    }
    png_set_PLTE(png, info, colors, static_cast<int>(entries));
  }
  png_set_compression_level(png, s.level);

  const uint32_t key = image->transparentColor;
  if (image->transparency == kTransparencyColorKey && palette && key < entries) {
    // Indices up to the key stay opaque.
    png_byte alphas[256];
    std::memset(alphas, 255, key);
    alphas[key] = 0;
    png_set_tRNS(png, info, alphas, static_cast<int>(key + 1), nullptr);
  } else if (image->transparency == kTransparencyColorKey && bitCount == 24) {
    png_color_16 color{0, static_cast<png_uint_16>(key >> 16 & 0xFF), static_cast<png_uint_16>(key >> 8 & 0xFF),
                       static_cast<png_uint_16>(key & 0xFF), 0};
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  if (image->hasResolution)
    png_set_pHYs(png, info, PixelsPerMeter(image->resolutionX), PixelsPerMeter(image->resolutionY),
                 PNG_RESOLUTION_METER);

  png_write_info(png, info);
  const int passes = s.interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < GetImageHeight(image); ++y) {
      png_write_row(png, GetRowAddress(image, y));
      if (!s.progress.Wrote(y)) return kErrorAborted;
    }
  }
  png_write_end(png, info);
  return kErrorNone;
}

int32_t VT_CALL WritePng(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  const int32_t code = GetBitCode(image);
  if (code == 16 || code == 565 || (code == 32 && image->transparency != kTransparencyAlpha))
    return SaveFailure(request, kErrorColorNotSupported);
  request->capabilities = kCapabilities;
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);

  // A mask has no place in a PNG file; a colour key has.
  ImagePtr keyed;
  if ((flags & kSaveOverride) && image->transparency == kTransparencyMask) {
    keyed.reset(ConvertTransparency(request->quantizers, image, kTransparencyColorKey));
    if (!keyed) return SaveFailure(request, kErrorOutOfMemory);
  }
  Image* source = keyed ? keyed.get() : image;
  MemoryStream* stream = OutputStream(request, GetImageSize(source) / 2, 32768);
  if (!stream) return 0;

  const bool options = flags & kSaveOptions;
  WriteState s{{}, StreamWriter(stream), source,
               options ? static_cast<int>(std::clamp<intptr_t>(request->options[0], 0, 9)) : kDefaultLevel,
               options && request->options[1] != 0, SaveProgress(source, request, flags, GetImageHeight(source) - 1)};
  LibpngStructs structs(s.lib, false);
  if (!structs.ok()) return SaveFailure(request, kErrorOutOfMemory);
  const int32_t error = RunStage(s, WriteImage);
  return error ? SaveFailure(request, error) : 1;
}

constexpr OptionRange kLevelRange{0, 9};
constexpr FormatOption kOptions[] = {
    {kOptionRange, "Level", kDefaultLevel, &kLevelRange},
    {kOptionOnOff, "Interlaced", 0, nullptr},
};
constexpr FormatOptionList kOptionList{2, kOptions};

}  // namespace

const FormatDescriptor kPngFormat = {ProbePng, ReadPng, WritePng, "Portable Network Graphics", "PNG", nullptr,
                                     &kOptionList};

}  // namespace vistrel
