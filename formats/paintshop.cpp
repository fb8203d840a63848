/*
 * Recognises Paint Shop Pro files by their signature and loads the layers of the first layer bank
 * as a chain of pages. ReadPaintShop walks the top-level blocks in file order and gathers
 * compression, depth, palette and transparent index in a FileState. The layer bank ends that walk,
 * so these settings count only if their blocks come before it. ReadLayerBank then makes images for
 * the non-empty layers, and ReadChannels decodes a layer's channel blocks one at a time into a
 * scratch buffer and spreads them over the pixels. Pages already in the chain are returned even
 * when an error is reported.
 */
#include "formats/paintshop.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

// The version field at 32 lies before this, so ReadPaintShop takes it first and then seeks here.
constexpr uint32_t kFirstBlock = 36;
constexpr char kSignature[] = "Paint Shop P";

enum BlockId : uint16_t {
  kBlockAttributes = 0,
  kBlockPalette = 2,
  kBlockLayerBank = 3,
  kBlockLayer = 4,
  kBlockChannel = 5,
  kBlockExtendedData = 10,
};

enum Compression : uint16_t { kNone = 0, kRle = 1, kLz77 = 2, kJpeg = 3 };

// Positions count from the start of the file. The header takes 14 bytes up to major version 3 and
// 10 after that, so the data does not start at a fixed distance from `start`.
struct Block {
  uint16_t id;
  size_t start;  // of the header; field offsets count from here
  size_t dataStart;
  size_t end;
};

struct FileState {
  uint16_t major = 0;
  uint16_t compression = kNone;
  uint16_t bitDepth = 0;
  PaletteEntry palette[256] = {};
  int32_t transparentIndex = -1;
};

// Reads the block header at the cursor's position; the cursor moves to the
// block's data. A length past the end of the data is cut there.
bool ReadBlock(ByteCursor& data, uint16_t major, Block& block) {
  block.start = data.position();
  // The comparison stops at the first wrong byte, which leaves the fields read after it
  // meaningless; the check of `marked` rejects the block before anyone uses them.
  const bool marked = data.U8() == '~' && data.U8() == 'B' && data.U8() == 'K' && data.U8() == 0;
  block.id = data.U16LE();
  if (major <= 3) data.U32LE();
  const uint32_t length = data.U32LE();
  if (!data.ok() || !marked) return false;
  block.dataStart = data.position();
  // Cutting the length to what remains keeps `end` within the data, so callers can seek to it and
  // take subspans up to it.
  block.end = block.dataStart + static_cast<size_t>(std::min<uint64_t>(length, data.remaining()));
  return true;
}

// The bytes of a block from its header on.
ByteCursor BlockBytes(const ByteCursor& data, const Block& block) {
  return ByteCursor(data.data().subspan(block.start, block.end - block.start));
}

int32_t VT_CALL ProbePaintShop(FormatRegistry*, LoadRequest* request, uint32_t) {
  // The size is tested first so that memcmp does not read past a file shorter than the 12
  // signature bytes.
  return request->size >= sizeof(kSignature) - 1 &&
         std::memcmp(request->data, kSignature, sizeof(kSignature) - 1) == 0;
}

// ---- Channel decoding -------------------------------------------------------------

void DecodeRle(std::span<const uint8_t> input, std::span<uint8_t> out) {
  ByteCursor in(input);
  size_t filled = 0;
  while (filled < out.size() && in.remaining() > 0) {
    // A code of 128 or more repeats the next byte code - 128 times: 133 gives five copies. A
    // smaller code is followed by that many literal bytes. Each pass uses up at least the code
    // itself, so counts of zero cannot stall the loop.
    const uint8_t code = in.U8();
    if (code >= 128) {
      const uint8_t value = in.U8();
      // A run cut off before its value ends the decoding; the rest of `out` keeps what the caller
      // put there.
      if (!in.ok()) return;
      const size_t count = std::min<size_t>(code - 128u, out.size() - filled);
      std::memset(out.data() + filled, value, count);
      filled += count;
    } else {
      const size_t count = std::min({size_t{code}, out.size() - filled, in.remaining()});
      in.Copy(out.data() + filled, count);
      filled += count;
    }
  }
}

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  size_t bytes = 0;
  // The product may overflow. Null makes zlib report a lack of memory instead of working in a
  // block that is too small.
  return CheckedMul<size_t>(items, size, bytes) ? Alloc(bytes) : nullptr;
}
void ZlibFree(voidpf, voidpf block) { Free(block); }

// Inflates into `out`, which zlib is never told is larger than it is; the
// stream must end exactly within it. A file is at most 4 GiB and an image's
// buffer below 2 GiB, so both counts fit zlib's.
bool Inflate(std::span<const uint8_t> input, std::span<uint8_t> out) {
  z_stream stream{};
  // zlib wants the allocators, and the opaque pointer zeroed above, in place before inflateInit.
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH one call has to do the whole job: too little room or a stream cut short gives a
  // code other than Z_STREAM_END. inflateEnd runs either way to free zlib's state.
  const bool ended = inflate(&stream, Z_FINISH) == Z_STREAM_END;
  inflateEnd(&stream);
  return ended;
}

// Decodes the data of one channel block (its bytes from the header on) into
// `out`; false when zlib fails, which ends the layer's channels.
bool DecodeChannel(ByteCursor block, uint16_t compression, std::span<uint8_t> out) {
  // Offset 14 fits both header forms: it directly follows the 14-byte header and lies four bytes
  // into the data after the 10-byte one. The channel's own bytes start at 26.
  block.Seek(14);
  const uint32_t compressedLength = block.U32LE();
  block.Seek(26);
  std::span<const uint8_t> input = block.Take(std::min<uint64_t>(compressedLength, block.remaining()));
  switch (compression) {
    case kNone:
      // Short input leaves the tail of `out` untouched, which means zero because ReadChannels
      // clears the buffer before each channel.
      std::memcpy(out.data(), input.data(), std::min(input.size(), out.size()));
      return true;
    case kRle:
      DecodeRle(input, out);
      return true;
    case kLz77:
      return Inflate(input, out);
    default:
      return true;
  }
}

// ---- Layers -----------------------------------------------------------------------

struct Layer {
  int32_t width;
  int32_t height;
  uint8_t opacity;
  uint32_t channelCount;
  size_t channelsStart;  // offset in the file of the first channel block
};

// Offsets here count from the block's data. Up to version 3 they are fixed. Later versions begin
// with a length and a 16-bit count that shifts the fields: a count of 10 gives fields = 16 and
// puts the rectangle at 33.
bool ReadLayerInfo(const ByteCursor& data, const Block& block, uint16_t major, Layer& layer) {
  ByteCursor info(data.data().subspan(block.dataStart, block.end - block.dataStart));
  uint64_t fields = 256;
  uint64_t bitmap = 371;
  uint64_t channels = 375;
  if (major >= 4) {
    const uint32_t infoLength = info.U32LE();
    fields = 6 + uint64_t{info.U16LE()};
    // A second length follows the first chunk. The channel count lies 2 bytes behind that length,
    // and the channel blocks begin after both chunks.
    info.Seek(infoLength);
    const uint32_t bitmapLength = info.U32LE();
    bitmap = uint64_t{infoLength} + 4;
    channels = uint64_t{infoLength} + bitmapLength;
  }
  info.Seek(bitmap + 2);
  layer.channelCount = info.U16LE();
  info.Seek(fields + 17);
  // Held in 64 bits because the difference of two 32-bit edges can leave the 32-bit range.
  const int64_t left = info.S32LE();
  const int64_t top = info.S32LE();
  const int64_t right = info.S32LE();
  const int64_t bottom = info.S32LE();
  layer.opacity = info.U8();
  // One test of ok() covers the reads above; the other keeps channelsStart from pointing past the
  // block.
  if (!info.ok() || channels > info.size()) return false;
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  // Rectangles beyond what an image can be are left to CreateImage to refuse.
  layer.width = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  layer.height = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  layer.channelsStart = block.dataStart + static_cast<size_t>(channels);
  return true;
}

int32_t CompressionCodeOf(uint16_t compression) {
  switch (compression) {
    case kRle:
      return kCompressionRle;
    case kLz77:
      return kCompressionZip;
    case kJpeg:
      return kCompressionJpeg;
    default:
      return kCompressionNone;
  }
}

// Fills the layer's pixels from its channel blocks; returns the error.
int32_t ReadChannels(const ByteCursor& data, const FileState& file, const Layer& layer, Image* image,
                     LoadRequest* request, uint32_t flags) {
  const int32_t bitCount = GetBitCount(image);
  if (layer.channelCount > 4) return kErrorUnsupportedType;
  // Depths below 8 bits count as one byte per pixel, so they use a single channel, whose packed
  // rows are copied whole.
  const size_t bytesPerPixel = static_cast<size_t>(std::max(bitCount / 8, 1));
  // Channels beyond the bytes of a pixel have nowhere to go.
  const uint32_t used = std::min<uint32_t>(layer.channelCount == 4 && bitCount < 32 ? 3 : layer.channelCount,
                                           static_cast<uint32_t>(bytesPerPixel));
  const size_t stride = GetStride(image);
  const size_t rowBytes = GetRowBytes(image);
  const size_t width = static_cast<size_t>(layer.width);
  // From 8 bits up a channel holds exactly `width` bytes per row without padding; packed rows
  // below that are spaced by the image's stride.
  const size_t bufferStep = bitCount >= 8 ? width : stride;
  const int32_t height = layer.height;

  // The fourth byte carries the layer's opacity whether or not the file
  // has a fourth channel; with one, filling it is a pass of its own.
  if (bitCount == 32) {
    LoadProgress progress(image, request, flags, false);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = GetRowAddress(image, y);
      for (size_t x = 0; x < width; ++x) row[4 * x + 3] = layer.opacity;
      if (used == 4 && !progress.FinishedBefore(y + 1)) return kErrorAborted;
    }
  }

  HeapBuffer<uint8_t> buffer;
  // Holds one channel at a time. The stride is at least the width, so this is also enough for rows
  // spaced by `width`.
  if (!buffer.Allocate(stride * static_cast<size_t>(height))) return kErrorOutOfMemory;
  ByteCursor channels = data;
  channels.Seek(layer.channelsStart);
  // Counts down because the pixels hold blue, green, red: with three channels the first block goes
  // to byte 2, the next to 1, the last to 0. A fourth channel is not read, as the opacity already
  // fills its byte.
  for (uint32_t position = std::min(used, 3u); position-- > 0;) {
    // Without this, a channel with too little data would show the previous channel's bytes.
    std::memset(buffer.data(), 0, buffer.size());
    // A missing or undecodable channel ends the loop without an error, and the layer keeps the
    // channels filled so far.
    Block block{};
    if (!ReadBlock(channels, file.major, block) || block.id != kBlockChannel ||
        !DecodeChannel(BlockBytes(data, block), file.compression, buffer.span()))
      return kErrorNone;
    channels.Seek(block.end);
    LoadProgress progress(image, request, flags, false);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* source = buffer.data() + static_cast<size_t>(y) * bufferStep;
      uint8_t* row = GetRowAddress(image, y);
      if (used > 1) {
        for (size_t x = 0; x < width; ++x) row[x * bytesPerPixel + position] = source[x];
      } else {
        std::memcpy(row, source, rowBytes);
      }
      if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
    }
  }
  return kErrorNone;
}

// Reads the layers of a layer bank, one page each, into `pages`.
int32_t ReadLayerBank(const ByteCursor& data, const FileState& file, const Block& bank, PageChain& pages,
                      LoadRequest* request, uint32_t flags) {
  // LZ77 (deflate) expands at most about 1032 times; RLE 127 bytes from two.
  const uint64_t expansion = file.compression == kLz77 ? 1032 : file.compression == kRle ? 64 : 2;
  // One budget serves the whole bank, so the layers draw on it together.
  PixelBudget budget(data.size(), expansion);
  ByteCursor blocks = data;
  blocks.Seek(bank.dataStart);
  Block block{};
  while (blocks.position() < bank.end && ReadBlock(blocks, file.major, block)) {
    // Moves on before the block is examined, so each `continue` below already stands at the next
    // block.
    blocks.Seek(block.end);
    Layer layer{};
    if (block.id != kBlockLayer) continue;
    if (!ReadLayerInfo(data, block, file.major, layer)) return kErrorInvalidData;
    if (layer.width <= 0 || layer.height <= 0) continue;
    // Only a translucent layer needs the fourth byte: 24 bits at opacity 128 become 32, while at
    // 255 they stay 24.
    const int32_t bitCount = file.bitDepth > 23 && layer.opacity < 255 ? 32 : file.bitDepth;
    if (!(flags & kLoadHeaderOnly) &&
        !budget.Take(static_cast<uint64_t>(layer.width), static_cast<uint64_t>(layer.height),
                     static_cast<uint32_t>(bitCount)))
      return kErrorInvalidData;
    Image* image = CreateReaderImage(request, flags, layer.width, layer.height, bitCount);
    if (!image) return request->error;
    // The chain takes the page before its pixels are read, so a page that fails halfway is still
    // returned together with the error.
    pages.Add(image);
    if (flags & kLoadHeaderOnly) return kErrorNone;

    if (bitCount == 32) SetTransparency(image, kTransparencyAlpha);
    if (bitCount <= 8) {
      if (!SetPalette(image, file.palette)) return kErrorOutOfMemory;
      if (file.transparentIndex >= 0) {
        SetTransparency(image, kTransparencyColorKey);
        SetTransparentColor(image, static_cast<uint32_t>(file.transparentIndex));
      }
    }
    SetCompression(image, CompressionCodeOf(file.compression));
    if (int32_t error = ReadChannels(data, file, layer, image, request, flags)) return error;
    if (flags & kLoadFirstPage) break;
  }
  return kErrorNone;
}

void ReadPalette(const ByteCursor& data, const Block& block, FileState& file) {
  ByteCursor bytes = BlockBytes(data, block);
  bytes.Seek(14);
  // The count is capped at the table's 256 entries. If the block ends early, the remaining entries
  // stay black.
  const uint32_t count = std::min<uint32_t>(bytes.U32LE(), 256);
  for (uint32_t i = 0; i < count && bytes.Has(4); ++i) {
    const uint8_t blue = bytes.U8();
    const uint8_t green = bytes.U8();
    const uint8_t red = bytes.U8();
    bytes.U8();
    file.palette[i] = {red, green, blue, 0};
  }
}

void ReadTransparencyIndex(const ByteCursor& data, const Block& block, FileState& file) {
  ByteCursor field = BlockBytes(data, block);
  // Skips the header in either of its lengths. Only the first field in the data is looked at, and
  // it counts only with id 0.
  field.Seek(block.dataStart - block.start);
  const bool marked = field.U8() == '~' && field.U8() == 'F' && field.U8() == 'L' && field.U8() == 0;
  const uint16_t id = field.U16LE();
  field.U32LE();
  const uint16_t index = field.U16LE();
  if (field.ok() && marked && id == 0) file.transparentIndex = index;
}

Image* VT_CALL ReadPaintShop(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  FileState file;
  data.Seek(32);
  file.major = data.U16LE();
  data.Seek(kFirstBlock);
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);

  PageChain pages;
  Block block{};
  while (data.remaining() > 0 && ReadBlock(data, file.major, block)) {
    // Each block is handled through its own cursor, so the walk goes on at the block's end however
    // much of it a case reads.
    data.Seek(block.end);
    ByteCursor bytes = BlockBytes(data, block);
    switch (block.id) {
      case kBlockAttributes:
        bytes.Seek(31);
        file.compression = bytes.U16LE();
        file.bitDepth = bytes.U16LE();
        break;
      case kBlockPalette:
        ReadPalette(data, block, file);
        break;
      case kBlockExtendedData:
        ReadTransparencyIndex(data, block, file);
        break;
      case kBlockLayerBank:
        request->error = ReadLayerBank(data, file, block, pages, request, flags);
        return pages.release();
      default:
        break;
    }
  }
  return pages.release();
}

}  // namespace

const FormatDescriptor kPaintShopFormat = {ProbePaintShop, ReadPaintShop, nullptr, "Paint Shop Pro Image", "PSP",
                                           nullptr, nullptr};

}  // namespace vistrel
