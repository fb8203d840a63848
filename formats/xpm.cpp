/*
 * Reads and writes pictures stored as a C array of strings: a line of sizes, one string per
 * colour, then one string per row. The reader pulls tokens from the text in exactly that order,
 * because each part tells how to parse the next. It turns the colour strings into a table sorted
 * by pixel code, picks a pixel format from the number of colours, and looks up each pixel's code
 * in the table. The writer goes the other way for palette images, giving each palette index a
 * fixed-width code. Both are reached through the descriptor at the end.
 */
#include "formats/xpm.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/c_source.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// The limit comes from PackCode, which fits at most four 8-bit characters into 32 bits.
constexpr uint32_t kMaxCharsPerPixel = 4;
// Digits of the writer's base-92 codes. Neither the double quote nor the backslash is among them,
// so codes can stand in a C string without escaping.
constexpr std::string_view kCodeDigits =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
// WriteCode and WriteXpm use 92 as a literal, so the digit string must keep this length.
static_assert(kCodeDigits.size() == 92);

struct NamedColor {
  const char* name;
  Color color;
};
constexpr NamedColor kNamedColors[] = {
    {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},  {"green", 0x00FF00},
    {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF}, {"gray", 0x808080},
};

// ---- Reading --------------------------------------------------------------------

// A pixel code of up to four characters as one number that sorts like the text.
uint32_t PackCode(std::string_view code) {
  // The cast to uint8_t keeps characters above 0x7F from sign-extending over those already packed.
  // For example, "ab" gives 0x6162.
  uint32_t packed = 0;
  for (char c : code) packed = packed << 8 | static_cast<uint8_t>(c);
  return packed;
}

// One colour string. ParseColor sets `none` and `color`; `value` can be filled in only once all
// the entries have been counted and the pixel format is known.
struct ColorEntry {
  uint32_t code;
  bool none;
  Color color;
  uint32_t value;  // what the pixels store: palette index or colour
};

// The next word of `text` (split at spaces and tabs), consumed.
std::string_view NextWord(std::string_view& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  // With no blank after the word, find_first_of gives npos, which min clamps to the end of the
  // text.
  const size_t end = std::min(text.find_first_of(" \t", start), text.size());
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// "#" with two or four hexadecimal digits per channel, a name, or "none".
// Unknown colours read as black.
void ParseColor(std::string_view text, ColorEntry& entry) {
  entry.none = EqualsIgnoringCase(text, "none");
  // Black is set first, so every early return below leaves a defined colour.
  entry.color = 0;
  if (text.empty() || text[0] != '#') {
    for (const NamedColor& named : kNamedColors)
      if (EqualsIgnoringCase(text, named.name)) entry.color = named.color;
    return;
  }
  // Only lengths of 7 and 13 pass: 7 gives 2 digits per channel, 13 gives 4. The size test also
  // rejects lengths that don't divide evenly, such as 8.
  const size_t perChannel = (text.size() - 1) / 3;
  if (text.size() != 1 + 3 * perChannel || (perChannel != 2 && perChannel != 4)) return;
  Color color = 0;
  for (size_t channel = 0; channel < 3; ++channel) {
    uint32_t value = 0;
    if (!ParseHexDigits(text.substr(1 + channel * perChannel, perChannel), value)) return;
    // Four-digit channels keep their high byte, so "#FFFF80000000" becomes 0xFF8000.
    color = color << 8 | (perChannel == 4 ? value >> 8 : value);
  }
  entry.color = color;
}

// The next quoted string, after any commas.
bool NextString(CSourceTokens& tokens, std::string_view& body) {
  std::string_view token = tokens.Next();
  while (token == ",") token = tokens.Next();
  return token == "\"" && tokens.StringBody(body);
}

// "char", "*", the array's name (any run of tokens up to "[": netpbm names
// arrays after their file's path), "[", "]", "=", "{".
bool FindArray(CSourceTokens& tokens) {
  for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
    if (token != "char" || !tokens.Expect({"*"})) continue;
    std::string_view name = tokens.Next();
    // A "char *" with no name before the bracket isn't taken as the array; the search goes on from
    // there.
    if (name.empty() || name == "[") continue;
    while (!name.empty() && name != "[" && name != "=" && name != ";" && name != "{") name = tokens.Next();
    if (name == "[" && tokens.Expect({"]", "=", "{"})) return true;
  }
  return false;
}

struct Values {
  uint32_t width, height, colors, charsPerPixel;
};

// Reads the four numbers in field order and fails if one is missing. Words after the fourth are
// ignored.
bool ParseValues(std::string_view text, Values& values) {
  uint32_t* fields[] = {&values.width, &values.height, &values.colors, &values.charsPerPixel};
  for (uint32_t* field : fields) {
    size_t digits = 0;
    *field = ParseNumber(NextWord(text), &digits);
    if (digits == 0) return false;
  }
  return true;
}

// Smallest format whose palette holds the colours, or 24 when 256 entries aren't enough. The
// caller counts "None" as a colour, so 16 colours plus "None" need 8 bits.
int32_t BitCodeForColors(uint32_t colors) {
  if (colors <= 2) return 1;
  if (colors <= 16) return 4;
  if (colors <= 256) return 8;
  return 24;
}

// Looks at no data: the answer depends only on the flag.
int32_t VT_CALL ProbeXpm(FormatRegistry*, LoadRequest*, uint32_t flags) { return (flags & kLoadExtensionFirst) != 0; }

Image* VT_CALL ReadXpm(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  CSourceTokens tokens({request->data, request->size});
  std::string_view body;
  Values values{};
  if (!FindArray(tokens) || !NextString(tokens, body) || !ParseValues(body, values))
    return LoadFailure(request, kErrorInvalidData);
  if (values.charsPerPixel > kMaxCharsPerPixel) return LoadFailure(request, kErrorColorNotSupported);
  const uint32_t cpp = values.charsPerPixel;
  // Every colour string takes more than cpp + 2 characters of the text.
  if (cpp == 0 || values.colors == 0 || values.colors > tokens.remaining() / (cpp + 3))
    return LoadFailure(request, kErrorInvalidData);

  HeapBuffer<ColorEntry> entries;
  // The check above bounds this allocation by the text left: with one character per pixel and 400
  // bytes remaining, at most 100 entries pass.
  if (!entries.Allocate(values.colors)) return LoadFailure(request, kErrorOutOfMemory);
  for (ColorEntry& entry : entries.span()) {
    if (!NextString(tokens, body) || body.size() < cpp) return LoadFailure(request, kErrorInvalidData);
    entry.code = PackCode(body.substr(0, cpp));
    // The code is cut off by position, not as a word, since a blank is a valid code character.
    // Only the first key and colour after it are used.
    std::string_view rest = body.substr(cpp);
    NextWord(rest);  // the key
    ParseColor(NextWord(rest), entry);
  }
  // The binary search for each pixel needs this order. Palette indices follow it too, not the
  // order in the file.
  std::sort(entries.span().begin(), entries.span().end(),
            [](const ColorEntry& a, const ColorEntry& b) { return a.code < b.code; });
  // "None" is transparency: one index that becomes the colour key, or alpha
  // 0 when the colours need more than a palette.
  uint32_t colors = 0;
  bool hasNone = false;
  for (const ColorEntry& entry : entries.span()) {
    hasNone |= entry.none;
    colors += entry.none ? 0 : 1;
  }
  int32_t bitCode = BitCodeForColors(colors + (hasNone ? 1 : 0));
  // 256 colours plus "None" make 257, too many for a palette, so the image gets an alpha channel
  // instead.
  if (bitCode == 24 && hasNone) bitCode = 32;
  PaletteEntry palette[256] = {};
  // The slot just after the opaque colours, which take 0 to colors - 1. In a palette image it is
  // at most 255, because "None" was counted when the format was chosen.
  const uint32_t key = colors;
  // Advances only on opaque entries. With "None" second of three sorted entries, the values are 0,
  // 2, 1.
  uint32_t index = 0;
  for (ColorEntry& entry : entries.span()) {
    if (entry.none) {
      entry.value = bitCode <= 8 ? key : 0;
      continue;
    }
    if (bitCode <= 8) palette[index] = {uint8_t(entry.color >> 16), uint8_t(entry.color >> 8), uint8_t(entry.color), 0};
    entry.value = bitCode <= 8 ? index : bitCode == 32 ? 0xFF000000u | entry.color : entry.color;
    ++index;
  }

  // A size that doesn't fit in int32_t becomes -1 instead of being converted to some other number.
  const int32_t width = values.width > INT32_MAX ? -1 : static_cast<int32_t>(values.width);
  const int32_t height = values.height > INT32_MAX ? -1 : static_cast<int32_t>(values.height);
  const bool headerOnly = flags & kLoadHeaderOnly;
  // Every pixel takes at least one character of the text.
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(width, height, BitCountOfCode(bitCode)), request->size, 4))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(width, height, bitCode, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (bitCode <= 8 && !SetPalette(image.get(), palette)) return LoadFailure(request, kErrorOutOfMemory);
  if (hasNone) SetTransparency(image.get(), bitCode == 32 ? kTransparencyAlpha : kTransparencyColorKey);
  if (hasNone && bitCode <= 8) SetTransparentColor(image.get(), key);
  if (headerOnly) return image.release();

  LoadProgress progress(image.get(), request, flags, false);
  // Widened to 64 bits first, as a large width times 4 could overflow 32.
  const uint64_t rowCharacters = uint64_t{values.width} * cpp;
  bool unknownCode = false;
  for (int32_t y = 0; y < height; ++y) {
    // A row string may be longer than needed and its tail is ignored. A missing or short one ends
    // the load, returning the rows read so far with the error set.
    if (!NextString(tokens, body) || body.size() < rowCharacters) {
      request->error = kErrorInvalidData;
      return image.release();
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t code = PackCode(body.substr(static_cast<size_t>(x) * cpp, cpp));
      // lower_bound gives the first entry not less than the code, possibly the end or a different
      // code, so a match still has to be checked.
      const auto found = std::lower_bound(entries.span().begin(), entries.span().end(), code,
                                          [](const ColorEntry& entry, uint32_t key) { return entry.code < key; });
      const bool known = found != entries.span().end() && found->code == code;
      unknownCode |= !known;
      // A code missing from the table stores 0 and loading continues; the error is reported with
      // the complete image after the last row.
      SetPixelValue(image.get(), x, y, known ? found->value : 0);
    }
    if (!progress.FinishedBefore(y + 1)) {
      request->error = kErrorAborted;
      return image.release();
    }
  }
  if (unknownCode) request->error = kErrorInvalidData;
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

// Code of colour `index`: base 92, most significant digit first.
void WriteCode(uint32_t index, uint32_t charsPerPixel, char* out) {
  // Filled from the last character backwards. With two characters, index 100 is 1 * 92 + 8 and
  // becomes ".$".
  for (uint32_t i = charsPerPixel; i-- > 0; index /= 92) out[i] = kCodeDigits[index % 92];
}

int32_t VT_CALL WriteXpm(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  const int32_t bitCount = GetBitCount(image);
  if (bitCount > 8) return SaveFailure(request, kErrorColorNotSupported);
  // Every index the pixel format can hold gets a code and a colour line, whether or not a pixel
  // uses it.
  const uint32_t colors = 1u << bitCount;
  uint32_t cpp = 1;
  // Finds the shortest code length that covers all indices: one character for 2 or 16 colours, two
  // for 256, since 92 < 256 <= 8464.
  for (uint64_t reach = 92; reach < colors; reach *= 92) ++cpp;
  if (cpp > kMaxCharsPerPixel) return SaveFailure(request, kErrorColorNotSupported);
  // A query gets its answer after the format checks but before any output is started.
  if (flags & kSaveQueryOnly) return 1;

  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  const uint64_t rowCharacters = uint64_t{static_cast<uint32_t>(width)} * cpp;
  // The 4 extra bytes per row are two quotes, a comma and a newline. A colour line takes 14 + cpp
  // bytes, within the 24 counted for it.
  if (!OutputStream(request, (rowCharacters + 4) * static_cast<uint32_t>(height) + 24u * colors + 256, 65536))
    return 0;
  StreamWriter out(request->output);
  HeapBuffer<char> codes;
  HeapBuffer<char> line;
  if (!codes.Allocate(size_t{colors} * cpp) || !line.Allocate(static_cast<size_t>(rowCharacters) + 4))
    return SaveFailure(request, kErrorOutOfMemory);
  // Codes are built once per colour, so the pixel loop only copies characters.
  for (uint32_t i = 0; i < colors; ++i) WriteCode(i, cpp, &codes[size_t{i} * cpp]);

  char text[128];
  const int headerLength = std::snprintf(text, sizeof text,
                                         "/* XPM */\nstatic char *image[]={\n"
                                         "/* width height ncolors chars_per_pixel */\n\"%d %d %u %u\",\n"
                                         "/* colors */\n",
                                         width, height, colors, cpp);
  out.Bytes(text, static_cast<size_t>(headerLength));
  for (uint32_t i = 0; i < colors; ++i) {
    const RgbQuad& entry = image->info->colors[i];
    out.Byte('"');
    out.Bytes(&codes[size_t{i} * cpp], cpp);
    const int length = std::snprintf(text, sizeof text, " c #%02x%02x%02x\",\n", entry.red, entry.green, entry.blue);
    out.Bytes(text, static_cast<size_t>(length));
  }
  out.Bytes("/* pixels */\n", 13);

  SaveProgress progress(image, request, flags, height - 1);
  // The line buffer is reused for all rows. The opening quote stays in place while the codes and
  // the closing characters are rewritten.
  line[0] = '"';
  for (int32_t y = 0; y < height; ++y) {
    char* at = &line[1];
    for (int32_t x = 0; x < width; ++x, at += cpp)
      std::copy_n(&codes[size_t{GetPixelValue(image, x, y)} * cpp], cpp, at);
    std::copy_n("\",\n", 3, at);
    out.Bytes(line.data(), line.size());
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  out.Bytes("};\n", 3);
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

}  // namespace

const FormatDescriptor kXpmFormat = {ProbeXpm, ReadXpm, WriteXpm, "X11 Pixmap", "XPM", nullptr, nullptr};

}  // namespace vistrel
