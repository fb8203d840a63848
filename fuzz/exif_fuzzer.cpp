// Feeds its input to the EXIF parser: the presence test, then the whole
// walk, with every entry's name and text looked up as the dialog does.
#include <cstddef>
#include <cstdint>

#include "formats/exif.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  vistrel::ExifRequest request{static_cast<uint32_t>(size), data, 0, nullptr};
  vistrel::FreeExif(vistrel::ParseExif(&request, vistrel::kExifPresenceOnly));
  vistrel::ExifEntry* first = vistrel::ParseExif(&request, 0);
  for (const vistrel::ExifEntry* entry = first; entry; entry = entry->next)
    if (vistrel::ExifTagName(entry->tag)) vistrel::ExifValueText(entry);
  vistrel::FreeExif(first);
  return 0;
}
