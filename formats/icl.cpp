/*
 * Finds the icon resources inside NE and PE executables and returns them as one chain of pages.
 * KindOf picks the walker, ReadNe or ReadPe, which only works out file offsets; PageCollector
 * passes each offset to the registered icon reader, links the result and records errors in the
 * request. When Add returns false the walkers must return at once. Pages gathered before an error
 * are still handed back.
 */
#include "formats/icl.h"

#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

constexpr const char* kIconName = "Windows Icon";
constexpr uint32_t kHeaderPointer = 60;
// Type 3 is the icon type in both formats; NE sets the high bit to mark a number rather than a
// name.
constexpr uint16_t kNeIconType = 0x8003;
constexpr uint32_t kPeIconType = 3;
constexpr uint32_t kSubdirectory = 0x80000000;
// Resources may share data, so the pages of one file are bounded as a whole:
// this many bytes of pixels per byte of the file, each page counting its
// records and colour tables too.
constexpr uint64_t kMaxExpansion = 64;
// Charged per page so that many tiny icons reach the limit too: in a file of 65536 bytes, 1024
// pages use up the allowance by this alone.
constexpr uint64_t kPageOverhead = 4096;

// Reads the icons one by one into the page list, within the pixel budget.
class PageCollector {
 public:
  PageCollector(FormatRegistry* registry, const FormatEntry* icon, LoadRequest* request, uint32_t flags)
      : registry_(registry), icon_(icon), request_(request), flags_(flags) {}

  // False when reading must stop.
  bool Add(uint64_t offset) {
    // Tested in 64 bits, before the pointer is moved and the offset is narrowed below.
    if (offset >= request_->size) return Stop(kErrorInvalidData);
    LoadRequest inner{};
    inner.data = request_->data + offset;
    inner.size = request_->size - static_cast<uint32_t>(offset);
    inner.param2 = 1;
    inner.progress = request_->progress;
    inner.userData = request_->userData;
    const uint32_t passed = kLoadHeaderOnly | kLoadZeroFill | kLoadProgress;
    Image* image = icon_->descriptor.read(registry_, &inner, (flags_ & passed) | kLoadParams | kLoadFirstPage);
    if (!image) return Stop(inner.error);
    // Linked before its error is examined, so a partly read icon stays in the result.
    if (last_) InsertPageAfter(image, last_);
    else first_.reset(image);
    last_ = image;
    bytes_ += kPageOverhead + GetImageSize(image) + (image->mask ? GetImageSize(image->mask) : 0);
    if (inner.error != kErrorNone) return Stop(inner.error);
    if (ClaimsTooMuch(bytes_, request_->size, kMaxExpansion)) return Stop(kErrorInvalidData);
    return !(flags_ & kLoadHeaderOnly);
  }

  Image* Result() { return first_.release(); }

 private:
  bool Stop(int32_t error) {
    request_->error = error;
    return false;
  }

  FormatRegistry* registry_;
  const FormatEntry* icon_;
  LoadRequest* request_;
  uint32_t flags_;
  // Owns the whole chain through its head; `last_` only points at the tail, so appending needs no
  // walk.
  ImagePtr first_;
  Image* last_ = nullptr;
  uint64_t bytes_ = 0;
};

void ReadNe(ByteCursor& file, uint32_t ne, PageCollector& pages) {
  // The field at 36 holds the resource table's offset counted from the NE header, not from the
  // file start.
  file.Seek(uint64_t{ne} + 36);
  const uint16_t table = file.U16LE();
  file.Seek(uint64_t{ne} + table);
  const uint16_t shift = file.U16LE();
  // Offsets are stored in units of 1 << shift: with shift 4, 0x20 means byte 0x200. Below 32 the
  // shifted 16-bit value always fits 64 bits.
  if (shift >= 32) return;
  while (file.ok()) {
    const uint16_t type = file.U16LE();
    const uint16_t count = file.U16LE();
    file.Skip(4);
    if (!file.ok() || type == 0) return;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t offset = file.U16LE();
      // Entries are 12 bytes; those of other types are stepped through as well, to reach the next
      // type.
      file.Skip(10);
      if (!file.ok()) return;
      if (type == kNeIconType && !pages.Add(uint64_t{offset} << shift)) return;
    }
  }
}

struct Directory {
  uint32_t start;  // first entry's offset from the resource section
  uint32_t count;
};

// A resource directory's entries: named ones first, then those with ids.
Directory EntriesAt(ByteCursor& file, uint64_t section, uint32_t offset, bool idsOnly) {
  file.Seek(section + offset + 12);
  const uint16_t named = file.U16LE();
  const uint16_t ids = file.U16LE();
  // The header takes 16 bytes and each entry 8, so a root with 2 named entries has its first id at
  // 32.
  if (idsOnly) return {offset + 16 + 8u * named, ids};
  return {offset + 16, uint32_t{named} + ids};
}

void ReadPe(ByteCursor& file, uint32_t pe, PageCollector& pages) {
  file.Seek(uint64_t{pe} + 6);
  const uint16_t sections = file.U16LE();
  file.Seek(uint64_t{pe} + 20);
  const uint16_t optionalSize = file.U16LE();
  file.Seek(uint64_t{pe} + 136);
  const uint32_t resources = file.U32LE();
  if (!file.ok()) return;
  uint64_t section = 0;
  uint32_t virtualAddress = 0;
  bool found = false;
  for (uint16_t i = 0; i < sections && !found; ++i) {
    file.Seek(uint64_t{pe} + 24 + optionalSize + 40u * i + 12);
    virtualAddress = file.U32LE();
    file.Skip(4);
    section = file.U32LE();
    if (!file.ok()) return;
    // Address and file position are both kept: directories are found by offset within the section,
    // icons by virtual address.
    found = virtualAddress == resources;
  }
  if (!found) return;

  const Directory root = EntriesAt(file, section, 0, true);
  // The tree has three levels: type, name and language. Each language version of an icon becomes a
  // page.
  for (uint32_t t = 0; t < root.count; ++t) {
    file.Seek(section + root.start + 8u * t);
    const uint32_t type = file.U32LE();
    const uint32_t names = file.U32LE();
    if (!file.ok()) return;
    if (type != kPeIconType || !(names & kSubdirectory)) continue;
    const Directory level2 = EntriesAt(file, section, names & ~kSubdirectory, false);
    for (uint32_t n = 0; n < level2.count; ++n) {
      file.Seek(section + level2.start + 8u * n + 4);
      const uint32_t languages = file.U32LE();
      if (!file.ok()) return;
      if (!(languages & kSubdirectory)) continue;
      const Directory level3 = EntriesAt(file, section, languages & ~kSubdirectory, false);
      for (uint32_t l = 0; l < level3.count; ++l) {
        file.Seek(section + level3.start + 8u * l + 4);
        const uint32_t dataEntry = file.U32LE();
        file.Seek(section + (dataEntry & ~kSubdirectory));
        const uint32_t address = file.U32LE();
        if (!file.ok()) return;
        // Turns a virtual address into a file offset: 0x5010 in a section at 0x5000 stored at
        // 0x800 gives 0x810.
        if (!pages.Add(uint64_t{address} - virtualAddress + section)) return;
      }
    }
    return;
  }
}

enum class Kind { kNone, kNe, kPe };

Kind KindOf(ByteCursor& file, uint32_t& header) {
  const uint8_t m = file.U8();
  const uint8_t z = file.U8();
  if (!((m == 'M' && z == 'Z') || (m == 'Z' && z == 'M'))) return Kind::kNone;
  file.Seek(kHeaderPointer);
  header = file.U32LE();
  file.Seek(header);
  const uint8_t n = file.U8();
  const uint8_t e = file.U8();
  if (!file.ok()) return Kind::kNone;
  if (n == 'N' && e == 'E') return Kind::kNe;
  const bool pe = n == 'P' && e == 'E' && file.U8() == 0 && file.U8() == 0;
  return pe && file.ok() ? Kind::kPe : Kind::kNone;
}

int32_t VT_CALL ProbeIcl(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  // Ordinary Windows programs have these signatures too, so without this flag the probe declines
  // rather than claim them.
  if (!(flags & kLoadExtensionFirst)) return 0;
  ByteCursor file(request->data, request->size);
  uint32_t header = 0;
  return KindOf(file, header) != Kind::kNone;
}

Image* VT_CALL ReadIcl(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  const FormatEntry* icon = FindFormatByName(registry, kIconName);
  if (!icon || !icon->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);
  ByteCursor file(request->data, request->size);
  uint32_t header = 0;
  const Kind kind = KindOf(file, header);
  PageCollector pages(registry, icon, request, flags);
  if (kind == Kind::kNe) ReadNe(file, header, pages);
  else if (kind == Kind::kPe) ReadPe(file, header, pages);
  Image* result = pages.Result();
  // Covers walkers that returned without recording an error, as for a program without icons.
  if (!result && request->error == kErrorNone) request->error = kErrorInvalidData;
  return result;
}

}  // namespace

const FormatDescriptor kIclFormat = {ProbeIcl, ReadIcl, nullptr, "Icon Library", "ICL", nullptr, nullptr};

}  // namespace vistrel
