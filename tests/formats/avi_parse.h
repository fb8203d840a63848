// Reads back the parts of an AVI file that the writer tests check: the main
// and stream headers, the frame format, the frames of the "movi" list and the
// legacy index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "tests/test_support.h"

namespace vistrel::test {

struct AviChunk {
  std::string id;
  Bytes data;
  uint32_t offset;  // of the chunk header, from the "movi" list type
};

struct AviIndexEntry {
  std::string id;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
};

// ok vouches only for the RIFF header; a chunk that is absent leaves its fields at zero or empty.
// With several streams the last strh and strf win.
struct ParsedAvi {
  bool ok = false;
  uint32_t microSecondsPerFrame = 0;
  uint32_t totalFrames = 0;
  uint32_t streams = 0;
  uint32_t width = 0, height = 0;
  std::string streamType;
  uint32_t scale = 0, rate = 0, length = 0;
  Bytes format;
  std::vector<AviChunk> frames;
  std::vector<AviIndexEntry> index;
};

// Too few bytes give an empty string, which matches no chunk id.
inline std::string FourCc(ByteCursor& cursor) {
  auto bytes = cursor.Take(4);
  return bytes.size() == 4 ? std::string(bytes.begin(), bytes.end()) : std::string();
}

// Reads a copy of the body cursor, so skipping here does not move the caller's. The skips pass
// header fields that ParsedAvi does not hold: in avih, totalFrames sits at offset 16 and width at
// 32.
inline void ParseAviChunk(const std::string& id, ByteCursor body, ParsedAvi& avi, size_t chunkAt, size_t moviAt,
                          bool inMovi) {
  if (id == "avih") {
    avi.microSecondsPerFrame = body.U32LE();
    body.Skip(12);
    avi.totalFrames = body.U32LE();
    body.Skip(4);
    avi.streams = body.U32LE();
    body.Skip(4);
    avi.width = body.U32LE();
    avi.height = body.U32LE();
  } else if (id == "strh") {
    avi.streamType = FourCc(body);
    body.Skip(16);
    avi.scale = body.U32LE();
    avi.rate = body.U32LE();
    body.Skip(4);
    avi.length = body.U32LE();
  } else if (id == "strf") {
    auto data = body.Take(body.size());
    avi.format.assign(data.begin(), data.end());
  } else if (id == "idx1") {
    while (body.remaining() >= 16) {
      AviIndexEntry entry;
      entry.id = FourCc(body);
      entry.flags = body.U32LE();
      entry.offset = body.U32LE();
      entry.size = body.U32LE();
      avi.index.push_back(entry);
    }
  } else if (inMovi && id.size() == 4 && id[2] == 'd') {
    auto data = body.Take(body.size());
    // The first chunk in "movi" gets offset 4, as its header follows the four-byte list type.
    avi.frames.push_back({id, Bytes(data.begin(), data.end()), static_cast<uint32_t>(chunkAt - moviAt)});
  }
}

// The chunks of a list (or of the file), from after its type.
inline void ParseAviList(ByteCursor list, ParsedAvi& avi, size_t base, size_t moviAt, bool inMovi) {
  // base is the file offset of the cursor's first byte, so chunkAt is a file offset at any nesting
  // depth.
  while (list.remaining() >= 8) {
    const size_t chunkAt = base + list.position();
    const std::string id = FourCc(list);
    const uint32_t size = list.U32LE();
    ByteCursor body = list.Sub(size);
    // A size reaching past the list ends the walk; chunks read so far stay.
    if (!body.ok()) return;
    // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte that its size
    // does not count.
    if (size & 1) list.Skip(1);
    if (id == "LIST" || id == "RIFF") {
      const std::string type = FourCc(body);
      const size_t typeAt = chunkAt + 8;
      ByteCursor rest = body.Sub(body.remaining());
      const bool movi = type == "movi";
      // Lists nested in "movi" inherit both inMovi and the moviAt of the outer list.
      ParseAviList(rest, avi, typeAt + 4, movi ? typeAt : moviAt, inMovi || movi);
    } else {
      ParseAviChunk(id, body, avi, chunkAt, moviAt, inMovi);
    }
  }
}

inline ParsedAvi ParseAvi(const Bytes& file) {
  ParsedAvi avi;
  ByteCursor cursor(file.data(), file.size());
  if (FourCc(cursor) != "RIFF") return avi;
  const uint32_t size = cursor.U32LE();
  // The size counts the type, so it is at least 4, but not the first 8 bytes; adding those in 64
  // bits keeps a size near 2^32 from wrapping.
  if (FourCc(cursor) != "AVI " || size < 4 || uint64_t{size} + 8 > file.size()) return avi;
  ParseAviList(cursor.Sub(size - 4), avi, 12, 0, false);
  avi.ok = true;
  return avi;
}

}  // namespace vistrel::test
