/*
 * Moves whole files between disk and memory: loading maps a file and turns the outcome into an
 * error code, while saving hands a stream's bytes to the platform layer.
 */
#include "core/files.h"

#include "core/errors.h"

namespace vistrel {

int32_t MapWholeFile(const char* path, platform::MappedFile& file) {
  if (!path) return kErrorFileNotFound;
  switch (file.Open(path)) {
    case platform::MapResult::kOk:
      return kErrorNone;
    case platform::MapResult::kNotFound:
      return kErrorFileNotFound;
    case platform::MapResult::kCannotMap:
      break;
  }
  return kErrorInvalidData;
}

// Returns 1 on success and 0 on failure, the reverse of MapWholeFile, where 0 means success.
int32_t WriteWholeFile(const char* path, const MemoryStream* stream) {
  if (!path || !stream || !stream->base) return 0;
  return platform::WriteFileReplacing(path, stream->base, StreamLength(stream)) ? 1 : 0;
}

int32_t AppendToFile(const char* path, const MemoryStream* stream) {
  if (!path || !stream || !stream->base) return 0;
  return platform::AppendToExistingFile(path, stream->base, StreamLength(stream)) ? 1 : 0;
}

}  // namespace vistrel
