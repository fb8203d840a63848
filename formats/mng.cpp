#include "formats/mng.h"

#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/png.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint8_t kSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kPngName = "Portable Network Graphics";

constexpr uint32_t ChunkType(const char (&name)[5]) {
  return static_cast<uint32_t>(name[0]) << 24 | static_cast<uint32_t>(name[1]) << 16 |
         static_cast<uint32_t>(name[2]) << 8 | static_cast<uint32_t>(name[3]);
}

constexpr uint32_t kIhdr = ChunkType("IHDR");
constexpr uint32_t kMend = ChunkType("MEND");

int32_t VT_CALL ProbeMng(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  const auto signature = data.Take(sizeof kSignature);
  return data.ok() && std::memcmp(signature.data(), kSignature, sizeof kSignature) == 0;
}

// Walks the chunks; each IHDR starts a PNG stream without signature, read
// by the PNG module up to its IEND. The walk then goes on with the chunk
// after that IHDR, so the stream's other chunks are passed over like every
// chunk that is not an IHDR.
Image* VT_CALL ReadMng(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  const FormatEntry* png = FindFormatByName(registry, kPngName);
  if (!png || !png->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);

  ByteCursor chunks(request->data, request->size);
  chunks.Seek(sizeof kSignature);
  // Every stream is charged to one budget, so many small streams cannot
  // claim more memory than the file could describe.
  PixelBudget budget(request->size, kPngMaxExpansion);
  ImagePtr pages;
  Image* last = nullptr;
  int32_t error = kErrorNone;
  while (chunks.remaining() > 0) {
    const std::span<const uint8_t> rest = chunks.data().subspan(chunks.position());
    const uint32_t length = chunks.U32BE();
    const uint32_t type = chunks.U32BE();
    if (!chunks.ok()) {
      error = kErrorInvalidData;
      break;
    }
    if (type == kMend) break;
    if (type == kIhdr) {
      LoadRequest stream = *request;
      stream.data = rest.data();
      stream.size = static_cast<uint32_t>(rest.size());
      stream.param = 1;
      stream.error = kErrorNone;
      stream.infoFlags = 0;
      ImagePtr image(png->descriptor.read(registry, &stream, flags | kLoadParams));
      request->infoFlags |= stream.infoFlags;
      if (!image) {
        error = stream.error ? stream.error : kErrorOutOfMemory;
        break;
      }
      if (stream.error) error = stream.error;
      const bool withinBudget = (flags & kLoadHeaderOnly) ||
                                budget.Take(static_cast<uint32_t>(GetImageWidth(image.get())),
                                            static_cast<uint32_t>(GetImageHeight(image.get())),
                                            static_cast<uint32_t>(GetBitCount(image.get())));
      InsertPageAfter(image.get(), last);
      last = image.get();
      if (pages) image.release();
      else pages = std::move(image);
      if (!withinBudget) error = kErrorInvalidData;
      if (!withinBudget || (flags & (kLoadHeaderOnly | kLoadFirstPage)) || error == kErrorAborted) break;
    }
    if (!chunks.Skip(uint64_t{length} + 4)) {
      error = kErrorInvalidData;
      break;
    }
  }
  if (!pages) return LoadFailure(request, error ? error : kErrorInvalidData);
  request->error = error;
  return pages.release();
}

}  // namespace

const FormatDescriptor kMngFormat = {ProbeMng, ReadMng, nullptr, "Multiple-image Network Graphics", "MNG", nullptr,
                                     nullptr};

}  // namespace vistrel
