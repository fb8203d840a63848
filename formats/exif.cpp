/*
 * Finds the TIFF block inside a JPEG's APP1 "Exif" segment, copies its directory entries into a
 * linked list, and turns entries into string ids, numbers or display text. ParseExif locates the
 * block with FindExifBlock and lets a Walker append to an EntryList, whose chain then passes to
 * the caller, to be given back to FreeExif. ReadExif does the same for a mapped file. Byte order
 * is settled while an entry is filled, so the functions that show entries read host-order words
 * and need no knowledge of the file.
 */
#include "formats/exif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kTagExifOffset = 34665;
constexpr uint32_t kTagOrientation = 274;
constexpr uint32_t kTagShutterSpeed = 37377;
constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kEntryBytes = 12;

// Field type sizes by type 0-12; unknown types count as 0 bytes.
constexpr uint32_t kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

uint32_t TypeSize(uint32_t type) { return type < std::size(kTypeSizes) ? kTypeSizes[type] : 0; }

// Width of the elements that are turned into host order in a copied value.
uint32_t ElementWidth(uint32_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    // A rational is 8 bytes long but is converted as two separate 32-bit words, numerator first.
    case 5:
    case 9:
    case 10:
      return 4;
    default:
      return 0;
  }
}

// ---- Segment search -------------------------------------------------------------

// The TIFF block of the APP1 "Exif" segment: from its header to the end of
// the segment (or of the data, when the segment claims more).
std::optional<std::span<const uint8_t>> FindExifBlock(std::span<const uint8_t> data) {
  ByteCursor cursor(data);
  // The data must open with the JPEG start marker FF D8; the segments follow it directly.
  if (cursor.U8() != 0xFF || cursor.U8() != 0xD8) return std::nullopt;
  static const uint8_t kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
  for (;;) {
    const size_t start = cursor.position();
    const uint8_t mark = cursor.U8();
    const uint8_t code = cursor.U8();
    const uint16_t length = cursor.U16BE();
    // Scan data (DA) or the end marker (D9) closes the search, since the header segments come
    // before them.
    if (!cursor.ok() || mark != 0xFF || code == 0xDA || code == 0xD9) return std::nullopt;
    if (code == 0xE1) {
      // Reads through a copy of the cursor, so its own position stays just behind the length field
      // for the computation below.
      std::span<const uint8_t> signature = ByteCursor(cursor).Take(sizeof(kSignature));
      if (signature.size() == sizeof(kSignature) && std::equal(signature.begin(), signature.end(), kSignature)) {
        const size_t tiffStart = cursor.position() + sizeof(kSignature);
        // The length counts its own two bytes but not the marker. With start 2 and length 100 the
        // segment ends at 104 and the TIFF part begins at 2 + 4 + 6 = 12, which leaves 92 bytes. A
        // length too small to cover the signature gives an empty block.
        const auto end = static_cast<size_t>(std::min<uint64_t>(uint64_t{start} + 2 + length, data.size()));
        return data.subspan(tiffStart, end > tiffStart ? end - tiffStart : 0);
      }
    }
    // An APP1 segment with another signature is passed over here too. Even a length of 0 moves the
    // search on by two bytes, so the loop ends.
    if (!cursor.Seek(uint64_t{start} + 2 + length)) return std::nullopt;
  }
}

// ---- Directory walk -------------------------------------------------------------

class EntryList {
 public:
  EntryList() = default;
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;
  // Frees whatever was not released, so an early return cannot leak the entries.
  ~EntryList() { FreeExif(first_); }

  void Append(ExifEntry* entry) {
    entry->prev = last_;
    if (last_) last_->next = entry;
    else first_ = entry;
    last_ = entry;
  }
  // Hands the chain to the caller. Call it last: it resets just the head, which is what the
  // destructor frees.
  ExifEntry* Release() { return std::exchange(first_, nullptr); }

 private:
  ExifEntry* first_ = nullptr;
  ExifEntry* last_ = nullptr;
};

// Writes a host-order number into the value bytes; any width other than 2 stores four bytes. The
// copy avoids alignment and aliasing trouble with the byte array.
void StoreNumber(ExifEntry* entry, size_t at, uint32_t value, uint32_t width) {
  if (width == 2) {
    const auto half = static_cast<uint16_t>(value);
    std::memcpy(entry->value + at, &half, 2);
  } else {
    std::memcpy(entry->value + at, &value, 4);
  }
}

// How a walk ended. Entries appended before a broken or out-of-memory end stay in the list.
enum class WalkEnd { kComplete, kBroken, kNoMemory };

// Reads the directories of one TIFF block into a list it does not own. Any block that does not
// begin with "MM" is read as little-endian. The entry budget bounds the work on looping offsets: a
// block of 1200 bytes allows 100 entries over the whole walk.
class Walker {
 public:
  Walker(std::span<const uint8_t> tiff, EntryList& list)
      : tiff_(tiff),
        bigEndian_(tiff.size() >= 2 && tiff[0] == 'M' && tiff[1] == 'M'),
        // Directories that do not overlap hold at most this many entries;
        // more can only come from directories read twice.
        entriesLeft_(tiff.size() / kEntryBytes),
        list_(list) {}

  WalkEnd Run() {
    ByteCursor header(tiff_);
    // Skips the byte-order mark and the number after it, which is not checked, to reach the offset
    // of the first directory.
    header.Seek(4);
    uint32_t offset = U32(header);
    if (!header.ok()) return WalkEnd::kBroken;
    std::vector<uint32_t> walked;
    // Offset 0 ends the chain normally, and so does an offset beyond the block: neither counts as
    // broken.
    while (offset != 0 && offset < tiff_.size()) {
      // A chain that comes back to a directory already read ends there.
      if (std::find(walked.begin(), walked.end(), offset) != walked.end()) break;
      walked.push_back(offset);
      uint32_t next = 0;
      if (WalkEnd end = Directory(offset, true, &next); end != WalkEnd::kComplete) return end;
      offset = next;
    }
    return WalkEnd::kComplete;
  }

 private:
  uint16_t U16(ByteCursor& cursor) const { return bigEndian_ ? cursor.U16BE() : cursor.U16LE(); }
  uint32_t U32(ByteCursor& cursor) const { return bigEndian_ ? cursor.U32BE() : cursor.U32LE(); }

  // Reads the entries of the directory at `offset`; a main directory follows
  // its Exif offset and reports the offset of the next directory.
  WalkEnd Directory(uint32_t offset, bool main, uint32_t* next) {
    ByteCursor cursor(tiff_);
    cursor.Seek(offset);
    const uint16_t count = U16(cursor);
    for (uint32_t i = 0; i < count && cursor.ok(); ++i) {
      if (entriesLeft_ == 0) return WalkEnd::kBroken;
      --entriesLeft_;
      const uint16_t tag = U16(cursor);
      const uint16_t type = U16(cursor);
      const uint32_t valueCount = U32(cursor);
      // The value field gets its own cursor, so the main one already stands at the next entry
      // whatever FillValue reads.
      ByteCursor field = cursor.Sub(4);
      if (!cursor.ok()) break;
      ExifEntry* entry = AllocZeroed<ExifEntry>();
      if (!entry) return WalkEnd::kNoMemory;
      entry->tag = tag;
      entry->type = type;
      FillValue(entry, valueCount, field);
      // Appending comes before the sub-directory is read, which puts the sub-directory's entries
      // right behind their pointer and makes the list the owner before any early return.
      list_.Append(entry);
      // Sub-directories are read with main false, so the recursion goes no deeper than one level.
      if (main && tag == kTagExifOffset) {
        const uint32_t exifOffset = ExifNumber(entry);
        if (exifOffset != 0 && exifOffset < tiff_.size())
          if (WalkEnd end = Directory(exifOffset, false, nullptr); end != WalkEnd::kComplete) return end;
      }
    }
    // A sub-directory passes null here: its next offset is neither read nor followed.
    if (next) *next = U32(cursor);
    return cursor.ok() ? WalkEnd::kComplete : WalkEnd::kBroken;
  }

  void FillValue(ExifEntry* entry, uint32_t count, ByteCursor field) const {
    const uint32_t size = TypeSize(entry->type);
    // The product is taken in 64 bits because a 32-bit count times 8 can overflow 32. An unknown
    // type has size 0, so its total is 0 and its field is kept as an inline value.
    const uint64_t total = uint64_t{count} * size;
    const uint8_t* raw = field.data().data();
    if (total <= 4) {
      const bool number = size == 1 || size == 2 || size == 4;
      if (!bigEndian_) StoreNumber(entry, 0, LoadU32LE(raw), 4);
      else if (entry->type == kTypeAscii || entry->type == 7 || !number) std::memcpy(entry->value, raw, 4);
      else StoreNumber(entry, 0, static_cast<uint32_t>(NumberBE(raw, size)), 4);
      return;
    }
    const uint32_t offset = U32(field);
    // Too long for the value array, so the entry keeps the offset in its first four bytes instead
    // of the data.
    if (total > kExifValueBytes) {
      StoreNumber(entry, 0, offset, 4);
      return;
    }
    ByteCursor source(tiff_);
    // A value that lies outside the block does not break the walk; its entry still joins the list.
    if (!source.Seek(offset) || !source.Copy(entry->value, static_cast<size_t>(total))) return;
    if (const uint32_t width = ElementWidth(entry->type)) {
      // Converts in place: each element is read from the buffer before its own bytes are
      // overwritten.
      ByteCursor elements(entry->value, static_cast<size_t>(total));
      for (size_t at = 0; at + width <= total; at += width)
        StoreNumber(entry, at, width == 2 ? U16(elements) : U32(elements), width);
    }
  }

  static uint64_t NumberBE(const uint8_t* bytes, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
  }

  std::span<const uint8_t> tiff_;
  bool bigEndian_;
  uint64_t entriesLeft_;
  EntryList& list_;
};

// One shared static entry that stands for "present". It is not from the heap, so FreeExif
// recognises it by address.
ExifEntry* PresenceMarker() {
  static ExifEntry marker{};
  return &marker;
}

// ---- Names ----------------------------------------------------------------------

// The tag dictionary in search order; tag n (from 1) has string 54000 + n.
constexpr uint16_t kTagNames[] = {
    270,   271,   272,   274,   282,   283,   296,   305,   306,   318,   319,   529,   531,   532,   33432,
    34665, 33434, 33437, 34850, 34855, 36864, 36867, 36868, 37121, 37122, 37377, 37378, 37379, 37380, 37381,
    37382, 37383, 37384, 37385, 37386, 37500, 37510, 40960, 40961, 40962, 40963, 40964, 40965, 41486, 41487,
    41488, 41495, 41728, 41729, 254,   255,   301,   315,   317,   322,   323,   324,   325,   330,   347,
    33421, 33422, 33423, 33723, 34675, 34852, 34853, 34856, 34857, 34858, 34859, 37387, 37388, 37389, 37393,
    37394, 37395, 37396, 37397, 37398, 37520, 37521, 37522, 41483, 41484, 41492, 41493, 41730,
};
// String ids follow from positions in the table, so inserting or removing a tag would shift the
// names of those after it.
static_assert(std::size(kTagNames) == 88);
constexpr uint32_t kFirstTagName = 54001;

// Maps one value of a tag to a string id. Tags may share ids, as 296 and 41488 do for their units.
struct ValueName {
  uint16_t tag;
  uint32_t value;
  uint32_t id;
};

constexpr ValueName kValueNames[] = {
    {274, 1, 54501},    {274, 2, 54502},    {274, 3, 54503},    {274, 4, 54504},    {274, 5, 54505},
    {274, 6, 54506},    {274, 7, 54507},    {274, 8, 54508},    {274, 9, 54509},    {296, 1, 54510},
    {296, 2, 54511},    {296, 3, 54512},    {41488, 1, 54510},  {41488, 2, 54511},  {41488, 3, 54512},
    {34850, 1, 54513},  {34850, 2, 54514},  {34850, 3, 54515},  {34850, 4, 54516},  {34850, 5, 54517},
    {34850, 6, 54518},  {34850, 7, 54519},  {34850, 8, 54520},  {37121, 197121, 54521},
    {37383, 1, 54522},  {37383, 2, 54523},  {37383, 3, 54524},  {37383, 4, 54525},  {37383, 5, 54526},
    {37384, 0, 54527},  {37384, 1, 54528},  {37384, 2, 54529},  {37384, 3, 54530},  {37384, 10, 54531},
    {37385, 0, 54532},  {37385, 1, 54533},  {40961, 1, 54534},  {41495, 2, 54535},  {41728, 3, 54536},
    {41729, 1, 54537},
};

template <class... Args>
std::string Format(const char* format, Args... args) {
  // Room enough for the longest use, two 32-bit numbers with a slash between them (23 characters).
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

int32_t Word(const ExifEntry* entry, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, entry->value + at, 4);
  return value;
}

std::string RationalText(const ExifEntry* entry) {
  // Widened to 64 bits so that dividing the smallest 32-bit number by -1 cannot overflow.
  const int64_t numerator = Word(entry, 0);
  const int64_t denominator = Word(entry, 4);
  if (denominator != 0) {
    const int64_t quotient = numerator / denominator;
    // An APEX shutter speed v stands for 1/2^v seconds.
    if (entry->tag == kTagShutterSpeed && quotient >= 0 && quotient <= 30)
      return Format("1/%lld", static_cast<long long>(int64_t{1} << quotient));
    if (numerator % denominator == 0) return Format("%lld", static_cast<long long>(quotient));
  }
  // Fractions are not reduced: 28/10 stays "28/10", while 20/10 became "2" above. A zero
  // denominator also ends up here and is printed as it stands.
  return Format("%lld/%lld", static_cast<long long>(numerator), static_cast<long long>(denominator));
}

}  // namespace

// ---- Interface ------------------------------------------------------------------

ExifEntry* ParseExif(ExifRequest* request, uint32_t flags) {
  request->error = kErrorNone;
  std::optional<std::span<const uint8_t>> tiff = FindExifBlock({request->data, request->size});
  if (!tiff) return nullptr;
  // Answers as soon as the segment is found, without looking at the TIFF data.
  if (flags & kExifPresenceOnly) return PresenceMarker();
  EntryList list;
  switch (Walker(*tiff, list).Run()) {
    case WalkEnd::kComplete: request->error = kErrorNone; break;
    case WalkEnd::kBroken: request->error = kErrorInvalidData; break;
    case WalkEnd::kNoMemory: request->error = kErrorOutOfMemory; break;
  }
  // The entries go out even when an error is set, so the caller must free them in that case too.
  return list.Release();
}

ExifEntry* ReadExif(const char* fileName, ExifRequest* request, uint32_t flags) {
  ExifRequest local{};
  // Without a request the caller still gets the entries but cannot learn the error.
  if (!request) request = &local;
  platform::MappedFile file;
  if (int32_t error = MapWholeFile(fileName, file)) {
    request->error = error;
    return nullptr;
  }
  request->data = file.data();
  request->size = file.size();
  request->fileName = fileName;
  ExifEntry* first = ParseExif(request, flags);
  // The entries are copies; the mapping ends here.
  request->data = nullptr;
  request->size = 0;
  return first;
}

// Takes the head of a list, as it follows the next links alone; null is accepted and frees
// nothing.
void FreeExif(ExifEntry* first) {
  if (first == PresenceMarker()) return;
  while (first) Free(std::exchange(first, first->next));
}

uint32_t ExifTagName(uint32_t tag) {
  const auto* found = std::find(std::begin(kTagNames), std::end(kTagNames), tag);
  // Tag 274 is at index 3, which gives 54001 + 3 = 54004.
  return found == std::end(kTagNames) ? 0 : kFirstTagName + static_cast<uint32_t>(found - std::begin(kTagNames));
}

uint32_t ExifValueName(const ExifEntry* entry) {
  const uint32_t value = ExifNumber(entry);
  for (const ValueName& row : kValueNames)
    if (row.tag == entry->tag && row.value == value) return row.id;
  return 0;
}

uint32_t ExifNumber(const ExifEntry* entry) { return static_cast<uint32_t>(Word(entry, 0)); }

std::string ExifValueText(const ExifEntry* entry) {
  if (entry->type == kTypeAscii) {
    const auto* text = reinterpret_cast<const char*>(entry->value);
    // Text that fills all 1024 bytes has no terminating zero, so the search for it is bounded.
    return std::string(text, strnlen(text, kExifValueBytes));
  }
  // Names win over numbers: orientation 6 shows string 54506, not "6".
  if (const uint32_t name = ExifValueName(entry)) return Text(name);
  switch (entry->type) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
      return Format("%d", Word(entry, 0));
    case 5:
    case 10:
      return RationalText(entry);
    default:
      return {};
  }
}

// The first match wins and its value is returned unchecked, so callers must expect numbers outside
// 1 to 8.
int32_t ExifOrientation(const ExifEntry* first) {
  for (const ExifEntry* entry = first; entry; entry = entry->next)
    if (entry->tag == kTagOrientation) return static_cast<int32_t>(ExifNumber(entry));
  return 1;
}

}  // namespace vistrel
