// vistrel exif: the EXIF entries of a file as the EXIF dialog lists them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/common.h"
#include "core/texts.h"
#include "formats/exif.h"

namespace vistrel::cli {

namespace {

struct ExifDeleter {
  void operator()(ExifEntry* first) const { FreeExif(first); }
};

}  // namespace

int RunExif(const std::vector<std::string>& args) {
  if (args.size() != 1) return ReportUsage("exif takes one FILE");
  const std::string& path = args[0];
  ExifRequest request{};
  std::unique_ptr<ExifEntry, ExifDeleter> first(ReadExif(path.c_str(), &request, 0));
  // Entries without a name are not shown, as in the dialog.
  for (const ExifEntry* entry = first.get(); entry; entry = entry->next)
    if (const uint32_t name = ExifTagName(entry->tag))
      std::printf("%s: %s\n", Text(name).c_str(), ExifValueText(entry).c_str());
  return request.error ? ReportError(path, request.error) : 0;
}

}  // namespace vistrel::cli
