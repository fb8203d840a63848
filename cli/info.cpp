/*
 * Describes image files as text or JSON on standard output. Each file is read into a chain of
 * pages, each page heading its own chain of frames, and the printers walk both levels with nested
 * loops. JSON output is one object on one line per file, built up as a string and printed at the
 * end. A file that cannot be described is reported to standard error and the remaining files are
 * still handled.
 */
#include <cstdio>
#include <string>

#include "cli/common.h"
#include "formats/describe.h"

namespace vistrel::cli {

namespace {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // Going through unsigned char keeps bytes from 0x80 up out of the control character test below,
  // so they are copied unchanged and UTF-8 sequences stay whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          quoted += escaped;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

const char* TransparencyName(int32_t kind) {
  switch (kind) {
    case kTransparencyColorKey: return "colour key";
    case kTransparencyMask: return "mask";
    case kTransparencyAlpha: return "alpha";
    default: return "none";
  }
}

// printf-style formatting into a string.
template <class... Args>
std::string Format(const char* format, Args... args) {
  // A result holds at most 255 characters. Text of open length, such as the path in PrintJson, is
  // therefore joined with + instead of passing through here.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string PairJson(bool present, const Point& pair) {
  // A missing pair becomes a bare null, so a reader can tell it from a real [0,0].
  return present ? Format("[%d,%d]", pair.x, pair.y) : "null";
}

std::string FrameJson(const Image* frame) {
  Point hotSpot{}, resolution{};
  bool hasHotSpot = GetHotSpot(frame, &hotSpot);
  bool hasResolution = GetResolution(frame, &resolution);
  // The pairs and the compression text arrive already encoded as JSON, hence %s without quotes
  // around it. The temporary strings behind c_str() live until the whole call has finished.
  return Format("{\"width\":%d,\"height\":%d,\"bitCode\":%d,\"delay\":%d,\"transparency\":%d,"
                "\"transparentColor\":%u,\"hotSpot\":%s,\"resolution\":%s,\"compression\":%s,"
                "\"sizeVariant\":%s}",
                GetImageWidth(frame), GetImageHeight(frame), GetBitCode(frame), GetDelay(frame),
                GetTransparency(frame), GetTransparentColor(frame), PairJson(hasHotSpot, hotSpot).c_str(),
                PairJson(hasResolution, resolution).c_str(),
                JsonString(CompressionText(GetCompression(frame))).c_str(),
                GetSizeVariant(frame) ? "true" : "false");
}

std::string FrameText(const Image* frame) {
  Point hotSpot{}, resolution{};
  std::string text = Format("%dx%d, %d bits, delay %d ms, transparency %s", GetImageWidth(frame),
                            GetImageHeight(frame), GetBitCode(frame), GetDelay(frame),
                            TransparencyName(GetTransparency(frame)));
  // The transparent colour is printed only for colour key transparency, while the JSON form gives
  // it for every frame.
  if (GetTransparency(frame) == kTransparencyColorKey) text += Format(" %u", GetTransparentColor(frame));
  if (GetHotSpot(frame, &hotSpot)) text += Format(", hot spot %d,%d", hotSpot.x, hotSpot.y);
  if (GetResolution(frame, &resolution)) text += Format(", %dx%d dpi", resolution.x, resolution.y);
  text += Format(", compression %s", CompressionText(GetCompression(frame)).c_str());
  if (GetSizeVariant(frame)) text += ", size variant";
  return text;
}

void PrintJson(const std::string& path, const Image* image, uint32_t infoFlags) {
  std::string json = "{\"file\":" + JsonString(path) + ",\"format\":" +
                     JsonString(image->format ? image->format->descriptor.name : "");
  json += Format(",\"loopCount\":%d,\"interlaced\":%s,\"progressive\":%s,\"pages\":[", GetLoopCount(image),
                 infoFlags & kInfoInterlaced ? "true" : "false", infoFlags & kInfoProgressive ? "true" : "false");
  for (const Image* page = image; page; page = page->nextPage) {
    // The comma goes before every element but the first, so neither the page array nor the frame
    // array ends with a stray one.
    if (page != image) json += ",";
    json += "{\"frames\":[";
    // A page is its own first frame, so the frame walk starts at the page itself.
    for (const Image* frame = page; frame; frame = frame->nextFrame) {
      if (frame != page) json += ",";
      json += FrameJson(frame);
    }
    json += "]}";
  }
  json += "]}";
  std::printf("%s\n", json.c_str());
}

void PrintText(const std::string& path, const Image* image, uint32_t infoFlags) {
  std::printf("%s: %s, loop count %d%s%s\n", path.c_str(), image->format ? image->format->descriptor.name : "?",
              GetLoopCount(image), infoFlags & kInfoInterlaced ? ", interlaced" : "",
              infoFlags & kInfoProgressive ? ", progressive" : "");
  // Both indexes count from 0, and the frame index starts over on each page.
  int pageIndex = 0;
  for (const Image* page = image; page; page = page->nextPage, ++pageIndex) {
    int frameIndex = 0;
    for (const Image* frame = page; frame; frame = frame->nextFrame, ++frameIndex)
      std::printf("  page %d frame %d: %s\n", pageIndex, frameIndex, FrameText(frame).c_str());
  }
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  std::string problem;
  std::optional<Arguments> arguments = ParseArguments(args, {{"json", false}}, problem);
  if (!arguments) return ReportUsage(problem);
  if (arguments->operands.empty()) return ReportUsage("info needs at least one file");
  bool json = arguments->Has("json");
  int status = 0;
  for (const std::string& path : arguments->operands) {
    LoadRequest request{};
    ImagePtr image(DescribeFile(&Registries().formats, path.c_str(), &request));
    if (!image) {
      // The failure status stays set through later successes, so one bad file among many makes the
      // command exit with 1 although the others are printed.
      status = ReportError(path, request.error);
      continue;
    }
    if (json) PrintJson(path, image.get(), request.infoFlags);
    else PrintText(path, image.get(), request.infoFlags);
  }
  return status;
}

}  // namespace vistrel::cli
