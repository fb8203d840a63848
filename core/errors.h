// Reasons for failure, left in the caller's request record.
#pragma once

#include <cstdint>

namespace vistrel {

enum ErrorCode : int32_t {
  kErrorNone = 0,
  kErrorUnsupportedType = 1,
  kErrorUnknown = 2,
  kErrorOutOfMemory = 3,
  kErrorColorNotSupported = 4,
  kErrorRead = 5,
  kErrorWrite = 6,
  kErrorInvalidData = 7,
  kErrorFileNotFound = 8,
  kErrorAborted = 9,
  kErrorGrayscaleOnly = 10,
  kErrorOtherComponentsRequired = 11,
  kErrorSizeNotSupported = 12,
  kErrorCannotGetInformation = 13,
};

constexpr int32_t kErrorCodeCount = 14;

// Built-in text of an error code; unknown codes read as "Unknown error".
const char* ErrorText(int32_t code);

}  // namespace vistrel
