// Whole-file reading and writing for the load and save pipeline.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "platform/platform.h"

namespace vistrel {

// Maps the whole file read-only into `file`. Returns 0, 8 ("File not found")
// when it cannot be opened, or 7 ("Invalid data") when it cannot be mapped,
// which includes an empty file.
int32_t MapWholeFile(const char* path, platform::MappedFile& file);

// Puts the stream's bytes from base to end on disk as the whole file. The
// target is replaced only once everything is written, so a failure leaves an
// existing file as it was.
int32_t WriteWholeFile(const char* path, const MemoryStream* stream);
// Appends the stream's bytes to an existing file.
int32_t AppendToFile(const char* path, const MemoryStream* stream);

}  // namespace vistrel
