/*
 * Decodes FLI and FLC animations into a chain of 8-bit frames and encodes such a chain as FLC.
 * ReadFlic starts each frame as a copy of the one before, and DecodeFrame hands that frame's
 * chunks in file order to ApplyChunk, which picks the decoder. The delta decoders depend on that
 * copy, because the pixels they skip keep the earlier frame's values. One palette array likewise
 * lives across the whole read, since a colour chunk may replace just a few entries. WriteFlic
 * stores full frames without deltas and fills in sizes and chunk counts once the bytes behind them
 * are written.
 */
#include "formats/flic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/frame_chain.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint16_t kTypeFli = 0xAF11;
constexpr uint16_t kTypeFlc = 0xAF12;
constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint16_t kFrameType = 0xF1FA;
// Settings that Animator Pro puts before the first frame.
constexpr uint16_t kPrefixType = 0xF100;
constexpr uint32_t kChunkHeaderSize = 6;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint64_t kFrameExpansion = 4096;

enum ChunkType : uint16_t {
  kColor256 = 4,
  kWordDelta = 7,
  kColor64 = 11,
  kByteDelta = 12,
  kBlack = 13,
  kByteRun = 15,
  kLiteral = 16,
};

// ---- Reading --------------------------------------------------------------------

struct Header {
  uint16_t type;
  uint16_t frames;
  uint16_t width;
  uint16_t height;
  uint32_t speed;
  uint32_t firstFrame;
};

// Takes the cursor by value, so the seeks leave the caller's position alone. Asking for the full
// 128 bytes first means that a shorter file is refused before any field is read.
bool ParseHeader(ByteCursor data, Header& header) {
  if (!data.Has(kHeaderSize)) return false;
  data.Seek(4);
  header.type = data.U16LE();
  header.frames = data.U16LE();
  header.width = data.U16LE();
  header.height = data.U16LE();
  data.Seek(16);
  header.speed = data.U32LE();
  data.Seek(80);
  header.firstFrame = data.U32LE();
  // A zero offset means that the field was not filled in; the frames then follow the header
  // directly, at byte 128.
  if (header.firstFrame < 1) header.firstFrame = kHeaderSize;
  return data.ok();
}

// FLI counts its speed in 1/70 second and FLC in milliseconds: an FLI speed of 5 gives 5000 / 70 =
// 71 ms. The product is taken in 64 bits, and the result is capped to fit the signed delay.
int32_t DelayOf(const Header& header) {
  const uint64_t milliseconds = header.type == kTypeFli ? uint64_t{header.speed} * 1000 / 70 : header.speed;
  return static_cast<int32_t>(std::min<uint64_t>(milliseconds, INT32_MAX));
}

// One image row being written; bytes past the row's end are dropped.
class Line {
 public:
  Line(Image* frame, int32_t y) : row_(GetRowAddress(frame, y)), width_(static_cast<uint32_t>(GetImageWidth(frame))) {}

  // Skips and over-long packets can carry the position beyond the width, so this tests for at
  // least the width, not for equality.
  bool full() const { return x_ >= width_; }
  void Skip(uint32_t count) { x_ += count; }
  // Units of two bytes go through Copy, which clips a word that straddles the row's end to its
  // first byte. An empty unit takes the same path and writes nothing, so the caller can check the
  // cursor afterwards.
  void Repeat(uint32_t count, std::span<const uint8_t> unit) {
    if (unit.size() != 1) {
      for (uint32_t i = 0; i < count; ++i) Copy(unit);
      return;
    }
    if (x_ < width_) std::memset(row_ + x_, unit[0], std::min<uint64_t>(count, width_ - x_));
    x_ += count;
  }
  void Copy(std::span<const uint8_t> bytes) {
    if (x_ < width_ && !bytes.empty())
      std::memcpy(row_ + x_, bytes.data(), std::min<uint64_t>(bytes.size(), width_ - x_));
    x_ += bytes.size();
  }
  // Writes the last column wherever the position stands and does not move it.
  void SetLast(uint8_t value) { row_[width_ - 1] = value; }

 private:
  uint8_t* row_;
  uint32_t width_;
  uint64_t x_ = 0;  // grows by a bounded amount per input byte
};

// Packets of the delta chunks: a column skip, then a count of units to copy,
// or when negative of repeats of the one unit that follows. `unit` is 1 for
// bytes, 2 for words.
bool DecodeDeltaPackets(ByteCursor& data, Line& line, uint32_t packets, uint32_t unit) {
  for (uint32_t i = 0; i < packets; ++i) {
    line.Skip(data.U8());
    // The sign picks the kind of packet. With word units, a count of 3 copies the next 6 bytes,
    // while 0xFD (-3) reads one word and writes it three times. A count of 0 leaves just the
    // column skip, which is how gaps over 255 columns are bridged.
    const auto count = static_cast<int8_t>(data.U8());
    if (!data.ok()) return false;
    const uint32_t magnitude = static_cast<uint32_t>(count < 0 ? -count : count);
    if (count >= 0)
      line.Copy(data.Take(uint64_t{magnitude} * unit));
    else
      line.Repeat(magnitude, data.Take(unit));
    if (!data.ok()) return false;
  }
  return true;
}

// Works on one contiguous band of rows: the first row, the number of rows, then a packet count
// byte for each row. A row with no packets keeps the previous frame's pixels.
int32_t DecodeByteDelta(ByteCursor& data, Image* frame, LoadProgress& progress) {
  const uint32_t firstLine = data.U16LE();
  const uint32_t lines = data.U16LE();
  for (uint32_t i = 0; i < lines; ++i) {
    const uint32_t y = firstLine + i;
    // Checked before Line asks for the row's address, so a band that reaches below the picture
    // stops here with the rows above it already changed.
    if (!data.ok() || y >= static_cast<uint32_t>(GetImageHeight(frame))) return kErrorInvalidData;
    Line line(frame, static_cast<int32_t>(y));
    const uint32_t packets = data.U8();
    if (!DecodeDeltaPackets(data, line, packets, 1)) return kErrorInvalidData;
    if (!progress.FinishedBefore(static_cast<int32_t>(y) + 1)) return kErrorAborted;
  }
  return data.ok() ? kErrorNone : kErrorInvalidData;
}

int32_t DecodeWordDelta(ByteCursor& data, Image* frame, LoadProgress& progress) {
  // Counts the rows that carry packets; rows passed over by a skip word are not part of it.
  const uint32_t lines = data.U16LE();
  const int64_t height = GetImageHeight(frame);
  int64_t y = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    uint32_t word = 0;
    bool haveLast = false;
    uint8_t last = 0;
    // Line skips and the last byte of odd-width lines come before the packet count.
    while (((word = data.U16LE()) & 0x8000) && data.ok()) {
      if (word & 0x4000) {
        // The word is a negative 16-bit row count: 0xFFFE gives 0x10000 - 0xFFFE = 2 rows down.
        // Several skips may follow each other, and the 64-bit row number is compared with the
        // height once they end.
        y += 0x10000 - int64_t{word};
      } else {
        haveLast = true;
        // With the top bits 10, the low byte is the row's final pixel, which word packets cannot
        // reach on their own when the width is odd.
        last = static_cast<uint8_t>(word);
      }
    }
    if (!data.ok() || y >= height) return kErrorInvalidData;
    Line line(frame, static_cast<int32_t>(y));
    if (!DecodeDeltaPackets(data, line, word, 2)) return kErrorInvalidData;
    // Stored after the packets so that it wins over a word that ran into the last column.
    if (haveLast) line.SetLast(last);
    if (!progress.FinishedBefore(static_cast<int32_t>(y) + 1)) return kErrorAborted;
    ++y;
  }
  return kErrorNone;
}

// Each line starts with a packet count, which one byte cannot hold for wide
// lines: at least that many packets are read, then more until the line is full.
int32_t DecodeByteRun(ByteCursor& data, Image* frame, LoadProgress& progress) {
  for (int32_t y = 0; y < GetImageHeight(frame); ++y) {
    Line line(frame, y);
    const uint32_t packets = data.U8();
    // A packet takes at least two bytes of data, so a row that never fills still ends when the
    // cursor fails.
    for (uint32_t i = 0; i < packets || !line.full(); ++i) {
      const auto count = static_cast<int8_t>(data.U8());
      // The sign has the opposite meaning to the delta chunks: here a positive count repeats one
      // byte and a negative one copies literal bytes.
      if (count >= 0)
        line.Repeat(static_cast<uint32_t>(count), data.Take(1));
      else
        line.Copy(data.Take(static_cast<uint32_t>(-count)));
      if (!data.ok()) return kErrorInvalidData;
    }
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

int32_t DecodeLiteral(ByteCursor& data, Image* frame, LoadProgress& progress) {
  const size_t width = static_cast<size_t>(GetImageWidth(frame));
  for (int32_t y = 0; y < GetImageHeight(frame); ++y) {
    // A short last row is filled as far as the data goes before the error is returned, so a
    // damaged frame keeps what could be read.
    const size_t present = std::min(width, data.remaining());
    data.Copy(GetRowAddress(frame, y), present);
    if (present < width) return kErrorInvalidData;
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

// Packets of entries: a skip and a count (0 meaning 256) of red, green and
// blue triplets. Entries past the 256th are read and dropped.
int32_t ReadColors(ByteCursor& data, uint32_t shift, PaletteEntry (&palette)[256]) {
  const uint32_t packets = data.U16LE();
  uint32_t index = 0;
  for (uint32_t i = 0; i < packets && data.ok(); ++i) {
    index += data.U8();
    uint32_t count = data.U8();
    if (count == 0) count = 256;
    for (uint32_t j = 0; j < count && data.ok(); ++j, ++index) {
      std::span<const uint8_t> rgb = data.Take(3);
      // The triplet has already been taken at this point, so dropping an entry beyond 255 keeps
      // the cursor aligned for the next packet.
      if (rgb.empty() || index >= 256) continue;
      palette[index] = {static_cast<uint8_t>(rgb[0] << shift), static_cast<uint8_t>(rgb[1] << shift),
                        static_cast<uint8_t>(rgb[2] << shift), 0};
    }
  }
  return data.ok() ? kErrorNone : kErrorInvalidData;
}

int32_t ApplyChunk(uint16_t type, ByteCursor& data, Image* frame, PaletteEntry (&palette)[256], LoadRequest* request,
                   uint32_t flags) {
  LoadProgress progress(frame, request, flags, false);
  switch (type) {
    case kColor256:
      return ReadColors(data, 0, palette);
    case kColor64:
      return ReadColors(data, 2, palette);
    case kWordDelta:
      return DecodeWordDelta(data, frame, progress);
    case kByteDelta:
      return DecodeByteDelta(data, frame, progress);
    case kBlack:
      std::memset(GetBits(frame), 0, GetImageSize(frame));
      return kErrorNone;
    case kByteRun:
      return DecodeByteRun(data, frame, progress);
    case kLiteral:
      return DecodeLiteral(data, frame, progress);
    default:
      // Unknown chunk types are passed over without an error; DecodeFrame finds the next chunk
      // from the stored size, not from what was consumed here.
      return kErrorNone;
  }
}

// Applies the chunks of the frame whose header is at `offset`. A chunk that
// claims more bytes than the file holds is decoded from what is there, and
// the file is reported damaged.
int32_t DecodeFrame(ByteCursor file, uint64_t offset, uint32_t chunks, Image* frame, PaletteEntry (&palette)[256],
                    LoadRequest* request, uint32_t flags) {
  uint64_t chunkStart = offset + kFrameHeaderSize;
  for (uint32_t i = 0; i < chunks; ++i) {
    file.Seek(chunkStart);
    const uint32_t size = file.U32LE();
    const uint16_t type = file.U16LE();
    // The size includes its own 6-byte header. A smaller value would make the subtraction below
    // wrap around, and a zero would leave the walk on the same chunk.
    if (!file.ok() || size < kChunkHeaderSize) return kErrorInvalidData;
    // For example, a chunk of size 100 with 40 bytes left after its header claims 94: the decoder
    // gets 40, and even if it succeeds the frame is reported as invalid data.
    const bool cutShort = size - kChunkHeaderSize > file.remaining();
    ByteCursor data = file.Sub(std::min<uint64_t>(size - kChunkHeaderSize, file.remaining()));
    int32_t error = ApplyChunk(type, data, frame, palette, request, flags);
    if (error == kErrorNone && cutShort) error = kErrorInvalidData;
    // The palette is set on this path too, so a partly decoded frame that stays in the chain shows
    // the colours read so far. Running out of memory takes precedence over the decoding error.
    if (error != kErrorNone) return SetPalette(frame, palette) ? error : kErrorOutOfMemory;
    chunkStart += size;
  }
  // A frame shows the palette in force after all its chunks, including
  // frames that only change colours.
  return SetPalette(frame, palette) ? kErrorNone : kErrorOutOfMemory;
}

int32_t VT_CALL ProbeFlic(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  data.Seek(4);
  const uint16_t type = data.U16LE();
  return data.ok() && (type == kTypeFli || type == kTypeFlc);
}

Image* VT_CALL ReadFlic(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  const ByteCursor file(request->data, request->size);
  Header header{};
  if (!ParseHeader(file, header)) return LoadFailure(request, kErrorInvalidData);
  // A six-byte black chunk fills a whole frame, so a small file may describe
  // a large picture, but not one out of all proportion to it.
  if (!(flags & kLoadHeaderOnly) &&
      ClaimsTooMuch(PixelBufferBytes(header.width, header.height, 8), request->size, kFrameExpansion))
    return LoadFailure(request, kErrorInvalidData);

  FrameChain chain;
  PaletteEntry palette[256] = {};
  uint64_t offset = header.firstFrame;
  int32_t error = kErrorNone;
  // `index` counts picture frames, so it advances at the bottom of the loop and not for a prefix
  // block. The walk still ends, because each pass that continues moves `offset` on by at least 16
  // bytes.
  for (uint32_t index = 0; index < header.frames && error == kErrorNone;) {
    ByteCursor frameHeader = file;
    frameHeader.Seek(offset);
    const uint32_t size = frameHeader.U32LE();
    const uint16_t type = frameHeader.U16LE();
    const uint16_t chunks = frameHeader.U16LE();
    if (!frameHeader.ok() || size < kFrameHeaderSize) {
      error = kErrorInvalidData;
      break;
    }
    if (type == kPrefixType) {
      offset += size;
      continue;
    }
    Image* frame = chain.AddCopy(header.width, header.height, flags);
    if (!frame) {
      error = chain.error();
      break;
    }
    SetDelay(frame, DelayOf(header));
    SetCompression(frame, kCompressionRle);
    // One frame is enough for a header pass; it has its size, delay and compression but no decoded
    // pixels or palette.
    if (flags & kLoadHeaderOnly) break;
    error = DecodeFrame(file, offset, chunks, frame, palette, request, flags);
    if (flags & kLoadFirstFrame) break;
    offset += size;
    ++index;
  }
  // Damage after the first frame does not discard the animation: the frames so far are returned
  // together with the error. A file without any picture frame, such as one with a frame count of
  // 0, fails as invalid data.
  if (chain.empty()) return LoadFailure(request, error ? error : kErrorInvalidData);
  request->error = error;
  return chain.Release();
}

// ---- Writing --------------------------------------------------------------------

// One row as a byte-run line: a packet count (kept to its low 8 bits), then
// runs (count, value) and literal stretches (-count, bytes) of at most 127.
// `out` needs room for 1 + 2 × row.size() bytes. Returns the length.
size_t EncodeByteRunLine(std::span<const uint8_t> row, uint8_t* out) {
  size_t length = 1;
  uint32_t packets = 0;
  auto run = [&](size_t count, uint8_t value) {
    out[length++] = static_cast<uint8_t>(count);
    out[length++] = value;
    ++packets;
  };
  // The `count` bytes that end before row[end].
  auto literals = [&](size_t end, size_t count) {
    out[length++] = static_cast<uint8_t>(-static_cast<int32_t>(count));
    std::memcpy(out + length, row.data() + end - count, count);
    length += count;
    ++packets;
  };
  bool havePrevious = false;
  uint8_t previous = 0;
  size_t runLength = 1;
  size_t pending = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    const uint8_t b = row[i];
    if (havePrevious && b == previous) {
      // The previous byte already belongs to the new run, so it is left out of the literals: for 1
      // 2 2, just the 1 is written here.
      if (pending > 1) literals(i - 1, pending - 1);
      pending = 0;
      if (++runLength == 127) {
        run(127, b);
        runLength = 1;
        // The bytes so far are all written, so the next one must start afresh; comparing it with
        // the last would count that byte into a second packet.
        havePrevious = false;
        continue;
      }
    } else {
      if (runLength > 1) run(runLength, previous);
      runLength = 1;
      if (++pending == 127) {
        literals(i + 1, 127);
        pending = 0;
        havePrevious = false;
        continue;
      }
    }
    previous = b;
    havePrevious = true;
  }
  if (runLength > 1) run(runLength, previous);
  if (pending > 0) literals(row.size(), pending);
  // The count wraps for rows of more than 255 packets (300 is stored as 44), which DecodeByteRun
  // copes with by reading on until the row is full.
  out[0] = static_cast<uint8_t>(packets);
  return length;
}

void PaletteBytes(const Image* frame, uint8_t (&rgb)[kPaletteBytes]) {
  for (uint32_t i = 0; i < 256; ++i) {
    const RgbQuad& entry = frame->info->colors[i];
    rgb[3 * i] = entry.red;
    rgb[3 * i + 1] = entry.green;
    rgb[3 * i + 2] = entry.blue;
  }
}

int32_t VT_CALL WriteFlic(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  uint32_t frames = 0;
  if (int32_t error = CheckAnimationFrames(image, flags, frames)) return SaveFailure(request, error);
  // A query ends after the frame checks, before any output stream is requested.
  if (flags & kSaveQueryOnly) return 1;

  const bool given = flags & kSaveOptions;
  const bool rle = given ? request->options[0] != 0 : true;
  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
  MemoryStream* stream = OutputStream(request, uint64_t{frames} * GetImageSize(image), 32768);
  if (!stream) return 0;
  HeapBuffer<uint8_t> encoded;
  if (!encoded.Allocate(1 + 2 * size_t{width})) return SaveFailure(request, kErrorOutOfMemory);

  // The total size is written as 0 and patched at the end. The fields up to the second option word
  // take 38 bytes, zeros fill up to offset 80 for the first-frame offset, and more zeros complete
  // the 128 bytes.
  StreamWriter out(stream);
  const uint32_t start = out.Offset();
  out.U32LE(0);
  out.U16LE(kTypeFlc);
  out.U16LE(frames);
  out.U16LE(width);
  out.U16LE(height);
  out.U16LE(8);
  out.U16LE(0);
  // The header has room for one speed, so the first frame's delay stands for the whole animation.
  // As the type is FLC, it is stored in milliseconds; negative delays become 0.
  out.U32LE(static_cast<uint32_t>(std::max(GetDelay(image), 0)));
  out.U16LE(0);
  out.U32LE(0);
  out.U32LE(given ? static_cast<uint32_t>(request->options[1]) : 0);
  out.U32LE(0);
  out.U32LE(given ? static_cast<uint32_t>(request->options[2]) : 0);
  out.Zeros(80 - 38);
  out.U32LE(kHeaderSize);
  out.Zeros(kHeaderSize - 84);

  // Starts out black like the palette in ReadFlic, so a first frame whose colours are all black
  // needs no colour chunk. Later frames get one when their colours differ from the last written.
  uint8_t previousPalette[kPaletteBytes] = {};
  Image* frame = image;
  for (uint32_t index = 0; index < frames; ++index, frame = frame->nextFrame) {
    const uint32_t frameStart = out.Offset();
    out.Zeros(kFrameHeaderSize);
    uint32_t chunks = 0;
    uint8_t palette[kPaletteBytes];
    PaletteBytes(frame, palette);
    if (std::memcmp(palette, previousPalette, kPaletteBytes) != 0) {
      out.U32LE(kChunkHeaderSize + 4 + kPaletteBytes);
      out.U16LE(kColor256);
      out.U16LE(1);
      out.U16LE(0);  // skip 0, count 0 meaning all 256
      out.Bytes(palette, kPaletteBytes);
      std::memcpy(previousPalette, palette, kPaletteBytes);
      ++chunks;
    }
    const uint32_t chunkStart = out.Offset();
    out.U32LE(0);
    out.U16LE(rle ? kByteRun : kLiteral);
    SaveProgress progress(frame, request, flags, static_cast<int32_t>(height) - 1);
    for (uint32_t y = 0; y < height; ++y) {
      std::span<const uint8_t> row(GetRowAddress(frame, static_cast<int32_t>(y)), width);
      if (rle)
        out.Bytes(encoded.data(), EncodeByteRunLine(row, encoded.data()));
      else
        out.Bytes(row.data(), row.size());
      if (!out.ok()) return SaveFailure(request, kErrorWrite);
      if (!progress.Wrote(static_cast<int32_t>(y))) return SaveFailure(request, kErrorAborted);
    }
    ++chunks;
    // The stored size covers the chunk's own 6-byte header, as DecodeFrame expects.
    out.PatchU32LE(chunkStart, out.Offset() - chunkStart);
    out.PatchU32LE(frameStart, out.Offset() - frameStart);
    // Type and chunk count are adjacent 16-bit fields, patched as one little-endian word: with two
    // chunks it is 0x0002F1FA, the type in the low half.
    out.PatchU32LE(frameStart + 4, kFrameType | chunks << 16);
  }
  out.PatchU32LE(start, out.Offset() - start);
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

constexpr FormatOption kOptions[] = {{kOptionOnOff, "RLE", 1, nullptr}};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

const FormatDescriptor kFlicFormat = {ProbeFlic, ReadFlic, WriteFlic,   "Autodesk Flic Animation",
                                      "FLC;FLI", nullptr,  &kOptionList};

}  // namespace vistrel
