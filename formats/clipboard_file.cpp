/*
 * Reads and writes clipboard files by wrapping the BMP module, which does the pixel work in both
 * directions. Reading finds the DIB entry in the directory and passes its bytes to
 * DecodeEmbeddedBitmap, which the CorelDRAW reader shares. Writing puts out a directory with one
 * entry and lets the BMP writer append the packed DIB to the same stream. Both directions look the
 * module up in the registry by name and fail when it is not there.
 */
#include "formats/clipboard_file.h"

#include <algorithm>

#include "core/cursor.h"
#include "core/errors.h"
#include "formats/module_support.h"
#include "formats/raster_support.h"

namespace vistrel {

namespace {

constexpr uint16_t kFileId = 50000;
constexpr uint16_t kFormatDib = 8;
// An entry is a 2-byte format, a 4-byte length, a 4-byte offset and the 79-byte name: 89 bytes in
// all.
constexpr uint32_t kEntrySize = 89;
constexpr uint32_t kNameSize = 79;
constexpr uint32_t kFirstEntry = 4;
constexpr const char* kBmpName = "Windows or OS/2 Bitmap";

// The data of the first CF_DIB entry; false when there is none.
bool FindDib(const LoadRequest* request, std::span<const uint8_t>& dib) {
  ByteCursor data(request->data, request->size);
  if (data.U16LE() != kFileId) return false;
  const uint16_t count = data.U16LE();
  for (uint32_t i = 0; i < count && data.ok(); ++i) {
    // Seeking from the entry number skips the name without reading it; entry 2 starts at 4 + 2 *
    // 89 = 182.
    data.Seek(kFirstEntry + uint64_t{i} * kEntrySize);
    const uint16_t format = data.U16LE();
    const uint32_t length = data.U32LE();
    const uint32_t offset = data.U32LE();
    if (!data.ok() || format != kFormatDib) continue;
    // Offsets count from the start of the file, so a second cursor is used. A length beyond the
    // end is cut to what is there.
    ByteCursor whole(request->data, request->size);
    // An offset past the end leaves nothing to decode.
    if (whole.Seek(offset)) dib = whole.Take(std::min<uint64_t>(length, whole.remaining()));
    return true;
  }
  return false;
}

int32_t VT_CALL ProbeClipboard(FormatRegistry*, LoadRequest* request, uint32_t) {
  std::span<const uint8_t> dib;
  return FindDib(request, dib);
}

Image* VT_CALL ReadClipboard(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  if (!FindFormatByName(registry, kBmpName)) return LoadFailure(request, kErrorOtherComponentsRequired);
  std::span<const uint8_t> dib;
  if (!FindDib(request, dib)) return nullptr;
  return DecodeEmbeddedBitmap(registry, request, flags, dib, true);
}

int32_t VT_CALL WriteClipboard(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  const FormatEntry* bmp = FindFormatByName(registry, kBmpName);
  if (!bmp || !bmp->descriptor.write) return SaveFailure(request, kErrorOtherComponentsRequired);
  // A query needs only a BMP module with a writer; it is answered before the pixels are looked at
  // and before any output.
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return SaveFailure(request, kErrorInvalidData);
  if (!OutputStream(request, GetImageSize(image), 32768)) return 0;
  StreamWriter out(request->output);
  out.U16LE(kFileId);
  out.U16LE(1);
  out.U16LE(kFormatDib);
  out.U32LE(GetPackedSize(image));
  // With a single entry the data begins right after the directory, at 4 + 89 = 93. The header and
  // name written here must add up to that.
  out.U32LE(kFirstEntry + kEntrySize);
  out.Zeros(kNameSize);
  if (!out.ok()) return SaveFailure(request, kErrorWrite);

  // The BMP writer appends an uncompressed packed DIB: its options are those
  // of the stated length, whatever the caller's slots hold.
  intptr_t saved[3];
  // The request belongs to the caller, so its first three option slots are put back after the
  // nested write, whether or not that succeeded.
  std::copy(request->options, request->options + 3, saved);
  request->options[0] = 0;
  request->options[1] = 0;
  request->options[2] = 1;
  const int32_t written = bmp->descriptor.write(registry, image, request, flags | kSaveOptions);
  std::copy(saved, saved + 3, request->options);
  return written;
}

}  // namespace

Image* DecodeEmbeddedBitmap(FormatRegistry* registry, LoadRequest* request, uint32_t flags,
                            std::span<const uint8_t> bytes, bool packed) {
  // Working on a copy keeps the caller's data, size, format and parameters intact; only the error
  // and info flags are carried back.
  LoadRequest embedded = *request;
  embedded.format = FindFormatByName(registry, kBmpName);
  if (!embedded.format) return LoadFailure(request, kErrorOtherComponentsRequired);
  embedded.data = bytes.data();
  embedded.size = static_cast<uint32_t>(bytes.size());
  embedded.param = packed ? 1 : 0;
  embedded.param2 = 0;
  // The format is already chosen, so the outer call's identify, extension and parameter bits must
  // not reach the nested decode. The parameter bit returns only for a packed DIB, together with
  // `param` 1.
  flags = (flags & ~(kLoadIdentifyOnly | kLoadExtensionFirst | kLoadParams)) | kLoadUseFormat;
  Image* image = Decode(registry, &embedded, packed ? flags | kLoadParams : flags);
  request->error = embedded.error;
  request->infoFlags = embedded.infoFlags;
  return image;
}

const FormatDescriptor kClipboardFileFormat = {ProbeClipboard, ReadClipboard, WriteClipboard, "Windows Clipboard",
                                               "CLP", nullptr, nullptr};

}  // namespace vistrel
