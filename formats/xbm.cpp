#include "formats/xbm.h"

#include <cstdio>
#include <string_view>

#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/c_source.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

// XBM bytes hold the leftmost pixel in the lowest bit with 1 for black; the
// image's rows the other way round in both respects. The conversion is its
// own inverse.
uint8_t FlipByte(uint32_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (byte & (1u << bit)) reversed |= static_cast<uint8_t>(0x80 >> bit);
  return static_cast<uint8_t>(~reversed);
}

int32_t VT_CALL ProbeXbm(FormatRegistry*, LoadRequest*, uint32_t flags) { return (flags & kLoadExtensionFirst) != 0; }

int32_t ToDimension(uint32_t value) { return value > INT32_MAX ? -1 : static_cast<int32_t>(value); }

// Finds the size definitions and the start of the values; false when the
// text has no "_bits" array after them.
bool FindBits(CSourceTokens& tokens, int32_t& width, int32_t& height, bool& shortValues) {
  bool haveWidth = false;
  bool haveHeight = false;
  for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
    if (token == "#") {
      if (!tokens.Expect({"define"})) continue;
      const std::string_view name = tokens.Next();
      size_t digits = 0;
      const int32_t value = ToDimension(ParseNumber(tokens.Next(), &digits));
      if (digits == 0) continue;
      if (EndsWithIgnoringCase(name, "width")) {
        width = value;
        haveWidth = true;
      } else if (EndsWithIgnoringCase(name, "height")) {
        height = value;
        haveHeight = true;
      }
    } else if (token == "char" || token == "short") {
      if (EndsWithIgnoringCase(tokens.Next(), "bits") && tokens.Expect({"[", "]", "=", "{"}) && haveWidth &&
          haveHeight) {
        shortValues = token == "short";
        return true;
      }
    }
  }
  return false;
}

// The next value of the array; false at its end or at anything else.
bool NextValue(CSourceTokens& tokens, uint32_t& value) {
  std::string_view token = tokens.Next();
  while (token == ",") token = tokens.Next();
  size_t digits = 0;
  value = ParseNumber(token, &digits);
  return digits > 0;
}

Image* VT_CALL ReadXbm(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  CSourceTokens tokens({request->data, request->size});
  int32_t width = 0;
  int32_t height = 0;
  bool shortValues = false;
  if (!FindBits(tokens, width, height, shortValues)) return LoadFailure(request, kErrorInvalidData);

  const bool headerOnly = flags & kLoadHeaderOnly;
  // Every byte of pixels needs at least one character of text.
  if (!headerOnly && ClaimsTooMuch(PixelBufferBytes(width, height, 1), request->size, 2))
    return LoadFailure(request, kErrorInvalidData);
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(width, height, 1, &error, (flags & kLoadHeaderOnly) | kCreateZeroFill));
  if (!image) return LoadFailure(request, error);
  if (!SetBlackWhitePalette(image.get())) return LoadFailure(request, kErrorOutOfMemory);
  if (headerOnly) return image.release();

  const uint32_t rowBytes = GetRowBytes(image.get());
  const int valueBytes = shortValues ? 2 : 1;
  LoadProgress progress(image.get(), request, flags, false);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    // A value's bytes past the end of the row are the row's padding.
    for (uint32_t filled = 0; filled < rowBytes;) {
      uint32_t value = 0;
      if (!NextValue(tokens, value)) {
        request->error = kErrorInvalidData;
        return image.release();
      }
      for (int i = 0; i < valueBytes && filled < rowBytes; ++i) row[filled++] = FlipByte(value >> (8 * i));
    }
    if (!progress.FinishedBefore(y + 1)) {
      request->error = kErrorAborted;
      return image.release();
    }
  }
  return image.release();
}

// Lines of values: each starts with a tab and ends once it passes 70 characters.
class ValueLines {
 public:
  explicit ValueLines(StreamWriter& out) : out_(out) {}
  void Add(const char* text, size_t length) {
    if (length_ == 0) {
      out_.Byte('\t');
      length_ = 1;
    }
    out_.Bytes(text, length);
    length_ += length;
    if (length_ > 70) End();
  }
  void End() {
    if (length_ == 0) return;
    out_.Byte('\n');
    length_ = 0;
  }

 private:
  StreamWriter& out_;
  size_t length_ = 0;
};

bool Writable(const Image* image, SaveRequest* request) {
  if (!image || !image->bits) return SaveFailure(request, kErrorInvalidData);
  if (GetBitCount(image) != 1) return SaveFailure(request, kErrorColorNotSupported);
  if (!HasBlackWhitePalette(image)) return SaveFailure(request, kErrorGrayscaleOnly);
  return true;
}

int32_t VT_CALL WriteXbm(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!Writable(image, request)) return 0;
  if (flags & kSaveQueryOnly) return 1;

  const bool x10 = !(flags & kSaveOptions) || request->options[0] == 0;
  const int32_t width = GetImageWidth(image);
  const int32_t height = GetImageHeight(image);
  const uint32_t rowBytes = GetRowBytes(image);
  const uint32_t valueBytes = x10 ? 2 : 1;
  const uint64_t values = uint64_t{(rowBytes + valueBytes - 1) / valueBytes} * static_cast<uint32_t>(height);
  if (!OutputStream(request, values * (3 + 2 * valueBytes) + 256, 65536)) return 0;
  StreamWriter out(request->output);

  char text[64];
  const int headerLength = std::snprintf(text, sizeof text, "#define image_width %d\n#define image_height %d\n",
                                         width, height);
  out.Bytes(text, static_cast<size_t>(headerLength));
  // X11's own reader, and others after it, find the array only by the
  // pattern "static char %s = {", so "=" stands between spaces.
  const std::string_view declaration = x10 ? "static short image_bits[] = {\n" : "static char image_bits[] = {\n";
  out.Bytes(declaration.data(), declaration.size());

  ValueLines lines(out);
  SaveProgress progress(image, request, flags, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = GetRowAddress(image, y);
    for (uint32_t i = 0; i < rowBytes; i += valueBytes) {
      uint32_t value = FlipByte(row[i]);
      // X10 rows of an odd byte count are padded with a white byte.
      if (x10) value |= i + 1 < rowBytes ? uint32_t{FlipByte(row[i + 1])} << 8 : 0;
      const int length = std::snprintf(text, sizeof text, x10 ? "0x%04x," : "0x%02x,", value);
      lines.Add(text, static_cast<size_t>(length));
    }
    if (!out.ok()) return SaveFailure(request, kErrorWrite);
    if (!progress.Wrote(y)) return SaveFailure(request, kErrorAborted);
  }
  lines.End();
  out.Bytes("};\n", 3);
  return out.ok() ? 1 : SaveFailure(request, kErrorWrite);
}

constexpr const char* kTypeNames[] = {"X10", "X11"};
constexpr OptionChoices kTypeChoices{2, kTypeNames};
constexpr FormatOption kOptions[] = {{kOptionChoice, "Type", 0, &kTypeChoices}};
constexpr FormatOptionList kOptionList{1, kOptions};

}  // namespace

const FormatDescriptor kXbmFormat = {ProbeXbm, ReadXbm, WriteXbm, "X10/X11 Bitmap", "XBM", nullptr, &kOptionList};

}  // namespace vistrel
