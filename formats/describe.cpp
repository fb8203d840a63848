#include "formats/describe.h"

#include <cstring>

#include "core/errors.h"
#include "core/files.h"

namespace vistrel {

namespace {

struct HeaderDescribed {
  const char* name;
  // The reader's param is the index of the page to start at, and a header
  // pass stops after that page.
  bool pageByIndex;
};

// Readers whose header pass sets everything a full read sets on the image
// and in the request's infoFlags, and whose files hold one frame per page.
constexpr HeaderDescribed kHeaderDescribed[] = {
    {"Portable Network Graphics", false},
    {"JPEG - JFIF Compliant", false},
    {"Windows or OS/2 Bitmap", false},
    {"Tagged Image File Format", true},
};

const HeaderDescribed* HeaderDescriptionOf(const FormatEntry* format) {
  for (const HeaderDescribed& described : kHeaderDescribed)
    if (format && format->descriptor.name && std::strcmp(format->descriptor.name, described.name) == 0)
      return &described;
  return nullptr;
}

// The header passes of the pages after the first, linked after it; a page
// that cannot be described ends the list as it ends a full read.
void AppendPageHeaders(FormatRegistry* registry, LoadRequest request, Image* first) {
  Image* previous = first;
  for (intptr_t index = 1;; ++index) {
    request.format = first->format;
    request.param = index;
    request.param2 = 0;
    Image* page = Decode(registry, &request, kLoadUseFormat | kLoadHeaderOnly | kLoadParams);
    if (!page) return;
    InsertPageAfter(page, previous);
    previous = page;
  }
}

}  // namespace

Image* DescribeFile(FormatRegistry* registry, const char* path, LoadRequest* request) {
  platform::MappedFile file;
  if (int32_t error = MapWholeFile(path, file)) {
    request->error = error;
    return nullptr;
  }
  request->data = file.data();
  request->size = file.size();
  request->fileName = path;
  request->format = IdentifyFormat(registry, request, kLoadExtensionFirst);
  const HeaderDescribed* described = HeaderDescriptionOf(request->format);
  if (!described) file.ReadAhead();
  Image* image = Decode(registry, request, kLoadUseFormat | (described ? uint32_t{kLoadHeaderOnly} : 0u));
  if (image && described && described->pageByIndex) AppendPageHeaders(registry, *request, image);
  request->data = nullptr;
  request->size = 0;
  return image;
}

}  // namespace vistrel
