#include "platform/platform.h"

#include <atomic>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace vistrel::platform {

namespace {

// Staying in the target's folder lets the final rename work without copying between volumes.
// Process id and counter keep names apart between processes and threads: "a.png" may become
// "a.png.1234-0.part".
std::string TemporaryNameBeside(const char* path) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return std::string(path) + "." + std::to_string(pid) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

#ifdef _WIN32

// kNotFound means the file could not be opened, kCannotMap that it was opened but gave no view.
// Any earlier mapping is dropped first, even if the new one fails.
MapResult MappedFile::Open(const char* path) {
  Close();
  // Sharing for reading only keeps others from opening the file for writing while it is mapped.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return MapResult::kNotFound;
  file_ = reinterpret_cast<intptr_t>(file);
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == 0) {  // empty, or a multiple of 4 GiB that the 32-bit length cannot hold
    Close();
    return MapResult::kCannotMap;
  }
  // Zero for both size halves makes the mapping as large as the file.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    Close();
    return MapResult::kCannotMap;
  }
  mapping_ = reinterpret_cast<intptr_t>(mapping);
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, low);
  if (!view) {
    Close();
    return MapResult::kCannotMap;
  }
  data_ = static_cast<const uint8_t*>(view);
  size_ = low;
  mapped_ = low;
  return MapResult::kOk;
}

// Releases in the reverse order of Open and resets the fields, so a repeated call does nothing.
// The "none" values differ because a failed CreateFileA gives -1 and a failed CreateFileMappingA
// gives null.
void MappedFile::Close() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  mapping_ = 0;
  file_ = -1;
}

// Views of files are read in clusters of pages here already.
void MappedFile::ReadAhead() {}

namespace {

bool WriteAll(HANDLE file, const void* bytes, size_t length) {
  auto* at = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5.
    DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    // A write that reports success but moves nothing would otherwise repeat forever.
    if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0) return false;
    at += written;
    length -= written;
  }
  return true;
}

}  // namespace

bool WriteFileReplacing(const char* path, const void* bytes, size_t length) {
  std::string temporary = TemporaryNameBeside(path);
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // A file that replaces another reaches the disk before the rename, and the
  // rename before the return: after a power loss the target is either the old
  // or the new file. A new file risks nothing stored, so it is not waited for.
  bool replacing = FileExists(path);
  bool ok = WriteAll(file, bytes, length) && (!replacing || FlushFileBuffers(file));
  ok = CloseHandle(file) && ok;
  if (ok) {
    DWORD how = replacing ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_REPLACE_EXISTING;
    ok = MoveFileExA(temporary.c_str(), path, how) != 0;
  }
  if (!ok) DeleteFileA(temporary.c_str());
  return ok;
}

bool AppendToExistingFile(const char* path, const void* bytes, size_t length) {
  // OPEN_EXISTING makes a missing file a failure instead of creating it.
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
            WriteAll(file, bytes, length);
  return CloseHandle(file) && ok;
}

bool FileExists(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  // A folder has attributes too, but does not count as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

#else

#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif

MapResult MappedFile::Open(const char* path) {
  Close();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MapResult::kNotFound;
  file_ = fd;
  struct stat status {};
  // Writers hold an exclusive lock: a file being written cannot be opened.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
    Close();
    return MapResult::kNotFound;
  }
  // Keeps the low 32 bits, like the Windows version: a file of exactly 4 GiB becomes 0 and is
  // refused along with empty ones.
  uint32_t length = static_cast<uint32_t>(static_cast<uint64_t>(status.st_size));
  if (length == 0) {
    Close();
    return MapResult::kCannotMap;
  }
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    Close();
    return MapResult::kCannotMap;
  }
  data_ = static_cast<const uint8_t*>(view);
  size_ = length;
  mapped_ = length;
  return MapResult::kOk;
}

void MappedFile::ReadAhead() {
  // One call maps every page instead of a fault per few pages; a system
  // without it leaves the pages to be faulted in as they are read.
  if (data_) madvise(const_cast<uint8_t*>(data_), mapped_, MADV_POPULATE_READ);
}

void MappedFile::Close() {
  // Unmapping needs the length that was mapped, which is why it is stored.
  if (data_) munmap(const_cast<uint8_t*>(data_), mapped_);
  // Closing the descriptor also gives up the shared lock taken in Open.
  if (file_ >= 0) ::close(static_cast<int>(file_));
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  file_ = -1;
}

namespace {

// Flushes the folder holding `path`, so that a rename into it is on disk. The
// file is already in place, so a folder that cannot be flushed (some file
// systems refuse) changes nothing for the caller.
void SyncFolderOf(const char* path) {
  std::string folder(path);
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool WriteAll(int fd, const void* bytes, size_t length) {
  auto* at = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    ssize_t written = ::write(fd, at, length);
    // A signal arrived before anything was written, so the same piece is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // write may take less than asked; the loop carries on with the remainder.
    at += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteFileReplacing(const char* path, const void* bytes, size_t length) {
  std::string temporary = TemporaryNameBeside(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat existing {};
  bool replacing = ::stat(path, &existing) == 0 && S_ISREG(existing.st_mode);
  if (replacing) fchmod(fd, existing.st_mode & 07777);
  // A file that replaces another reaches the disk before the rename, and the
  // folder's entry after it: after a power loss the target is either the old
  // or the new file. A new file risks nothing stored, so it is not waited for.
  bool ok = WriteAll(fd, bytes, length) && (!replacing || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (replacing) SyncFolderOf(path);
  return true;
}

bool AppendToExistingFile(const char* path, const void* bytes, size_t length) {
  // Without O_CREAT a missing file is a failure, and O_APPEND puts each write at the current end.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  // While this lock is held, MappedFile::Open turns the file away; closing the descriptor drops
  // it.
  flock(fd, LOCK_EX | LOCK_NB);
  bool ok = WriteAll(fd, bytes, length);
  return ::close(fd) == 0 && ok;
}

bool FileExists(const char* path) {
  struct stat status {};
  // stat follows links, so a link to a regular file counts, while folders and devices do not.
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool RemoveFile(const char* path) { return ::unlink(path) == 0; }

#endif

}  // namespace vistrel::platform
