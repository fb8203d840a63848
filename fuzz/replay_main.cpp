// Runs a fuzz target over saved inputs (files, or folders of files) without
// libFuzzer, so the regular test run replays every seed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::string& path) {
  vistrel::platform::MappedFile file;
  if (vistrel::MapWholeFile(path.c_str(), file) != 0) return false;
  // A private copy, so an over-read lands outside the input as it would in libFuzzer.
  std::vector<uint8_t> copy(file.data(), file.data() + file.size());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<vistrel::platform::DirectoryItem> items;
    if (vistrel::platform::ListDirectory(argv[i], "*", items)) {
      for (const auto& item : items)
        if (!item.isDirectory && Replay(std::string(argv[i]) + vistrel::platform::PathSeparator() + item.name))
          ++replayed;
    } else if (Replay(argv[i])) {
      ++replayed;
    } else {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
