#include "formats/deluxepaint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "formats/frame_chain.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kPaletteOffset = 256;
constexpr uint32_t kPageTableOffset = 1280;
constexpr uint32_t kPageTableEntrySize = 6;
constexpr uint32_t kLargePageSize = 65536;
constexpr uint32_t kLargePageHeaderSize = 8;
constexpr uint64_t kFrameExpansion = 4096;

struct Header {
  uint16_t maxPages;
  uint16_t pagesInUse;
  uint16_t width;
  uint16_t height;
  uint16_t framesPerSecond;
  PaletteEntry palette[256];
};

bool ParseHeader(ByteCursor data, Header& header) {
  if (!data.Has(kPageTableOffset)) return false;
  data.Seek(4);
  header.maxPages = data.U16LE();
  header.pagesInUse = data.U16LE();
  data.Seek(20);
  header.width = data.U16LE();
  header.height = data.U16LE();
  data.Seek(68);
  header.framesPerSecond = data.U16LE();
  data.Seek(kPaletteOffset);
  for (PaletteEntry& entry : header.palette) {
    entry.blue = data.U8();
    entry.green = data.U8();
    entry.red = data.U8();
    entry.flags = 0;
    data.U8();
  }
  return data.ok();
}

// The index of the page-table entry whose first record is `record`, or -1.
int64_t FindPage(ByteCursor data, const Header& header, uint32_t record) {
  for (uint32_t page = 0; page < header.maxPages; ++page) {
    data.Seek(kPageTableOffset + uint64_t{page} * kPageTableEntrySize);
    const uint16_t first = data.U16LE();
    if (!data.ok()) return -1;
    if (first == record) return page;
  }
  return -1;
}

// Writes a frame as one linear screen of width × height bytes; bytes past
// the screen's end are dropped.
class Screen {
 public:
  explicit Screen(Image* frame)
      : frame_(frame),
        width_(static_cast<uint32_t>(GetImageWidth(frame))),
        size_(uint64_t{width_} * static_cast<uint32_t>(GetImageHeight(frame))) {}

  void Skip(uint32_t count) { position_ += count; }
  void Put(uint8_t value) {
    if (position_ < size_) GetRowAddress(frame_, static_cast<int32_t>(position_ / width_))[position_ % width_] = value;
    ++position_;
  }
  // Only the part that lands on the screen is walked, so runs past its
  // end cost nothing.
  void Run(uint32_t count, uint8_t value) {
    const uint64_t onScreen = position_ < size_ ? std::min<uint64_t>(count, size_ - position_) : 0;
    for (uint64_t i = 0; i < onScreen; ++i) Put(value);
    position_ += count - onScreen;
  }
  void Copy(std::span<const uint8_t> bytes) {
    const uint64_t onScreen = position_ < size_ ? std::min<uint64_t>(bytes.size(), size_ - position_) : 0;
    for (uint64_t i = 0; i < onScreen; ++i) Put(bytes[i]);
    position_ += bytes.size() - onScreen;
  }

 private:
  Image* frame_;
  uint32_t width_;
  uint64_t size_;
  uint64_t position_ = 0;  // grows by at most 0x7FFF per input byte
};

// The delta of one frame record. Running out of data between operations
// ends the record as its end code would; within one, the data is invalid.
bool DecodeDelta(ByteCursor& delta, Image* frame) {
  Screen screen(frame);
  while (delta.remaining() > 0) {
    const uint8_t op = delta.U8();
    if (op == 0) {
      const uint8_t count = delta.U8();
      screen.Run(count, delta.U8());
    } else if (op < 0x80) {
      screen.Copy(delta.Take(op));
    } else if (op > 0x80) {
      screen.Skip(op & 0x7Fu);
    } else {
      const uint16_t word = delta.U16LE();
      if (!delta.ok() || word == 0) break;
      const uint32_t count = word & 0x3FFFu;
      if (word < 0x8000)
        screen.Skip(word);
      else if (word >= 0xC000)
        screen.Run(count, delta.U8());
      else
        screen.Copy(delta.Take(count));
    }
    if (!delta.ok()) return false;
  }
  return delta.ok();
}

// A record that begins with "B" holds a frame: a flag byte and the length
// of extra data (padded to even), then the delta.
bool DecodeFrameRecord(ByteCursor record, Image* frame) {
  record.Skip(1);
  const uint8_t hasExtra = record.U8();
  const uint16_t extra = record.U16LE();
  if (hasExtra) record.Skip((uint64_t{extra} + 1) & ~uint64_t{1});
  return record.ok() && DecodeDelta(record, frame);
}

// Hands each record's contents to `visit` in record order, large page by
// large page, until `visit` answers false. Returns 7 when a page or record
// lies past the end of the file.
template <class Visit>
int32_t WalkRecords(const ByteCursor& file, const Header& header, Visit&& visit) {
  const uint64_t pagesStart = kPageTableOffset + uint64_t{header.maxPages} * kPageTableEntrySize;
  uint32_t record = 0;
  for (uint32_t used = 0; used < header.pagesInUse; ++used) {
    const int64_t page = FindPage(file, header, record);
    if (page < 0) return kErrorNone;
    ByteCursor data = file;
    data.Seek(pagesStart + static_cast<uint64_t>(page) * kLargePageSize + 2);
    const uint16_t records = data.U16LE();
    data.Skip(kLargePageHeaderSize - 4);
    ByteCursor sizes = data.Sub(uint64_t{records} * 2);
    if (!data.ok()) return kErrorInvalidData;
    // A page without records would be found again for the same record number.
    if (records == 0) return kErrorNone;
    for (uint32_t i = 0; i < records; ++i, ++record) {
      ByteCursor contents = data.Sub(sizes.U16LE());
      if (!data.ok()) return kErrorInvalidData;
      if (!visit(contents)) return kErrorNone;
    }
  }
  return kErrorNone;
}

int32_t VT_CALL ProbeDeluxePaint(FormatRegistry*, LoadRequest* request, uint32_t) {
  return request->size >= 4 && std::memcmp(request->data, "LPF ", 4) == 0;
}

Image* VT_CALL ReadDeluxePaint(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  const ByteCursor file(request->data, request->size);
  Header header{};
  if (!ParseHeader(file, header) || header.width == 0 || header.height == 0)
    return LoadFailure(request, kErrorInvalidData);
  // A frame record of a few bytes may leave the whole black first frame as
  // it is, so a small file may describe a large picture, but not one out of
  // all proportion to it.
  if (!(flags & kLoadHeaderOnly) &&
      ClaimsTooMuch(PixelBufferBytes(header.width, header.height, 8), request->size, kFrameExpansion))
    return LoadFailure(request, kErrorInvalidData);
  const int32_t delay = header.framesPerSecond ? 1000 / header.framesPerSecond : 0;

  FrameChain chain;
  int32_t error = kErrorNone;
  const int32_t walkError = WalkRecords(file, header, [&](ByteCursor contents) {
    if (contents.size() == 0 || contents.data()[0] != 'B') return true;
    Image* frame = chain.AddCopy(header.width, header.height, flags);
    if (!frame) {
      error = chain.error();
      return false;
    }
    SetDelay(frame, delay);
    if (flags & kLoadHeaderOnly) return false;
    if (!SetPalette(frame, header.palette))
      error = kErrorOutOfMemory;
    else if (!DecodeFrameRecord(contents, frame))
      error = kErrorInvalidData;
    return error == kErrorNone && !(flags & kLoadFirstFrame);
  });
  if (error == kErrorNone) error = walkError;
  if (chain.empty()) return LoadFailure(request, error ? error : kErrorInvalidData);
  request->error = error;
  return chain.Release();
}

}  // namespace

const FormatDescriptor kDeluxePaintFormat = {ProbeDeluxePaint, ReadDeluxePaint, nullptr, "DeluxePaint Animation", "ANM",
                                             nullptr,          nullptr};

}  // namespace vistrel
