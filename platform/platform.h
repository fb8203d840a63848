// The platform layer: the only code that knows whether it runs on Windows or
// on a POSIX system. Everything else in the tree calls these routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::platform {

// ---- Heap -----------------------------------------------------------------
// The process heap. Blocks cross module boundaries freely because every
// module of the process allocates from this one heap.
void* HeapAllocate(size_t bytes);
// A block that reads as zeros; large blocks come zeroed from the system
// without being cleared again.
void* HeapAllocateZeroed(size_t bytes);
bool HeapRelease(void* block);
void* HeapResize(void* block, size_t bytes);
// The bytes a block holds (at least what was asked for); 0 for none.
size_t HeapBlockSize(const void* block);

// ---- Files ----------------------------------------------------------------
enum class MapResult { kOk, kNotFound, kCannotMap };

// A whole file mapped read-only. Other readers may open the file meanwhile;
// a file that another process has open for writing cannot be mapped.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { Close(); }

  MapResult Open(const char* path);
  // For a consumer about to read the whole file: its pages are brought in
  // at once rather than as each is first touched.
  void ReadAhead();
  void Close();
  const uint8_t* data() const { return data_; }
  // The low 32 bits of the file's length.
  uint32_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  size_t mapped_ = 0;
  intptr_t file_ = -1;     // file descriptor or HANDLE
  intptr_t mapping_ = 0;   // mapping HANDLE on Windows
};

// Writes bytes to a temporary file beside `path` and renames it over `path`,
// so a failure never leaves a partial file. When `path` exists the new file is
// flushed to disk before the rename (and the folder after it), so a power loss
// leaves either the existing file or the new one whole.
bool WriteFileReplacing(const char* path, const void* bytes, size_t length);
// Appends bytes to an existing file; every write is checked.
bool AppendToExistingFile(const char* path, const void* bytes, size_t length);
bool FileExists(const char* path);
// `path` made absolute against the current directory with "." and ".."
// resolved, without touching the file system; none when it cannot be.
std::optional<std::string> AbsolutePath(const char* path);
bool RemoveFile(const char* path);
// The file's last-write time in local time as a DOS date and time,
// (date << 16) | time; none when the file cannot be opened or the time
// cannot be expressed (before 1980).
std::optional<uint32_t> LocalDosFileTime(const char* path);

// ---- Modules --------------------------------------------------------------
void* OpenModule(const char* path);
void* FindModuleSymbol(void* module, const char* name);
void CloseModule(void* module);
// Full path of the module that contains `address` (an address of its code).
std::string ModulePathOf(const void* address);
// Whether the library at `path` is loaded in this process.
bool IsModuleLoaded(const char* path);

// ---- Directories ----------------------------------------------------------
struct DirectoryItem {
  std::string name;
  bool isDirectory = false;
  uint64_t size = 0;
};
// Items of a folder matching a pattern with '*' and '?' (case-insensitive),
// without "." and "..". Returns false when the folder cannot be read.
bool ListDirectory(const char* folder, const char* pattern, std::vector<DirectoryItem>& items);
char PathSeparator();

// ---- Environment and text -------------------------------------------------
// The value of an environment variable; none when it is not defined.
std::optional<std::string> EnvironmentVariable(const char* name);
// Text of the system's 8-bit code page as UTF-16 (precomposed characters).
// Elsewhere than on Windows the code page is Windows-1252.
std::u16string AnsiToUtf16(std::string_view text);
// The LOGFONTA record (60 bytes) of the system's default GUI font; zeros
// where there is no such font.
void DefaultGuiFont(std::span<uint8_t, 60> record);

// ---- Fault guard ----------------------------------------------------------
// Runs `body(context)` so that a processor fault inside it (access violation,
// bus error, illegal instruction, integer division by zero) returns false
// instead of ending the process. A backstop for format modules only: code
// that faults leaks what it held and must be fixed.
bool RunGuarded(void (*body)(void*), void* context);

template <class Body>
bool Guarded(Body&& body) {
  return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// Fuzzing and debugging turn the guard off so that faults surface at once.
void SetFaultGuardEnabled(bool enabled);
// Takes the guard's handlers out of the process again, so none is left
// pointing into a library that is being unloaded.
void StopFaultGuard();

}  // namespace vistrel::platform
