/*
 * Gives the commands their error reports, file loading, and page or frame selection. The two
 * reporters print to standard error and return an exit status, so a command can report and return
 * in one statement. Loading hands back an owned image chain, which selection then cuts down in
 * place, destroying the images it drops.
 */
#include "cli/common.h"

#include <cstdio>

#include "core/errors.h"

namespace vistrel::cli {

int ReportError(const std::string& path, int32_t error) {
  std::fprintf(stderr, "\"%s\" - %s\n", path.c_str(), ErrorText(error).c_str());
  return kExitFailed;
}

int ReportUsage(const std::string& problem) {
  // An empty problem prints the usage alone, which is how the help command asks for it.
  if (!problem.empty()) std::fprintf(stderr, "vistrel: %s\n", problem.c_str());
  std::fputs(
      "usage: vistrel formats\n"
      "       vistrel info [--json] FILE...\n"
      "       vistrel convert IN OUT [--format NAME] [--option NAME=VALUE]... [--page N] [--frame N] [--reduce WxH]\n"
      "               [--palette FILE] [--depth CODE] [--resize WxH[:FILTER]] [--rotate left|right|180|DEGREES[:BACKGROUND]]\n"
      "               [--flip horizontal|vertical] [--swap BGR|RBG|GRB|BRG|GBR] [--negative] [--grayscale]\n"
      "               [--filter NAME] [--equalize] [--orient]    processing steps, applied in the order given\n"
      "               [--fps N]    frames per second of formats written frame by frame (AVI)\n"
      "       vistrel batch --format NAME [--out DIR] [--jobs N] [STEP...] [--files-from LIST|-] FILE...\n"
      "               every file converted to the format (a name or an extension), beside itself or into DIR,\n"
      "               on N worker threads (default: one per core); STEP as for convert\n"
      "       vistrel pixels IN OUT [--page N] [--frame N]\n"
      "       vistrel palette IN OUT [--format NAME]\n"
      "       vistrel settings [--group NAME]\n"
      "       vistrel text ID\n"
      "       vistrel exif FILE\n"
      "       vistrel script   commands from standard input, one a line, words separated by tabs;\n"
      "                        after each, a line of 0x1E and its exit status on both outputs\n",
      stderr);
  return kExitUsage;
}

ImagePtr LoadImageFile(const std::string& path, int32_t& error, uint32_t* infoFlags, const Point* reduceTo) {
  LoadRequest request{};
  uint32_t flags = kLoadExtensionFirst;
  if (reduceTo) {
    request.wantWidth = reduceTo->x;
    request.wantHeight = reduceTo->y;
    flags |= kLoadReducedSize;
  }
  ImagePtr image(LoadFile(&Registries().formats, path.c_str(), &request, flags));
  // The results come back in the request, so the error and the info flags are set even when the
  // load fails and the returned pointer is empty.
  error = request.error;
  if (infoFlags) *infoFlags = request.infoFlags;
  return image;
}

namespace {

// Detaches `chosen` from the list `Links` describes and destroys the rest.
template <Image* Image::*Next, int32_t (*Unlink)(Image*)>
void KeepOnly(ImagePtr& head, Image* chosen) {
  // If the chosen image is the head, the rest starts at its successor, and that link has to be
  // read before Unlink detaches it. Otherwise ownership of the old head is given up and the rest
  // starts there.
  Image* rest = chosen == head.get() ? chosen->*Next : head.release();
  Unlink(chosen);
  // The head still holds an image only when that image is the chosen one. It is let go without
  // being destroyed, because the reset below would otherwise destroy the very image it is given.
  if (head) head.release();
  DestroyImage(rest);
  head.reset(chosen);
}

}  // namespace

bool SelectPageAndFrame(ImagePtr& image, const Arguments& arguments, std::string& problem) {
  std::optional<std::string> page = arguments.Value("page");
  std::optional<std::string> frame = arguments.Value("frame");
  if (page) {
    std::optional<int> index = ParseCount(*page);
    // Text that is not a count and an index with no page both end as null here, so they share one
    // message.
    Image* chosen = index ? NthPage(image.get(), *index) : nullptr;
    if (!chosen) {
      problem = "no page " + *page;
      return false;
    }
    // Narrowing to the page comes before the frame lookup, so --page 2 --frame 1 counts frames
    // inside page 2.
    KeepOnly<&Image::nextPage, UnlinkPage>(image, chosen);
  }
  if (frame) {
    std::optional<int> index = ParseCount(*frame);
    Image* chosen = index ? NthFrame(image.get(), *index) : nullptr;
    if (!chosen) {
      problem = "no frame " + *frame;
      return false;
    }
    // Only this page's frames remain relevant; drop the pages after it too.
    if (!page && image->nextPage) KeepOnly<&Image::nextPage, UnlinkPage>(image, image.get());
    KeepOnly<&Image::nextFrame, UnlinkFrame>(image, chosen);
  }
  return true;
}

}  // namespace vistrel::cli
