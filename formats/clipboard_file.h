// Windows Clipboard files (CF_DIB entry), read and written through the BMP module.
#pragma once

#include <cstdint>
#include <span>

#include "core/registry.h"

namespace vistrel {

// "Windows Clipboard".
extern const FormatDescriptor kClipboardFileFormat;

// Decodes bitmap data embedded in another file with "Windows or OS/2
// Bitmap" from `registry`: a packed DIB (`packed`) or a whole BMP file. The
// request's callbacks and flags apply; its error receives the outcome (11
// when the registry has no BMP module). The BMP reader bounds the picture
// by `bytes` alone, so the rest of the file buys nothing.
Image* DecodeEmbeddedBitmap(FormatRegistry* registry, LoadRequest* request, uint32_t flags,
                            std::span<const uint8_t> bytes, bool packed);

}  // namespace vistrel
