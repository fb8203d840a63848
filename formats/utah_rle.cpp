/*
 * Reads and writes Utah RLE pictures, which hold each channel of each line as a list of small
 * operations. Loading checks the header, creates the image, consumes background, colour maps and
 * comment in file order, then lets RunOperations drive a Canvas that keeps the current line,
 * column and channel between operations. A broken or aborted operation stream still yields the
 * image decoded so far, with the error in the request. Saving emits the same layout without a
 * background, one channel of one line at a time, starting from the bottom line.
 */
#include "formats/utah_rle.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

constexpr uint16_t kMagic = 0xCC52;
// Width and height are 16-bit fields in the header, so larger images cannot be saved.
constexpr uint32_t kMaxSide = 0xFFFF;

constexpr uint8_t kClearFirst = 0x01;
constexpr uint8_t kNoBackground = 0x02;
constexpr uint8_t kHasComment = 0x08;

constexpr uint8_t kSkipLines = 1;
constexpr uint8_t kSetColor = 2;
constexpr uint8_t kSkipPixels = 3;
constexpr uint8_t kByteData = 5;
constexpr uint8_t kRunData = 6;
constexpr uint8_t kEndOfImage = 7;
// Set in the opcode byte when the operand is 16 bits wide instead of 8.
constexpr uint8_t kLongForm = 0x40;
// Data and run operations store their count minus one, so this limit keeps the operand within 16
// bits.
constexpr uint32_t kMaxCount = 0xFFFF;

// The fixed part of the header, 15 bytes in the file. The odd length is why a pad byte may follow
// it.
struct Header {
  uint16_t magic, x, y, width, height;
  uint8_t flags, channels, bitsPerSample, mapChannels, mapLengthLog2;
};

Header ReadHeader(ByteCursor& data) {
  Header header{};
  // The fields are read in list order, which must stay the file order. Short input is not reported
  // here; callers test the cursor afterwards.
  for (uint16_t* field : {&header.magic, &header.x, &header.y, &header.width, &header.height}) *field = data.U16LE();
  for (uint8_t* field : {&header.flags, &header.channels, &header.bitsPerSample, &header.mapChannels,
                         &header.mapLengthLog2})
    *field = data.U8();
  return header;
}

int32_t VT_CALL ProbeUtahRle(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  return data.U16LE() == kMagic && data.ok();
}

// ---- Reading --------------------------------------------------------------------

// Fills the image with the background colour, whose bytes read as one pixel
// value with the first byte most significant.
void FillBackground(Image* image, std::span<const uint8_t> background) {
  // For three channels, bytes 10 20 30 (hex) become 0x102030. Only row 0 is set pixel by pixel;
  // the other rows are copies of it.
  uint32_t value = 0;
  for (uint8_t byte : background) value = value << 8 | byte;
  const int32_t width = GetImageWidth(image);
  for (int32_t x = 0; x < width; ++x) SetPixelValue(image, x, 0, value);
  const uint32_t stride = GetStride(image);
  const uint8_t* first = GetRowAddress(image, 0);
  for (int32_t y = 1; y < GetImageHeight(image); ++y) std::memcpy(GetRowAddress(image, y), first, stride);
}

// Entry i takes the high bytes of entry i of the red, green and blue maps;
// with fewer maps the last one stands in for the rest. Entries past the map
// keep the grey ramp.
bool ReadColorMap(ByteCursor& data, const Header& header, Image* image) {
  // Keeps the shift below defined and small enough that the byte count, at most 255 * 2^31 * 2,
  // fits in 64 bits.
  if (header.mapLengthLog2 >= 32) return false;
  const uint64_t mapLength = uint64_t{1} << header.mapLengthLog2;
  std::span<const uint8_t> maps = data.Take(uint64_t{header.mapChannels} * mapLength * 2);
  if (!data.ok()) return false;
  // The maps were taken from the cursor before this test because the comment and the operations
  // follow them, even when the image has no palette to fill.
  if (GetBitCount(image) != 8) return true;
  // Returning here also protects the subtraction of 1 from mapChannels below.
  if (header.mapChannels == 0) return SetGreyPalette(image, 255);
  PaletteEntry palette[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t grey = static_cast<uint8_t>(i);
    palette[i] = {grey, grey, grey, 0};
    if (i >= mapLength) continue;
    for (uint32_t c = 0; c < 3; ++c) {
      const uint64_t map = std::min<uint32_t>(c, header.mapChannels - 1u);
      // Map values are 16-bit little-endian, stored one whole map after another, so + 1 picks the
      // high byte. With 256 entries, entry 2 of the second map is at 2 * (256 + 2) + 1 = 517.
      palette[i].*kPaletteRgb[c] = maps[2 * (map * mapLength + i) + 1];
    }
  }
  return SetPalette(image, palette) != 0;
}

// Where the samples of the operations land.
class Canvas {
 public:
  explicit Canvas(Image* image)
      : image_(image),
        width_(static_cast<uint32_t>(GetImageWidth(image))),
        height_(static_cast<uint32_t>(GetImageHeight(image))),
        bytesPerPixel_(static_cast<uint32_t>(GetBitCount(image)) / 8) {}

  // Channel c goes to byte (channels - c - 1); alpha (255) and channels the
  // image has no room for are dropped.
  void SetColor(uint32_t channel) {
    // In a 24-bit image channel 0 lands at byte 2 and channel 2 at byte 0. Choosing a channel also
    // returns to the left edge but keeps the line, so several channels can fill the same line in
    // turn.
    dropping_ = channel >= bytesPerPixel_;
    offset_ = dropping_ ? 0 : bytesPerPixel_ - channel - 1;
    column_ = 0;
  }
  void SkipLines(uint32_t count) {
    line_ += count;
    column_ = 0;
  }
  void SkipPixels(uint32_t count) { column_ += count; }
  // Stores `count` samples from the current column: bytes[i], or `value`
  // when there are no bytes.
  void Store(uint32_t count, const uint8_t* bytes, uint8_t value) {
    // Samples outside the image are ignored, not treated as errors, but the column still advances
    // past them.
    if (!dropping_ && line_ < height_ && column_ < width_) {
      uint8_t* row = GetRowAddress(image_, static_cast<int32_t>(height_ - 1 - line_));
      // Clips at the right edge. With width 100 and column 90, a count of 20 stores 10 samples and
      // leaves the column at 110.
      const uint64_t stored = std::min<uint64_t>(count, width_ - column_);
      for (uint64_t i = 0; i < stored; ++i)
        row[(column_ + i) * bytesPerPixel_ + offset_] = bytes ? bytes[i] : value;
    }
    column_ += count;
  }
  uint64_t line() const { return line_; }

 private:
  Image* image_;
  uint32_t width_;
  uint32_t height_;
  uint32_t bytesPerPixel_;
  uint32_t offset_ = 0;
  bool dropping_ = false;
  // 64 bits wide, like the column, so that long series of skips from the file cannot wrap around
  // back into the image.
  uint64_t line_ = 0;
  uint64_t column_ = 0;
};

// Runs the operations; returns the error that ends them.
int32_t RunOperations(ByteCursor& data, Canvas& canvas, LoadProgress& progress) {
  auto finishedLines = [&] {
    // The line may lie far beyond the image, so it is clamped before narrowing.
    return static_cast<int32_t>(std::min<uint64_t>(canvas.line(), INT32_MAX));
  };
  while (true) {
    const uint8_t opcode = data.U8();
    if (!data.ok()) return kErrorInvalidData;
    // The low six bits select the operation; kLongForm lies outside them.
    const uint8_t operation = opcode & 0x3F;
    // An unknown opcode is passed over as a single byte, without an operand. Each turn consumes at
    // least one byte, so the loop ends when the data does.
    if (operation != kSkipLines && operation != kSetColor && operation != kSkipPixels && operation != kByteData &&
        operation != kRunData && operation != kEndOfImage)
      continue;
    uint32_t operand = 0;
    if (opcode & kLongForm) {
      // The long form has a filler byte between the opcode and its 16-bit operand.
      data.U8();
      operand = data.U16LE();
    } else {
      operand = data.U8();
    }
    if (!data.ok()) return kErrorInvalidData;
    switch (operation) {
      case kSkipLines:
        canvas.SkipLines(operand);
        if (!progress.FinishedBefore(finishedLines())) return kErrorAborted;
        break;
      case kSetColor:
        canvas.SetColor(operand);
        break;
      case kSkipPixels:
        canvas.SkipPixels(operand);
        break;
      case kByteData: {
        const uint32_t count = operand + 1;
        // Literal data is padded to an even length: operand 4 means 5 samples but takes 6 bytes.
        std::span<const uint8_t> bytes = data.Take((count + 1) & ~1u);
        if (!data.ok()) return kErrorInvalidData;
        canvas.Store(count, bytes.data(), 0);
        break;
      }
      case kRunData: {
        // The run value fills a 16-bit word, of which only the low byte counts.
        const uint8_t value = static_cast<uint8_t>(data.U16LE());
        if (!data.ok()) return kErrorInvalidData;
        canvas.Store(operand + 1, nullptr, value);
        break;
      }
      default:  // end of image
        return progress.FinishedBefore(INT32_MAX) ? kErrorNone : kErrorAborted;
    }
  }
}

Image* VT_CALL ReadUtahRle(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  if (!data.ok() || header.magic != kMagic) return LoadFailure(request, kErrorInvalidData);
  if (header.bitsPerSample != 8 || (header.channels != 1 && header.channels != 3))
    return LoadFailure(request, kErrorColorNotSupported);
  // Skipped lines and pixels cost almost nothing in the file, so a valid
  // file may describe a mostly blank picture far larger than itself. The
  // bound allows what the tables of SGI and RLA files allow, 32768 pixel
  // bytes per file byte, so that a few bytes cannot claim gigabytes.
  const uint64_t pixelBytes = PixelBufferBytes(header.width, header.height, 8u * header.channels);
  if (!(flags & kLoadHeaderOnly) && ClaimsTooMuch(pixelBytes, request->size, 32768))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // Zero fill matters because the operations may skip pixels or whole lines, which then keep this
  // initial value.
  ImagePtr image(CreateImage(header.width, header.height, 8 * header.channels, &error,
                             (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  request->infoFlags |= kInfoBottomUp;
  if (flags & kLoadHeaderOnly) return image.release();
  SetCompression(image.get(), kCompressionRle);

  const bool background = !(header.flags & kNoBackground);
  std::span<const uint8_t> backgroundBytes = data.Take(background ? header.channels : 0);
  // Pads the header to an even length. Without a background, 15 bytes plus 1 make 16; with one, 15
  // plus 1 or 3 colour bytes are already even.
  data.Skip(!background || header.channels % 2 == 0 ? 1 : 0);
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);
  // The background bytes are consumed whenever present but painted only if the file asks for
  // clearing. This must precede the operations, which draw over it.
  if (background && (header.flags & kClearFirst)) FillBackground(image.get(), backgroundBytes);
  if (!ReadColorMap(data, header, image.get())) return LoadFailure(request, kErrorInvalidData);
  // The comment is skipped with its padding: a length of 5 skips 6 bytes.
  if (header.flags & kHasComment) data.Skip((data.U16LE() + 1u) & ~1u);
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);

  Canvas canvas(image.get());
  LoadProgress progress(image.get(), request, flags, true);
  // From here on a failure no longer discards the image.
  request->error = RunOperations(data, canvas, progress);
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

void Operation(StreamWriter& out, uint8_t operation, uint32_t operand) {
  // Operand 300 (0x012C) is written as opcode with kLongForm, 2C, then 2C 01. The first 2C is the
  // filler that RunOperations ignores.
  if (operand > 255) {
    out.Byte(kLongForm | operation);
    out.Byte(operand & 0xFF);
    out.U16LE(operand);
  } else {
    out.Byte(operation);
    out.Byte(operand);
  }
}

void WriteScanlineChannel(StreamWriter& out, std::span<const uint8_t> samples) {
  SplitIntoRuns(
      samples, 3, kMaxCount, kMaxCount,
      [&](size_t count, uint8_t value) {
        Operation(out, kRunData, static_cast<uint32_t>(count - 1));
        out.U16LE(value);
      },
      [&](const uint8_t* bytes, size_t count) {
        Operation(out, kByteData, static_cast<uint32_t>(count - 1));
        out.Bytes(bytes, count);
        // Matches the rounding in RunOperations; without it the next opcode would be read from the
        // wrong place after an odd count.
        if (count % 2) out.Byte(0);
      });
}

int32_t VT_CALL WriteUtahRle(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  if (bitCount != 8 && bitCount != 24) return SaveFailure(request, kErrorColorNotSupported);
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide)
    return SaveFailure(request, kErrorSizeNotSupported);
  // A query gets its answer after the format checks but before any output is set up.
  if (flags & kSaveQueryOnly) return 1;

  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;
  StreamWriter out(request->output);
  const uint32_t channels = static_cast<uint32_t>(bitCount) / 8;
  const bool mapped = bitCount == 8;
  out.U16LE(kMagic);
  out.U16LE(0);
  out.U16LE(0);
  out.U16LE(static_cast<uint32_t>(width));
  out.U16LE(static_cast<uint32_t>(height));
  // With no background bytes, the reader expects the single pad byte written after the map fields.
  out.Byte(kNoBackground);
  out.Byte(channels);
  out.Byte(8);
  out.Byte(mapped ? 3 : 0);
  // The map length is stored as a power of two: 8 stands for 256 entries.
  out.Byte(mapped ? 8 : 0);
  out.Byte(0);
  // Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255 becomes
  // 65535. The reader recovers the exact value from the high byte.
  for (int plane = 0; mapped && plane < 3; ++plane)
    for (const RgbQuad& entry : image->info->colors) out.U16LE(257u * entry.*kTableRgb[plane]);

  HeapBuffer<uint8_t> samples;
  if (!samples.Allocate(static_cast<uint32_t>(width))) return SaveFailure(request, kErrorOutOfMemory);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t* row = GetRowAddress(image, height - 1 - line);
    for (uint32_t channel = 0; channel < channels; ++channel) {
      // Needed for a single channel too, because it is also what returns the column to the left
      // edge.
      Operation(out, kSetColor, channel);
      // Uses the same channel-to-byte mapping as Canvas::SetColor, so saved channels load back in
      // place.
      GatherChannel(row, samples.size(), channels, channels - channel - 1, samples.data());
      WriteScanlineChannel(out, samples.span());
    }
    // The last line is closed by the end marker instead of a skip, since RunOperations reports
    // invalid data when the input runs out before that marker.
    if (line + 1 < height) Operation(out, kSkipLines, 1);
    else Operation(out, kEndOfImage, 0);
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(line)) return SaveFailure(request, kErrorAborted);
  }
  return 1;
}

}  // namespace

const FormatDescriptor kUtahRleFormat = {ProbeUtahRle, ReadUtahRle, WriteUtahRle, "Utah RLE", "RLE", nullptr,
                                         nullptr};

}  // namespace vistrel
