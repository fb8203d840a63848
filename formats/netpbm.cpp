/*
 * Reads and writes the picture files that start with P1 to P6, as ASCII numbers or as raw bytes.
 * One reader serves all three formats: it parses the header, chooses 1, 4, 8 or 24 bits per pixel
 * and fills the rows either by copying whole ones or sample by sample from the same cursor. Probe
 * and writer are templates instantiated for each kind, and the writer takes only images that
 * already have its kind's depth and palette. Bitmaps are inverted both ways, because 1 is black in
 * the file while index 0 is black in the image.
 */
#include "formats/netpbm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// The values are the digits of the ASCII forms; adding 3 gives the raw form of the same kind.
// Parser, probe and writer all calculate with this.
enum Kind : int32_t { kBitmap = 1, kGraymap = 2, kPixmap = 3 };

// The most that the two bytes of a large raw sample can hold.
constexpr uint32_t kMaxSample = 65535;

// ---- Reading --------------------------------------------------------------------

bool IsWhitespace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The -1 at the end of the data is neither white space, a digit nor '#', so the loops in
// SkipSeparators and ReadNumber stop there without a test of their own.
int Peek(const ByteCursor& data) { return data.Has(1) ? data.data()[data.position()] : -1; }

// "#" starts a comment that runs to the end of the line.
void SkipComment(ByteCursor& data) {
  while (data.Has(1) && Peek(data) != '\n' && Peek(data) != '\r') data.Skip(1);
}

// SkipComment stops in front of the line end, which the next turn of the loop then skips as white
// space.
void SkipSeparators(ByteCursor& data) {
  for (int c = Peek(data); IsWhitespace(c) || c == '#'; c = Peek(data)) {
    if (c == '#') SkipComment(data);
    else data.Skip(1);
  }
}

// A decimal number after separators; saturates at UINT32_MAX.
bool ReadNumber(ByteCursor& data, uint32_t& value) {
  SkipSeparators(data);
  uint64_t number = 0;
  bool any = false;
  for (int c = Peek(data); c >= '0' && c <= '9'; c = Peek(data)) {
    // Limited after every digit, so the next step is at most 4294967295 * 10 + 9, which fits in 64
    // bits however many digits follow.
    number = std::min<uint64_t>(number * 10 + static_cast<uint32_t>(c - '0'), UINT32_MAX);
    data.Skip(1);
    any = true;
  }
  // Without any digit `value` becomes 0 and the answer is false. The byte that ended the number
  // stays unread.
  value = static_cast<uint32_t>(number);
  return any;
}

// `raw` marks the byte forms P4 to P6. After a successful ParseHeader, maxValue lies in 1 to
// 65535; it is 1 for bitmaps, whose header has no such number.
struct Header {
  Kind kind;
  bool raw;
  uint32_t width;
  uint32_t height;
  uint32_t maxValue;
};

// On success the cursor stands on the first byte of the samples.
int32_t ParseHeader(ByteCursor& data, Header& header) {
  const uint8_t p = data.U8();
  const uint8_t digit = data.U8();
  if (!data.ok() || p != 'P' || digit < '1' || digit > '6') return kErrorInvalidData;
  header.raw = digit >= '4';
  // Folds six digits onto three kinds: '5' gives 4 % 3 + 1 = 2, a graymap, and has already set
  // `raw`.
  header.kind = static_cast<Kind>((digit - '1') % 3 + 1);
  header.maxValue = 1;
  if (!ReadNumber(data, header.width) || !ReadNumber(data, header.height)) return kErrorInvalidData;
  if (header.kind != kBitmap && !ReadNumber(data, header.maxValue)) return kErrorInvalidData;
  if (header.maxValue == 0 || header.maxValue > kMaxSample) return kErrorInvalidData;
  // One white-space character ends the header; a comment there runs on to
  // the end of its line.
  const int last = Peek(data);
  // No more than one white-space byte may go here: in raw data the next byte is a sample, even if
  // it looks like a space or a '#'.
  if (last == '#') {
    SkipComment(data);
    data.Skip(1);
  } else if (IsWhitespace(last)) {
    data.Skip(1);
  }
  return kErrorNone;
}

// Graymaps of at most 255 levels keep their values and show them through
// the palette; everything else is scaled to 8 bits.
bool KeepsValues(const Header& header) { return header.kind != kPixmap && header.maxValue <= 255; }

// Samples up to 15 fit a 4-bit index and those up to 255 an 8-bit one. Deeper graymaps get 8 bits
// as well, because their samples are scaled down to bytes.
int32_t BitCodeOf(const Header& header) {
  if (header.kind == kPixmap) return 24;
  if (header.maxValue == 1) return 1;
  return header.maxValue <= 15 ? 4 : 8;
}

// Keeps references, so cursor and header must outlive it. Sharing the cursor with ReadNetpbm lets
// copied rows and rows read by sample follow one another without losing the place.
class SampleReader {
 public:
  SampleReader(ByteCursor& data, const Header& header) : data_(data), header_(header) {}

  // The next sample as the image stores it; false at the end of the data.
  bool Next(uint32_t& value) {
    uint32_t sample = 0;
    if (!header_.raw && header_.kind == kBitmap) {
      // Plain bitmaps need no separators between their digits.
      SkipSeparators(data_);
      const int c = Peek(data_);
      if (c != '0' && c != '1') return false;
      data_.Skip(1);
      sample = c == '1';
    } else if (!header_.raw) {
      if (!ReadNumber(data_, sample)) return false;
    } else {
      // Samples take two bytes, high byte first, as soon as maxValue no longer fits in one.
      sample = header_.maxValue > 255 ? data_.U16BE() : data_.U8();
      if (!data_.ok()) return false;
    }
    // Kept values are palette indices and are cut to maxValue: a 9 where 7 is the maximum becomes
    // 7, the white entry. Scaled ones become bytes: 200 out of 1000 is stored as 51.
    if (header_.kind == kBitmap) value = sample ? 0 : 1;  // 1 is black, index 0
    else if (KeepsValues(header_)) value = std::min(sample, header_.maxValue);
    else value = ScaleToByte(sample, header_.maxValue);
    return true;
  }

 private:
  ByteCursor& data_;
  const Header& header_;
};

// Raw bitmap rows are the image's rows inverted; false when cut short.
bool ReadBitmapRow(ByteCursor& data, uint8_t* row, uint32_t bytes) {
  // Takes whatever is left when that is less than a row, so the bytes of a truncated last row
  // still reach the image before the answer is false.
  std::span<const uint8_t> source = data.Take(std::min<uint64_t>(bytes, data.remaining()));
  for (size_t i = 0; i < source.size(); ++i) row[i] = static_cast<uint8_t>(~source[i]);
  return source.size() == bytes;
}

// Files hold red, green, blue; images blue, green, red.
void SwapRedBlue(const uint8_t* from, uint8_t* to, size_t pixels) {
  // The exchange is its own inverse, so reader and writer both use it. The buffers must not be the
  // same: to[i] would be overwritten before from[i] is read.
  for (size_t i = 0; i < 3 * pixels; i += 3) {
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = from[i];
  }
}

// Raw rows of byte samples as they stand, but for the order of a pixmap's.
void CopyByteRow(std::span<const uint8_t> source, uint8_t* row, bool pixmap) {
  if (pixmap) SwapRedBlue(source.data(), row, source.size() / 3);
  else std::memcpy(row, source.data(), source.size());
}

// Single-channel pixels may have 1, 4 or 8 bits and go through SetPixelValue; colour is written
// straight into the 24-bit row. Samples stored before the data ran out stay in the image.
bool ReadRow(SampleReader& samples, Image* image, int32_t y, uint32_t channels) {
  const int32_t width = GetImageWidth(image);
  uint8_t* row = GetRowAddress(image, y);
  uint32_t value = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (channels == 1) {
      if (!samples.Next(value)) return false;
      SetPixelValue(image, x, y, value);
      continue;
    }
    for (uint32_t c = 0; c < 3; ++c) {
      if (!samples.Next(value)) return false;
      // `c` runs through red, green, blue, and 2 - c turns that round: the red of pixel 4 goes to
      // byte 3 * 4 + 2 = 14.
      row[3 * static_cast<size_t>(x) + 2 - c] = static_cast<uint8_t>(value);
    }
  }
  return true;
}

// All three formats share this reader. The kind comes from the digit in the data, not from the
// format entry that was used, so a pixmap is read as one through any of them.
Image* VT_CALL ReadNetpbm(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  Header header{};
  if (int32_t error = ParseHeader(data, header)) return LoadFailure(request, error);
  // ReadNumber can return values up to UINT32_MAX, which would turn negative in the casts below.
  if (header.width > INT32_MAX || header.height > INT32_MAX) return LoadFailure(request, kErrorSizeNotSupported);
  const int32_t width = static_cast<int32_t>(header.width);
  const int32_t height = static_cast<int32_t>(header.height);
  const int32_t bitCode = BitCodeOf(header);

  const bool headerOnly = flags & kLoadHeaderOnly;
  // A file byte fills at most one byte of a row, or four with the padding
  // of one-pixel rows.
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(width, height, BitCountOfCode(bitCode)), request->size, 4))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  // Filled with zeros because a file that ends early, or a stopped load, hands back an image with
  // rows that were never written.
  ImagePtr image(CreateImage(width, height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  // The grey ramp ends at maxValue, where the samples are kept, or at 255, where they were scaled
  // to bytes.
  const bool paletteSet = header.kind == kBitmap ? SetBlackWhitePalette(image.get())
                          : header.kind == kGraymap ? SetGreyPalette(image.get(), std::min(header.maxValue, 255u))
                                                    : true;
  if (!paletteSet) return LoadFailure(request, kErrorOutOfMemory);
  if (headerOnly) return image.release();

  SampleReader samples(data, header);
  LoadProgress progress(image.get(), request, flags, false);
  const bool pixmap = header.kind == kPixmap;
  const uint64_t byteRowLength = uint64_t{header.width} * (pixmap ? 3 : 1);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    bool complete = true;
    if (header.raw && header.kind == kBitmap) {
      complete = ReadBitmapRow(data, row, GetRowBytes(image.get()));
    } else if (header.raw && header.maxValue == 255 && data.Has(byteRowLength)) {
      // With 255 as the maximum, a byte already is the stored sample, so neither cutting nor
      // scaling would change it. A truncated row fails the length test and goes to ReadRow, which
      // saves the samples that are there.
      CopyByteRow(data.Take(byteRowLength), row, pixmap);
    } else {
      complete = ReadRow(samples, image.get(), y, pixmap ? 3 : 1);
    }
    // From here on a failure still returns the image, with the error left in the request; the
    // failures before the row loop return none.
    if (!complete) {
      request->error = kErrorInvalidData;
      return image.release();
    }
    if (!progress.FinishedBefore(y + 1)) {
      request->error = kErrorAborted;
      return image.release();
    }
  }
  return image.release();
}

// Accepts the ASCII and the raw digit of its kind, '2' and '5' for graymaps. White space after the
// digit is demanded too, as two characters alone are a weak sign.
template <Kind kind>
int32_t VT_CALL ProbeNetpbm(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const uint8_t p = data.U8();
  const uint8_t digit = data.U8();
  const uint8_t separator = data.U8();
  return data.ok() && p == 'P' && (digit == '0' + kind || digit == '3' + kind) && IsWhitespace(separator);
}

// ---- Writing --------------------------------------------------------------------

int32_t RequiredDepthError(const Image* image, Kind kind) {
  // The writer converts neither depth nor palette, so the image must already match: 1 bit for
  // bitmaps, 8 for graymaps, 24 for pixmaps.
  if (!image || !image->bits) return kErrorInvalidData;
  const int32_t wanted = kind == kBitmap ? 1 : kind == kGraymap ? 8 : 24;
  if (GetBitCount(image) != wanted) return kErrorColorNotSupported;
  // The pixel bits are written without a look at the palette; with the two colours exchanged, the
  // picture would come out inverted.
  if (kind == kBitmap && !HasBlackWhitePalette(image)) return kErrorGrayscaleOnly;
  // The indices themselves are written as grey values, which is right only if entry i is grey
  // level i.
  if (kind == kGraymap && !HasGreyRamp(image)) return kErrorGrayscaleOnly;
  return kErrorNone;
}

// "# " and each line of the comment.
void WriteComment(StreamWriter& out, std::string_view comment) {
  while (!comment.empty()) {
    // Without a further line end the search gives npos, which the minimum turns into the rest of
    // the text.
    const size_t end = std::min(comment.find_first_of("\r\n"), comment.size());
    out.Bytes("# ", 2);
    out.Bytes(comment.data(), end);
    out.Byte('\n');
    comment.remove_prefix(end);
    // A carriage return with its line feed counts as one line end; taken singly, they would add an
    // empty comment line.
    if (comment.substr(0, 2) == "\r\n") comment.remove_prefix(2);
    else if (!comment.empty()) comment.remove_prefix(1);
  }
}

// The samples of one row as the file holds them.
void FileSamples(const Image* image, int32_t y, Kind kind, uint8_t* out) {
  // `out` needs one byte per sample: the width, or three times that for a pixmap. Bitmaps come
  // this way only for ASCII, where each pixel is a digit of its own.
  const uint8_t* row = GetRowAddress(image, y);
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  if (kind == kBitmap) {
    // The leftmost pixel is the highest bit: x = 10 is bit 7 - 2 = 5 of byte 1. A set bit is
    // white, which the file writes as 0.
    for (uint32_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 1;
  } else if (kind == kGraymap) {
    std::memcpy(out, row, width);
  } else {
    SwapRedBlue(row, out, width);
  }
}

// ASCII samples, each followed by a space or, after every 16th sample of the
// file, a line end.
class AsciiSamples {
 public:
  // Returns the characters written to `out` (room for 4 per sample).
  size_t Format(const uint8_t* samples, size_t count, char* out) {
    char* at = out;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t value = samples[i];
      // Leading zeros are left out: 205 gives '2', '0', '5', while 7 gives only '7'.
      if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
      if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
      *at++ = static_cast<char>('0' + value % 10);
      *at++ = ++count_ % 16 == 0 ? '\n' : ' ';
    }
    return static_cast<size_t>(at - out);
  }

 private:
  // Goes on from row to row, so one object must format the whole file. With 10 samples to a row,
  // the first line end follows the sixth sample of the second row.
  uint64_t count_ = 0;
};

template <Kind kind>
int32_t VT_CALL WriteNetpbm(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  // Tested before the query returns, so a query tells whether this very image can be saved as it
  // is.
  if (int32_t error = RequiredDepthError(image, kind)) return SaveFailure(request, error);
  if (flags & kSaveQueryOnly) return 1;

  // Without kSaveOptions the options are not looked at and the file is raw. options[1] holds the
  // address of a zero-terminated comment, or 0 for none.
  const bool ascii = (flags & kSaveOptions) && request->options[0] != 0;
  const char* comment = (flags & kSaveOptions) ? reinterpret_cast<const char*>(request->options[1]) : nullptr;
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  const uint32_t samplesPerRow = static_cast<uint32_t>(width) * (kind == kPixmap ? 3 : 1);
  const uint32_t rawRowBytes = kind == kBitmap ? GetRowBytes(image) : samplesPerRow;
  const uint64_t rowCapacity = ascii ? 4 * uint64_t{samplesPerRow} : rawRowBytes;
  const size_t commentLength = comment ? std::strlen(comment) : 0;
  if (!OutputStream(request, rowCapacity * static_cast<uint32_t>(height) + 1024 + 2 * commentLength, 65536)) return 0;
  StreamWriter out(request->output);

  char text[64];
  int length = std::snprintf(text, sizeof text, "P%d\n", kind + (ascii ? 0 : 3));
  out.Bytes(text, static_cast<size_t>(length));
  if (comment) WriteComment(out, std::string_view(comment, commentLength));
  // A bitmap's header ends with its size. The other kinds state 255, since the images let through
  // have 8 bits to a sample.
  length = std::snprintf(text, sizeof text, kind == kBitmap ? "%d %d\n" : "%d %d\n255\n", width, height);
  out.Bytes(text, static_cast<size_t>(length));

  // Raw rows are made in place in the stream; ASCII ones pass through text.
  HeapBuffer<uint8_t> samples;
  // Four characters per sample are the most there can be, three digits and a separator. Format
  // does not check for room, so this size must hold.
  HeapBuffer<char> line;
  if (ascii && (!samples.Allocate(samplesPerRow) || !line.Allocate(4 * size_t{samplesPerRow})))
    return SaveFailure(request, kErrorOutOfMemory);
  AsciiSamples formatter;
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    if (ascii) {
      FileSamples(image, y, kind, samples.data());
      out.Bytes(line.data(), formatter.Format(samples.data(), samplesPerRow, line.data()));
    } else if (uint8_t* target = out.Reserve(rawRowBytes); target && kind == kBitmap) {
      const uint8_t* row = GetRowAddress(image, y);
      for (uint32_t i = 0; i < rawRowBytes; ++i) target[i] = static_cast<uint8_t>(~row[i]);
    } else if (target) {
      FileSamples(image, y, kind, target);
    }
    // When no room could be reserved, `target` is null, both raw branches are passed over and the
    // failure is caught here, like one in writing text.
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  // With no rows the loop never tests the stream, so this catches a failure in the header.
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

// Describes options[0] of the writer; the comment in options[1] has no entry in this list.
constexpr FormatOption kOptions[] = {{kOptionOnOff, "ASCII", 0, nullptr}};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

// The three entries differ in the instances of probe and writer and share the reader and the
// option list.
const FormatDescriptor kPbmFormat = {ProbeNetpbm<kBitmap>, ReadNetpbm, WriteNetpbm<kBitmap>, "Portable Bitmap",
                                     "PBM", nullptr, &kOptionList};
const FormatDescriptor kPgmFormat = {ProbeNetpbm<kGraymap>, ReadNetpbm, WriteNetpbm<kGraymap>, "Portable Graymap",
                                     "PGM", nullptr, &kOptionList};
const FormatDescriptor kPpmFormat = {ProbeNetpbm<kPixmap>, ReadNetpbm, WriteNetpbm<kPixmap>, "Portable Pixelmap",
                                     "PPM", nullptr, &kOptionList};

}  // namespace vistrel
