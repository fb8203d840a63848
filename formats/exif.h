// EXIF data of JPEG files: the APP1 "Exif" segment's directories as a flat
// list of entries, and the names the rest of the system shows them with.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

constexpr uint32_t kExifValueBytes = 1024;

// One directory entry. `value` holds a value of at most 4 bytes as the
// 4-byte field (a little-endian file's field as a host-order number; a
// big-endian file's leading 1, 2 or 4 bytes as a host-order number, ASCII
// and UNDEFINED fields as they stand); a longer value of at most 1024 bytes
// as a copy with its 16- and 32-bit elements in host order; a longer one as
// its offset. ASCII values end at their zero, rationals are two 32-bit words.
struct ExifEntry {
  uint32_t tag;
  uint32_t type;  // TIFF field type 1-12
  uint8_t value[kExifValueBytes];
  ExifEntry* prev;
  ExifEntry* next;
};

struct ExifRequest {
  uint32_t size;
  const uint8_t* data;
  int32_t error;  // out: ErrorCode
  const char* fileName;
};

// Only tell whether the data has an EXIF segment: the answer is then a
// marker (non-null when present), not a list; FreeExif accepts it.
constexpr uint32_t kExifPresenceOnly = 0x01;

// Maps the file read-only and parses it; the error goes to `request` (a
// local one when none is given): 8 when the file cannot be opened, 7 when it
// cannot be mapped.
ExifEntry* ReadExif(const char* fileName, ExifRequest* request, uint32_t flags);
// The entries of the data in `request`, in file order: the first directory,
// the Exif sub-directory right after the entry that points to it, then the
// thumbnail directory. No segment: none and error 0. A walk cut short by
// broken data: the entries so far and error 7.
ExifEntry* ParseExif(ExifRequest* request, uint32_t flags);
void FreeExif(ExifEntry* first);

// String ids of a tag's name and of an entry's named value; 0 when there is none.
uint32_t ExifTagName(uint32_t tag);
uint32_t ExifValueName(const ExifEntry* entry);
// The first 4 bytes of the value as a host-order number.
uint32_t ExifNumber(const ExifEntry* entry);
// What an entry shows: ASCII text, else its value's name, else the number by
// its type (rationals as a quotient or "n/d", the APEX shutter speed as
// 1/2^v); nothing for UNDEFINED and unknown types.
std::string ExifValueText(const ExifEntry* entry);
// The Orientation (tag 274) of a list, 1 when it has none.
int32_t ExifOrientation(const ExifEntry* first);

}  // namespace vistrel
