// An AVI 1.0 file of one video stream of uncompressed DIB frames, each a key
// frame, with the legacy index. The header goes out at open with the counts
// left open; close appends the index and fills the counts in.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/memory.h"
#include "formats/avi.h"

namespace vistrel {

namespace {

constexpr uint32_t kMainHeaderBytes = 56;
constexpr uint32_t kStreamHeaderBytes = 56;
constexpr uint32_t kHasIndex = 0x10;     // AVIF_HASINDEX
constexpr uint32_t kKeyFrame = 0x10;     // AVIIF_KEYFRAME
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint64_t kLargestRiff = UINT32_MAX;

// Where the counts that close fills in live in the file.
struct Patches {
  uint32_t totalFrames;
  uint32_t streamLength;
  uint32_t moviSize;
};

// Zero-filled when made, which is the state with nothing open.
struct RiffAvi {
  std::FILE* file;
  MemoryStream* index;
  Patches patches;
  uint64_t moviStart;  // offset of the "movi" list type, where index offsets count from
  uint64_t written;    // bytes in the file so far
  int32_t width;
  int32_t height;
  uint32_t bitCount;
  uint32_t frameBytes;
  uint32_t frames;
};

void FourCc(StreamWriter& out, const char* code) { out.Bytes(code, 4); }

// The header lists up to the start of the "movi" list, whose size stays 0
// until close.
bool WriteHeaders(RiffAvi& avi, const Image* first, uint32_t framesPerSecond) {
  StreamPtr stream(CreateStream(4096, 4096));
  if (!stream) return false;
  StreamWriter out(stream.get());
  const uint32_t infoBytes = GetInfoSize(first);
  const uint32_t streamListBytes = 4 + kChunkHeaderBytes + kStreamHeaderBytes + kChunkHeaderBytes + infoBytes;
  const uint32_t headerListBytes = 4 + kChunkHeaderBytes + kMainHeaderBytes + kChunkHeaderBytes + streamListBytes;
  const uint64_t bytesPerSecond = uint64_t{avi.frameBytes} * framesPerSecond;

  FourCc(out, "RIFF");
  out.U32LE(0);
  FourCc(out, "AVI ");
  FourCc(out, "LIST");
  out.U32LE(headerListBytes);
  FourCc(out, "hdrl");
  FourCc(out, "avih");
  out.U32LE(kMainHeaderBytes);
  out.U32LE(1000000 / framesPerSecond);
  out.U32LE(bytesPerSecond > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytesPerSecond));
  out.U32LE(0);  // padding granularity
  out.U32LE(kHasIndex);
  avi.patches.totalFrames = out.Offset();
  out.U32LE(0);
  out.U32LE(0);  // initial frames
  out.U32LE(1);  // streams
  out.U32LE(avi.frameBytes);
  out.U32LE(static_cast<uint32_t>(avi.width));
  out.U32LE(static_cast<uint32_t>(avi.height));
  out.Zeros(16);

  FourCc(out, "LIST");
  out.U32LE(streamListBytes);
  FourCc(out, "strl");
  FourCc(out, "strh");
  out.U32LE(kStreamHeaderBytes);
  FourCc(out, "vids");
  out.U32LE(0);  // handler: none, the frames are plain DIBs
  out.Zeros(12);  // flags, priority and language, initial frames
  out.U32LE(1);  // scale
  out.U32LE(framesPerSecond);
  out.U32LE(0);  // start
  avi.patches.streamLength = out.Offset();
  out.U32LE(0);
  out.U32LE(avi.frameBytes);
  out.Zeros(8);  // quality, sample size
  out.U16LE(0);
  out.U16LE(0);
  out.U16LE(static_cast<uint32_t>(avi.width));
  out.U16LE(static_cast<uint32_t>(avi.height));
  FourCc(out, "strf");
  out.U32LE(infoBytes);
  out.Bytes(first->info, infoBytes);

  FourCc(out, "LIST");
  avi.patches.moviSize = out.Offset();
  out.U32LE(4);
  avi.moviStart = out.Offset();
  FourCc(out, "movi");
  if (!out.ok()) return false;
  const uint32_t length = StreamLength(stream.get());
  avi.written = length;
  return std::fwrite(stream->base, 1, length, avi.file) == length;
}

RiffAvi* StateOf(FileWriterState* state) { return reinterpret_cast<RiffAvi*>(state->privateWords[0]); }

struct RiffAviDeleter {
  void operator()(RiffAvi* avi) const {
    if (avi->file) std::fclose(avi->file);
    FreeStream(avi->index);
    Free(avi);
  }
};
using RiffAviPtr = std::unique_ptr<RiffAvi, RiffAviDeleter>;

int32_t VT_CALL OpenRiffAvi(FormatRegistry*, FileWriterState* state, FileWriterOpenRequest* request) {
  const auto* settings = static_cast<const AviWriterSettings*>(request->settings);
  const Image* first = request->image;
  if (!first || !settings || settings->framesPerSecond <= 0) {
    request->error = kErrorInvalidData;
    return 0;
  }
  RiffAviPtr avi(AllocZeroed<RiffAvi>());
  if (!avi) {
    request->error = kErrorOutOfMemory;
    return 0;
  }
  avi->width = GetImageWidth(first);
  avi->height = GetImageHeight(first);
  avi->bitCount = static_cast<uint32_t>(GetBitCount(first));
  avi->frameBytes = GetImageSize(first);
  avi->index = CreateStream(64 * kIndexEntryBytes, 1024 * kIndexEntryBytes);
  if (!avi->index) {
    request->error = kErrorOutOfMemory;
    return 0;
  }
  avi->file = std::fopen(state->path, "wb");
  if (!avi->file) return 0;
  if (!WriteHeaders(*avi, first, static_cast<uint32_t>(settings->framesPerSecond))) {
    std::fclose(avi->file);
    avi->file = nullptr;
    std::remove(state->path);
    return 0;
  }
  state->privateWords[0] = reinterpret_cast<intptr_t>(avi.release());
  return 1;
}

// One "00db" chunk and its index entry; an empty chunk marks a dropped frame.
bool AppendChunk(RiffAvi& avi, const uint8_t* data, uint32_t size, uint32_t flags) {
  const uint64_t grown = avi.written + kChunkHeaderBytes + size + kIndexEntryBytes * (uint64_t{avi.frames} + 2);
  if (grown > kLargestRiff) return false;
  uint8_t header[kChunkHeaderBytes] = {'0', '0', 'd', 'b'};
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  StreamWriter entry(avi.index);
  FourCc(entry, "00db");
  entry.U32LE(flags);
  entry.U32LE(static_cast<uint32_t>(avi.written - avi.moviStart));
  entry.U32LE(size);
  if (!entry.ok() || std::fwrite(header, 1, sizeof header, avi.file) != sizeof header ||
      (size && std::fwrite(data, 1, size, avi.file) != size))
    return false;
  avi.written += kChunkHeaderBytes + size;
  ++avi.frames;
  return true;
}

int32_t VT_CALL AddRiffAviFrame(FormatRegistry*, FileWriterState* state, void* record) {
  auto* add = static_cast<AviFrameRecord*>(record);
  RiffAvi& avi = *StateOf(state);
  const Image* frame = add->frame;
  if (!frame || !frame->bits || GetImageWidth(frame) != avi.width || GetImageHeight(frame) != avi.height ||
      static_cast<uint32_t>(GetBitCount(frame)) != avi.bitCount) {
    add->error = kErrorSizeNotSupported;
    return 0;
  }
  // Frames go where their number says: earlier numbers cannot be rewritten,
  // later ones leave dropped frames in between.
  const uint32_t number = add->frameNumber ? static_cast<uint32_t>(*add->frameNumber) : 0;
  bool ok = number >= avi.frames;
  while (ok && avi.frames < number) ok = AppendChunk(avi, nullptr, 0, 0);
  if (!ok || !AppendChunk(avi, frame->bits, avi.frameBytes, kKeyFrame)) {
    add->error = kErrorWrite;
    return 0;
  }
  return 1;
}

bool PatchU32(std::FILE* file, uint64_t offset, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

bool Finish(RiffAvi& avi) {
  std::FILE* file = avi.file;
  const uint32_t indexBytes = StreamLength(avi.index);
  const uint8_t header[kChunkHeaderBytes] = {'i', 'd', 'x', '1', static_cast<uint8_t>(indexBytes),
                                             static_cast<uint8_t>(indexBytes >> 8),
                                             static_cast<uint8_t>(indexBytes >> 16),
                                             static_cast<uint8_t>(indexBytes >> 24)};
  const uint64_t moviBytes = avi.written - avi.moviStart;
  const uint64_t total = avi.written + kChunkHeaderBytes + indexBytes;
  return std::fwrite(header, 1, sizeof header, file) == sizeof header &&
         std::fwrite(avi.index->base, 1, indexBytes, file) == indexBytes &&
         PatchU32(file, 4, static_cast<uint32_t>(total - 8)) &&
         PatchU32(file, avi.patches.totalFrames, avi.frames) &&
         PatchU32(file, avi.patches.streamLength, avi.frames) &&
         PatchU32(file, avi.patches.moviSize, static_cast<uint32_t>(moviBytes));
}

int32_t VT_CALL CloseRiffAvi(FormatRegistry*, FileWriterState* state, void*) {
  RiffAviPtr avi(StateOf(state));
  state->privateWords[0] = 0;
  const bool finished = Finish(*avi);
  const bool closed = std::fclose(avi->file) == 0;
  avi->file = nullptr;
  return finished && closed ? 1 : 0;
}

}  // namespace

const FileWriterTable kAviRiffWriter = {OpenRiffAvi, nullptr, AddRiffAviFrame, CloseRiffAvi};

}  // namespace vistrel
