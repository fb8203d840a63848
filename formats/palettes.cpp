/*
 * Loads and saves colour tables as RIFF palettes, JASC text, raw entries and Adobe tables, the
 * last by borrowing the raw routines through the registry. Readers validate the request's bytes,
 * get a table of at most 256 entries from NewTable and fill it. Writers clamp the table's count,
 * append to the request's stream and test the stream writer once at the end. Failures leave a code
 * in the request and return null or 0. Callers reach all this through the descriptors at the end.
 */
#include "formats/palettes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/memory.h"

namespace vistrel {

namespace {

// Serves both as the raw format's name and as the key by which the Adobe routines find it, so the
// two must stay the same.
constexpr const char* kRawName = "Raw Palette";
constexpr int32_t kMaxColors = 256;
constexpr uint32_t kGrowBy = 32768;

ColorTable* LoadFailure(PaletteLoadRequest* request, int32_t error) {
  request->error = error;
  return nullptr;
}

int32_t SaveFailure(PaletteSaveRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

// A table of `count` entries (at most 256), or none with error 3.
ColorTable* NewTable(PaletteLoadRequest* request, uint64_t count) {
  // The count is cut while it is still 64 bits wide; cast first, a large count could turn into a
  // small or negative one.
  ColorTable* table = CreateColorTable(nullptr, static_cast<int32_t>(std::min<uint64_t>(count, kMaxColors)));
  if (!table) request->error = kErrorOutOfMemory;
  return table;
}

// A count of -1 is written as an empty table and one of 300 as 256 entries, which keeps the
// writers' spans and sizes in range.
int32_t CountOf(const ColorTable* table) { return std::clamp(table->count, 0, kMaxColors); }

// The request's output stream, made on first use.
MemoryStream* Output(PaletteSaveRequest* request, uint32_t capacity) {
  // A stream that the request already has is used as it is, and `capacity` then has no effect. On
  // failure the error is set here, so callers just return 0.
  if (!request->output) request->output = CreateStream(capacity, kGrowBy);
  if (!request->output) request->error = kErrorOutOfMemory;
  return request->output;
}

// ---- Raw entries ------------------------------------------------------------------

uint32_t EntryBytes(int32_t layout) { return layout == kRawBgrFlags ? 4 : 3; }

// Must be asked before EntryBytes, which answers 3 for an unknown layout as well.
bool IsLayout(int32_t layout) { return layout == kRawRgb || layout == kRawBgr || layout == kRawBgrFlags; }

int32_t VT_CALL ProbeRaw(PaletteRegistry*, PaletteLoadRequest*, uint32_t flags) {
  // Raw entries carry no signature that could be tested, so the flag alone decides.
  return (flags & kPaletteExtensionFirst) != 0;
}

ColorTable* VT_CALL ReadRaw(PaletteRegistry*, PaletteLoadRequest* request, uint32_t flags) {
  const bool given = flags & kPaletteRawParams;
  const int32_t layout = given ? request->rawLayout : kRawRgb;
  if (!IsLayout(layout)) return LoadFailure(request, kErrorUnsupportedType);
  const uint32_t entryBytes = EntryBytes(layout);
  // A given count cannot reach past the data.
  const uint64_t present = request->size / entryBytes;
  // Without parameters, 768 bytes of triplets give 256 entries, while 772 give 257, which NewTable
  // cuts to 256. A negative `rawCount` counts as zero.
  const uint64_t count =
      given ? std::min<uint64_t>(static_cast<uint64_t>(std::max(request->rawCount, 0)), present) : present;
  ColorTable* table = NewTable(request, count);
  if (!table) return nullptr;
  ByteCursor data(request->data, request->size);
  for (PaletteEntry& entry : std::span(table->colors, static_cast<size_t>(table->count))) {
    // Cannot run short, because the count is no higher than the number of whole entries present.
    std::span<const uint8_t> bytes = data.Take(entryBytes);
    const bool rgb = layout == kRawRgb;
    entry = {bytes[rgb ? 0 : 2], bytes[1], bytes[rgb ? 2 : 0], layout == kRawBgrFlags ? bytes[3] : uint8_t{0}};
  }
  return table;
}

int32_t VT_CALL WriteRaw(PaletteRegistry*, const ColorTable* table, PaletteSaveRequest* request, uint32_t flags) {
  const int32_t layout = (flags & kPaletteSaveRawLayout) ? request->rawLayout : kRawRgb;
  if (!IsLayout(layout)) return SaveFailure(request, kErrorUnsupportedType);
  const int32_t count = CountOf(table);
  // Sized for the widest layout: 256 entries ask for 1024 bytes.
  MemoryStream* stream = Output(request, 4 * static_cast<uint32_t>(count));
  if (!stream) return 0;
  StreamWriter out(stream);
  for (const PaletteEntry& entry : std::span(table->colors, static_cast<size_t>(count))) {
    const bool rgb = layout == kRawRgb;
    out.Byte(rgb ? entry.red : entry.blue);
    out.Byte(entry.green);
    out.Byte(rgb ? entry.blue : entry.red);
    if (layout == kRawBgrFlags) out.Byte(entry.flags);
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

// ---- Adobe colour tables: raw entries under their own name --------------------------

const PaletteFormatDescriptor* RawRoutines(PaletteRegistry* registry) {
  // Looked up at each call, so Adobe tables depend on a format of this name being in the given
  // registry. The pointer returned still belongs to the registry.
  const PaletteFormatEntry* entry = FindPaletteFormatByName(registry, kRawName);
  return entry ? &entry->descriptor : nullptr;
}

int32_t VT_CALL ProbeAdobe(PaletteRegistry* registry, PaletteLoadRequest* request, uint32_t flags) {
  const PaletteFormatDescriptor* raw = RawRoutines(registry);
  // Without raw routines the file is not claimed, as ReadAdobe could not load it.
  return raw && raw->probe ? raw->probe(registry, request, flags) : 0;
}

ColorTable* VT_CALL ReadAdobe(PaletteRegistry* registry, PaletteLoadRequest* request, uint32_t flags) {
  const PaletteFormatDescriptor* raw = RawRoutines(registry);
  if (!raw || !raw->read) return LoadFailure(request, kErrorOtherComponentsRequired);
  // The request and flags pass through unchanged, so the raw layout and count settings apply to
  // these files too.
  return raw->read(registry, request, flags);
}

int32_t VT_CALL WriteAdobe(PaletteRegistry* registry, const ColorTable* table, PaletteSaveRequest* request,
                           uint32_t flags) {
  const PaletteFormatDescriptor* raw = RawRoutines(registry);
  if (!raw || !raw->write) return SaveFailure(request, kErrorOtherComponentsRequired);
  return raw->write(registry, table, request, flags);
}

// ---- JASC text palettes -------------------------------------------------------------

constexpr char kJascSignature[] = "JASC-PAL";
constexpr size_t kJascSignatureLength = sizeof(kJascSignature) - 1;
// The signature and its line end.
constexpr size_t kJascTextStart = kJascSignatureLength + 2;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decimal tokens between white space. Other characters are taken as digits
// of whatever value they have, as the files' writers never put them there.
class Tokens {
 public:
  explicit Tokens(std::span<const uint8_t> text) : text_(text) {}

  // False at the end of the text.
  bool Next(uint32_t& value) {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    if (at_ >= text_.size()) return false;
    value = 0;
    // "255" builds up as 2, 25, 255. The arithmetic is unsigned, so a token too large for 32 bits
    // wraps round. The position stops at the token's end, ready for the next call.
    for (; at_ < text_.size() && !IsSpace(text_[at_]); ++at_) value = value * 10 + (text_[at_] - '0');
    return true;
  }

 private:
  std::span<const uint8_t> text_;
  size_t at_ = 0;
};

int32_t VT_CALL ProbeJasc(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  // Strictly greater, because the byte after the signature is read too.
  return request->size > kJascSignatureLength &&
         std::memcmp(request->data, kJascSignature, kJascSignatureLength) == 0 &&
         IsSpace(request->data[kJascSignatureLength]);
}

// A file that ends early gives the colours it completed.
ColorTable* VT_CALL ReadJasc(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  if (request->size < kJascTextStart) return LoadFailure(request, kErrorInvalidData);
  // Skips the signature and two bytes. After a single line feed this lands on the second character
  // of "0100", which still leaves a version token, and the version's value is not used.
  Tokens tokens({request->data + kJascTextStart, request->size - kJascTextStart});
  uint32_t version = 0;
  uint32_t count = 0;
  if (!tokens.Next(version) || !tokens.Next(count)) return LoadFailure(request, kErrorInvalidData);
  ColorTable* table = NewTable(request, count);
  if (!table) return nullptr;
  int32_t complete = 0;
  for (PaletteEntry& entry : std::span(table->colors, static_cast<size_t>(table->count))) {
    uint32_t red = 0, green = 0, blue = 0;
    // Leaves before the entry is stored, so a colour with just one or two values is dropped.
    if (!tokens.Next(red) || !tokens.Next(green) || !tokens.Next(blue)) break;
    // Keeps the low 8 bits: 255 stays 255, and 256 becomes 0.
    entry = {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 0};
    ++complete;
  }
  // Lowered after the loop, whose span has the announced length. With 16 colours announced and 10
  // complete, the table ends up with 10.
  table->count = complete;
  return table;
}

// Digits come out lowest first and are written back to front: 205 is stored as 5, 0, 2. The loop
// body runs once even for zero, which gives "0", and ten places hold the largest 32-bit value,
// 4294967295.
void WriteDecimal(StreamWriter& out, uint32_t value) {
  char digits[10];
  size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (length) out.Byte(static_cast<uint8_t>(digits[--length]));
}

int32_t VT_CALL WriteJasc(PaletteRegistry*, const ColorTable* table, PaletteSaveRequest* request, uint32_t) {
  const int32_t count = CountOf(table);
  // More than the text can need: the longest colour line, "255 255 255" and its line end, takes 13
  // bytes, and the lines before the colours at most 21.
  MemoryStream* stream = Output(request, 32 * static_cast<uint32_t>(count) + 74);
  if (!stream) return 0;
  StreamWriter out(stream);
  out.Bytes("JASC-PAL\r\n0100\r\n", 16);
  WriteDecimal(out, static_cast<uint32_t>(count));
  out.Bytes("\r\n", 2);
  for (const PaletteEntry& entry : std::span(table->colors, static_cast<size_t>(count))) {
    WriteDecimal(out, entry.red);
    out.Byte(' ');
    WriteDecimal(out, entry.green);
    out.Byte(' ');
    WriteDecimal(out, entry.blue);
    out.Bytes("\r\n", 2);
  }
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

// ---- Microsoft RIFF palettes ----------------------------------------------------------

constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint16_t kLogPaletteVersion = 0x0300;

int32_t VT_CALL ProbeMicrosoft(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  return request->size >= kRiffHeaderSize && std::memcmp(request->data, "RIFF", 4) == 0 &&
         std::memcmp(request->data + 8, "PAL ", 4) == 0;
}

ColorTable* VT_CALL ReadMicrosoft(PaletteRegistry*, PaletteLoadRequest* request, uint32_t) {
  ByteCursor data(request->data, request->size);
  data.Seek(kRiffHeaderSize);
  // Steps from chunk to chunk until "data" turns up. A round uses at least 8 bytes or fails, so
  // the search ends with the file.
  for (;;) {
    std::span<const uint8_t> id = data.Take(4);
    const uint32_t size = data.U32LE();
    // Has to come before the comparison, which reads four bytes of `id`.
    if (!data.ok()) return LoadFailure(request, kErrorInvalidData);
    if (std::memcmp(id.data(), "data", 4) == 0) break;
    if (!data.Skip(size)) return LoadFailure(request, kErrorInvalidData);
  }
  data.U16LE();  // the version
  const uint16_t count = data.U16LE();
  // Entries past the 256 a table holds are left in the file.
  const uint64_t kept = std::min<uint64_t>(count, kMaxColors);
  // Tested before the table is made, so this failure leaves nothing to free. An announced count of
  // 300 needs 4 * 256 = 1024 bytes here.
  if (!data.ok() || !data.Has(4 * kept)) return LoadFailure(request, kErrorInvalidData);
  ColorTable* table = NewTable(request, kept);
  // The file's entries match the table's in layout, red, green, blue and flags, so they are copied
  // in one piece.
  if (table) data.Copy(table->colors, 4 * static_cast<size_t>(kept));
  return table;
}

int32_t VT_CALL WriteMicrosoft(PaletteRegistry*, const ColorTable* table, PaletteSaveRequest* request, uint32_t) {
  const int32_t count = CountOf(table);
  MemoryStream* stream = Output(request, 16384);
  if (!stream) return 0;
  StreamWriter out(stream);
  // The offsets patched below count from here, since the caller's stream may already hold data.
  const uint32_t start = out.Offset();
  out.Bytes("RIFF", 4);
  out.U32LE(0);
  out.Bytes("PAL data", 8);
  out.U32LE(0);
  out.U16LE(kLogPaletteVersion);
  out.U16LE(static_cast<uint32_t>(count));
  out.Bytes(table->colors, 4 * static_cast<size_t>(count));
  const uint32_t end = out.Offset();
  // Neither size counts its own tag and size field. With 256 colours the data chunk holds 4 + 1024
  // = 1028 bytes, and the RIFF size is 1040.
  out.PatchU32LE(start + 16, end - (start + 20));
  out.PatchU32LE(start + 4, end - (start + 8));
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

}  // namespace

const PaletteFormatDescriptor kMicrosoftPaletteFormat = {ProbeMicrosoft, ReadMicrosoft, WriteMicrosoft,
                                                         "Microsoft Palette", "PAL"};
const PaletteFormatDescriptor kJascPaletteFormat = {ProbeJasc, ReadJasc, WriteJasc, "JASC Palette", "PAL"};
const PaletteFormatDescriptor kAdobeColorTableFormat = {ProbeAdobe, ReadAdobe, WriteAdobe, "Adobe Color Table", "ACT"};
// This probe does not look at the data and would accept the other formats' PAL files as well, so
// it has to be asked after theirs.
const PaletteFormatDescriptor kRawPaletteFormat = {ProbeRaw, ReadRaw, WriteRaw, kRawName, "PAL;RGB"};

}  // namespace vistrel
