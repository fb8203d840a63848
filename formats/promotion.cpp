/*
 * Reads and writes animations of 8-bit frames, stored as a small header followed by frames that
 * carry their own delay, 256-colour palette and unpadded rows, top row first. The reader gathers
 * the frames in a FrameChain and stops at the first error, so the caller gets the frames made up
 * to then together with that error. The writer walks the linked frames in the same layout. It
 * takes width and height from the first frame and uses them for the whole file.
 */
#include "formats/promotion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/frame_chain.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// The signature and three 16-bit fields: frame count, width and height.
constexpr uint32_t kHeaderSize = 9;
constexpr uint32_t kPaletteBytes = 768;
// A 16-bit delay, then 256 red, green and blue triples: 770 bytes before the rows.
constexpr uint32_t kFrameHeaderSize = 2 + kPaletteBytes;

int32_t VT_CALL ProbeProMotion(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  return (flags & kLoadExtensionFirst) && request->size >= 3 && std::memcmp(request->data, "SPR", 3) == 0;
}

int32_t ReadRows(ByteCursor& data, Image* frame, LoadRequest* request, uint32_t flags) {
  const size_t width = static_cast<size_t>(GetImageWidth(frame));
  LoadProgress progress(frame, request, flags, false);
  // A short row is copied as far as it goes before the error returns, so a cut file keeps its last
  // partial row. The rows below it stay zero, because the frame was created zero-filled.
  for (int32_t y = 0; y < GetImageHeight(frame); ++y) {
    const size_t present = std::min(width, data.remaining());
    data.Copy(GetRowAddress(frame, y), present);
    if (present < width) return kErrorInvalidData;
    if (!progress.FinishedBefore(y + 1)) return kErrorAborted;
  }
  return kErrorNone;
}

Image* VT_CALL ReadProMotion(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  ByteCursor data(request->data, request->size);
  data.Skip(3);
  const uint16_t frames = data.U16LE();
  const uint16_t width = data.U16LE();
  const uint16_t height = data.U16LE();
  if (!data.ok()) return LoadFailure(request, kErrorInvalidData);

  FrameChain chain;
  int32_t error = kErrorNone;
  // Leaves in `error` why no frame was made: its size, or memory.
  auto addFrame = [&] {
    // Set beforehand so that a null frame leaves an error behind even where CreateImage reported
    // none of its own.
    error = kErrorOutOfMemory;
    const uint32_t createFlags = (flags & kLoadHeaderOnly) | kCreateZeroFill;
    Image* frame = chain.Add(ImagePtr(CreateImage(width, height, 8, &error, createFlags)));
    if (frame) error = kErrorNone;
    return frame;
  };
  for (uint32_t index = 0; index < frames && error == kErrorNone; ++index) {
    // The sizes in the file header are enough here, so one frame without pixels stands for the
    // whole animation and no frame data is read.
    if (flags & kLoadHeaderOnly) {
      addFrame();
      break;
    }
    // Delay and palette are read before the frame exists, so a file that ends inside them adds no
    // empty frame to the chain.
    const uint16_t delay = data.U16LE();
    PaletteEntry palette[256];
    for (PaletteEntry& entry : palette) {
      entry.red = data.U8();
      entry.green = data.U8();
      entry.blue = data.U8();
      entry.flags = 0;
    }
    // A truncated frame still shows the rows it has, but no frame may claim
    // far more than the file has left.
    if (!data.ok() || ClaimsTooMuch(uint64_t{width} * height, data.remaining(), 2)) {
      error = kErrorInvalidData;
      break;
    }
    Image* frame = addFrame();
    if (!frame) break;
    SetDelay(frame, delay);
    // A failed SetPalette or ReadRows ends the loop through `error`, but the frame is already in
    // the chain and is returned with it.
    error = SetPalette(frame, palette) ? ReadRows(data, frame, request, flags) : kErrorOutOfMemory;
    if (flags & kLoadFirstFrame) break;
  }
  // A file that announces zero frames gets here with no error set and is reported as invalid data.
  if (chain.empty()) return LoadFailure(request, error ? error : kErrorInvalidData);
  request->error = error;
  return chain.Release();
}

int32_t VT_CALL WriteProMotion(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  uint32_t frames = 0;
  if (int32_t error = CheckAnimationFrames(image, flags, frames)) return SaveFailure(request, error);
  if (flags & kSaveQueryOnly) return 1;

  const uint32_t width = static_cast<uint32_t>(GetImageWidth(image));
  const uint32_t height = static_cast<uint32_t>(GetImageHeight(image));
  // Two 100-byte frames, for example, ask for 9 + 2 * (100 + 770) = 1749 bytes.
  MemoryStream* stream =
      OutputStream(request, kHeaderSize + uint64_t{frames} * (GetImageSize(image) + kFrameHeaderSize), 32768);
  if (!stream) return 0;
  StreamWriter out(stream);
  out.Bytes("SPR", 3);
  out.U16LE(frames);
  out.U16LE(width);
  out.U16LE(height);
  Image* frame = image;
  for (uint32_t index = 0; index < frames; ++index, frame = frame->nextFrame) {
    out.U16LE(static_cast<uint32_t>(GetDelay(frame)));
    for (const RgbQuad& entry : frame->info->colors) {
      out.Byte(entry.red);
      out.Byte(entry.green);
      out.Byte(entry.blue);
    }
    SaveProgress progress(frame, request, flags, static_cast<int32_t>(height) - 1);
    for (uint32_t y = 0; y < height; ++y) {
      // Exactly one byte per pixel goes out, without the padding a row may have in memory, since
      // ReadRows expects the rows back to back.
      out.Bytes(GetRowAddress(frame, static_cast<int32_t>(y)), width);
      if (!out.ok()) return SaveFailure(request, kErrorWrite);
      if (!progress.Wrote(static_cast<int32_t>(y))) return SaveFailure(request, kErrorAborted);
    }
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

}  // namespace

const FormatDescriptor kProMotionFormat = {ProbeProMotion, ReadProMotion, WriteProMotion, "Pro Motion Animation",
                                           "SPR",          nullptr,       nullptr};

}  // namespace vistrel
