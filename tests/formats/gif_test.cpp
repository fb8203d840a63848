/*
 * Checks the GIF reader, the writer and their LZW coding against independent, deliberately simple
 * models. GifLayout describes a file, BuildGif serialises it with the plain encoder ReferenceLzw,
 * and ReadGif decodes it; Walk takes written files apart block by block. Pictures are compared
 * either by index values or, through Shown, by what a viewer would see, because reader and writer
 * may change depth, palette or transparent index without changing the picture. Animations are
 * linked lists owned by their first image. The byte-level helpers do no bounds checks and rely on
 * well-formed input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "core/registry.h"
#include "formats/gif.h"
#include "formats/lzw_gif.h"
#include "tests/formats/byte_builder.h"
#include "tests/test_support.h"

namespace vistrel::test {
namespace {

constexpr const char* kGif = "Graphics Interchange Format";

// ---- A linear-scan LZW encoder, as plain as the format allows -------------------

// Pixel values below 2^bits in, code size byte, sub-blocks and terminator out.
Bytes ReferenceLzw(const std::vector<uint8_t>& pixels, uint32_t bits) {
  // GIF allows no code size below 2, even for two colours. Clear and end then take codes 4 and 5,
  // and strings start at 6.
  const uint32_t codeSize = std::max<uint32_t>(2, bits);
  const uint32_t clear = 1u << codeSize;
  struct Entry {
    uint32_t prefix, value;
  };
  // Entries are found by position: table[code] is the string of `prefix` followed by `value`.
  // Twelve-bit codes limit it to 4096.
  std::vector<Entry> table(4096);
  uint32_t width = codeSize + 1;
  uint32_t next = clear + 2;
  Bytes data;
  uint64_t bitBuffer = 0;
  uint32_t bitCount = 0;
  // Codes are packed from the low bits up and may straddle bytes. At most 7 bits wait in the
  // buffer between calls, so a 12-bit code fits easily.
  auto emit = [&](uint32_t code) {
    bitBuffer |= uint64_t{code} << bitCount;
    bitCount += width;
    for (; bitCount >= 8; bitCount -= 8, bitBuffer >>= 8) data.push_back(static_cast<uint8_t>(bitBuffer));
  };
  emit(clear);
  // Takes the first pixel unconditionally, so the list must not be empty. Frames given ready-made
  // data never come here.
  uint32_t prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint32_t value = pixels[i];
    // 0 can mean "not found" because it is never the code of an added string; those begin at clear
    // + 2.
    uint32_t found = 0;
    for (uint32_t code = clear + 2; code < next && !found; ++code)
      if (table[code].prefix == prefix && table[code].value == value) found = code;
    if (found) {
      prefix = found;
    } else {
      // The new string is entered before the old prefix is sent, so the encoder runs one entry
      // ahead of a decoder, which can complete that string only with the next code.
      table[next++] = {prefix, value};
      emit(prefix);
      prefix = value;
    }
    // The added 1 makes up for that lead. With code size 2 the width is 3 and `next` starts at 6;
    // after three codes it is 9, the decoder's count is 8, and both go on with 4 bits. Testing for
    // 8 would widen one code too early.
    if (next == (1u << width) + 1 && width < 12) ++width;
    // Entry 4095 has just been used, so the table restarts at once. The clear code still goes out
    // at the old width, and the pending prefix becomes the first code after it.
    if (next > 4095) {
      emit(clear);
      width = codeSize + 1;
      next = clear + 2;
    }
  }
  emit(prefix);
  emit(clear + 1);
  // Leftover bits go out in a last byte padded with zeros at the top.
  if (bitCount) data.push_back(static_cast<uint8_t>(bitBuffer));
  Bytes out{static_cast<uint8_t>(codeSize)};
  // The length prefix is one byte, so the data is cut into sub-blocks of at most 255 bytes. The
  // zero length that follows ends the list.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t length = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + length));
  }
  out.push_back(0);
  return out;
}

// Runs the real encoder in the order it needs: Allocate, Begin, Add as often as wanted, Finish.
// Its output has the shape of ReferenceLzw's, from the code size byte to the terminator, so the
// two can be compared directly.
Bytes ProductionLzw(const std::vector<uint8_t>& pixels, uint32_t bits) {
  StreamPtr stream(CreateStream(1024, 1024));
  StreamWriter out(stream.get());
  GifLzwEncoder encoder;
  EXPECT_TRUE(encoder.Allocate());
  encoder.Begin(out, bits);
  // Fed in uneven pieces, as rows of different widths would be.
  for (size_t at = 0; at < pixels.size(); at += 7)
    encoder.Add({pixels.data() + at, std::min<size_t>(7, pixels.size() - at)});
  encoder.Finish();
  EXPECT_TRUE(out.ok());
  return Bytes(stream->base, stream->base + StreamLength(stream.get()));
}

// Deterministic noise, `values` distinct values.
std::vector<uint8_t> Noise(size_t count, uint32_t values, uint32_t seed) {
  // A fixed linear congruential sequence, so failures repeat with the same seed. Values come from
  // the upper bits, whose period is longer than that of the low ones. `values` may be at most 256
  // to fit a byte.
  std::vector<uint8_t> pixels(count);
  for (uint8_t& p : pixels) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<uint8_t>((seed >> 16) % values);
  }
  return pixels;
}

// The code width a decoder reads after each code: one more bit whenever
// the table it builds reaches the next power of two.
class CodeWidths {
 public:
  explicit CodeWidths(uint32_t codeSize) : codeSize_(codeSize), clear_(1u << codeSize) { Reset(); }
  uint32_t width() const { return width_; }
  // Call it after each code, with the width read beforehand. The first code after a clear adds no
  // string, as there is no previous one to extend. With code size 2, three codes after a clear
  // bring `next_` from 6 to 8, which is 1 << 3, so the fourth has 4 bits. At 4096 entries the
  // count stops and the width stays 12.
  void After(uint32_t code) {
    if (code == clear_) return Reset();
    if (!afterClear_ && next_ < 4096 && ++next_ == (1u << width_) && width_ < 12) ++width_;
    afterClear_ = false;
  }

 private:
  void Reset() {
    width_ = codeSize_ + 1;
    next_ = clear_ + 2;
    afterClear_ = true;
  }
  uint32_t codeSize_, clear_, width_ = 0, next_ = 0;
  bool afterClear_ = true;
};

// Codes packed least significant bit first into one sub-block and the terminator.
Bytes PackCodes(uint32_t codeSize, const std::vector<uint32_t>& codes) {
  Bytes data;
  uint64_t bitBuffer = 0;
  uint32_t bitCount = 0;
  CodeWidths widths(codeSize);
  for (uint32_t code : codes) {
    bitBuffer |= uint64_t{code} << bitCount;
    for (bitCount += widths.width(); bitCount >= 8; bitCount -= 8, bitBuffer >>= 8)
      data.push_back(static_cast<uint8_t>(bitBuffer));
    // The width changes only after the code is packed, since it applies to the following one.
    widths.After(code);
  }
  if (bitCount) data.push_back(static_cast<uint8_t>(bitBuffer));
  Bytes out{static_cast<uint8_t>(codeSize), static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  return out;
}

// The codes of an image's data, read with the widths a decoder uses.
std::vector<uint32_t> UnpackCodes(const Bytes& lzw) {
  const uint32_t codeSize = lzw[0];
  const uint32_t clear = 1u << codeSize;
  Bytes data;
  // Joins the sub-blocks first, because codes run across their borders. The end pointer stays
  // valid since at least the terminator follows each block.
  for (size_t at = 1; lzw[at] != 0; at += lzw[at] + 1u) data.insert(data.end(), &lzw[at + 1], &lzw[at + 1 + lzw[at]]);
  std::vector<uint32_t> codes;
  CodeWidths widths(codeSize);
  uint64_t bitBuffer = 0;
  uint32_t bitCount = 0;
  size_t at = 0;
  while (true) {
    const uint32_t width = widths.width();
    for (; bitCount < width && at < data.size(); bitCount += 8) bitBuffer |= uint64_t{data[at++]} << bitCount;
    // Stops when no whole code is left, so data without an end code still gives its codes.
    if (bitCount < width) break;
    const uint32_t code = static_cast<uint32_t>(bitBuffer & ((1u << width) - 1));
    bitBuffer >>= width;
    bitCount -= width;
    codes.push_back(code);
    if (code == clear + 1) break;
    widths.After(code);
  }
  return codes;
}

// ---- Building files ---------------------------------------------------------------

struct Control {
  uint32_t disposal = 0;
  bool transparent = false;
  uint8_t key = 0;
  uint32_t delay = 0;
};

Control Dispose(uint32_t disposal) {
  Control control;
  control.disposal = disposal;
  return control;
}

Control Keyed(uint8_t key, uint32_t disposal = 0) {
  Control control = Dispose(disposal);
  control.transparent = true;
  control.key = key;
  return control;
}

// One image block of a file to be built. The default is a single pixel at the origin with no
// control block and no table of its own.
struct FrameLayout {
  int32_t left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> values;  // in file order
  std::optional<Control> control;
  std::vector<PaletteEntry> localTable;  // a power of two entries, or none
  bool interlaced = false;
  std::optional<Bytes> data;  // the LZW data as it is, instead of encoding `values`

  // The setters return a reference to the same object so that calls can be chained. On a temporary
  // that reference dies with the full expression, so the chain has to end in a copy, as it does in
  // the frame lists.
  FrameLayout& At(int32_t x, int32_t y) {
    left = x;
    top = y;
    return *this;
  }
  FrameLayout& With(const std::optional<Control>& block) {
    control = block;
    return *this;
  }
  FrameLayout& Local(const std::vector<PaletteEntry>& table) {
    localTable = table;
    return *this;
  }
  FrameLayout& Interlaced() {
    interlaced = true;
    return *this;
  }
  // Bypasses the encoder. The bytes must include the code size, the sub-blocks and the terminator,
  // and `values` may then stay empty.
  FrameLayout& Data(const Bytes& bytes) {
    data = bytes;
    return *this;
  }
};

FrameLayout Frame(int32_t width, int32_t height, const std::vector<uint8_t>& values) {
  FrameLayout frame;
  frame.width = width;
  frame.height = height;
  frame.values = values;
  return frame;
}

// A file to be built. Without a `loop` value no repeat block is written, which is not the same as
// a repeat value of 0.
struct GifLayout {
  int32_t width = 1, height = 1;
  std::vector<PaletteEntry> globalTable;
  uint8_t background = 0;
  std::optional<uint32_t> loop;  // the NETSCAPE repeat value
  std::vector<FrameLayout> frames;
};

GifLayout Screen(int32_t width, int32_t height,
               const std::vector<PaletteEntry>& globalTable = {{0, 0, 0, 0}, {255, 255, 255, 0}}) {
  GifLayout layout;
  layout.width = width;
  layout.height = height;
  layout.globalTable = globalTable;
  return layout;
}

// The smallest exponent, at least 1, whose power of two holds all entries: 2 gives 1, 16 gives 4,
// 17 would give 5. An empty table gives 1, so callers check for emptiness before they use the
// result.
uint32_t TableBits(size_t entries) {
  uint32_t bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

// Writes just the entries given, with no padding. The header announces a power of two, so any
// other length would shift whatever follows the table.
void AppendTable(ByteBuilder& b, const std::vector<PaletteEntry>& table) {
  for (const PaletteEntry& e : table) b.U8(e.red).U8(e.green).U8(e.blue);
}

Bytes BuildGif(const GifLayout& layout) {
  ByteBuilder b;
  b.Text("GIF89a").U16LE(static_cast<uint32_t>(layout.width)).U16LE(static_cast<uint32_t>(layout.height));
  const uint32_t globalBits = TableBits(layout.globalTable.size());
  // Bit 7 announces a table, and the low three bits hold its exponent less one: 16 entries give
  // 0x80 | 0x30 | 3 = 0xB3. The same number in bits 4 to 6 is the colour resolution.
  b.U8(layout.globalTable.empty() ? 0 : 0x80 | (globalBits - 1) << 4 | (globalBits - 1)).U8(layout.background).U8(0);
  AppendTable(b, layout.globalTable);
  // The application block that carries repetition: an 11-byte name, then a 3-byte sub-block made
  // of a 1 and the little-endian count.
  if (layout.loop) b.U8(0x21).U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(3).U8(1).U16LE(*layout.loop).U8(0);
  for (const FrameLayout& f : layout.frames) {
    // The packed byte holds the disposal method from bit 2 up and the transparency flag in bit 0:
    // method 2 with a key gives 9. The key byte is written either way, but counts only when the
    // flag is set.
    if (f.control)
      b.U8(0x21).U8(0xF9).U8(4).U8(f.control->disposal << 2 | (f.control->transparent ? 1 : 0))
          .U16LE(f.control->delay).U8(f.control->key).U8(0);
    const uint32_t localBits = TableBits(f.localTable.size());
    b.U8(0x2C).U16LE(static_cast<uint32_t>(f.left)).U16LE(static_cast<uint32_t>(f.top));
    b.U16LE(static_cast<uint32_t>(f.width)).U16LE(static_cast<uint32_t>(f.height));
    b.U8((f.localTable.empty() ? 0 : 0x80 | (localBits - 1)) | (f.interlaced ? 0x40 : 0));
    AppendTable(b, f.localTable);
    // The code size covers the larger of the two tables, so a frame with a small table of its own
    // still encodes whatever values the global one would allow.
    const uint32_t bits = TableBits(std::max(f.localTable.size(), layout.globalTable.size()));
    b.Append(f.data ? *f.data : ReferenceLzw(f.values, bits));
  }
  return b.U8(0x3B).bytes;
}

// What a viewer shows at a pixel: its colour, or this for nothing.
constexpr uint32_t kNothing = 0xFF000000;

// Reduces the three kinds of transparency to one answer, so that a keyed picture and a masked one
// compare equal if they look alike. Colours are cut to 24 bits, which keeps them apart from
// kNothing with its top byte set; black stays 0. A set mask pixel means hidden.
uint32_t Shown(const Image* image, int32_t x, int32_t y) {
  const uint32_t value = GetPixelValue(image, x, y);
  switch (GetTransparency(image)) {
    case kTransparencyColorKey:
      if (value == GetTransparentColor(image)) return kNothing;
      break;
    case kTransparencyMask:
      if (GetPixelValue(GetMask(image), x, y)) return kNothing;
      break;
    case kTransparencyAlpha:
      if (GetBitCount(image) == 32 && (value >> 24) == 0) return kNothing;
      break;
    default:
      break;
  }
  return GetPixelColor(image, x, y) & 0xFFFFFF;
}

// Row by row from the top, so position y * width + x holds pixel (x, y), the same order the
// expected lists use.
std::vector<uint32_t> ShownPixels(const Image* image) {
  std::vector<uint32_t> shown;
  for (int32_t y = 0; y < GetImageHeight(image); ++y)
    for (int32_t x = 0; x < GetImageWidth(image); ++x) shown.push_back(Shown(image, x, y));
  return shown;
}

std::vector<std::vector<uint32_t>> ShownFrames(const Image* image) {
  std::vector<std::vector<uint32_t>> frames;
  for (const Image* frame = image; frame; frame = frame->nextFrame) frames.push_back(ShownPixels(frame));
  return frames;
}

// Palette of 16 distinct colours: entry i is (i * 16, 255 - i * 16, i).
std::vector<PaletteEntry> Palette16() {
  std::vector<PaletteEntry> table;
  for (uint32_t i = 0; i < 16; ++i)
    table.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i), 0});
  return table;
}

uint32_t Rgb(const PaletteEntry& e) { return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue; }

// The request only points at the bytes, so they must outlive it.
LoadRequest RequestFor(const Bytes& bytes) {
  LoadRequest request{};
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  request.format = FindFormatByName(BuiltinRegistry(), kGif);
  return request;
}

// The format is given in the request, so no search among the others takes place. An image can come
// back together with an error, since frames read before a failure are kept; tests that care have
// to check both.
ImagePtr ReadGif(const Bytes& bytes, uint32_t flags = 0, int32_t* error = nullptr, uint32_t* infoFlags = nullptr) {
  LoadRequest request = RequestFor(bytes);
  KeepFixtureOf(request, kLoadUseFormat);
  ImagePtr image(Decode(BuiltinRegistry(), &request, flags | kLoadUseFormat));
  if (error) *error = request.error;
  if (infoFlags) *infoFlags = request.infoFlags;
  return image;
}

// ---- LZW ----------------------------------------------------------------------------

struct EncoderCase {
  const char* name;
  std::vector<uint8_t> pixels;
  uint32_t bits;
};

// The production encoder looks strings up by hash, the reference by a linear scan. Strings are
// unique, so both must find the same codes, and the outputs must agree byte for byte, clears and
// width changes included.
TEST(GifLzw, HashedEncoderWritesWhatTheLinearScanWrites) {
  std::vector<uint8_t> runs;
  // Runs of 97 equal pixels over 200 values, which build up long strings. The gradient below uses
  // 15 values in steps of 20 pixels.
  for (uint32_t i = 0; i < 30000; ++i) runs.push_back(static_cast<uint8_t>((i / 97) % 200));
  std::vector<uint8_t> gradient;
  for (uint32_t i = 0; i < 20000; ++i) gradient.push_back(static_cast<uint8_t>((i % 300) / 20));
  const EncoderCase cases[] = {
      {"one pixel", {1}, 1},
      {"one value", std::vector<uint8_t>(10000, 0), 1},
      {"two values", Noise(5000, 2, 1), 1},
      {"four values", Noise(40000, 4, 2), 2},
      {"gradient", gradient, 4},
      {"noise filling the table many times", Noise(120000, 256, 3), 8},
      {"long runs", runs, 8},
  };
  for (const EncoderCase& c : cases) EXPECT_EQ(ProductionLzw(c.pixels, c.bits), ReferenceLzw(c.pixels, c.bits)) << c.name;
}

TEST(GifLzw, EncoderClearsAfterTheLastDynamicCode) {
  // From clear + 2 to 4095 there are 4094 - clear strings, and each costs one code: 4090 with two
  // bits, 3838 with eight. A clear sent one entry too early or too late changes the count. The
  // 30000 noisy pixels are there to fill the table at least once.
  for (uint32_t bits : {2u, 8u}) {
    std::vector<uint32_t> codes = UnpackCodes(ProductionLzw(Noise(30000, 1u << bits, 9), bits));
    const uint32_t clear = 1u << bits;
    ASSERT_EQ(codes[0], clear);
    const auto second = std::find(codes.begin() + 1, codes.end(), clear);
    ASSERT_NE(second, codes.end());
    // One code for each dynamic entry from clear + 2 to 4095.
    EXPECT_EQ(second - codes.begin() - 1, 4094 - static_cast<int32_t>(clear)) << "bits " << bits;
  }
}

TEST(GifLzw, TwoColourImagesUseCodeSizeTwo) {
  ImagePtr image(CreateImage(8, 2, 1, nullptr, kCreateZeroFill));
  SetPixelValue(image.get(), 3, 1, 1);
  const Bytes file = EncodeImage(image.get(), kGif);
  // A two-entry table ends at 13 + 6 and the image descriptor takes 10 bytes, so the code size
  // byte is at 29.
  ASSERT_GT(file.size(), 13u + 6 + 10);
  // Header, screen, two table entries, image descriptor, then the code size.
  EXPECT_EQ(file[13 + 6 + 10], 2);
}

struct DecodeCase {
  const char* name;
  Bytes data;
  std::vector<uint32_t> expected;  // values of a 5 x 1 image that starts all 3
};

// With code size 2 the first free code is 6. In the first case 6 arrives before it is complete, so
// it means the previous string plus that string's first value: 1, then 1 1, then 2. The fifth
// pixel gets no data and keeps the 3 painted by the first frame. None of these streams may count
// as an error.
TEST(GifLzw, DecoderCases) {
  const uint32_t clear = 4, end = 5;
  const DecodeCase cases[] = {
      {"KwKwK: a code one past the table repeats the previous string", PackCodes(2, {clear, 1, 6, 2, end}),
       {1, 1, 1, 2, 3}},
      {"no end code before the terminator", PackCodes(2, {clear, 1, 2, 1, 2}), {1, 2, 1, 2, 3}},
      {"no clear code at the start", PackCodes(2, {2, 1, 6, end}), {2, 1, 2, 1, 3}},
      {"a clear code in the middle", PackCodes(2, {clear, 1, clear, 2, 6, end}), {1, 2, 2, 2, 3}},
      {"a first code that names no string", PackCodes(2, {clear, 7, 1, end}), {3, 3, 3, 3, 3}},
      {"the end code stops decoding", PackCodes(2, {clear, 1, end, 2, 2}), {1, 3, 3, 3, 3}},
  };
  std::vector<PaletteEntry> four = Palette16();
  four.resize(4);
  for (const DecodeCase& c : cases) {
    // Frame 1 paints the screen with 3; frame 2 is decoded over it.
    GifLayout layout = Screen(5, 1, four);
    layout.frames = {Frame(5, 1, {3, 3, 3, 3, 3}), Frame(5, 1, {}).Data(c.data)};
    int32_t error = -1;
    ImagePtr image = ReadGif(BuildGif(layout), 0, &error);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(error, kErrorNone) << c.name;
    ASSERT_EQ(CountFrames(image.get()), 2) << c.name;
    EXPECT_EQ(PixelValues(image->nextFrame), c.expected) << c.name;
  }
}

TEST(GifLzw, LongDataDecodesToWhatWasEncoded) {
  // Past the point where the table is full, with clears and width changes.
  for (uint32_t bits : {1u, 3u, 8u}) {
    const std::vector<uint8_t> pixels = Noise(300 * 200, 1u << bits, bits);
    // The palette is all black here, so only the index values tell pixels apart, and those are
    // what is compared. A table of two entries also covers one-bit pixels coded with code size 2.
    GifLayout layout = Screen(300, 200, std::vector<PaletteEntry>(size_t{1} << bits));
    layout.frames = {Frame(300, 200, pixels).Data(ProductionLzw(pixels, bits))};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelValues(image.get()), std::vector<uint32_t>(pixels.begin(), pixels.end())) << "bits " << bits;
  }
}

// ---- Reading ------------------------------------------------------------------------

TEST(GifRead, Probe) {
  const FormatEntry* gif = FindFormatByName(BuiltinRegistry(), kGif);
  ASSERT_TRUE(gif);
  struct {
    Bytes data;
    int32_t accepted;
  } cases[] = {{{'G', 'I', 'F', '8', '7', 'a'}, 1}, {{'G', 'I', 'F', '8'}, 1}, {{'G', 'I', 'F'}, 0},
               {{'G', 'I', 'F', '9', '7', 'a'}, 0}, {{'g', 'i', 'f', '8', '9', 'a'}, 0}};
  for (auto& c : cases) {
    // Calls the probe directly. Four bytes are enough to accept a file, three are not, and letter
    // case matters.
    LoadRequest request = RequestFor(c.data);
    EXPECT_EQ(gif->descriptor.probe(BuiltinRegistry(), &request, 0), c.accepted);
  }
}

TEST(GifRead, TableSizeGivesTheBitCode) {
  struct {
    size_t entries;
    int32_t code;
  } cases[] = {{2, 1}, {4, 4}, {8, 4}, {16, 4}, {32, 8}, {64, 8}, {256, 8}};
  for (auto& c : cases) {
    std::vector<PaletteEntry> table(c.entries);
    for (size_t i = 0; i < c.entries; ++i) table[i] = {static_cast<uint8_t>(i), 7, 9, 0};
    // No global table, so the depth can come only from the frame's own. Up to 2 entries give 1
    // bit, up to 16 give 4 bits, and more give 8. The first pixel has value 1, whose colour is
    // 0x010709.
    GifLayout layout = Screen(2, 1, {});
    layout.frames = {Frame(2, 1, {1, 0}).Local(table)};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image) << c.entries;
    EXPECT_EQ(GetBitCode(image.get()), c.code) << c.entries;
    EXPECT_EQ(GetPixelColor(image.get(), 0, 0), 0x010709u);
    EXPECT_EQ(GetCompression(image.get()), kCompressionLzw);
  }
}

TEST(GifRead, LoopCountAndDelay) {
  // The file stores repetitions after the first showing, the image stores showings: 1 becomes 2,
  // and 65535 becomes 65536, which needs more than 16 bits. 0 stays 0, and with no repeat block
  // the count is 1.
  struct {
    std::optional<uint32_t> repeats;
    int32_t loopCount;
  } cases[] = {{std::nullopt, 1}, {0, 0}, {1, 2}, {65535, 65536}};
  for (auto& c : cases) {
    GifLayout layout = Screen(1, 1);
    layout.loop = c.repeats;
    Control delayed;
    // 7 hundredths of a second are 70 milliseconds.
    delayed.delay = 7;
    layout.frames = {Frame(1, 1, {1}).With(delayed), Frame(1, 1, {0})};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image);
    EXPECT_EQ(GetLoopCount(image.get()), c.loopCount);
    EXPECT_EQ(GetDelay(image.get()), 70);
    // The graphic control stays in force for the frames after it.
    EXPECT_EQ(GetDelay(image->nextFrame), 70);
  }
}

// The disposal methods of frames 1 and 2, and the index values the screen must show in frames 2
// and 3. A frame's disposal is first visible in the frame after it.
struct DisposalCase {
  uint32_t first, second;
  std::vector<uint32_t> frame2, frame3;
};

TEST(GifRead, DisposalMethodsCompose) {
  // Frame 1 fills a 4 x 1 screen with 1, frame 2 draws 2 2 at x = 1, frame 3
  // draws 3 at x = 2; the background is 0.
  const DisposalCase cases[] = {
      {0, 0, {1, 2, 2, 1}, {1, 2, 3, 1}},
      {1, 1, {1, 2, 2, 1}, {1, 2, 3, 1}},
      {2, 1, {0, 2, 2, 0}, {0, 2, 3, 0}},
      {1, 2, {1, 2, 2, 1}, {1, 0, 3, 1}},
      {1, 3, {1, 2, 2, 1}, {1, 1, 3, 1}},
      // Restoring to what was there before frame 2 brings back the cleared screen.
      {2, 3, {0, 2, 2, 0}, {0, 0, 3, 0}},
      // Before the first frame there was the background.
      {3, 1, {0, 2, 2, 0}, {0, 2, 3, 0}},
      {3, 3, {0, 2, 2, 0}, {0, 0, 3, 0}},
      {4, 5, {1, 2, 2, 1}, {1, 2, 3, 1}},
      {7, 6, {1, 2, 2, 1}, {1, 2, 3, 1}},
  };
  // For methods 1 then 2, frame 2 shows 1 2 2 1; its rectangle is then cleared to 1 0 0 1, and
  // frame 3 makes it 1 0 3 1. Method 3 in its place restores 1 1 1 1, so the result is 1 1 3 1.
  // Methods 4 to 7 must leave the screen alone, like 0 and 1.
  for (const DisposalCase& c : cases) {
    GifLayout layout = Screen(4, 1, Palette16());
    layout.frames = {Frame(4, 1, {1, 1, 1, 1}).With(Dispose(c.first)), Frame(2, 1, {2, 2}).At(1, 0).With(Dispose(c.second)),
                   Frame(1, 1, {3}).At(2, 0).With(Control())};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image);
    ASSERT_EQ(CountFrames(image.get()), 3);
    EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(PixelValues(image->nextFrame), c.frame2) << c.first << "/" << c.second;
    EXPECT_EQ(PixelValues(image->nextFrame->nextFrame), c.frame3) << c.first << "/" << c.second;
  }
}

TEST(GifRead, TransparentPixelsKeepWhatIsBelow) {
  // The first frame covers two of three pixels. Its key is 5 while the background is 4, so the
  // uncovered pixel shows which of the two was used as fill.
  GifLayout layout = Screen(3, 1, Palette16());
  layout.background = 4;
  layout.frames = {Frame(2, 1, {5, 1}).With(Keyed(5, 1)), Frame(3, 1, {2, 5, 5}).With(Keyed(5, 1))};
  ImagePtr image = ReadGif(BuildGif(layout));
  ASSERT_TRUE(image);
  // Uncovered and transparent pixels of the first frame show the fill: the
  // transparent index, so nothing.
  EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{5, 1, 5}));
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyColorKey);
  EXPECT_EQ(GetTransparentColor(image.get()), 5u);
  // The second frame draws only its 2. Its two keyed pixels let the 1 and the empty pixel below
  // show through.
  EXPECT_EQ(PixelValues(image->nextFrame), (std::vector<uint32_t>{2, 1, 5}));
}

// Optimised animations use as transparent index a value the frame below
// shows as a colour; over an opaque screen the composed frame keeps its
// values and needs no key.
TEST(GifRead, KeyOverAnOpaqueScreenIsDropped) {
  GifLayout layout = Screen(3, 1, Palette16());
  // In the first frame 5 is an ordinary colour, in the next two it is the key. The depth must stay
  // 4 bits: a composed frame with no empty pixel needs neither a key nor a deeper format.
  layout.frames = {Frame(3, 1, {5, 1, 2}), Frame(3, 1, {3, 5, 5}).With(Keyed(5)), Frame(1, 1, {4}).With(Keyed(5))};
  ImagePtr image = ReadGif(BuildGif(layout));
  ASSERT_TRUE(image);
  ASSERT_EQ(CountFrames(image.get()), 3);
  const Image* second = image->nextFrame;
  EXPECT_EQ(GetBitCode(second), 4);
  EXPECT_EQ(GetTransparency(second), kTransparencyNone);
  EXPECT_EQ(PixelValues(second), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(PixelValues(second->nextFrame), (std::vector<uint32_t>{4, 1, 2}));
}

TEST(GifRead, WithoutTransparencyTheScreenStartsAsBackground) {
  GifLayout layout = Screen(3, 1, Palette16());
  layout.background = 4;
  // Only the middle pixel is drawn. With no key in force the two others take the background index
  // 4 and count as opaque.
  layout.frames = {Frame(1, 1, {9}).At(1, 0)};
  ImagePtr image = ReadGif(BuildGif(layout));
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{4, 9, 4}));
  EXPECT_EQ(GetTransparency(image.get()), kTransparencyNone);
}

TEST(GifRead, FramesWithOtherTablesKeepTheColoursBelow) {
  // Composed frames stay indexed as long as one table can describe both the old and the new
  // pixels. When the same index would need two colours, or the key moves to a value already used
  // as a colour, the frame turns into 32-bit.
  const std::vector<PaletteEntry> global = Palette16();
  std::vector<PaletteEntry> reversed(global.rbegin(), global.rend());
  std::vector<PaletteEntry> extended = global;
  extended.resize(32, {1, 2, 3, 0});
  struct {
    const char* name;
    std::vector<PaletteEntry> local;
    std::optional<Control> control;
    int32_t code;  // of the composed second frame
  } cases[] = {
      // The first frame's values mean the same under the wider table.
      {"same colours, more of them", extended, std::nullopt, 8},
      {"other colours", reversed, std::nullopt, 32},
      {"other transparent index", global, Keyed(7), 32},
  };
  for (auto& c : cases) {
    GifLayout layout = Screen(4, 2, global);
    // Where the second frame has no control block, the key 0 of the first stays in force. Its
    // hidden seventh pixel must therefore stay empty in all three cases.
    layout.frames = {Frame(4, 2, {1, 2, 3, 4, 5, 6, 0, 9}).With(Keyed(0)),
                   Frame(2, 1, {7, 8}).At(1, 0).With(c.control).Local(c.local)};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image) << c.name;
    ASSERT_TRUE(image->nextFrame) << c.name;
    const std::vector<PaletteEntry>& second = c.local.empty() ? global : c.local;
    // When 7 is the key, the pixel drawn with it shows global entry 2 from below. Its neighbour
    // with value 8 is drawn in each case.
    const bool hidesSeven = c.control && c.control->transparent;
    std::vector<uint32_t> expected = {Rgb(global[1]), hidesSeven ? Rgb(global[2]) : Rgb(second[7]), Rgb(second[8]),
                                      Rgb(global[4]),  Rgb(global[5]), Rgb(global[6]), kNothing, Rgb(global[9])};
    EXPECT_EQ(ShownPixels(image->nextFrame), expected) << c.name;
    EXPECT_EQ(GetBitCode(image->nextFrame), c.code) << c.name;
  }
}

// Composing works on whole bytes of 1- and 4-bit rows. Frames at odd places
// and widths on a screen wider than a byte, cleared, keyed and moving between
// depths, must show what placing each pixel by itself shows.
TEST(GifRead, PackedCanvasesComposeAsPixelByPixel) {
  // A width of 21 leaves a partly used last byte at both depths: 5 of 8 bits with one bit per
  // pixel, and one of two pixels with four.
  constexpr int32_t kWidth = 21, kHeight = 3;
  // Red and green repeat every 16 entries, but blue is the index itself, so up to 256 entries stay
  // distinct. A longer table begins with the same entries as a shorter one.
  auto table = [](uint32_t size) {
    std::vector<PaletteEntry> entries;
    for (uint32_t i = 0; i < size; ++i)
      entries.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i), 0});
    return entries;
  };
  struct Placed {
    int32_t left, top, width, height;
    Control control;
    bool local;  // a wider table whose first entries are the global ones
  };
  // Left edges and widths are mostly odd or off a byte border, so masks at both ends of a row are
  // exercised. Only disposal methods 1 and 2 occur, because the model below does not restore
  // earlier screens.
  const Placed placed[] = {
      {0, 0, kWidth, kHeight, Dispose(2), false}, {3, 1, 13, 2, Dispose(2), false}, {2, 0, 19, 3, Dispose(1), true},
      {9, 2, 5, 1, Dispose(1), false},          {2, 0, 11, 3, Keyed(0, 2), false}, {0, 0, kWidth, 1, Dispose(1), false},
  };
  struct {
    const char* name;
    uint32_t global, local;
    // An index into the 19-pixel-wide third frame, which starts at column 2. 18 is the end of its
    // first row, screen column 20, the last one; 18 + 19 is the end of its second row; 7 falls on
    // column 9.
    int32_t wideAt;  // a pixel of the wide-table frame given a value only its table has, or -1
  } cases[] = {
      {"1 bit", 2, 16, -1}, {"1 bit, a wide value in the last column", 2, 16, 18},
      {"1 bit, a wide value inside", 2, 16, 7}, {"4 bits", 16, 256, -1},
      {"4 bits, a wide value in the last column", 16, 256, 18 + 19},
  };
  for (auto& c : cases) {
    GifLayout layout = Screen(kWidth, kHeight, table(c.global));
    layout.background = 1;
    std::vector<uint32_t> shown(size_t{kWidth} * kHeight);
    std::vector<std::vector<uint32_t>> expected;
    const Placed* previous = nullptr;
    uint32_t seed = 11;
    for (const Placed& p : placed) {
      std::vector<uint8_t> values = Noise(static_cast<size_t>(p.width) * p.height, c.global, seed++);
      // The size of the global table is the first value it cannot hold: 2 with one bit, 16 with
      // four. A single such pixel must make the composed frame deeper, even in the last, partly
      // filled byte of a row.
      if (p.local && c.wideAt >= 0) values[static_cast<size_t>(c.wideAt)] = static_cast<uint8_t>(c.global);
      const std::vector<PaletteEntry> colours = table(p.local ? c.local : c.global);
      FrameLayout frame = Frame(p.width, p.height, values).At(p.left, p.top).With(p.control);
      if (p.local) frame.Local(colours);
      layout.frames.push_back(frame);
      // What a viewer shows: the fill first, then the frame's shown pixels.
      const uint32_t fill = p.control.transparent ? kNothing : Rgb(colours[layout.background]);
      const Placed whole{0, 0, kWidth, kHeight, {}, false};
      // Before the first frame the whole screen is filled; later only the rectangle of a previous
      // frame with method 2. The fill depends on the frame about to be drawn: nothing if it is
      // keyed, its background colour otherwise.
      const Placed* cleared = !previous ? &whole : previous->control.disposal == 2 ? previous : nullptr;
      for (int32_t y = 0; cleared && y < cleared->height; ++y)
        for (int32_t x = 0; x < cleared->width; ++x) shown[size_t{kWidth} * (cleared->top + y) + cleared->left + x] = fill;
      for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
          const uint8_t value = values[static_cast<size_t>(y * p.width + x)];
          if (p.control.transparent && value == p.control.key) continue;
          shown[size_t{kWidth} * (p.top + y) + p.left + x] = Rgb(colours[value]);
        }
      expected.push_back(shown);
      // Points into the constant `placed` array, so it stays valid for the next round.
      previous = &p;
    }
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(ShownFrames(image.get()), expected) << c.name;
  }
}

TEST(GifRead, InterlacedRowsGoThroughThePasses) {
  // One pixel per row, so every string of the data spans rows, some of them
  // across the end of a pass.
  std::vector<uint8_t> fileRows = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  // Replaces the values above with 0 1 0 1 2 3 2 3 4 5, so most rows can be told apart and some
  // short strings still repeat.
  for (size_t i = 0; i < fileRows.size(); ++i) fileRows[i] = static_cast<uint8_t>(i % 2 + (i / 4) * 2);
  GifLayout layout = Screen(1, 10, Palette16());
  layout.frames = {Frame(1, 10, fileRows).Interlaced()};
  uint32_t infoFlags = 0;
  ImagePtr image = ReadGif(BuildGif(layout), 0, nullptr, &infoFlags);
  ASSERT_TRUE(image);
  EXPECT_TRUE(infoFlags & kInfoInterlaced);
  // Where each row of the file belongs: rows 0 and 8 in the first pass, 4 in the second, 2 and 6
  // in the third, and the odd rows in the fourth.
  const int32_t placement[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int32_t sequential = 0; sequential < 10; ++sequential)
    EXPECT_EQ(GetPixelValue(image.get(), 0, placement[sequential]), fileRows[sequential]) << sequential;
}

TEST(GifRead, ShortInterlacedImagesSkipEmptyPasses) {
  // The passes start at rows 0, 4, 2 and 1, so a low picture has passes without rows. With height
  // 2 the second row in the file must go straight to the fourth pass; with height 3 only the
  // second pass is empty.
  struct {
    int32_t height;
    std::vector<int32_t> placement;
  } cases[] = {{1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}};
  for (auto& c : cases) {
    std::vector<uint8_t> values;
    for (int32_t i = 0; i < c.height; ++i) values.push_back(static_cast<uint8_t>(i + 1));
    GifLayout layout = Screen(1, c.height, Palette16());
    layout.frames = {Frame(1, c.height, values).Interlaced()};
    ImagePtr image = ReadGif(BuildGif(layout));
    ASSERT_TRUE(image);
    for (int32_t i = 0; i < c.height; ++i)
      EXPECT_EQ(GetPixelValue(image.get(), 0, c.placement[i]), values[i]) << c.height << " row " << i;
  }
}

TEST(GifRead, FlagsLimitWhatIsRead) {
  GifLayout layout = Screen(5, 3, Palette16());
  layout.frames = {Frame(5, 3, std::vector<uint8_t>(15, 1)).Interlaced(), Frame(2, 1, {2, 2})};
  const Bytes file = BuildGif(layout);
  uint32_t infoFlags = 0;
  int32_t error = -1;
  ImagePtr header = ReadGif(file, kLoadHeaderOnly, &error, &infoFlags);
  ASSERT_TRUE(header);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetImageWidth(header.get()), 5);
  EXPECT_EQ(GetImageHeight(header.get()), 3);
  EXPECT_EQ(GetBitCode(header.get()), 4);
  // Size, depth and interlacing are known from the headers alone, so neither pixels nor a display
  // palette may have been created.
  EXPECT_FALSE(header->bits);
  EXPECT_FALSE(header->displayPalette);
  EXPECT_FALSE(header->nextFrame);
  EXPECT_TRUE(infoFlags & kInfoInterlaced);

  ImagePtr first = ReadGif(file, kLoadFirstFrame);
  ASSERT_TRUE(first);
  EXPECT_EQ(CountFrames(first.get()), 1);
  ImagePtr all = ReadGif(file);
  ASSERT_TRUE(all);
  EXPECT_EQ(CountFrames(all.get()), 2);
}

TEST(GifRead, BlockWalk) {
  GifLayout layout = Screen(2, 1, Palette16());
  layout.frames = {Frame(2, 1, {3, 4})};
  Bytes file = BuildGif(layout);
  // 13 bytes of header and screen descriptor, then 16 colours of 3 bytes.
  const size_t afterTable = 13 + 48;
  // A comment, a plain text block and stray bytes before the image are passed over.
  ByteBuilder extras;
  // The text is made of the bytes that introduce an image, end the file and introduce an
  // extension. A reader that scans for them instead of following the sub-block lengths would stop
  // or go astray here.
  extras.U8(0x21).U8(0xFE).U8(3).Text(",;!").U8(0);
  extras.U8(0x21).U8(0x01).U8(12).Zeros(12).U8(2).Text(",,").U8(0);
  extras.U8(0x00).U8(0x99);
  file.insert(file.begin() + afterTable, extras.bytes.begin(), extras.bytes.end());
  ImagePtr image = ReadGif(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{3, 4}));
  EXPECT_FALSE(image->nextFrame);
}

TEST(GifRead, DataAfterTheEndCodeIsNotAFrame) {
  GifLayout layout = Screen(2, 1, Palette16());
  // Ends with the end code and the terminator. The terminator is taken off so that one more
  // sub-block can follow in the same list.
  Bytes data = ReferenceLzw({3, 4}, 4);
  data.pop_back();  // terminator
  // A sub-block after the end code whose bytes look like an image descriptor.
  const Bytes junk = {10, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  data.insert(data.end(), junk.begin(), junk.end());
  layout.frames = {Frame(2, 1, {}).Data(data)};
  ImagePtr image = ReadGif(BuildGif(layout));
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelValues(image.get()), (std::vector<uint32_t>{3, 4}));
  EXPECT_FALSE(image->nextFrame);
}

TEST(GifRead, Failures) {
  GifLayout good = Screen(2, 1);
  good.frames = {Frame(2, 1, {1, 0})};
  const Bytes file = BuildGif(good);
  GifLayout hugeScreen = Screen(65535, 65535, std::vector<PaletteEntry>(256));
  hugeScreen.frames = {Frame(1, 1, {1})};
  GifLayout hugeFrame = Screen(1, 1);
  hugeFrame.frames = {Frame(65535, 65535, {1})};
  // Neither the wide screen nor the tall frame alone, but the canvas of both.
  GifLayout crossed = Screen(65535, 1);
  crossed.frames = {Frame(1, 65535, {1})};
  struct {
    const char* name;
    Bytes data;
    int32_t error;
  } cases[] = {
      {"cut inside the screen descriptor", Bytes(file.begin(), file.begin() + 10), kErrorInvalidData},
      {"cut inside the global table", Bytes(file.begin(), file.begin() + 15), kErrorInvalidData},
      {"no image", Bytes(file.begin(), file.begin() + 19), kErrorInvalidData},
      {"a screen its frames cannot reach", BuildGif(hugeScreen), kErrorInvalidData},
      {"a frame its data cannot fill", BuildGif(hugeFrame), kErrorInvalidData},
      {"a canvas of a wide screen and a tall frame", BuildGif(crossed), kErrorInvalidData},
  };
  for (auto& c : cases) {
    int32_t error = -1;
    EXPECT_FALSE(ReadGif(c.data, 0, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(GifRead, LargeScreenOpensWhenItsFramesCoverIt) {
  constexpr int32_t kTile = 1024;
  GifLayout tiled = Screen(2 * kTile, 2 * kTile);
  for (uint8_t tile = 0; tile < 4; ++tile) {
    // Tiles go left to right, then down. The left ones hold 0 and the right ones 1, so a tile in
    // the wrong column shows in the two pixels checked later.
    const std::vector<uint8_t> solid(size_t{kTile} * kTile, tile % 2);
    tiled.frames.push_back(FrameLayout(Frame(kTile, kTile, {}).At(tile % 2 * kTile, tile / 2 * kTile))
                               .Data(ProductionLzw(solid, 1)));
  }
  int32_t error = -1;
  ImagePtr image = ReadGif(BuildGif(tiled), 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  // Each of the four frames is returned at full screen size, with the earlier tiles left in place
  // below it.
  ASSERT_EQ(CountFrames(image.get()), 4);
  const Image* last = image->nextFrame->nextFrame->nextFrame;
  EXPECT_EQ(GetImageWidth(last), 2 * kTile);
  EXPECT_EQ(GetPixelValue(last, kTile + 5, 2 * kTile - 1), 1u);
  EXPECT_EQ(GetPixelValue(last, kTile - 5, 2 * kTile - 1), 0u);

  // The same screen around one small frame is more than its data can paint.
  GifLayout sparse = Screen(2 * kTile, 2 * kTile);
  sparse.frames = {Frame(16, 16, std::vector<uint8_t>(256, 1))};
  EXPECT_FALSE(ReadGif(BuildGif(sparse), 0, &error));
  EXPECT_EQ(error, kErrorInvalidData);
}

// A frame's pixels come from its own data: the frames after it cannot make
// up for a rectangle its data could never fill.
TEST(GifRead, AFrameItsOwnDataCannotFillEndsTheFrames) {
  GifLayout layout = Screen(2, 1, std::vector<PaletteEntry>(256));
  // The middle frame claims 16 million pixels with data for one. The third brings thousands of
  // bytes, which a check against the size of the whole file would wrongly credit to the second.
  layout.frames = {Frame(2, 1, {1, 0}), Frame(4000, 4000, {1}), Frame(100, 100, Noise(10000, 256, 7))};
  const Bytes file = BuildGif(layout);
  int32_t error = -1;
  ImagePtr image = ReadGif(file, 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorInvalidData);
  EXPECT_EQ(CountFrames(image.get()), 1);

  // Without it the same file opens whole.
  layout.frames.erase(layout.frames.begin() + 1);
  image = ReadGif(BuildGif(layout), 0, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(CountFrames(image.get()), 2);
}

TEST(GifRead, ImageDataCutShortKeepsWhatWasDecoded) {
  GifLayout layout = Screen(100, 50, Palette16());
  const std::vector<uint8_t> pixels = Noise(5000, 16, 4);
  layout.frames = {Frame(100, 50, pixels)};
  Bytes file = BuildGif(layout);
  // Noise of 16 values takes roughly 4 bits a pixel, about 2500 bytes in all, so the cut removes
  // the trailer and the last few hundred pixels but leaves far more than the first 1000.
  file.resize(file.size() - 400);
  int32_t error = -1;
  ImagePtr image = ReadGif(file, 0, &error);
  ASSERT_TRUE(image);
  // Missing image data is tolerated, unlike the cut headers above: the picture comes back with no
  // error and only its end is wrong.
  EXPECT_EQ(error, kErrorNone);
  const std::vector<uint32_t> values = PixelValues(image.get());
  EXPECT_TRUE(std::equal(values.begin(), values.begin() + 1000, pixels.begin()));
  EXPECT_NE(values, std::vector<uint32_t>(pixels.begin(), pixels.end()));
}

TEST(GifRead, ProgressReportsRowsAndCanStop) {
  GifLayout layout = Screen(3, 4, Palette16());
  layout.frames = {Frame(3, 4, std::vector<uint8_t>(12, 2)), Frame(1, 2, {1, 1}).At(0, 1)};
  const Bytes file = BuildGif(layout);
  ProgressLog all;
  int32_t error = -1;
  ImagePtr image = DecodeWithProgress(file, kGif, all, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(all.calls, 4 + 2);

  ProgressLog stopped;
  // Four rows belong to the first frame, so the fifth call falls on the first row of the second.
  // That unfinished frame is returned too, together with the abort error.
  stopped.stopAfter = 5;
  image = DecodeWithProgress(file, kGif, stopped, &error);
  EXPECT_EQ(error, kErrorAborted);
  ASSERT_TRUE(image);
  EXPECT_EQ(CountFrames(image.get()), 2);
}

// ---- Writing ------------------------------------------------------------------------

ImagePtr IndexedFrame(int32_t width, int32_t height, int32_t code, const std::vector<PaletteEntry>& palette,
                      const std::vector<uint8_t>& values) {
  ImagePtr image(CreateImage(width, height, code, nullptr, kCreateZeroFill));
  std::vector<PaletteEntry> entries = palette;
  // SetPalette gets only a pointer, without a length, so it is handed a full 256 entries whatever
  // the depth; the added ones are black.
  entries.resize(256);
  SetPalette(image.get(), entries.data());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelValue(image.get(), x, y, values[static_cast<size_t>(y * width + x)]);
  return image;
}

// Links the frames into one list, owned by the first.
ImagePtr Animation(std::vector<ImagePtr> frames) {
  // Linking comes before releasing, because get() returns null once a pointer has been released.
  // The vector must hold at least one frame.
  for (size_t i = 1; i < frames.size(); ++i) InsertFrameAfter(frames[i].get(), frames[i - 1].get());
  for (size_t i = 1; i < frames.size(); ++i) frames[i].release();
  return std::move(frames[0]);
}

struct Descriptor {
  int32_t left, top, width, height;
  bool local, interlaced;
};

// The blocks of a written file, found by walking it.
struct Layout {
  std::string version;
  std::vector<uint32_t> disposals;
  std::vector<bool> transparentFlags;
  std::vector<uint32_t> delays;
  std::vector<Descriptor> images;
  std::optional<uint32_t> loop;
  bool hasExtensions = false;
};

Layout Walk(const Bytes& file) {
  Layout layout;
  layout.version = std::string(file.begin(), file.begin() + 6);
  // Bit 7 of the packed byte tells whether a table follows, and its low three bits give the size:
  // 3 gives 3 << 4 = 48 bytes, or 16 colours.
  size_t at = 13 + (file[10] & 0x80 ? 3u << ((file[10] & 7) + 1) : 0);
  // Leaves `at` on the byte after the terminator of the sub-block list.
  auto skipBlocks = [&] {
    while (file[at] != 0) at += file[at] + 1u;
    ++at;
  };
  while (at < file.size() && file[at] != 0x3B) {
    if (file[at] == 0x21) {
      layout.hasExtensions = true;
      const uint8_t label = file[at + 1];
      // After the introducer and the label comes the length byte, so the packed byte is at 3 and
      // the delay at 4. The lists get one entry per control block, not per image.
      if (label == 0xF9) {
        layout.disposals.push_back((file[at + 3] >> 2) & 7);
        layout.transparentFlags.push_back(file[at + 3] & 1);
        layout.delays.push_back(LoadU16LE(&file[at + 4]));
      }
      // Two bytes of introducer and label, a length byte, the 11-byte name, a length of 3 and a 1
      // come before the count: 16 bytes.
      if (label == 0xFF) layout.loop = LoadU16LE(&file[at + 16]);
      at += 2;
      skipBlocks();
      continue;
    }
    const uint8_t packed = file[at + 9];
    layout.images.push_back({LoadU16LE(&file[at + 1]), LoadU16LE(&file[at + 3]), LoadU16LE(&file[at + 5]),
                             LoadU16LE(&file[at + 7]), (packed & 0x80) != 0, (packed & 0x40) != 0});
    // The descriptor is 10 bytes long. The last 1 stands for the LZW code size, which precedes the
    // sub-blocks and is not part of them.
    at += 10 + (packed & 0x80 ? 3u << ((packed & 7) + 1) : 0) + 1;
    skipBlocks();
  }
  return layout;
}

// Hides the library's function of the same name inside this namespace, so direct calls have to be
// written as vistrel::Encode. Returns an empty list on failure, and takes over and frees the
// output stream on success.
Bytes Encode(Image* image, uint32_t flags = 0, const std::vector<intptr_t>& options = {}, int32_t* error = nullptr) {
  SaveRequest request{};
  request.formatName = kGif;
  for (size_t i = 0; i < options.size(); ++i) request.options[i] = options[i];
  const int32_t ok = vistrel::Encode(BuiltinRegistry(), image, &request, flags | (options.empty() ? 0u : uint32_t{kSaveOptions}));
  if (error) *error = request.error;
  if (!ok) return {};
  StreamPtr output(request.output);
  return Bytes(output->base, output->base + StreamLength(output.get()));
}

// Writes, reads back and checks that every frame shows what it showed.
void ExpectRoundTrip(Image* image, const std::vector<intptr_t>& options = {}) {
  int32_t error = -1;
  const Bytes file = Encode(image, 0, options, &error);
  ASSERT_FALSE(file.empty()) << "error " << error;
  ImagePtr back = ReadGif(file, 0, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(ShownFrames(back.get()), ShownFrames(image));
}

TEST(GifWrite, SingleOpaqueImageIsGif87aWithoutExtensions) {
  ImagePtr image = PatternImage(13, 7, 8);
  const Bytes file = EncodeImage(image.get(), kGif);
  const Layout layout = Walk(file);
  EXPECT_EQ(layout.version, "GIF87a");
  EXPECT_FALSE(layout.hasExtensions);
  ASSERT_EQ(layout.images.size(), 1u);
  EXPECT_EQ(file.back(), 0x3B);
  ImagePtr back = ReadGif(file);
  ASSERT_TRUE(back);
  EXPECT_TRUE(SamePixels(image.get(), back.get()));
}

TEST(GifWrite, RoundTripsEveryDepthAndInterlacing) {
  // Interlacing changes only the order of rows in the file, so the picture must come back the same
  // with it and without it, at the depth it was written with.
  for (int32_t code : {1, 4, 8})
    for (intptr_t interlaced : {0, 1}) {
      ImagePtr image = PatternImage(37, 23, code);
      const Bytes file = Encode(image.get(), 0, {interlaced});
      ASSERT_FALSE(file.empty());
      const Layout layout = Walk(file);
      ASSERT_EQ(layout.images.size(), 1u);
      EXPECT_EQ(layout.images[0].interlaced, interlaced != 0);
      uint32_t infoFlags = 0;
      ImagePtr back = ReadGif(file, 0, nullptr, &infoFlags);
      ASSERT_TRUE(back);
      EXPECT_EQ(GetBitCode(back.get()), code);
      EXPECT_TRUE(SamePixels(image.get(), back.get())) << code << " " << interlaced;
      EXPECT_EQ((infoFlags & kInfoInterlaced) != 0, interlaced != 0);
    }
}

TEST(GifWrite, TransparencyMakesGif89aWithAControlBlock) {
  ImagePtr image = PatternImage(5, 4, 4);
  image->transparency = kTransparencyColorKey;
  image->transparentColor = 3;
  // 75 milliseconds are written as 7 hundredths; the rest is dropped.
  image->delay = 75;
  const Layout layout = Walk(EncodeImage(image.get(), kGif));
  EXPECT_EQ(layout.version, "GIF89a");
  EXPECT_EQ(layout.disposals, (std::vector<uint32_t>{0}));
  EXPECT_EQ(layout.transparentFlags, (std::vector<bool>{true}));
  EXPECT_EQ(layout.delays, (std::vector<uint32_t>{7}));
  EXPECT_FALSE(layout.loop);
  ExpectRoundTrip(image.get());
}

TEST(GifWrite, LoopCount) {
  // The reverse of reading: the file gets one less than the number of showings, so 3 becomes 2,
  // and a single showing needs no block. 70000 exceeds the 16-bit field and is capped at 65535,
  // which reads back as 65536.
  struct {
    int32_t loopCount;
    std::optional<uint32_t> written;
  } cases[] = {{1, std::nullopt}, {0, 0}, {3, 2}, {70000, 65535}};
  for (auto& c : cases) {
    const std::vector<PaletteEntry> palette = Palette16();
    std::vector<ImagePtr> frames;
    frames.push_back(IndexedFrame(2, 2, 4, palette, {1, 2, 3, 4}));
    frames.push_back(IndexedFrame(2, 2, 4, palette, {4, 3, 2, 1}));
    ImagePtr image = Animation(std::move(frames));
    image->loopCount = c.loopCount;
    const Bytes file = EncodeImage(image.get(), kGif);
    EXPECT_EQ(Walk(file).loop, c.written) << c.loopCount;
    ImagePtr back = ReadGif(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(GetLoopCount(back.get()), std::min(c.loopCount, 65536));
  }
}

TEST(GifWrite, IdenticalFramesRepeatTheRectangle) {
  const std::vector<PaletteEntry> palette = Palette16();
  const std::vector<uint8_t> values = {1, 2, 3, 4, 5, 6};
  std::vector<ImagePtr> frames;
  frames.push_back(IndexedFrame(3, 2, 4, palette, values));
  frames.push_back(IndexedFrame(3, 2, 4, palette, values));
  ImagePtr image = Animation(std::move(frames));
  // Nothing changes between the frames, yet the second still needs an image block, or its delay
  // and its place in the list would be lost. It repeats the full 3 x 2 rectangle.
  const Layout layout = Walk(EncodeImage(image.get(), kGif));
  ASSERT_EQ(layout.images.size(), 2u);
  EXPECT_EQ(layout.disposals, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(layout.images[1].width, 3);
  EXPECT_EQ(layout.images[1].height, 2);
  ExpectRoundTrip(image.get());
}

TEST(GifWrite, ChangedRectanglesAndDisposal) {
  const std::vector<PaletteEntry> palette = Palette16();
  std::vector<uint8_t> base(8 * 6, 1);
  std::vector<uint8_t> spot = base;
  // The second frame changes the pixels (3, 2) and (5, 3). The third makes (1, 4) transparent and
  // keeps the rest.
  spot[2 * 8 + 3] = spot[3 * 8 + 5] = 7;
  std::vector<uint8_t> hole = spot;
  hole[4 * 8 + 1] = 0;  // the transparent index of the last frame
  std::vector<ImagePtr> frames;
  frames.push_back(IndexedFrame(8, 6, 4, palette, base));
  frames.push_back(IndexedFrame(8, 6, 4, palette, spot));
  frames.push_back(IndexedFrame(8, 6, 4, palette, hole));
  frames[2]->transparency = kTransparencyColorKey;
  frames[2]->transparentColor = 0;
  ImagePtr image = Animation(std::move(frames));
  const Layout layout = Walk(EncodeImage(image.get(), kGif));
  ASSERT_EQ(layout.images.size(), 3u);
  // Frame 1 covers the picture; frame 2 its change, widened to what frame 3
  // changes; frame 2 must be cleared so that frame 3 can show nothing.
  EXPECT_EQ(layout.disposals, (std::vector<uint32_t>{1, 2, 0}));
  const Descriptor& second = layout.images[1];
  // The box around (3, 2), (5, 3) and (1, 4) spans columns 1 to 5 and rows 2 to 4. Clearing works
  // on a frame's own rectangle, so the second has to include the pixel that the third wants empty.
  EXPECT_EQ((std::vector<int32_t>{second.left, second.top, second.width, second.height}),
            (std::vector<int32_t>{1, 2, 5, 3}));
  EXPECT_EQ(layout.transparentFlags, (std::vector<bool>{false, false, true}));
  ExpectRoundTrip(image.get());
}

TEST(GifWrite, LocalTablesWhereTheGlobalOneFallsShort) {
  const std::vector<PaletteEntry> palette = Palette16();
  std::vector<PaletteEntry> other = palette;
  // The value 5 exists in both palettes but with another colour, so the third frame cannot use the
  // global table even though the index would fit.
  other[5] = {9, 9, 9, 0};
  std::vector<uint8_t> few(16, 1), many(16, 1), fifth(16, 1);
  many[3] = 14;  // beyond the two-bit global table, same colours
  fifth[7] = 5;
  std::vector<ImagePtr> frames;
  frames.push_back(IndexedFrame(4, 4, 8, palette, few));
  frames.push_back(IndexedFrame(4, 4, 8, palette, many));
  frames.push_back(IndexedFrame(4, 4, 8, other, fifth));
  ImagePtr image = Animation(std::move(frames));
  const Layout layout = Walk(EncodeImage(image.get(), kGif));
  ASSERT_EQ(layout.images.size(), 3u);
  EXPECT_FALSE(layout.images[0].local);
  EXPECT_TRUE(layout.images[1].local);
  EXPECT_TRUE(layout.images[2].local);
  ExpectRoundTrip(image.get());
}

TEST(GifWrite, MaskTransparencyIsWrittenAsAColourKey) {
  // Only the values 0 to 9 occur, which leaves indices of the 4-bit palette unused. GIF has no
  // masks, so one index must come to stand for the hidden pixels.
  ImagePtr image = IndexedFrame(6, 5, 4, Palette16(), Noise(30, 10, 5));
  ImagePtr mask(CreateMaskImage(6, 5));
  SetPixelValue(mask.get(), 2, 1, 1);
  SetPixelValue(mask.get(), 5, 4, 1);
  // The image takes over the mask, hence the release.
  image->mask = mask.release();
  image->transparency = kTransparencyMask;
  const Bytes file = EncodeImage(image.get(), kGif);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Walk(file).transparentFlags, (std::vector<bool>{true}));
  ImagePtr back = ReadGif(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(ShownPixels(back.get()), ShownPixels(image.get()));
}

TEST(GifWrite, FramesOfOtherSizesShareOneScreen) {
  const std::vector<PaletteEntry> palette = Palette16();
  std::vector<ImagePtr> frames;
  frames.push_back(IndexedFrame(3, 2, 4, palette, {1, 2, 3, 4, 5, 6}));
  frames.push_back(IndexedFrame(5, 1, 4, palette, {7, 8, 9, 10, 11}));
  ImagePtr image = Animation(std::move(frames));
  const Bytes file = EncodeImage(image.get(), kGif);
  ASSERT_FALSE(file.empty());
  // The screen takes the larger width and the larger height, here from different frames: 5 from
  // the second and 2 from the first.
  EXPECT_EQ(LoadU16LE(&file[6]), 5);
  EXPECT_EQ(LoadU16LE(&file[8]), 2);
  ImagePtr back = ReadGif(file);
  ASSERT_TRUE(back);
  ASSERT_EQ(CountFrames(back.get()), 2);
  EXPECT_EQ(GetPixelValue(back->nextFrame, 4, 0), 11u);
}

TEST(GifWrite, RoundTripsAnimations) {
  const std::vector<PaletteEntry> palette = Palette16();
  // The same 16 colours rotated by three places. Odd frames in the last case use it, so an index
  // changes its colour from frame to frame.
  std::vector<PaletteEntry> shifted(palette.begin() + 3, palette.end());
  shifted.insert(shifted.end(), palette.begin(), palette.begin() + 3);
  struct {
    const char* name;
    bool transparent;
    bool otherPalettes;
  } cases[] = {{"opaque", false, false}, {"transparent", true, false}, {"changing palettes", true, true}};
  for (auto& c : cases) {
    std::vector<ImagePtr> frames;
    for (uint32_t i = 0; i < 6; ++i) {
      // The noise has the same seed for each frame, so the background stays still and only the
      // square and the holes change.
      std::vector<uint8_t> values = Noise(30 * 20, 3, 77);
      // A square that moves, leaving holes of the transparent index behind.
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) values[static_cast<size_t>((y + static_cast<int32_t>(i) * 2) * 30 + x + static_cast<int32_t>(i) * 4)] = static_cast<uint8_t>(5 + i);
      if (c.transparent)
        for (size_t at = i; at < values.size(); at += 37) values[at] = 15;
      frames.push_back(IndexedFrame(30, 20, 4, c.otherPalettes && i % 2 ? shifted : palette, values));
      frames.back()->transparency = c.transparent ? kTransparencyColorKey : kTransparencyNone;
      frames.back()->transparentColor = 15;
      frames.back()->delay = 40;
    }
    ImagePtr image = Animation(std::move(frames));
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(image.get());
    // Once more with interlacing, which reorders the rows of each changed rectangle.
    ExpectRoundTrip(image.get(), {1});
  }
}

TEST(GifWrite, FirstFrameOnly) {
  const std::vector<PaletteEntry> palette = Palette16();
  std::vector<ImagePtr> frames;
  frames.push_back(IndexedFrame(2, 1, 4, palette, {1, 2}));
  frames.push_back(IndexedFrame(2, 1, 4, palette, {3, 4}));
  ImagePtr image = Animation(std::move(frames));
  // With only the first frame saved and no transparency, no extension is needed and the file falls
  // back to the older version.
  const Layout layout = Walk(Encode(image.get(), kSaveFirstFrame));
  EXPECT_EQ(layout.version, "GIF87a");
  EXPECT_EQ(layout.images.size(), 1u);
}

TEST(GifWrite, QueryAndDepthRefusal) {
  ImagePtr palette = PatternImage(4, 4, 8);
  ImagePtr deep = PatternImage(4, 4, 24);
  SaveRequest request{};
  request.formatName = kGif;
  EXPECT_EQ(vistrel::Encode(BuiltinRegistry(), palette.get(), &request, kSaveQueryOnly), 1);
  EXPECT_EQ(request.capabilities, kGifCapabilities);
  EXPECT_FALSE(request.output);

  // Query and real save must refuse alike, with the same error and no output.
  for (uint32_t flags : {uint32_t{kSaveQueryOnly}, 0u}) {
    SaveRequest refused{};
    refused.formatName = kGif;
    EXPECT_EQ(vistrel::Encode(BuiltinRegistry(), deep.get(), &refused, flags), 0);
    EXPECT_EQ(refused.error, kErrorColorNotSupported);
    EXPECT_FALSE(refused.output);
  }
}

TEST(GifWrite, ProgressCanStop) {
  ImagePtr image = PatternImage(4, 6, 8);
  ProgressLog log;
  // Half of the six rows. The call that asks to stop must be the last one, and the save reports
  // the abort as a failure.
  log.stopAfter = 3;
  SaveRequest request{};
  request.formatName = kGif;
  request.progress = ProgressLog::Record;
  request.userData = &log;
  EXPECT_EQ(vistrel::Encode(BuiltinRegistry(), image.get(), &request, kSaveProgress), 0);
  EXPECT_EQ(request.error, kErrorAborted);
  EXPECT_EQ(log.calls, 3);
}

}  // namespace
}  // namespace vistrel::test
