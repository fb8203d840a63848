/*
 * Extracts the preview bitmap from a RIFF-based drawing without interpreting the drawing itself.
 * The reader walks the top-level chunks and decodes the first preview it meets: a "DISP" chunk as
 * a packed DIB, or the "imhd" chunk in a "page" list as a whole BMP file. Decoding goes through
 * DecodeEmbeddedBitmap, so the registry must hold the BMP module.
 */
#include "formats/coreldraw.h"

#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/clipboard_file.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// The RIFF tag, size and form type take 4 bytes each, so chunks start at 12.
constexpr uint32_t kFirstChunk = 12;
constexpr uint32_t kDispPrefix = 4;

bool Is(std::span<const uint8_t> bytes, const char* text) {
  const size_t length = std::strlen(text);
  return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

struct Chunk {
  std::span<const uint8_t> id;
  ByteCursor data;  // cut to the file's end
};

// The chunk at the cursor; false at the end of the data.
bool NextChunk(ByteCursor& chunks, Chunk& chunk) {
  chunk.id = chunks.Take(4);
  const uint32_t size = chunks.U32LE();
  if (!chunks.ok()) return false;
  // A size running past the end is cut, so a truncated last chunk still yields the bytes it has.
  chunk.data = chunks.Sub(std::min<uint64_t>(size, chunks.remaining()));
  return true;
}

int32_t VT_CALL ProbeCorelDraw(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const bool riff = Is(data.Take(4), "RIFF");
  data.Skip(4);
  // Only three letters of the form type are read; the fourth may be anything.
  std::span<const uint8_t> form = data.Take(3);
  return data.ok() && riff && (Is(form, "CDR") || Is(form, "CMX"));
}

// The "imhd" chunk of a "page" list, or an empty span.
std::span<const uint8_t> PagePreview(ByteCursor list) {
  // `list` is a copy, so the walk leaves the caller's cursor where it was.
  Chunk chunk;
  while (NextChunk(list, chunk))
    if (Is(chunk.id, "imhd")) return chunk.data.data();
  return {};
}

Image* VT_CALL ReadCorelDraw(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  if (!FindFormatByName(registry, "Windows or OS/2 Bitmap")) return LoadFailure(request, kErrorOtherComponentsRequired);
  ByteCursor chunks(request->data, request->size);
  chunks.Seek(kFirstChunk);
  Chunk chunk;
  while (NextChunk(chunks, chunk)) {
    if (Is(chunk.id, "DISP")) {
      chunk.data.Skip(kDispPrefix);
      return DecodeEmbeddedBitmap(registry, request, flags, chunk.data.Take(chunk.data.remaining()), true);
    }
    // Taking the list type moves the cursor to the first inner chunk, where PagePreview must
    // start. A page without a preview lets the search go on.
    if (Is(chunk.id, "LIST") && Is(chunk.data.Take(4), "page")) {
      std::span<const uint8_t> preview = PagePreview(chunk.data);
      if (!preview.empty()) return DecodeEmbeddedBitmap(registry, request, flags, preview, false);
    }
  }
  return LoadFailure(request, kErrorInvalidData);
}

}  // namespace

const FormatDescriptor kCorelDrawFormat = {ProbeCorelDraw, ReadCorelDraw, nullptr, "CorelDRAW Drawing",
                                           "CDR;CDT;PAT;CMX", nullptr, nullptr};

}  // namespace vistrel
