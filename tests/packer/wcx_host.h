// A packer host of our own: it loads the packer plug-in and drives its
// exports the way a file manager does, after the published WCX interface.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/wcx.h"
#include "tests/plugin/staged_core.h"

namespace vistrel::test {

class WcxHost {
 public:
  // Loads the packer from `folder`, where a copy of it is placed.
  explicit WcxHost(const std::filesystem::path& folder) : module_(Stage(VISTREL_PACKER_LIBRARY, folder)) {
    if (!module_.loaded()) return;
    openArchive = module_.Find<OpenArchiveRoutine>("OpenArchive");
    readHeader = module_.Find<ReadHeaderRoutine>("ReadHeader");
    processFile = module_.Find<ProcessFileRoutine>("ProcessFile");
    closeArchive = module_.Find<CloseArchiveRoutine>("CloseArchive");
    packFiles = module_.Find<PackFilesRoutine>("PackFiles");
    getPackerCaps = module_.Find<GetPackerCapsRoutine>("GetPackerCaps");
    canYouHandleThisFile = module_.Find<CanYouHandleRoutine>("CanYouHandleThisFile");
    setProcessDataProc = module_.Find<SetProcessDataRoutine>("SetProcessDataProc");
    current_ = this;
    setProcessDataProc(reinterpret_cast<void*>(-1), ProcessData);
  }
  ~WcxHost() { current_ = nullptr; }

  bool loaded() const { return module_.loaded(); }

  struct Entry {
    std::string name;
    wcx::HeaderData header;
  };
  // Opens `archive` and reads every header; entries whose index is in
  // `extract` are extracted into `target`, the others skipped.
  std::vector<Entry> Walk(const std::string& archive, int32_t* openResult, const std::vector<int>& extract = {},
                          const std::filesystem::path& target = {}) {
    std::vector<Entry> entries;
    std::string name = archive;
    wcx::OpenArchiveData data{name.data(), extract.empty() ? wcx::kOpenList : wcx::kOpenExtract, 0, nullptr, 0, 0, 0};
    void* handle = openArchive(&data);
    *openResult = data.openResult;
    if (!handle) return entries;
    for (int index = 0;; ++index) {
      Entry entry{};
      if (readHeader(handle, &entry.header) != 0) break;
      entry.name = entry.header.fileName;
      std::string path = (target / entry.name).string();
      const bool wanted = std::count(extract.begin(), extract.end(), index) > 0;
      EXPECT_EQ(processFile(handle, wanted ? wcx::kExtract : wcx::kSkip, nullptr, path.data()), 0);
      entries.push_back(entry);
    }
    EXPECT_EQ(closeArchive(handle), 0);
    return entries;
  }

  // Packs `names` from `folder` into `packed`; the host answers 0 to the
  // first report that starts with `abortAt` (none: never).
  int32_t Pack(const std::string& packed, const std::filesystem::path& folder, const std::vector<std::string>& names,
               const std::string& abortAt = {}) {
    std::string list;
    for (const std::string& name : names) list.append(name).push_back('\0');
    list.push_back('\0');
    std::string source = (folder / "").string();
    std::string target = packed;
    abortAt_ = abortAt;
    return packFiles(target.data(), nullptr, source.data(), list.data(), 0);
  }

  std::vector<std::string> reports;

  using OpenArchiveRoutine = void*(VT_CALL*)(wcx::OpenArchiveData*);
  using ReadHeaderRoutine = int32_t(VT_CALL*)(void*, wcx::HeaderData*);
  using ProcessFileRoutine = int32_t(VT_CALL*)(void*, int32_t, char*, char*);
  using CloseArchiveRoutine = int32_t(VT_CALL*)(void*);
  using PackFilesRoutine = int32_t(VT_CALL*)(char*, char*, char*, char*, int32_t);
  using GetPackerCapsRoutine = int32_t(VT_CALL*)();
  using CanYouHandleRoutine = int32_t(VT_CALL*)(char*);
  using SetProcessDataRoutine = void(VT_CALL*)(void*, wcx::ProcessDataProc);

  OpenArchiveRoutine openArchive = nullptr;
  ReadHeaderRoutine readHeader = nullptr;
  ProcessFileRoutine processFile = nullptr;
  CloseArchiveRoutine closeArchive = nullptr;
  PackFilesRoutine packFiles = nullptr;
  GetPackerCapsRoutine getPackerCaps = nullptr;
  CanYouHandleRoutine canYouHandleThisFile = nullptr;
  SetProcessDataRoutine setProcessDataProc = nullptr;

 private:
  static int32_t VT_CALL ProcessData(char* text, int32_t) {
    current_->reports.push_back(text);
    return current_->abortAt_.empty() || current_->reports.back().rfind(current_->abortAt_, 0) != 0;
  }

  LoadedModule module_;
  std::string abortAt_;
  static inline WcxHost* current_ = nullptr;
};

}  // namespace vistrel::test
