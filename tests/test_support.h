// Helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/registry.h"

#include <gtest/gtest.h>

namespace vistrel::test {

using Bytes = std::vector<uint8_t>;

// A file of the checked-in test data, by its path below tests/data.
std::string DataPath(const std::string& relative);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Reads from an address no process maps, to make a real processor fault
// (a plain null dereference would be caught earlier by the sanitizers).
int ReadUnmappedMemory();

// With VISTREL_FIXTURE_DIR set, keeps each input a test hands to a reader in
// a folder named after the reader, so the fuzzing corpora start from every
// fixture of the tests (scripts/fuzz.sh --seed-from-tests).
void KeepFixture(const char* reader, const uint8_t* data, size_t size);
inline void KeepFixture(const char* reader, const Bytes& bytes) { KeepFixture(reader, bytes.data(), bytes.size()); }
// Keeps a load request's input under the format it names or that identifies it.
void KeepFixtureOf(const LoadRequest& request, uint32_t flags);

// A registry holding the built-in formats, made once per test program.
FormatRegistry* BuiltinRegistry();

// Decodes bytes with a named format (or by probing when `formatName` is
// none); the error code lands in `error`.
ImagePtr DecodeBytes(const Bytes& bytes, const char* formatName, uint32_t flags, int32_t* error = nullptr,
                     intptr_t param = 0);
// Encodes with a named format and options (`options` none: the defaults).
Bytes EncodeImage(Image* image, const char* formatName, const std::vector<intptr_t>* options = nullptr,
                  int32_t* error = nullptr);

// The picture as a JPEG whose APP1 segment holds only the EXIF orientation tag.
Bytes JpegWithOrientation(Image* picture, uint16_t orientation);

// An image of the given code filled with a pattern that uses every bit of
// every pixel, with a palette of distinct colours when it has one.
ImagePtr PatternImage(int32_t width, int32_t height, int32_t bitCode);
// A 24-bit image of one colour (0x00RRGGBB).
ImagePtr SolidImage(int32_t width, int32_t height, Color color);
// Whether two images have the same size, code and pixel colours.
::testing::AssertionResult SamePixels(const Image* expected, const Image* actual);

}  // namespace vistrel::test
