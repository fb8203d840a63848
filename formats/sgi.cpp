/*
 * Reads and writes SGI images, whose samples are stored by channel, and within a channel by
 * scanline from the bottom up. They follow the 512-byte header directly or are run-length coded;
 * coded files put two tables after the header, first the scanline starts, then the lengths,
 * indexed by channel * height + line. ReadSgi checks the header, creates the image and calls
 * ScanlineReader for each channel and line in file order, which verbatim data depends on. The
 * writer collects the table entries while coding and patches them in at the end.
 */
#include "formats/sgi.h"

#include <algorithm>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint16_t kMagic = 474;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kColorMapOffset = 104;
constexpr uint32_t kMaxSide = 0xFFFF;
constexpr uint8_t kLiteralFlag = 0x80;
constexpr uint32_t kMaxRun = 127;

struct Header {
  uint16_t magic;
  uint8_t storage;
  uint8_t bytesPerChannel;
  uint16_t dimension;
  uint16_t width;
  uint16_t height;
  uint16_t channels;
  uint32_t colorMap;
};

// Reads the first twelve bytes in order, then skips to the colour map field. The cursor ends at
// offset 108, so a caller that wants pixel data must seek to it.
Header ReadHeader(ByteCursor& data) {
  Header header{};
  header.magic = data.U16BE();
  header.storage = data.U8();
  header.bytesPerChannel = data.U8();
  header.dimension = data.U16BE();
  header.width = data.U16BE();
  header.height = data.U16BE();
  header.channels = data.U16BE();
  data.Seek(kColorMapOffset);
  header.colorMap = data.U32BE();
  return header;
}

int32_t VT_CALL ProbeSgi(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const Header header = ReadHeader(data);
  return data.ok() && header.magic == kMagic && header.storage < 2 && header.bytesPerChannel < 3 &&
         header.dimension <= 3 && header.colorMap < 4;
}

// ---- Reading --------------------------------------------------------------------

class ScanlineReader {
 public:
  // Keeps references, so the cursor and the header must outlive the reader. The header must
  // already hold its corrected height, which enters the table index.
  ScanlineReader(ByteCursor& data, const Header& header, uint32_t channels)
      : data_(data), header_(header), placement_(PlacementFor(channels)) {}

  // Reads scanline `line` (0 at the bottom) of channel `channel` into the
  // image; false when the data ends or is out of place.
  bool Read(Image* image, uint32_t channel, int32_t line) {
    row_ = GetRowAddress(image, GetImageHeight(image) - 1 - line);
    offsets_ = placement_.offsets[channel];
    // A placement lists up to three target bytes, ended early by a negative offset, so one stored
    // channel can fill several bytes of a pixel.
    offsetCount_ = 0;
    while (offsetCount_ < 3 && offsets_[offsetCount_] >= 0) ++offsetCount_;
    const uint32_t width = header_.width;
    // Verbatim data has no table: the shared cursor simply moves on by one scanline, so calls must
    // come in file order.
    if (header_.storage == 0) return PutStored(data_, 0, width);
    // Coded lines get their own cursors over the whole input, which leaves data_ alone and lets
    // lines share code or lie in any order.
    ByteCursor code(data_.data());
    const uint64_t entry = uint64_t{channel} * header_.height + static_cast<uint32_t>(line);
    ByteCursor table(data_.data());
    table.Seek(kHeaderSize + 4 * entry);
    if (!code.Seek(table.U32BE()) || !table.ok()) return false;
    for (uint32_t x = 0; x < width;) {
      const uint32_t control = Raw(code);
      // The low seven bits count samples, also when the control is two bytes wide. Since x is
      // below width here, the count is zero only for an end code.
      const uint32_t count = std::min(control & 0x7F, width - x);
      if (!code.ok()) return false;
      // An end code before the row is full is accepted; the remaining samples keep the zeros of
      // the new image.
      if (count == 0) break;
      if (control & kLiteralFlag) {
        if (!PutStored(code, x, count)) return false;
      } else {
        const uint8_t value = Scaled(Raw(code));
        for (uint32_t i = 0; i < count; ++i) Put(x + i, value);
      }
      if (!code.ok()) return false;
      x += count;
    }
    return true;
  }

 private:
  // One stored sample of one or two bytes, as read.
  uint32_t Raw(ByteCursor& from) const { return header_.bytesPerChannel == 2 ? from.U16BE() : from.U8(); }
  uint8_t Scaled(uint32_t raw) const {
    return header_.bytesPerChannel == 2 ? ScaleToByte(raw, 0xFFFF) : static_cast<uint8_t>(raw);
  }
  // Stores `count` stored samples from `from` from column x on.
  bool PutStored(ByteCursor& from, uint32_t x, uint32_t count) {
    const uint32_t size = header_.bytesPerChannel;
    std::span<const uint8_t> bytes = from.Take(uint64_t{count} * size);
    if (bytes.size() != uint64_t{count} * size) return false;
    for (uint32_t i = 0; i < count; ++i)
      Put(x + i, Scaled(size == 2 ? uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1] : bytes[i]));
    return true;
  }
  void Put(uint32_t x, uint8_t value) {
    uint8_t* pixel = row_ + size_t{x} * placement_.bytesPerPixel;
    for (uint32_t i = 0; i < offsetCount_; ++i) pixel[offsets_[i]] = value;
  }

  ByteCursor& data_;
  const Header& header_;
  const ChannelPlacement& placement_;
  uint8_t* row_ = nullptr;
  const int8_t* offsets_ = nullptr;
  uint32_t offsetCount_ = 0;
};

// Two channels, a colour value and alpha, use the same 32-bit layout as four. The result 0 marks a
// channel count that cannot be read.
int32_t BitCodeForChannels(uint32_t channels) {
  static constexpr int32_t kCodes[] = {8, 32, 24, 32};
  return channels >= 1 && channels <= 4 ? kCodes[channels - 1] : 0;
}

Image* VT_CALL ReadSgi(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  Header header = ReadHeader(data);
  if (!data.ok() || header.magic != kMagic || header.storage > 1 || header.bytesPerChannel < 1 ||
      header.bytesPerChannel > 2)
    return LoadFailure(request, kErrorInvalidData);
  // Fewer dimensions mean a single scanline or a single channel.
  if (header.dimension == 1) header.height = 1;
  const uint32_t channels = header.dimension < 3 ? 1 : header.channels;
  const int32_t bitCode = BitCodeForChannels(channels);
  if (!bitCode) return LoadFailure(request, kErrorColorNotSupported);
  request->infoFlags |= kInfoBottomUp;

  const bool headerOnly = flags & kLoadHeaderOnly;
  const uint64_t pixelBytes = PixelBufferBytes(header.width, header.height, BitCountOfCode(bitCode));
  // Two tables of four-byte entries, one entry per channel and line: 100 lines in 3 channels take
  // 2 * 4 * 300 = 2400 bytes.
  const uint64_t tableBytes = 2 * 4 * uint64_t{header.height} * channels;
  // Verbatim samples fill at most four bytes of the image each. Run-length
  // scanlines may share their code, so they have no such bound, but their
  // tables must be there; with 16-bit widths that keeps the image within
  // 32768 times the file (and CreateImage's limit).
  if (!headerOnly && (header.storage == 0 ? ClaimsTooMuch(pixelBytes, request->size, 4)
                                          : kHeaderSize + tableBytes > request->size))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(header.width, header.height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (channels == 1 && !SetGreyPalette(image.get(), 255)) return LoadFailure(request, kErrorOutOfMemory);
  if (channels == 2 || channels == 4) SetTransparency(image.get(), kTransparencyAlpha);
  if (headerOnly) return image.release();
  if (header.storage == 1) SetCompression(image.get(), kCompressionRle);

  // ReadHeader stopped short of the pixel data, and verbatim reading starts from the position set
  // here.
  data.Seek(kHeaderSize);
  ScanlineReader reader(data, header, channels);
  LoadProgress progress(image.get(), request, flags, true);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    for (int32_t line = 0; line < header.height; ++line) {
      if (!reader.Read(image.get(), channel, line)) {
        // The image is returned with what has been read. As channels come one after another,
        // damage in a later channel leaves the earlier ones complete.
        request->error = kErrorInvalidData;
        return image.release();
      }
      // A row is final once its last channel is in.
      if (channel + 1 == channels && !progress.FinishedBefore(line + 1)) {
        request->error = kErrorAborted;
        return image.release();
      }
    }
  }
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

// Runs of 2 to 127 equal bytes as (count, value), other stretches of up to
// 127 bytes as (0x80 | count, bytes), then the end byte 0. Returns the coded
// length, at most twice the row's plus one: a lone byte between runs costs two.
size_t EncodeScanline(std::span<const uint8_t> samples, uint8_t* out) {
  size_t written = 0;
  // Samples 5 5 5 9 become 3, 5, 0x81, 9, 0, where the last byte is the end code that Read stops
  // at.
  SplitIntoRuns(
      samples, 2, kMaxRun, kMaxRun,
      [&](size_t count, uint8_t value) {
        out[written++] = static_cast<uint8_t>(count);
        out[written++] = value;
      },
      [&](const uint8_t* bytes, size_t count) {
        out[written++] = static_cast<uint8_t>(kLiteralFlag | count);
        std::copy_n(bytes, count, out + written);
        written += count;
      });
  out[written++] = 0;
  return written;
}

int32_t VT_CALL WriteSgi(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  if (bitCount != 8 && bitCount != 24) return SaveFailure(request, kErrorColorNotSupported);
  // The file carries no palette, so only images whose indices already are grey levels can be
  // stored.
  if (bitCount == 8 && !HasGreyRamp(image)) return SaveFailure(request, kErrorGrayscaleOnly);
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide)
    return SaveFailure(request, kErrorSizeNotSupported);
  if (flags & kSaveQueryOnly) return 1;

  // Run-length coding is the default; only save options with a zero first entry turn it off.
  const bool runLength = !(flags & kSaveOptions) || request->options[0] != 0;
  const uint32_t channels = static_cast<uint32_t>(bitCount) / 8;
  // At most 3 * 65535 = 196605, so the 32-bit product 8 * lines below cannot overflow.
  const uint32_t lines = channels * static_cast<uint32_t>(height);
  if (!OutputStream(request, uint64_t{GetImageSize(image)} + kHeaderSize + 8 * lines, 65536)) return 0;
  StreamWriter out(request->output);
  const uint32_t start = out.Offset();
  out.U16BE(kMagic);
  out.Byte(runLength ? 1 : 0);
  out.Byte(1);
  out.U16BE(channels == 1 ? 2 : 3);
  out.U16BE(static_cast<uint32_t>(width));
  out.U16BE(static_cast<uint32_t>(height));
  out.U16BE(channels);
  out.U32BE(0);
  out.U32BE(255);
  // Twenty bytes are written so far. The zeros complete the header, including the colour map field
  // at 104 that ProbeSgi tests.
  out.Zeros(kHeaderSize - 20);
  // Holds the place of both tables, as PatchU32BE can only overwrite bytes already written.
  if (runLength) out.Zeros(8 * size_t{lines});

  HeapBuffer<uint8_t> samples;
  HeapBuffer<uint8_t> coded;
  HeapBuffer<uint32_t> starts;
  HeapBuffer<uint32_t> lengths;
  if (!samples.Allocate(static_cast<uint32_t>(width)) ||
      (runLength && (!coded.Allocate(2 * samples.size() + 1) || !starts.Allocate(lines) || !lengths.Allocate(lines))))
    return SaveFailure(request, kErrorOutOfMemory);
  const ChannelPlacement& placement = PlacementFor(channels);
  SaveProgress progress(image, request, flags, static_cast<int32_t>(lines) - 1);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    for (int32_t line = 0; line < height; ++line) {
      GatherChannel(GetRowAddress(image, height - 1 - line), samples.size(), placement.bytesPerPixel,
                    static_cast<size_t>(placement.offsets[channel][0]), samples.data());
      const uint32_t index = channel * static_cast<uint32_t>(height) + static_cast<uint32_t>(line);
      if (runLength) {
        // Starts are relative to the header, even when the stream held data before it.
        starts[index] = out.Offset() - start;
        lengths[index] = static_cast<uint32_t>(EncodeScanline(samples.span(), coded.data()));
        out.Bytes(coded.data(), lengths[index]);
      } else {
        out.Bytes(samples.data(), samples.size());
      }
      if (!out.ok()) return SaveFailure(request, kErrorWrite);
      if (!progress.Wrote(static_cast<int32_t>(index))) return SaveFailure(request, kErrorAborted);
    }
  }
  // Starts fill the first table and lengths the second, which begins `lines` entries later.
  // Verbatim files have neither, so the loop does nothing for them.
  for (uint32_t i = 0; runLength && i < lines; ++i) {
    PatchU32BE(request->output, start + kHeaderSize + 4 * i, starts[i]);
    PatchU32BE(request->output, start + kHeaderSize + 4 * (lines + i), lengths[i]);
  }
  return 1;
}

constexpr FormatOption kOptions[] = {{kOptionOnOff, "RLE", 1, nullptr}};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

const FormatDescriptor kSgiFormat = {ProbeSgi, ReadSgi, WriteSgi, "Silicon Graphics Image", "SGI;RGB;BW", nullptr,
                                     &kOptionList};

}  // namespace vistrel
