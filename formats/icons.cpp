/*
 * Reads and writes icon and cursor files, which share one layout: a header, a directory of 16-byte
 * entries, and for each entry either a bitmap with a colour part and a 1-bit mask, or a PNG.
 * ReadIcon walks the directory and links the pages, ReadEntry decodes one entry and hands PNG data
 * to ReadPngEntry, which borrows the registered PNG reader. WriteIconFile checks the pages first,
 * writes a directory with blank sizes and offsets, then writes the bitmaps and patches their
 * entries. Thin wrappers pass the resource type that separates icons from cursors.
 */
#include "formats/icons.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/png.h"
#include "processing/pixel_ops.h"

namespace vistrel {

namespace {

constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
// Entry i starts at 6 + 16 * i from the start of the icon data; the reader and the writer both
// compute positions from these two sizes.
constexpr uint32_t kFileHeaderSize = 6;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCapabilities = 0x34;
constexpr uint32_t kStreamGrowth = 32768;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kPngName = "Portable Network Graphics";

// ---- Reading ----------------------------------------------------------------------

bool StartsWithPng(std::span<const uint8_t> data) {
  return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Alpha 0 is what the mask of a PNG entry hides.
Image* MaskFromAlpha(const Image* image) {
  // Reads byte 3 of 4-byte pixels, so `image` must have 32 bits. Pixels that are partly
  // transparent keep mask bit 0; just those with alpha 0 get a 1.
  ImagePtr mask(CreateMaskImage(GetImageWidth(image), GetImageHeight(image)));
  if (!mask) return nullptr;
  for (int32_t y = 0; y < GetImageHeight(image); ++y) {
    const uint8_t* row = GetRowAddress(image, y);
    for (int32_t x = 0; x < GetImageWidth(image); ++x)
      if (row[4 * static_cast<size_t>(x) + 3] == 0) SetPixelValue(mask.get(), x, y, 1);
  }
  return mask.release();
}

// A PNG entry as a 32-bit alpha image, whatever form the PNG reader gave it.
Image* ReadPngEntry(FormatRegistry* registry, std::span<const uint8_t> data, LoadRequest* request, uint32_t flags) {
  const FormatEntry* png = FindFormatByName(registry, kPngName);
  if (!png || !png->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);
  // The PNG reader gets a request of its own, so the caller's load parameters do not reach it and
  // its error can be passed on deliberately. The flags are narrowed for the same reason.
  LoadRequest inner{};
  inner.data = data.data();
  inner.size = static_cast<uint32_t>(data.size());
  ImagePtr decoded(png->descriptor.read(registry, &inner, flags & (kLoadHeaderOnly | kLoadZeroFill)));
  if (!decoded) return LoadFailure(request, inner.error ? inner.error : kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(GetImageWidth(decoded.get()), GetImageHeight(decoded.get()), 32, &error,
                             flags & kLoadHeaderOnly));
  if (!image) return LoadFailure(request, error);
  // These properties are set before the header-only return, so both kinds of load describe the
  // page alike.
  SetTransparency(image.get(), kTransparencyAlpha);
  SetCompression(image.get(), kCompressionZip);
  SetSizeVariant(image.get(), 1);
  if (flags & kLoadHeaderOnly) return image.release();

  const Image* source = decoded.get();
  // Alpha comes from the top byte of a 32-bit alpha image, or is 0 where the pixel equals the
  // colour key; in other cases the pixel is opaque. The colour is fetched separately from the raw
  // value, which may be a palette index.
  const int32_t kind = GetTransparency(source);
  for (int32_t y = 0; y < GetImageHeight(source); ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    for (int32_t x = 0; x < GetImageWidth(source); ++x) {
      const uint32_t value = GetPixelValue(source, x, y);
      const Color color = GetPixelColor(source, x, y);
      uint8_t alpha = 255;
      if (kind == kTransparencyAlpha && GetBitCount(source) == 32) alpha = static_cast<uint8_t>(value >> 24);
      else if (kind == kTransparencyColorKey && value == GetTransparentColor(source)) alpha = 0;
      uint8_t* pixel = row + 4 * static_cast<size_t>(x);
      // The lowest byte of the colour is blue: 0x112233 is stored as 33 22 11 in hexadecimal,
      // followed by the alpha.
      pixel[0] = static_cast<uint8_t>(color);
      pixel[1] = static_cast<uint8_t>(color >> 8);
      pixel[2] = static_cast<uint8_t>(color >> 16);
      pixel[3] = alpha;
    }
  }
  Image* mask = MaskFromAlpha(image.get());
  if (!mask) return LoadFailure(request, kErrorOutOfMemory);
  SetMask(image.get(), mask);
  // A picture that the PNG reader returned together with an error is kept, and the error goes to
  // the caller with it.
  request->error = inner.error;
  return image.release();
}

// Copies bottom-up rows of `image` from `data`, each (width × bits + 7) / 8
// bytes of a DWORD-aligned source row; false when the data runs out.
bool CopyRows(ByteCursor& data, Image* image, LoadProgress* progress, bool& aborted) {
  // For 24-bit pixels and a width of 33, rowBytes is 99 and stride 100: 99 bytes are copied and
  // one is skipped.
  const size_t rowBytes = GetRowBytes(image);
  const size_t stride = GetStride(image);
  const int32_t height = GetImageHeight(image);
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* target = GetRowAddress(image, height - 1 - row);
    // A short last row is copied as far as it goes. `aborted` then stays as it was, which lets the
    // caller tell missing data from a cancelled load.
    const size_t present = std::min(rowBytes, data.remaining());
    data.Copy(target, present);
    if (present < rowBytes) return false;
    // The padding may be missing after the final row, so its absence is not counted as an error.
    data.Skip(std::min(stride - rowBytes, data.remaining()));
    if (progress && !progress->FinishedBefore(row + 1)) {
      aborted = true;
      return false;
    }
  }
  return true;
}

// One image's data (a BITMAPINFOHEADER, colour table, XOR and AND bitmaps).
Image* ReadEntry(FormatRegistry* registry, std::span<const uint8_t> bytes, LoadRequest* request, uint32_t flags) {
  if (StartsWithPng(bytes)) return ReadPngEntry(registry, bytes, request, flags);
  ByteCursor data(bytes);
  data.Skip(4);
  const int32_t width = data.S32LE();
  // The stored height covers the colour rows and the mask rows together: 64 stands for a picture
  // 32 high.
  const int32_t height = data.S32LE() / 2;
  data.Skip(2);
  const uint16_t bitCount = data.U16LE();
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);

  const bool headerOnly = flags & kLoadHeaderOnly;
  const uint64_t pixelBytes = PixelBufferBytes(width, height, bitCount) + PixelBufferBytes(width, height, 1);
  // Compares the claimed pixels with the bytes at hand before memory is reserved for them. A
  // header-only load allocates no pixels and skips the test.
  if (!headerOnly && ClaimsTooMuch(pixelBytes, bytes.size(), 2)) return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // 565 is a bit code, never a header's bit count.
  ImagePtr image(CreateImage(width, height, bitCount == 565 ? 0 : bitCount, &error,
                             (flags & (kLoadHeaderOnly | kLoadZeroFill))));
  if (!image) return LoadFailure(request, error);
  SetSizeVariant(image.get(), 1);
  SetTransparency(image.get(), bitCount == 32 ? kTransparencyAlpha : kTransparencyMask);
  if (headerOnly) return image.release();

  // The colour table is expected right behind 40 header bytes; the length field at the start of
  // the header is not consulted.
  data.Seek(kInfoHeaderSize);
  if (bitCount <= 8) {
    PaletteEntry palette[256] = {};
    // The table is read with its full 2^bitCount entries, 16 for a 4-bit image, each being blue,
    // green, red and an unused byte.
    for (uint32_t i = 0; i < (1u << bitCount); ++i) {
      palette[i].blue = data.U8();
      palette[i].green = data.U8();
      palette[i].red = data.U8();
      data.U8();
    }
    if (!SetPalette(image.get(), palette)) return LoadFailure(request, kErrorOutOfMemory);
  }
  ImagePtr mask(CreateMaskImage(width, height));
  if (!mask) return LoadFailure(request, kErrorOutOfMemory);
  LoadProgress progress(image.get(), request, flags, true);
  bool aborted = false;
  // The mask rows follow the colour rows directly, so the order of the two calls matters. Progress
  // counts the colour rows alone.
  const bool complete = data.ok() && CopyRows(data, image.get(), &progress, aborted) &&
                        CopyRows(data, mask.get(), nullptr, aborted);
  // The mask is attached even when rows are missing: the caller gets the partial picture with
  // request->error set, so a non-null result does not mean success.
  SetMask(image.get(), mask.release());
  if (!complete) request->error = aborted ? kErrorAborted : kErrorInvalidData;
  return image.release();
}

Image* VT_CALL ReadIcon(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  request->infoFlags |= kInfoBottomUp;
  const std::span<const uint8_t> file(request->data, request->size);
  const bool params = flags & kLoadParams;
  // Data without a file header holds a single image, so asking for any entry but the first is
  // refused.
  if (params && request->param2 != 0) {
    if (request->param != 0) return LoadFailure(request, kErrorInvalidData);
    return ReadEntry(registry, file, request, flags);
  }
  ByteCursor data(file);
  data.Seek(4);
  // `first` skips directory entries: with 5 entries and a `param` of 2, pages come from entries 2,
  // 3 and 4. Signed 64-bit arithmetic keeps a `param` beyond the count negative instead of
  // wrapping.
  const int64_t first = params ? request->param : 0;
  int64_t count = int64_t{data.U16LE()} - first;
  if (!data.ok() || first < 0 || count <= 0) return LoadFailure(request, kErrorInvalidData);
  if (flags & kLoadFirstPage) count = 1;

  // Entries may all name the same data, so each is charged the file bytes
  // its picture needs at least (half its pixels for a bitmap, far fewer for
  // PNG), and together they must fit in the file, with 1 MiB of slack.
  uint64_t neededBytes = 0;
  ImagePtr result;
  Image* previous = nullptr;
  for (int64_t i = first; i < first + count; ++i) {
    // The data offset is the last field of an entry, 12 bytes in; for entry 2 it is at 6 + 32 + 12
    // = 50.
    data.Seek(kFileHeaderSize + kEntrySize * static_cast<uint64_t>(i) + 12);
    const uint32_t offset = data.U32LE();
    if (!data.ok() || offset >= file.size()) {
      request->error = kErrorInvalidData;
      break;
    }
    // The entry's own size field is not used: the data is taken to run to the end of the file. The
    // offset check above keeps the subspan valid and not empty.
    Image* image = ReadEntry(registry, file.subspan(offset), request, flags);
    if (!image) break;
    const uint64_t expansion = StartsWithPng(file.subspan(offset)) ? kPngMaxExpansion : 2;
    // A 32 x 32 icon of 32 bits has 4096 bytes of pixels and 128 of mask, so it is charged 4224 /
    // 2 = 2112 bytes. Header-only pages have no bits and cost nothing.
    if (image->bits)
      neededBytes += (uint64_t{GetImageSize(image)} + (image->mask ? GetImageSize(image->mask) : 0)) / expansion;
    // This page is not linked yet and must be destroyed here; the pages before it stay in `result`
    // and are returned with the error.
    if (ClaimsTooMuch(neededBytes, file.size(), 1)) {
      DestroyImage(image);
      request->error = kErrorInvalidData;
      break;
    }
    // `result` owns the first page and through it the chain, while `previous` is just the tail to
    // append to.
    if (previous) InsertPageAfter(image, previous);
    else result.reset(image);
    previous = image;
    // Tested after linking, so that a page read in part is returned too.
    if ((flags & kLoadHeaderOnly) || request->error != kErrorNone) break;
  }
  return result.release();
}

// Besides the two leading words, the reserved byte of the first directory entry, at 6 + 3 = 9,
// must be zero. The file therefore needs at least 10 bytes.
int32_t ProbeIconType(LoadRequest* request, uint16_t type) {
  ByteCursor data(request->data, request->size);
  const bool header = data.U16LE() == 0 && data.U16LE() == type;
  data.Seek(9);
  return header && data.U8() == 0 && data.ok();
}

int32_t VT_CALL ProbeIco(FormatRegistry*, LoadRequest* request, uint32_t) { return ProbeIconType(request, kTypeIcon); }
int32_t VT_CALL ProbeCur(FormatRegistry*, LoadRequest* request, uint32_t) {
  return ProbeIconType(request, kTypeCursor);
}

// ---- Writing ----------------------------------------------------------------------

// 5:6:5 pixels have no place in an icon's uncompressed bitmap.
bool Writable(const Image* image) {
  const int32_t code = GetBitCode(image);
  return code != 0 && code != 565;
}

// A 1-bit mask of the image's size, or none.
const Image* UsableMask(const Image* image) {
  const Image* mask = image->mask;
  return mask && mask->bits && GetBitCount(mask) == 1 && GetImageWidth(mask) == GetImageWidth(image) &&
                 GetImageHeight(mask) == GetImageHeight(image)
             ? mask
             : nullptr;
}

// Writes whole strides in memory order, which is already the bottom-up, padded order of the file;
// hence progress counts down from height - 1. Stops at a failed stream, which the caller has to
// check.
void WriteRows(StreamWriter& out, const Image* image, SaveProgress* progress, bool& aborted) {
  const size_t stride = GetStride(image);
  const int32_t height = GetImageHeight(image);
  for (int32_t row = 0; row < height && out.ok() && !aborted; ++row) {
    out.Bytes(image->bits + static_cast<size_t>(row) * stride, stride);
    if (progress && !progress->Wrote(height - 1 - row)) aborted = true;
  }
}

int32_t WriteIconFile(Image* image, SaveRequest* request, uint32_t flags, uint16_t type) {
  if (!image) return SaveFailure(request, kErrorInvalidData);
  const bool onePage = flags & kSaveFirstPage;
  uint32_t count = 0;
  // All pages are checked before anything is written, so an unsuitable one further down the chain
  // does not leave a half-written file.
  for (const Image* page = image; page; page = onePage ? nullptr : page->nextPage, ++count)
    if (!Writable(page)) return SaveFailure(request, kErrorColorNotSupported);
  request->capabilities = kCapabilities;
  // A query succeeds without pixels, since the bits of a page are looked at only when it is
  // written.
  if (flags & kSaveQueryOnly) return 1;
  if (count > UINT16_MAX) return SaveFailure(request, kErrorSizeNotSupported);

  MemoryStream* stream = OutputStream(request, uint64_t{GetImageSize(image)} * 2 + 1024, kStreamGrowth);
  if (!stream) return 0;
  // Output is appended to what the stream holds. Offsets in the directory are relative to `base`,
  // so the icon data stays valid when taken out on its own.
  stream->position = stream->end;
  StreamWriter out(stream);
  const uint32_t base = out.Offset();
  const bool hotSpot = type == kTypeCursor && (flags & kSaveOptions);
  const uint32_t hotSpotX = hotSpot ? static_cast<uint32_t>(request->options[0]) : 0;
  const uint32_t hotSpotY = hotSpot ? static_cast<uint32_t>(request->options[1]) : 0;

  out.U16LE(0);
  out.U16LE(type);
  out.U16LE(count);
  uint32_t index = 0;
  // The directory comes before the data it points to, and the lengths are not known until the
  // pages have been converted, so size and offset are zero until patched below.
  for (const Image* page = image; index < count; page = page->nextPage, ++index) {
    const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(page));
    out.Byte(static_cast<uint32_t>(GetImageWidth(page)));
    out.Byte(static_cast<uint32_t>(GetImageHeight(page)));
    out.Byte(0);
    out.Byte(0);
    // Cursor entries hold the hot spot in the two words where icon entries hold the bit count;
    // every page gets the same hot spot.
    out.U16LE(type == kTypeIcon ? bitCount : hotSpotX);
    out.U16LE(type == kTypeIcon ? bitCount : hotSpotY);
    out.U32LE(0);
    out.U32LE(0);
  }

  index = 0;
  for (Image* page = image; index < count; page = page->nextPage, ++index) {
    if (!page->bits) return SaveFailure(request, kErrorInvalidData);
    ImagePtr converted(ConvertTransparency((flags & kSaveOverride) ? request->quantizers : nullptr, page,
                                           kTransparencyMask));
    // No result is expected when the page already uses a mask; for any other page it means the
    // conversion failed.
    if (!converted && page->transparency != kTransparencyMask) return SaveFailure(request, kErrorOutOfMemory);
    const Image* source = converted ? converted.get() : page;
    // A page that claims a mask without one is written opaque rather than
    // left out of a directory that already counts it.
    ImagePtr opaque;
    const Image* mask = UsableMask(source);
    if (!mask) {
      opaque.reset(CreateMaskImage(GetImageWidth(source), GetImageHeight(source)));
      if (!opaque) return SaveFailure(request, kErrorOutOfMemory);
      mask = opaque.get();
    }
    const uint32_t bitCount = static_cast<uint32_t>(GetBitCount(source));
    const uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0;
    const uint32_t pixelBytes = GetImageSize(source) + GetImageSize(mask);
    const uint32_t entry = base + kFileHeaderSize + kEntrySize * index;
    // For a 32 x 32 page of 4 bits the size is 40 + 4 * 16 + 512 + 128 = 744. With two entries,
    // the first image's offset is 6 + 2 * 16 = 38.
    out.PatchU32LE(entry + 8, kInfoHeaderSize + 4 * colors + pixelBytes);
    out.PatchU32LE(entry + 12, out.Offset() - base);

    out.U32LE(kInfoHeaderSize);
    out.U32LE(static_cast<uint32_t>(GetImageWidth(source)));
    // Doubled to cover colour and mask rows together; ReadEntry halves it again.
    out.U32LE(2 * static_cast<uint32_t>(GetImageHeight(source)));
    out.U16LE(1);
    out.U16LE(bitCount);
    out.U32LE(kBiRgb);
    out.U32LE(pixelBytes);
    // Leaves resolution and colour counts at zero; a zero count stands for the full table of
    // 2^bitCount entries, which is what follows.
    out.Zeros(16);
    for (uint32_t i = 0; i < colors; ++i) {
      const RgbQuad& color = source->info->colors[i];
      out.Byte(color.blue);
      out.Byte(color.green);
      out.Byte(color.red);
      out.Byte(0);
    }
    SaveProgress progress(page, request, flags, GetImageHeight(source) - 1);
    bool aborted = false;
    WriteRows(out, source, &progress, aborted);
    // A cancelled save is reported before the mask is written; stream failures from both bitmaps
    // are caught by the one check after it.
    if (aborted) return SaveFailure(request, kErrorAborted);
    WriteRows(out, mask, nullptr, aborted);
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
  }
  return 1;
}

int32_t VT_CALL WriteIco(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  return WriteIconFile(image, request, flags, kTypeIcon);
}
int32_t VT_CALL WriteCur(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  return WriteIconFile(image, request, flags, kTypeCursor);
}

// The order is that of request->options: WriteIconFile takes X from slot 0 and Y from slot 1.
constexpr FormatOption kCursorOptions[] = {
    {kOptionInteger, "HotSpot X", 0, nullptr},
    {kOptionInteger, "HotSpot Y", 0, nullptr},
};
constexpr FormatOptionList kCursorOptionList{2, kCursorOptions};

}  // namespace

// Both formats use the same reader, as the probe alone looks at the resource type.
const FormatDescriptor kIcoFormat = {ProbeIco, ReadIcon, WriteIco, "Windows Icon", "ICO", nullptr, nullptr};
const FormatDescriptor kCurFormat = {ProbeCur, ReadIcon, WriteCur, "Windows Cursor", "CUR", nullptr,
                                     &kCursorOptionList};

}  // namespace vistrel
