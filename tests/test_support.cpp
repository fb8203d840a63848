/*
 * Supports the unit tests with scratch folders, synthetic images and in-memory encoding and
 * decoding against one registry of the built-in formats, made on first use. DecodeBytes resolves
 * the format name, lets KeepFixtureOf save the input, then decodes; EncodeImage goes the other
 * way, and JpegWithOrientation splices a segment into what it returns. PatternImage and SolidImage
 * supply pictures, and SamePixels compares results. Keeping inputs does nothing unless
 * VISTREL_FIXTURE_DIR is set, and the variable is read once, so it must be set before the first
 * decode.
 */
#include <gtest/gtest.h>

#include "tests/test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "formats/formats.h"

namespace vistrel::test {

std::string DataPath(const std::string& relative) { return std::string(VISTREL_TEST_DATA) + "/" + relative; }

// A path that cannot be opened gives an empty vector rather than an error, so callers cannot tell
// a missing file from an empty one.
Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  // Opening truncates a file that is already there, and the parent folder has to exist.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // There is no current test while a suite is being set up, so a folder made there is named after
  // "vistrel" instead.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "vistrel";
  // Parameterised tests have slashes in their names, which would otherwise add folder levels to
  // the path.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  // Test programs run side by side (one per test under ctest) and may make
  // folders of the same name: a folder is used only when this program
  // created it, never emptied from under another.
  std::random_device entropy;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  // create_directories returns false when the folder already exists, so the loop draws a new
  // random number and the next counter value until it has made one itself.
  do {
    path_ = temp / ("vistrel-" + name + "-" + std::to_string(entropy()) + "-" + std::to_string(counter++));
  } while (!std::filesystem::create_directories(path_));
}

TempDir::~TempDir() {
  // The overload with an error code keeps the destructor from throwing when something in the
  // folder cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

static const char* FixtureRoot() {
  static const char* const root = std::getenv("VISTREL_FIXTURE_DIR");
  return root;
}

void KeepFixture(const char* reader, const uint8_t* data, size_t size) {
  const char* root = FixtureRoot();
  // Empty inputs are not kept, so `data` may be null when `size` is zero.
  if (!root || !reader || size == 0) return;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a names equal inputs alike
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  // A slash in a reader's name would become a subfolder, so "a/b" is kept under "a_b".
  std::string folderName = reader;
  for (char& c : folderName)
    if (c == '/') c = '_';
  const std::filesystem::path folder = std::filesystem::path(root) / folderName;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Sixteen hex digits and the terminator take 17 of the 24 characters.
  char name[24];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

int ReadUnmappedMemory() {
  // Being volatile, the address is loaded at run time, so the compiler cannot treat the read as
  // one from a known constant and drop it.
  static volatile uintptr_t address = 64;
  return *reinterpret_cast<volatile int*>(address);
}

FormatRegistry* BuiltinRegistry() {
  // The static initialiser runs once even if several threads arrive together, and the instance
  // lives until the program ends, so format entries found in it stay valid between tests.
  static FormatRegistry* registry = [] {
    static FormatRegistry instance{};
    RegisterBuiltinFormats(&instance);
    return &instance;
  }();
  return registry;
}

void KeepFixtureOf(const LoadRequest& request, uint32_t flags) {
  if (!FixtureRoot()) return;
  const FormatEntry* format = request.format;
  // Without kLoadUseFormat the request's own format is ignored and the input is probed. Probing
  // works on a copy, so the caller's request reaches Decode unchanged.
  if (!(flags & kLoadUseFormat)) {
    LoadRequest identify = request;
    format = IdentifyFormat(BuiltinRegistry(), &identify, flags & kLoadExtensionFirst);
  }
  if (format) KeepFixture(format->descriptor.name, request.data, request.size);
}

ImagePtr DecodeBytes(const Bytes& bytes, const char* formatName, uint32_t flags, int32_t* error, intptr_t param) {
  LoadRequest request{};
  request.data = bytes.data();
  request.size = static_cast<uint32_t>(bytes.size());
  request.param = param;
  if (formatName) {
    request.format = FindFormatByName(BuiltinRegistry(), formatName);
    flags |= kLoadUseFormat;
  }
  // The input is written out before decoding, so it is already on disk if the decoder crashes on
  // it.
  KeepFixtureOf(request, flags);
  ImagePtr image(Decode(BuiltinRegistry(), &request, flags));
  if (error) *error = request.error;
  return image;
}

Bytes EncodeImage(Image* image, const char* formatName, const std::vector<intptr_t>* options, int32_t* error) {
  SaveRequest request{};
  request.formatName = formatName;
  uint32_t flags = 0;
  if (options) {
    // Slots without a given option stay zero, and options past kOptionSlots are dropped. An empty
    // vector still sets kSaveOptions, so it is not the same as passing none.
    for (size_t i = 0; i < options->size() && i < kOptionSlots; ++i) request.options[i] = (*options)[i];
    flags |= kSaveOptions;
  }
  int32_t ok = Encode(BuiltinRegistry(), image, &request, flags);
  if (error) *error = request.error;
  if (!ok) return {};
  StreamPtr output(request.output);
  return Bytes(output->base, output->end);
}

Bytes JpegWithOrientation(Image* picture, uint16_t orientation) {
  const Bytes jpeg = EncodeImage(picture, "JPEG - JFIF Compliant");
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0,                     // segment name
                      'I', 'I', 42, 0, 8, 0, 0, 0,                  // little-endian TIFF header
                      1, 0,                                         // one entry
                      0x12, 0x01, 3, 0, 1, 0, 0, 0,                 // 274, SHORT, count 1
                      static_cast<uint8_t>(orientation), 0, 0, 0,   // the value
                      0, 0, 0, 0};                                  // no next directory
  // The segment length counts its own two bytes but not the marker: 32 bytes of EXIF give 34,
  // stored high byte first as 0x00 0x22.
  const size_t length = exif.size() + 2;
  Bytes file(jpeg.begin(), jpeg.begin() + 2);  // SOI
  file.insert(file.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  file.insert(file.end(), exif.begin(), exif.end());
  file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
  return file;
}

ImagePtr PatternImage(int32_t width, int32_t height, int32_t bitCode) {
  ImagePtr image(CreateImage(width, height, bitCode, nullptr, kCreateZeroFill));
  if (!image) return image;
  int32_t bitCount = GetBitCount(image.get());
  if (bitCount <= 8) {
    PaletteEntry palette[256];
    // The second component, 255 - i, differs for every index, so no two entries are equal. Entry 7
    // comes out as 14, 248, 128 after wrapping to eight bits.
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<uint8_t>(i * 37 + 11), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i * 91 + 3), 0};
    SetPalette(image.get(), palette);
  }
  // The fixed seed makes the same size and code give the same picture on each run.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The upper half is used because the low bits of such a generator repeat after short
      // periods.
      uint32_t value = static_cast<uint32_t>(seed >> 32);
      // Four bits give the mask 15. At 32 bits the shift would be undefined, so the value is used
      // whole.
      if (bitCount < 32) value &= (1u << bitCount) - 1;
      if (bitCode == 16) value &= 0x7FFF;
      SetPixelValue(image.get(), x, y, value);
    }
  }
  return image;
}

ImagePtr SolidImage(int32_t width, int32_t height, Color color) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  // The loop condition also tests the image, so a failed creation returns null without touching a
  // pixel.
  for (int32_t y = 0; image && y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelColor(image.get(), x, y, color);
  return image;
}

::testing::AssertionResult SamePixels(const Image* expected, const Image* actual) {
  // Two missing images count as a failure, not as equal.
  if (!expected || !actual) return ::testing::AssertionFailure() << "missing image";
  if (GetImageWidth(expected) != GetImageWidth(actual) || GetImageHeight(expected) != GetImageHeight(actual))
    return ::testing::AssertionFailure() << "size " << GetImageWidth(actual) << "x" << GetImageHeight(actual)
                                         << ", expected " << GetImageWidth(expected) << "x"
                                         << GetImageHeight(expected);
  if (GetBitCode(expected) != GetBitCode(actual))
    return ::testing::AssertionFailure() << "bit code " << GetBitCode(actual) << ", expected "
                                         << GetBitCode(expected);
  // Colours are compared, not stored pixel values, and the first difference ends the search.
  for (int32_t y = 0; y < GetImageHeight(expected); ++y)
    for (int32_t x = 0; x < GetImageWidth(expected); ++x)
      if (GetPixelColor(expected, x, y) != GetPixelColor(actual, x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex
                                             << GetPixelColor(actual, x, y) << ", expected "
                                             << GetPixelColor(expected, x, y);
  return ::testing::AssertionSuccess();
}

}  // namespace vistrel::test
