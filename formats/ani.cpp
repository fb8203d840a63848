/*
 * Reads and writes animated cursors as a RIFF wrapper around single cursors, leaving the pictures
 * themselves to the registered cursor format. Reading walks the chunks up to the frame list,
 * collecting frame count, delays and step order, then decodes each icon chunk into a linked frame.
 * When a sequence chunk was present, the frames are copied into step order afterwards. Writing
 * lays down the headers with zero sizes, lets the cursor writer append each frame to the same
 * stream, and patches the sizes once they are known.
 */
#include "formats/ani.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// Both directions look the cursor format up by this exact text and fail with
// kErrorOtherComponentsRequired when it has no match.
constexpr const char* kCursorName = "Windows Cursor";
constexpr uint32_t kAnihSize = 36;
constexpr uint32_t kStreamGrowth = 32768;
constexpr int64_t kJiffiesPerSecond = 60;
// Frames repeated by a sequence are copies; together they may take this
// many bytes of pixels per byte of the file.
constexpr uint64_t kMaxSequenceExpansion = 64;

// `data` is a view into the file's bytes, not a copy, so it is valid only as long as they are.
struct Chunk {
  char id[4];
  std::span<const uint8_t> data;
};

// Exactly four bytes are compared, so a shorter id needs its padding, as in "seq ".
bool Is(const Chunk& chunk, const char* id) { return std::memcmp(chunk.id, id, 4) == 0; }

// Sizes are taken as they stand, without a pad byte after odd ones; data
// cut short by the end of the file is clipped.
bool NextChunk(ByteCursor& from, Chunk& chunk) {
  if (!from.Has(8)) return false;
  from.Copy(chunk.id, 4);
  const uint32_t size = from.U32LE();
  chunk.data = from.Take(std::min<uint64_t>(size, from.remaining()));
  return true;
}

struct Anih {
  bool seen;
  uint32_t frames;
  uint32_t rate;
};

// Whole little-endian words only: 10 bytes give 2 words and the last 2 bytes are ignored.
bool CopyWords(std::span<const uint8_t> data, HeapBuffer<uint32_t>& words) {
  const size_t count = data.size() / 4;
  if (count > 0 && !words.Allocate(count)) return false;
  ByteCursor cursor(data);
  for (size_t i = 0; i < count; ++i) words[i] = cursor.U32LE();
  return true;
}

// A jiffy is 1/60 s, so 6 give 100 ms. The product is formed in 64 bits and capped, since a 32-bit
// count times 1000 can exceed the int32_t result.
int32_t DelayOf(uint64_t jiffies) {
  return static_cast<int32_t>(std::min<uint64_t>(jiffies * 1000 / kJiffiesPerSecond, INT32_MAX));
}

uint64_t FrameBytes(const Image* frame) {
  uint64_t bytes = 0;
  for (const Image* page = frame; page; page = page->nextPage)
    bytes += uint64_t{GetImageSize(page)} + (page->mask ? GetImageSize(page->mask) : 0);
  return bytes;
}

// A frame with all of its pages; DuplicateImage alone would drop the pages
// and the size-variant marks.
Image* CopyFrame(const Image* frame) {
  // The holder owns the growing chain, so a page that fails to copy midway does not leak the
  // earlier ones.
  ImagePtr copy(DuplicateImage(frame));
  if (!copy) return nullptr;
  copy->sizeVariant = frame->sizeVariant;
  Image* last = copy.get();
  for (const Image* page = frame->nextPage; page; page = page->nextPage) {
    Image* duplicate = DuplicateImage(page);
    if (!duplicate) return nullptr;
    duplicate->sizeVariant = page->sizeVariant;
    InsertPageAfter(duplicate, last);
    last = duplicate;
  }
  return copy.release();
}

// The frames read, rearranged into the order of the steps.
Image* Resequence(ImagePtr frames, std::span<const uint32_t> steps, LoadRequest* request) {
  // Steps address frames by number, so the linked list is first laid out as an array. With two
  // frames, steps 0, 1, 0 give three separate copies; the originals are released with `frames`.
  const auto count = static_cast<size_t>(CountFrames(frames.get()));
  HeapBuffer<Image*> byIndex;
  if (!byIndex.Allocate(count)) return LoadFailure(request, kErrorOutOfMemory);
  Image* frame = frames.get();
  for (size_t i = 0; i < count; ++i, frame = frame->nextFrame) byIndex[i] = frame;

  ImagePtr result;
  Image* last = nullptr;
  uint64_t bytes = 0;
  for (uint32_t index : steps) {
    // A step naming a frame that does not exist ends the sequence; the steps before it are kept.
    if (index >= count) break;
    // Counted before copying, so a short sequence chunk repeating a large frame is stopped before
    // the memory is spent. The steps already copied are still returned, with the error set.
    bytes += FrameBytes(byIndex[index]);
    if (ClaimsTooMuch(bytes, request->size, kMaxSequenceExpansion)) {
      request->error = kErrorInvalidData;
      break;
    }
    Image* copy = CopyFrame(byIndex[index]);
    if (!copy) {
      request->error = kErrorOutOfMemory;
      break;
    }
    if (last) InsertFrameAfter(copy, last);
    else result.reset(copy);
    last = copy;
  }
  if (!result && request->error == kErrorNone) request->error = kErrorInvalidData;
  return result.release();
}

int32_t VT_CALL ProbeAni(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const auto riff = data.Take(4);
  data.Skip(4);
  const auto acon = data.Take(4);
  // ok() must come first: on a file too short for both tags the comparisons are not reached.
  return data.ok() && std::memcmp(riff.data(), "RIFF", 4) == 0 && std::memcmp(acon.data(), "ACON", 4) == 0;
}

Image* VT_CALL ReadAni(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  const FormatEntry* cursor = FindFormatByName(registry, kCursorName);
  if (!cursor || !cursor->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);

  ByteCursor file(request->data, request->size);
  // Past "RIFF", the size and "ACON", which ProbeAni checks.
  file.Seek(12);
  Anih anih{};
  HeapBuffer<uint32_t> rates;
  HeapBuffer<uint32_t> sequence;
  bool haveSequence = false;
  std::span<const uint8_t> frameList;
  bool haveFrames = false;
  Chunk chunk{};
  // The walk stops at the frame list, so delays and sequence count only when they come before it.
  // A LIST of another type is passed over.
  while (!haveFrames && NextChunk(file, chunk)) {
    if (Is(chunk, "anih")) {
      ByteCursor fields(chunk.data);
      fields.Skip(4);
      anih.frames = fields.U32LE();
      fields.Skip(20);
      anih.rate = fields.U32LE();
      anih.seen = true;
    } else if (Is(chunk, "rate") || Is(chunk, "seq ")) {
      const bool isRate = Is(chunk, "rate");
      if (!CopyWords(chunk.data, isRate ? rates : sequence)) return LoadFailure(request, kErrorOutOfMemory);
      haveSequence |= !isRate;
    } else if (Is(chunk, "LIST")) {
      haveFrames = chunk.data.size() >= 4 && std::memcmp(chunk.data.data(), "fram", 4) == 0;
      if (haveFrames) frameList = chunk.data.subspan(4);
    } else {
      return nullptr;
    }
  }
  if (!haveFrames || !anih.seen) return nullptr;

  ImagePtr first;
  Image* last = nullptr;
  ByteCursor list(frameList);
  // kLoadFirstFrame is held back from the cursor reader because the loop below handles it.
  const uint32_t passed = kLoadHeaderOnly | kLoadZeroFill | kLoadProgress | kLoadFirstPage;
  for (uint32_t i = 0; i < anih.frames && NextChunk(list, chunk); ++i) {
    if (!Is(chunk, "icon")) continue;
    LoadRequest inner{};
    inner.data = chunk.data.data();
    inner.size = static_cast<uint32_t>(chunk.data.size());
    inner.progress = request->progress;
    inner.userData = request->userData;
    Image* frame = cursor->descriptor.read(registry, &inner, flags & passed);
    // An undecodable frame ends the list; the ones before it are kept.
    if (!frame) break;
    SetDelay(frame, DelayOf(i < rates.size() ? rates[i] : anih.rate));
    if (last) InsertFrameAfter(frame, last);
    else first.reset(frame);
    last = frame;
    request->error = inner.error;
    // A frame delivered with an error is still linked in, but it is the last, and its error also
    // rules out resequencing.
    if ((flags & (kLoadHeaderOnly | kLoadFirstFrame)) || inner.error != kErrorNone) break;
  }
  if (!first || !haveSequence || (flags & kLoadHeaderOnly) || request->error != kErrorNone) return first.release();
  return Resequence(std::move(first), sequence.span(), request);
}

// ---- Writing ----------------------------------------------------------------------

int32_t VT_CALL WriteAni(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  const FormatEntry* cursor = FindFormatByName(registry, kCursorName);
  if (!cursor || !cursor->descriptor.write) return SaveFailure(request, kErrorOtherComponentsRequired);
  if (!image) return SaveFailure(request, kErrorInvalidData);
  const uint32_t count = (flags & kSaveFirstFrame) ? 1 : static_cast<uint32_t>(CountFrames(image));
  const uint32_t cursorFlags = flags & ~kSaveFirstFrame;
  // A query writes nothing; one frame the cursor writer rejects makes the whole animation
  // unsavable.
  if (flags & kSaveQueryOnly) {
    Image* frame = image;
    for (uint32_t i = 0; i < count; ++i, frame = frame->nextFrame)
      if (!cursor->descriptor.write(registry, frame, request, cursorFlags)) return 0;
    // Frames, not pages: the file holds one picture.
    request->capabilities = 0;
    return 1;
  }

  MemoryStream* stream = OutputStream(request, GetImageSize(image), kStreamGrowth);
  if (!stream) return 0;
  // Output goes after whatever the stream already holds, which is why the RIFF size is computed
  // from `start`.
  stream->position = stream->end;
  StreamWriter out(stream);
  const uint32_t start = out.Offset();
  out.Bytes("RIFF", 4);
  out.U32LE(0);
  out.Bytes("ACON", 4);
  out.Bytes("anih", 4);
  out.U32LE(kAnihSize);
  // The chunk's 36 bytes begin by repeating their own size. The zeros cover the default rate, as
  // the rate chunk gives a delay for every frame.
  out.U32LE(kAnihSize);
  out.U32LE(count);
  out.U32LE(count);
  out.Zeros(20);
  out.U32LE(1);
  out.Bytes("rate", 4);
  out.U32LE(4 * count);
  Image* frame = image;
  for (uint32_t i = 0; i < count; ++i, frame = frame->nextFrame)
    out.U32LE(static_cast<uint32_t>(std::max<int64_t>(int64_t{frame->delay} * kJiffiesPerSecond / 1000, 0)));
  out.Bytes("LIST", 4);
  const uint32_t listSize = out.Offset();
  out.U32LE(0);
  out.Bytes("fram", 4);
  frame = image;
  for (uint32_t i = 0; i < count && out.ok(); ++i, frame = frame->nextFrame) {
    out.Bytes("icon", 4);
    const uint32_t iconSize = out.Offset();
    out.U32LE(0);
    if (!out.ok()) break;
    if (!cursor->descriptor.write(registry, frame, request, cursorFlags)) return 0;
    // Each size excludes its own field and the id before it. A single 1000-byte icon gives 1000
    // here, 1012 for the list (4 for "fram", 8 for the icon header) and 1080 for the RIFF.
    out.PatchU32LE(iconSize, out.Offset() - iconSize - 4);
  }
  out.PatchU32LE(listSize, out.Offset() - listSize - 4);
  out.PatchU32LE(start + 4, out.Offset() - start - 8);
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

}  // namespace

const FormatDescriptor kAniFormat = {ProbeAni, ReadAni, WriteAni, "Windows Animated Cursor", "ANI", nullptr, nullptr};

}  // namespace vistrel
