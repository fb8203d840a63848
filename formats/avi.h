// "Audio Video Interleaved animation file": frames written straight to a
// video file through the format's FileWriter table. On Windows Video for
// Windows writes it with the compressor the user picks; elsewhere our own
// RIFF writer stores uncompressed frames.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

constexpr const char* kAviFormatName = "Audio Video Interleaved animation file";

// What FileWriterOpenRequest::settings points to.
struct AviWriterSettings {
  void* ownerWindow;  // owner of the compressor dialog
  int32_t framesPerSecond;
  // Non-zero: store uncompressed frames without asking for a compressor.
  int32_t fullFrames;
};

// The record AddToFileWriter takes.
struct AviFrameRecord {
  const Image* frame;  // the first frame's size and bit depth
  const int32_t* frameNumber;  // none: frame 0
  int32_t error;
};

// The portable writer: open, add and close with uncompressed DIB frames.
extern const FileWriterTable kAviRiffWriter;

// Only a FileWriter table: no probe, reader or writer routine.
extern const FormatDescriptor kAviFormat;

}  // namespace vistrel
