/*
 * Recognises a Photo CD pack by a signature deep in the file and decodes one of three fixed-size
 * pictures from it. The load parameter picks a table entry, whose dimensions size the image and
 * whose offset tells where its samples start. Rows are then read in pairs that share chroma and
 * converted to 24-bit pixels.
 */
#include "formats/photocd.h"

#include <algorithm>
#include <cstring>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kSignatureOffset = 2048;
constexpr uint8_t kSignature[8] = {'P', 'C', 'D', '_', 'I', 'P', 'I', 0};

struct Pack {
  int32_t width;
  int32_t height;
  uint32_t offset;
};

// Indexed by the load parameter.
constexpr Pack kPacks[] = {{768, 512, 196608}, {192, 128, 8192}, {384, 256, 47104}};

int32_t VT_CALL ProbePhotoCd(FormatRegistry*, LoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  data.Seek(kSignatureOffset);
  std::span<const uint8_t> signature = data.Take(sizeof(kSignature));
  return data.ok() && std::memcmp(signature.data(), kSignature, sizeof(kSignature)) == 0;
}

uint8_t Clamp(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

// One pixel of luma and chroma as blue, green, red bytes (C++ division
// truncates toward zero, as the conversion wants).
void StorePixel(uint8_t* pixel, int64_t y, int64_t c1, int64_t c2) {
  // The constants cancel at c1 = 156 and c2 = 137, leaving all three channels at y * 1.407488: y =
  // 100 gives 140, and y = 182 gives 256, clamped to 255.
  pixel[2] = Clamp((c2 * 1323034 + y * 1407488 + c1 * 26 - 181259714) / 1000000);
  pixel[1] = Clamp((y * 1407488 - c2 * 673920 - c1 * 395418 + 154012248) / 1000000);
  pixel[0] = Clamp((y * 1407488 + c2 * 26 + c1 * 2036045 - 317626582) / 1000000);
}

// Converts the pack's pairs of rows; returns the error.
int32_t ReadPack(ByteCursor& data, const Pack& pack, Image* image, LoadRequest* request, uint32_t flags) {
  const size_t width = static_cast<size_t>(pack.width);
  data.Seek(pack.offset);
  LoadProgress progress(image, request, flags, false);
  for (int32_t y = 0; y < pack.height; y += 2) {
    std::span<const uint8_t> luma = data.Take(2 * width);
    std::span<const uint8_t> c1 = data.Take(width / 2);
    std::span<const uint8_t> c2 = data.Take(width / 2);
    // Checked before the spans are indexed, so a pair cut short stores neither of its rows. At
    // width 768 a pair takes 1536 + 384 + 384 = 2304 bytes.
    if (!data.ok()) return kErrorInvalidData;
    for (int32_t half = 0; half < 2; ++half) {
      uint8_t* row = GetRowAddress(image, y + half);
      // Each chroma sample covers a 2 x 2 block: pixels 0 and 1 of both rows use c1[0] and c2[0].
      for (size_t x = 0; x < width; ++x) StorePixel(row + 3 * x, luma[half * width + x], c1[x / 2], c2[x / 2]);
      if (!progress.FinishedBefore(y + half + 1)) return kErrorAborted;
    }
  }
  return kErrorNone;
}

// The packs have fixed sizes (at most 768 x 512 at 24 bits), whatever the
// file holds.
Image* VT_CALL ReadPhotoCd(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  const intptr_t choice = (flags & kLoadParams) ? request->param : 0;
  // The parameter is signed and indexes kPacks, so both ends are checked first.
  if (choice < 0 || choice > 2) return LoadFailure(request, kErrorInvalidData);
  const Pack& pack = kPacks[choice];
  ImagePtr image(CreateReaderImage(request, flags, pack.width, pack.height, 24));
  if (!image) return nullptr;
  if (flags & kLoadHeaderOnly) return image.release();
  ByteCursor data(request->data, request->size);
  // After a short file or an abort the image is still returned, with the error set beside it.
  request->error = ReadPack(data, pack, image.get(), request, flags);
  return image.release();
}

}  // namespace

const FormatDescriptor kPhotoCdFormat = {ProbePhotoCd, ReadPhotoCd, nullptr, "Kodak PhotoCD", "PCD", nullptr, nullptr};

}  // namespace vistrel
