// vistrel: the converter for scripts and terminals.
#include <cstdio>
#include <iostream>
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

namespace {

int RunCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "formats") return RunFormats(args);
  if (command == "info") return RunInfo(args);
  if (command == "convert") return RunConvert(args);
  if (command == "batch") return RunBatchCommand(args);
  if (command == "pixels") return RunPixels(args);
  if (command == "palette") return RunPalette(args);
  if (command == "settings") return RunSettings(args);
  if (command == "text") return RunText(args);
  if (command == "exif") return RunExif(args);
  if (command == "--help" || command == "-h" || command == "help") {
    ReportUsage("");
    return 0;
  }
  return ReportUsage("unknown command \"" + command + "\"");
}

// Runs the commands of standard input in this one process (a script running
// many saves a process start each): one per line, its words separated by
// tabs. After each, a line of the record separator (0x1E) and the command's
// exit status goes to both outputs, so that a reader knows where it ends.
int RunScript(const std::vector<std::string>& args) {
  if (!args.empty()) return ReportUsage("script takes no arguments");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      words.push_back(line.substr(start, tab - start));
    words.push_back(line.substr(start));
    std::string command = words.front();
    words.erase(words.begin());
    int status = command == "script" ? ReportUsage("script cannot be nested") : RunCommand(command, words);
    std::fprintf(stderr, "\x1e%d\n", status);
    std::fflush(stderr);
    std::printf("\x1e%d\n", status);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

}  // namespace vistrel::cli

int main(int argc, char** argv) {
  using namespace vistrel;
  RegisterBuiltins(&Registries());

  if (argc < 2) return cli::ReportUsage("");
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "script") return cli::RunScript(args);
  return cli::RunCommand(command, args);
}
