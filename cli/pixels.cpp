/*
 * Turns one frame of an image file into raw RGBA bytes: no header, four bytes a pixel, rows in
 * order of y from 0. The chosen frame is read pixel by pixel into a row buffer, and the rows
 * collect in a memory stream; the output file is written only once all of them are in. Width and
 * height go to standard output, since the raw file does not hold them.
 */
#include <cstdio>
#include <vector>

#include "cli/common.h"
#include "core/errors.h"
#include "core/files.h"

namespace vistrel::cli {

namespace {

uint8_t AlphaOf(const Image* image, int32_t x, int32_t y) {
  switch (GetTransparency(image)) {
    case kTransparencyColorKey:
      return GetPixelValue(image, x, y) == GetTransparentColor(image) ? 0 : 255;
    case kTransparencyMask:
      // A nonzero mask pixel means transparent; a missing mask leaves the pixel opaque.
      return image->mask && GetPixelValue(image->mask, x, y) ? 0 : 255;
    case kTransparencyAlpha:
      // A 32-bit pixel carries its alpha in the top byte: 0x80112233 gives 0x80.
      return GetBitCount(image) == 32 ? static_cast<uint8_t>(GetPixelValue(image, x, y) >> 24) : 255;
    default:
      return 255;
  }
}

}  // namespace

int RunPixels(const std::vector<std::string>& args) {
  std::string problem;
  std::optional<Arguments> arguments = ParseArguments(args, {{"page", true}, {"frame", true}}, problem);
  if (!arguments) return ReportUsage(problem);
  if (arguments->operands.size() != 2) return ReportUsage("pixels needs IN and OUT");
  const std::string& inPath = arguments->operands[0];
  const std::string& outPath = arguments->operands[1];

  int32_t error = 0;
  ImagePtr image = LoadImageFile(inPath, error);
  if (!image) return ReportError(inPath, error);
  // Defaults are added to a copy, so that a page or frame left out of the arguments counts as 0.
  Arguments firstFrame = *arguments;
  if (!firstFrame.Has("page")) firstFrame.options.push_back({"page", "0"});
  if (!firstFrame.Has("frame")) firstFrame.options.push_back({"frame", "0"});
  if (!SelectPageAndFrame(image, firstFrame, problem)) return ReportUsage(problem);
  if (!image->bits) return ReportError(inPath, kErrorCannotGetInformation);

  int32_t width = GetImageWidth(image.get());
  int32_t height = GetImageHeight(image.get());
  // Computed in 64 bits: 40000 by 40000 pixels need 6,400,000,000 bytes, more than the stream's
  // 32-bit size can hold, and such an image ends as out of memory.
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  StreamPtr output(bytes <= UINT32_MAX ? CreateStream(static_cast<uint32_t>(bytes), 4096) : nullptr);
  if (!output) return ReportError(outPath, kErrorOutOfMemory);
  StreamWriter writer(output.get());
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int32_t y = 0; y < height && writer.ok(); ++y) {
    for (int32_t x = 0; x < width; ++x) {
      Color color = GetPixelColor(image.get(), x, y);
      uint8_t* rgba = &row[static_cast<size_t>(x) * 4];
      rgba[0] = static_cast<uint8_t>(color >> 16);
      rgba[1] = static_cast<uint8_t>(color >> 8);
      rgba[2] = static_cast<uint8_t>(color);
      rgba[3] = AlphaOf(image.get(), x, y);
    }
    writer.Bytes(row.data(), row.size());
  }
  if (!writer.ok()) return ReportError(outPath, kErrorOutOfMemory);
  if (!WriteWholeFile(outPath.c_str(), output.get())) return ReportError(outPath, kErrorWrite);
  std::printf("%d %d\n", width, height);
  return 0;
}

}  // namespace vistrel::cli
