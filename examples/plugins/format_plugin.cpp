// An example plug-in that adds a file format: farbfeld, a header of the text
// "farbfeld", width and height (32-bit big-endian), then one 16-bit
// big-endian red, green, blue and alpha sample per pixel, rows top down.
//
// A format plug-in registers a descriptor through slot 0 when the core calls
// its init. Its routines reach the core's services through the registry they
// are handed (registry->plugin), never through the core's other exports.
#include <cstdint>
#include <cstring>

#include "core/cursor.h"
#include "plugin/interface.h"

namespace {

using namespace vistrel;

constexpr char kMagic[] = "farbfeld";
constexpr size_t kMagicSize = 8;
constexpr size_t kHeaderSize = 16;
constexpr int32_t kErrorColorNotSupported = 4;
constexpr int32_t kErrorOutOfMemory = 3;
constexpr int32_t kErrorInvalidData = 7;

int32_t VT_CALL Probe(FormatRegistry*, LoadRequest* request, uint32_t) {
  return request->size >= kHeaderSize && std::memcmp(request->data, kMagic, kMagicSize) == 0;
}

Image* Fail(LoadRequest* request, int32_t error) {
  request->error = error;
  return nullptr;
}

Image* VT_CALL Read(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  const PluginInterface& core = *registry->plugin;
  ByteCursor cursor(request->data, request->size);
  cursor.Skip(kMagicSize);
  const uint32_t width = cursor.U32BE();
  const uint32_t height = cursor.U32BE();
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return Fail(request, kErrorInvalidData);
  // Both factors are below 2^31, so their product fits in 64 bits.
  if (uint64_t{width} * height > cursor.remaining() / 8) return Fail(request, kErrorInvalidData);

  Image* image = core.createImage(static_cast<int32_t>(width), static_cast<int32_t>(height), 32,
                                  flags & (kCreateHeaderOnly | kCreateZeroFill));
  if (!image) return Fail(request, kErrorOutOfMemory);
  core.setTransparency(image, kTransparencyAlpha);
  if (flags & kLoadHeaderOnly) return image;
  for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
    uint8_t* pixel = core.getRowAddress(image, y);
    for (uint32_t x = 0; x < width; ++x, pixel += 4) {
      // The high byte of each sample; the core stores blue, green, red, alpha.
      const uint8_t red = static_cast<uint8_t>(cursor.U16BE() >> 8);
      const uint8_t green = static_cast<uint8_t>(cursor.U16BE() >> 8);
      const uint8_t blue = static_cast<uint8_t>(cursor.U16BE() >> 8);
      const uint8_t alpha = static_cast<uint8_t>(cursor.U16BE() >> 8);
      pixel[0] = blue, pixel[1] = green, pixel[2] = red, pixel[3] = alpha;
    }
  }
  return image;
}

void PutU32BE(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Writes 24- and 32-bit images; the depth-adapting writer converts others.
int32_t VT_CALL Write(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  const PluginInterface& core = *registry->plugin;
  const int32_t bits = core.getBitCount(image);
  const bool alpha = bits == 32 && core.getTransparency(image) == kTransparencyAlpha;
  if (bits != 24 && bits != 32) {
    request->error = kErrorColorNotSupported;
    return 0;
  }
  if (flags & kSaveQueryOnly) return 1;

  const int32_t width = core.getImageWidth(image);
  const int32_t height = core.getImageHeight(image);
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  MemoryStream* stream =
      pixels <= (UINT32_MAX - kHeaderSize) / 8 ? core.createStream(static_cast<uint32_t>(kHeaderSize + pixels * 8), 0)
                                                : nullptr;
  if (!stream) {
    request->error = kErrorOutOfMemory;
    return 0;
  }
  request->output = stream;
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, kMagicSize);
  PutU32BE(header + 8, static_cast<uint32_t>(width));
  PutU32BE(header + 12, static_cast<uint32_t>(height));
  uint8_t* at = core.streamWrite(stream, stream->position, header, sizeof header);
  for (int32_t y = 0; at && y < height; ++y) {
    const uint8_t* pixel = core.getRowAddress(image, y);
    for (int32_t x = 0; at && x < width; ++x, pixel += bits / 8) {
      const uint8_t samples[4] = {pixel[2], pixel[1], pixel[0], alpha ? pixel[3] : uint8_t{255}};
      uint8_t wide[8];
      for (int i = 0; i < 4; ++i) wide[2 * i] = wide[2 * i + 1] = samples[i];
      at = core.streamWrite(stream, at, wide, sizeof wide);
    }
  }
  if (!at) request->error = kErrorOutOfMemory;
  return at != nullptr;
}

int32_t VT_CALL Init(const PluginInterface* core) {
  FormatDescriptor descriptor{Probe, Read, Write, "Farbfeld Image", "FF", nullptr, nullptr};
  return core->registerFormat(&descriptor) != nullptr;
}

}  // namespace

VT_EXPORT int32_t VT_CALL VistrelPluginGetInfoA(vistrel::PluginDescription* info) {
  info->init = Init;
  info->version = "1.0";
  info->description = "Farbfeld images (example format plug-in)";
  return 1;
}
