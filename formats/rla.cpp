/*
 * Reads and writes images whose scanlines are stored bottom line first, each as separately coded
 * colour planes. A table of 32-bit offsets after the fixed header leads to the scanlines, and each
 * plane in a scanline starts with a 16-bit code length. The reader follows the table line by line
 * and spreads the planes over interleaved pixels; on damage or abort it returns the rows done so
 * far with the error set. The writer reserves the table as zeros and patches each entry when it
 * reaches that line, so the table must be in the stream before the first scanline.
 */
#include "formats/rla.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

// The header has a fixed size, and the offset table starts right behind it. The offsets below
// count from the start of the file and, apart from the description text, lead to big-endian 16-bit
// fields.
constexpr uint32_t kHeaderSize = 740;
constexpr uint32_t kFrameOffset = 16;
constexpr uint32_t kStorageOffset = 18;
constexpr uint32_t kChannelsOffset = 20;
constexpr uint32_t kMatteChannelsOffset = 22;
constexpr uint32_t kMatteBitsOffset = 662;
constexpr uint32_t kDescriptionOffset = 580;
constexpr uint32_t kBitsOffset = 658;
constexpr uint32_t kMatteTypeOffset = 660;
constexpr uint32_t kAuxiliaryTypeOffset = 664;
// The largest side gives a last coordinate of 32767, the highest a signed 16-bit field holds.
constexpr uint32_t kMaxSide = 32768;  // the window's right and top are 16-bit
constexpr uint32_t kMaxRun = 128;

// The window edges are signed and inclusive, so a window may start at a negative coordinate. Only
// the fields that decide how to decode are kept.
struct Header {
  int16_t left, right, bottom, top;
  uint16_t storage, channels, matteChannels, bits, matteType, matteBits, auxiliaryType;
};

// An 8-bit matte after red, green and blue is the picture's alpha.
bool MatteIsAlpha(const Header& header) {
  // With one or four colour channels a matte is not decoded: the first stays grey, and the second
  // already fills all four bytes of a pixel.
  return header.channels == 3 && header.matteChannels >= 1 && header.matteBits == 8;
}

Header ReadHeader(ByteCursor& data) {
  Header header{};
  for (int16_t* field : {&header.left, &header.right, &header.bottom, &header.top})
    *field = static_cast<int16_t>(data.U16BE());
  // The fields must be visited in this order: each read moves the cursor on by two bytes, which is
  // why the channel count at 20 needs no seek after the storage type at 18.
  data.Seek(kStorageOffset);
  header.storage = data.U16BE();
  header.channels = data.U16BE();
  data.Seek(kMatteChannelsOffset);
  header.matteChannels = data.U16BE();
  data.Seek(kBitsOffset);
  header.bits = data.U16BE();
  data.Seek(kMatteTypeOffset);
  header.matteType = data.U16BE();
  data.Seek(kMatteBitsOffset);
  header.matteBits = data.U16BE();
  data.Seek(kAuxiliaryTypeOffset);
  header.auxiliaryType = data.U16BE();
  // Leaves the cursor behind the whole header, not just behind the last field used.
  data.Seek(kHeaderSize);
  return header;
}

bool ChannelsReadable(uint32_t channels) { return channels == 1 || channels == 3 || channels == 4; }

int32_t VT_CALL ProbeRla(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  if (!(flags & kLoadExtensionFirst)) return 0;
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  // Without a signature to compare, the probe relies on these fields having plausible values
  // together. It asks for more than ReadRla, which does not look at the matte or auxiliary type.
  return data.ok() && header.storage == 0 && header.matteType == 0 && header.auxiliaryType == 0 &&
         header.bits == 8 && ChannelsReadable(header.channels);
}

// ---- Reading --------------------------------------------------------------------

// Decodes one channel's code into the row: a byte b of 128 or more is
// followed by 256 - b literal bytes, a smaller one by a value for b + 1
// samples. Samples past the row are dropped. False when the code ends early.
bool DecodeChannel(ByteCursor code, uint8_t* row, uint32_t width, uint32_t bytesPerPixel, uint32_t offset) {
  // Code that ends between two packets leaves the remaining samples as they were and still counts
  // as success. Only a packet cut off in its middle gives false.
  for (uint32_t x = 0; x < width && code.remaining() > 0;) {
    const uint8_t control = code.U8();
    const bool literal = control >= 128;
    // Control 253 means 3 literals and control 2 means 3 copies of one value. The limit of width -
    // x keeps a packet that is too long from writing beyond the row.
    const uint32_t count = std::min<uint32_t>(literal ? 256u - control : control + 1u, width - x);
    const uint8_t value = literal ? 0 : code.U8();
    for (uint32_t i = 0; i < count; ++i, ++x) row[size_t{x} * bytesPerPixel + offset] = literal ? code.U8() : value;
    if (!code.ok()) return false;
  }
  return true;
}

Image* VT_CALL ReadRla(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  if (!data.ok() || header.storage != 0) return LoadFailure(request, kErrorInvalidData);
  if (header.bits != 8 || !ChannelsReadable(header.channels)) return LoadFailure(request, kErrorColorNotSupported);
  // Both edges belong to the window: left 0 and right 99 make 100 pixels. Reversed edges give zero
  // or a negative size, which is left to CreateImage to judge.
  const int32_t width = header.right - header.left + 1;
  const int32_t height = header.top - header.bottom + 1;
  // Three colour channels with an 8-bit matte decode as four planes into a 32-bit image; one
  // channel gives 8 bits and three without such a matte 24.
  const uint32_t decoded = header.channels + (MatteIsAlpha(header) ? 1u : 0u);
  const int32_t bitCode = static_cast<int32_t>(8 * decoded);
  // Scanlines may share their code, so the image has no bound in proportion
  // to the file; but the offset table must be there, and with 16-bit sides
  // that keeps it within 65536 times the file (and CreateImage's limit).
  if (height > 0 && kHeaderSize + 4 * uint64_t{static_cast<uint32_t>(height)} > request->size)
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(width, height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (header.channels == 1 && !SetGreyPalette(image.get(), 255)) return LoadFailure(request, kErrorOutOfMemory);
  if (MatteIsAlpha(header)) SetTransparency(image.get(), kTransparencyAlpha);
  request->infoFlags |= kInfoBottomUp;
  if (flags & kLoadHeaderOnly) return image.release();
  SetCompression(image.get(), kCompressionRle);

  const ChannelPlacement& placement = PlacementFor(decoded);
  LoadProgress progress(image.get(), request, flags, true);
  for (int32_t line = 0; line < height; ++line) {
    // Entry 2, for example, lies at 740 + 4 * 2 = 748. Its value is a position from the start of
    // the file, so scanlines may be stored in any order.
    data.Seek(kHeaderSize + 4 * uint64_t{static_cast<uint32_t>(line)});
    data.Seek(data.U32BE());
    uint8_t* row = GetRowAddress(image.get(), height - 1 - line);
    for (uint32_t channel = 0; channel < decoded && data.ok(); ++channel) {
      const uint16_t length = data.U16BE();
      // The announced length bounds the decoder, so a damaged channel cannot read into the next
      // one, and the next length is found even if this code holds more than the row needs.
      ByteCursor code = data.Sub(length);
      // The decoder works on its own copy of the cursor, so its failure has to be passed on to
      // `data` for the loop condition and the check below to see it.
      if (!data.ok() || !DecodeChannel(code, row, static_cast<uint32_t>(width), placement.bytesPerPixel,
                                       static_cast<uint32_t>(placement.offsets[channel][0])))
        data.Fail();
    }
    if (!data.ok()) {
      // The picture is handed over despite the error. Rows not reached are still zero.
      request->error = kErrorInvalidData;
      return image.release();
    }
    if (!progress.FinishedBefore(line + 1)) {
      request->error = kErrorAborted;
      return image.release();
    }
  }
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

// Runs of 2 to 128 equal bytes as (count - 1, value), other stretches of up
// to 128 bytes as (256 - count, bytes). Returns the coded length, at most
// twice the row's: a lone byte between runs costs two.
size_t EncodeChannel(std::span<const uint8_t> samples, uint8_t* out) {
  size_t written = 0;
  SplitIntoRuns(
      samples, 2, kMaxRun, kMaxRun,
      [&](size_t count, uint8_t value) {
        // Three equal bytes become 2 and the value, and a single other byte becomes 255 and
        // itself. With at most 128 bytes a packet, run controls stay at 127 or below and literal
        // controls at 128 or above, which is how DecodeChannel tells them apart.
        out[written++] = static_cast<uint8_t>(count - 1);
        out[written++] = value;
      },
      [&](const uint8_t* bytes, size_t count) {
        out[written++] = static_cast<uint8_t>(256 - count);
        std::copy_n(bytes, count, out + written);
        written += count;
      });
  return written;
}

void PutU16BE(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

int32_t VT_CALL WriteRla(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  if (GetBitCount(image) != 24) return SaveFailure(request, kErrorColorNotSupported);
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide)
    return SaveFailure(request, kErrorSizeNotSupported);
  if (flags & kSaveQueryOnly) return 1;

  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;
  StreamWriter out(request->output);
  // The stream may already hold data, so the scanline offsets are counted from here and not from
  // its beginning.
  const uint32_t start = out.Offset();
  // Fields not set below stay zero, among them the left and bottom edges, the storage type and the
  // matte count, so ReadRla sees run-length code without alpha.
  uint8_t header[kHeaderSize] = {};
  // The window and the active window: left, right, bottom, top.
  for (uint32_t window : {0u, 8u}) {
    PutU16BE(header + window + 2, static_cast<uint32_t>(width - 1));
    PutU16BE(header + window + 6, static_cast<uint32_t>(height - 1));
  }
  PutU16BE(header + kFrameOffset, 1);
  PutU16BE(header + kChannelsOffset, 3);
  std::memcpy(header + kDescriptionOffset, "rgb", 3);
  PutU16BE(header + kBitsOffset, 8);
  out.Bytes(header, sizeof header);
  // Holds the place of the offset table, four bytes a line. PatchU32BE changes only bytes that
  // have already been written.
  out.Zeros(4 * size_t{static_cast<uint32_t>(height)});

  HeapBuffer<uint8_t> samples;
  HeapBuffer<uint8_t> coded;
  // Twice the width is the bound that EncodeChannel needs, as it does not check the space in
  // `coded` itself.
  if (!samples.Allocate(static_cast<uint32_t>(width)) || !coded.Allocate(2 * samples.size()))
    return SaveFailure(request, kErrorOutOfMemory);
  const ChannelPlacement& placement = PlacementFor(3);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t line = 0; line < height; ++line) {
    // Must come before the line's first channel is written, while the output position is still the
    // start of the scanline.
    PatchU32BE(request->output, start + kHeaderSize + 4 * static_cast<uint32_t>(line), out.Offset() - start);
    const uint8_t* row = GetRowAddress(image, height - 1 - line);
    for (uint32_t channel = 0; channel < 3; ++channel) {
      // Picks every third byte, starting at the channel's place in the pixel, so that the encoder
      // sees one colour only and finds longer runs.
      GatherChannel(row, samples.size(), 3, static_cast<size_t>(placement.offsets[channel][0]), samples.data());
      const size_t length = EncodeChannel(samples.span(), coded.data());
      // A run of two followed by a lone byte takes four bytes for three samples. Even at 32768
      // samples such code fits the 16-bit length.
      out.U16BE(static_cast<uint32_t>(length));
      out.Bytes(coded.data(), length);
    }
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(line)) return SaveFailure(request, kErrorAborted);
  }
  return 1;
}

}  // namespace

const FormatDescriptor kRlaFormat = {ProbeRla, ReadRla, WriteRla, "Wavefront Raster Image", "RLA", nullptr, nullptr};

}  // namespace vistrel
