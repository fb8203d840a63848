/*
 * Recognises, decodes and encodes Targa pictures held in memory, and publishes the entry points
 * and save options in one format descriptor. Reading parses the fixed header, creates the image,
 * seeks past the identification bytes, takes the colour map and then decodes rows straight into
 * the image. These steps share one byte cursor, so the colour map has to be consumed before the
 * rows. Writing goes the other way through a stream writer: header, palette for 8-bit images, then
 * rows from the bottom up, run-length coded or plain.
 */
#include "formats/targa.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// ReadTarga seeks past this many bytes plus the identification field, and WriteTarga must emit
// exactly as many before the palette.
constexpr uint32_t kHeaderSize = 18;
constexpr uint8_t kColorMapped = 1;
constexpr uint8_t kTrueColor = 2;
constexpr uint8_t kGrey = 3;
// Added to a base image type for its run-length form: 1, 2 and 3 become 9, 10 and 11.
constexpr uint8_t kRunLengthType = 8;
constexpr uint8_t kAlphaBitsMask = 0x0F;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopDown = 0x20;
// A packet's low seven bits hold the count less one, so the longest packet is 127 + 1 pixels.
constexpr uint32_t kMaxPacket = 128;

// ---- Reading --------------------------------------------------------------------

struct Header {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t colorMapLength;
  uint8_t colorMapEntrySize;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  // The low four bits count the alpha bits of a pixel; kRightToLeft and kTopDown give the order of
  // columns and rows.
  uint8_t descriptor;
};

// The cursor comes by value, so the caller's own position does not move and ReadTarga has to seek
// past the header itself. Fields must be read in file order; a single check at the end tells
// whether the data was long enough.
bool ParseHeader(ByteCursor data, Header& header) {
  header.idLength = data.U8();
  header.colorMapType = data.U8();
  header.imageType = data.U8();
  data.U16LE();  // the first index, which pixel values do not take into account
  header.colorMapLength = data.U16LE();
  header.colorMapEntrySize = data.U8();
  // The picture's origin, two 16-bit values, plays no part in decoding.
  data.Skip(4);
  header.width = data.U16LE();
  header.height = data.U16LE();
  header.depth = data.U8();
  header.descriptor = data.U8();
  return data.ok();
}

// 15-bit pixels are stored in two bytes like 16-bit ones.
uint32_t BytesPerPixel(const Header& header) { return (header.depth + 7u) / 8; }

bool IsRunLength(const Header& header) { return header.imageType & kRunLengthType; }

// Pixels of other depths are no whole number of bytes: no image takes them.
int32_t BitCodeOf(const Header& header) {
  switch (header.depth) {
    case 8:
    case 24:
    case 32:
      return header.depth;
    // A 15-bit pixel fills (15 + 7) / 8 = 2 bytes, so its rows go into a 16-bit image unchanged.
    case 15:
    case 16:
      return 16;
    default:
      return 0;
  }
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 16 becomes 128 | 4 = 132. The value must not exceed 31.
uint8_t Widen5(uint32_t value) { return static_cast<uint8_t>(value << 3 | value >> 2); }

// Reads the colour map at the data's position and leaves the data after it.
bool ReadColorMap(ByteCursor& data, const Header& header, Image* image) {
  const uint32_t entryBytes = header.colorMapEntrySize == 15 || header.colorMapEntrySize == 16 ? 2
                              : header.colorMapEntrySize == 32                                 ? 4
                                                                                               : 3;
  // A 15-bit entry takes two whole bytes: 256 entries are 512 bytes, where counting bits would
  // give 480 and leave the data inside the map.
  const uint64_t mapBytes = header.colorMapEntrySize == 15
                                ? uint64_t{2} * header.colorMapLength
                                : uint64_t{header.colorMapEntrySize} * header.colorMapLength / 8;
  ByteCursor map = data.Sub(mapBytes);
  PaletteEntry entries[256] = {};
  // Entries past 256 are not stored, but mapBytes counts them too, so the pixels are still looked
  // for behind the whole map.
  for (uint32_t i = 0; i < header.colorMapLength && i < 256; ++i) {
    std::span<const uint8_t> entry = map.Take(entryBytes);
    if (entry.empty()) return false;
    if (entryBytes == 2) {
      const uint32_t value = LoadU16LE(entry.data());
      // Red sits in the top five of the 15 colour bits and blue in the lowest; 0x7C00 is pure red.
      entries[i] = {Widen5(value >> 10 & 31), Widen5(value >> 5 & 31), Widen5(value & 31), 0};
    } else {
      // The file stores blue, green, red. The fourth byte of a 32-bit entry is dropped.
      entries[i] = {entry[2], entry[1], entry[0], 0};
    }
  }
  // Images deeper than 8 bits have no palette to set; their map was read just to move the data
  // past it.
  return data.ok() && (GetBitCount(image) > 8 || SetPalette(image, entries));
}

// Run-length packets: h >= 128 repeats one pixel h - 127 times, h < 128
// copies h + 1 pixels. A packet that passes the end of a row goes on in the
// next one.
class RunDecoder {
 public:
  // The cursor is held by reference, so decoding moves the caller's position. A pixel may have at
  // most 4 bytes, the size of value_.
  RunDecoder(ByteCursor& data, uint32_t pixelBytes) : data_(data), pixelBytes_(pixelBytes) {}

  // Fills `pixels` pixels at `out`; false when the data ran out first.
  bool Fill(uint8_t* out, uint32_t pixels) {
    // With rows of 10 pixels, packet 0x8B stands for 12 equal ones: 10 fill this row, pending_
    // stays at 2, and the next call starts with those 2 before it reads another packet.
    for (uint32_t x = 0; x < pixels;) {
      if (pending_ == 0) {
        const uint8_t packet = data_.U8();
        repeat_ = packet >= 128;
        pending_ = (packet & 0x7Fu) + 1;
        // A repeat packet carries its pixel once, right after the packet byte; a literal packet's
        // pixels are copied later, directly into the row.
        if (repeat_) data_.Copy(value_, pixelBytes_);
        if (!data_.ok()) return false;
      }
      const uint32_t count = std::min(pending_, pixels - x);
      uint8_t* target = out + size_t{x} * pixelBytes_;
      if (repeat_) {
        for (uint32_t i = 0; i < count; ++i) std::memcpy(target + size_t{i} * pixelBytes_, value_, pixelBytes_);
      } else if (!data_.Copy(target, size_t{count} * pixelBytes_)) {
        return false;
      }
      x += count;
      pending_ -= count;
    }
    return true;
  }

 private:
  ByteCursor& data_;
  uint32_t pixelBytes_;
  // Pixels of the current packet not yet delivered. It must survive between calls, or a packet
  // that spans two rows would lose its rest.
  uint32_t pending_ = 0;
  bool repeat_ = false;
  uint8_t value_[4] = {};
};

// Swaps whole pixels from both ends inwards, keeping the byte order within each; a middle pixel
// stays where it is. The width must be at least 1, since width - 1 wraps around at 0.
void Mirror(uint8_t* row, uint32_t width, uint32_t pixelBytes) {
  for (uint32_t left = 0, right = width - 1; left < right; ++left, --right)
    std::swap_ranges(row + size_t{left} * pixelBytes, row + size_t{left + 1} * pixelBytes,
                     row + size_t{right} * pixelBytes);
}

// Decodes the rows in file order and returns an error code. Rows finished before an error or an
// abort remain in the image.
int32_t ReadRows(ByteCursor& data, const Header& header, Image* image, LoadProgress& progress) {
  const bool bottomUp = !(header.descriptor & kTopDown);
  const uint32_t pixelBytes = BytesPerPixel(header);
  const size_t rowBytes = size_t{header.width} * pixelBytes;
  // One decoder serves the whole picture, because its pending packet may belong to the next row.
  RunDecoder decoder(data, pixelBytes);
  for (int32_t row = 0; row < header.height; ++row) {
    uint8_t* target = GetRowAddress(image, bottomUp ? header.height - 1 - row : row);
    if (IsRunLength(header)) {
      if (!decoder.Fill(target, header.width)) return kErrorInvalidData;
    } else {
      // A truncated file still gives the part of its last row that is there, before the error is
      // returned.
      const size_t present = std::min(rowBytes, data.remaining());
      data.Copy(target, present);
      if (present < rowBytes) return kErrorInvalidData;
    }
    if (header.descriptor & kRightToLeft) Mirror(target, header.width, pixelBytes);
    if (!progress.FinishedBefore(row + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

// The header has no signature at its start, so the fields are tested for plausible values
// together. Types 1 and 9 need a colour map with entries, while 2, 3, 10 and 11 must declare a map
// length of 0.
int32_t VT_CALL ProbeTarga(FormatRegistry*, LoadRequest* request, uint32_t) {
  Header header{};
  if (!ParseHeader(ByteCursor(request->data, request->size), header)) return 0;
  const uint8_t entrySize = header.colorMapEntrySize;
  const uint8_t type = header.imageType;
  const bool mapped = (type == 1 || type == 9) && entrySize != 0 && header.colorMapLength != 0;
  const bool unmapped = (type == 2 || type == 3 || type == 10 || type == 11) && header.colorMapLength == 0;
  return header.colorMapType < 2 && header.depth >= 8 && header.depth <= 32 && header.depth % 8 == 0 &&
         header.colorMapLength <= 256 && header.descriptor < 64 &&
         (entrySize == 0 || entrySize == 15 || entrySize == 16 || entrySize == 24 || entrySize == 32) &&
         (mapped || unmapped);
}

Image* VT_CALL ReadTarga(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  Header header{};
  if (!ParseHeader(data, header)) return LoadFailure(request, kErrorInvalidData);
  const bool headerOnly = flags & kLoadHeaderOnly;
  // A packet of 128 pixels of 4 bytes takes 5 bytes of file, about 103
  // times less, and a truncated file may cover half of what it claims.
  const uint64_t expansion = IsRunLength(header) ? 256 : 2;
  // Checked before the image is created, so that a tiny file with huge dimensions is refused
  // without a large allocation. An uncompressed picture may claim up to about twice the file's
  // size, a run-length one 256 times.
  if (!headerOnly &&
      ClaimsTooMuch(uint64_t{header.width} * header.height * BytesPerPixel(header), request->size, expansion))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // An unsupported depth arrives here as bit code 0. Zero filling gives the rows that a truncated
  // file never reaches a defined content.
  ImagePtr image(CreateImage(header.width, header.height, BitCodeOf(header), &error,
                             (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (!(header.descriptor & kTopDown)) request->infoFlags |= kInfoBottomUp;
  // Without declared alpha bits the fourth byte of a 32-bit pixel is not treated as transparency.
  if (header.depth == 32 && (header.descriptor & kAlphaBitsMask)) SetTransparency(image.get(), kTransparencyAlpha);
  if (headerOnly) return image.release();
  if (IsRunLength(header)) SetCompression(image.get(), kCompressionRle);

  data.Seek(kHeaderSize + uint64_t{header.idLength});
  // The mask removes the run-length bit, so types 3 and 11 both count as grey.
  const bool grey = (header.imageType & 7) == kGrey;
  const bool paletteRead = header.colorMapType                     ? ReadColorMap(data, header, image.get())
                           : grey && GetBitCount(image.get()) == 8 ? SetGreyPalette(image.get(), 255)
                                                                   : data.ok();
  // From here on a failure hands back the image together with the error code, instead of no image.
  if (!paletteRead) {
    request->error = kErrorInvalidData;
    return image.release();
  }
  LoadProgress progress(image.get(), request, flags, !(header.descriptor & kTopDown));
  request->error = ReadRows(data, header, image.get(), progress);
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

// Runs of 2 to 128 equal pixels as (127 + count, pixel), stretches of up to
// 128 others as (count - 1, pixels).
void EncodeRunLengthRow(const uint8_t* row, uint32_t width, uint32_t pixelBytes, StreamWriter& out) {
  auto pixel = [&](uint32_t x) { return row + size_t{x} * pixelBytes; };
  auto literals = [&](uint32_t from, uint32_t to) {
    for (; from < to; from += kMaxPacket) {
      const uint32_t count = std::min(to - from, kMaxPacket);
      out.Byte(count - 1);
      out.Bytes(pixel(from), size_t{count} * pixelBytes);
    }
  };
  uint32_t pending = 0;
  // The pixels A A A B C come out as 130, A (127 + 3) and then 1, B C (2 - 1). Packets end with
  // the row, and the longest run gives 127 + 128 = 255, which still fits the byte.
  for (uint32_t x = 0; x < width;) {
    uint32_t run = 1;
    while (x + run < width && run < kMaxPacket && std::memcmp(pixel(x + run), pixel(x), pixelBytes) == 0) ++run;
    if (run < 2) {
      ++x;
      continue;
    }
    // Pixels collected since the last run have to go out before this one to keep their order; with
    // nothing pending this writes nothing.
    literals(pending, x);
    out.Byte(127 + run);
    out.Bytes(pixel(x), pixelBytes);
    x += run;
    pending = x;
  }
  literals(pending, width);
}

struct SaveOptions {
  bool rle;
  bool mirrored;
  bool flipped;
};

// Without kSaveOptions the request's option values are not looked at, and run-length coding is on.
SaveOptions ChooseOptions(const SaveRequest* request, uint32_t flags) {
  if (!(flags & kSaveOptions)) return {true, false, false};
  return {request->options[0] != 0, request->options[1] != 0, request->options[2] != 0};
}

int32_t VT_CALL WriteTarga(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  const int32_t code = image ? GetBitCode(image) : 0;
  if (code != 8 && code != 16 && code != 24 && code != 32) return SaveFailure(request, kErrorColorNotSupported);
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
  // The header holds both dimensions in 16 bits.
  if (width > 0xFFFF || height > 0xFFFF) return SaveFailure(request, kErrorSizeNotSupported);
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  // A query ends after the checks and before any output, so it gets the same refusals as a real
  // save.
  if (flags & kSaveQueryOnly) return 1;

  const SaveOptions options = ChooseOptions(request, flags);
  const bool mapped = code == 8;
  const uint32_t pixelBytes = static_cast<uint32_t>(GetBitCount(image)) / 8;
  const uint32_t mapEntries = mapped ? 256 : 0;
  // The size counts uncompressed pixels; for an 8-bit image that is 18 + 768 bytes and the pixels.
  MemoryStream* stream = OutputStream(request, kHeaderSize + 3 * mapEntries + uint64_t{GetImageSize(image)}, 32768);
  if (!stream) return 0;
  StreamWriter out(stream);
  out.Byte(0);
  out.Byte(mapped ? 1 : 0);
  out.Byte((mapped ? kColorMapped : kTrueColor) + (options.rle ? kRunLengthType : 0));
  out.U16LE(0);
  out.U16LE(mapEntries);
  out.Byte(mapped ? 24 : 0);
  out.U16LE(0);
  out.U16LE(0);
  out.U16LE(width);
  out.U16LE(height);
  out.Byte(pixelBytes * 8);
  // The rows stay bottom-up and left to right whatever the two options say.
  out.Byte((options.flipped ? kTopDown : 0) | (options.mirrored ? kRightToLeft : 0) |
           (GetTransparency(image) == kTransparencyAlpha ? 8 : 0));
  // Blue, green, red, matching the 24-bit entry size announced in the header and the order
  // ReadColorMap expects.
  for (uint32_t i = 0; i < mapEntries; ++i) {
    const RgbQuad& entry = image->info->colors[i];
    out.Byte(entry.blue);
    out.Byte(entry.green);
    out.Byte(entry.red);
  }

  SaveProgress progress(image, request, flags, static_cast<int32_t>(height) - 1);
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* source = GetRowAddress(image, static_cast<int32_t>(height - 1 - row));
    if (options.rle)
      EncodeRunLengthRow(source, width, pixelBytes, out);
    else
      out.Bytes(source, size_t{width} * pixelBytes);
    // Tested after each row, so that a stream that cannot take more ends the work early.
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(static_cast<int32_t>(row))) return SaveFailure(request, kErrorAborted);
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

// ChooseOptions reads the values by their position in this table, and its defaults repeat the ones
// given here; both must change together.
constexpr FormatOption kOptions[] = {
    {kOptionOnOff, "RLE", 1, nullptr},
    {kOptionOnOff, "Mirrored", 0, nullptr},
    {kOptionOnOff, "Flipped", 0, nullptr},
};
constexpr FormatOptionList kOptionList{3, kOptions};

}  // namespace

const FormatDescriptor kTargaFormat = {ProbeTarga, ReadTarga, WriteTarga,  "Truevision Targa",
                                       "TGA",      nullptr,   &kOptionList};

}  // namespace vistrel
