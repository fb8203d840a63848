// vistrel: the converter for scripts and terminals.
#include <string>
#include <vector>

#include "cli/common.h"
#include "formats/formats.h"

namespace vistrel::cli {

int RunFormats(const std::vector<std::string>& args) {
  if (!args.empty()) return ReportUsage("formats takes no arguments");
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next) {
    const FormatDescriptor& format = entry->descriptor;
    if (!format.name) continue;
    // A format that can be read but not written ends its row in "r-". Missing extensions leave an
    // empty middle column, so a row keeps its three tab-separated fields.
    std::printf("%s\t%s\t%c%c\n", format.name, format.extensions ? format.extensions : "", format.read ? 'r' : '-',
                format.write ? 'w' : '-');
  }
  return 0;
}

}  // namespace vistrel::cli

int main(int argc, char** argv) {
  using namespace vistrel;
  // Has to come before the commands run, since they look up formats and palettes in these
  // registries.
  RegisterBuiltins(&Registries());

  if (argc < 2) return cli::ReportUsage("");
  std::string command = argv[1];
  // The argc check above keeps argv + 2 within the array; with argc 2 the range is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "formats") return cli::RunFormats(args);
  if (command == "info") return cli::RunInfo(args);
  if (command == "convert") return cli::RunConvert(args);
  if (command == "pixels") return cli::RunPixels(args);
  if (command == "palette") return cli::RunPalette(args);
  if (command == "settings") return cli::RunSettings(args);
  if (command == "text") return cli::RunText(args);
  if (command == "exif") return cli::RunExif(args);
  // Asked-for help succeeds, so the code ReportUsage returns is dropped here, unlike in the other
  // usage paths.
  if (command == "--help" || command == "-h" || command == "help") {
    cli::ReportUsage("");
    return 0;
  }
  return cli::ReportUsage("unknown command \"" + command + "\"");
}
