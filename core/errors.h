// Reasons for failure, left in the caller's request record.
#pragma once

#include <cstdint>
#include <string>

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

// The text of an error code (string 52001 + code, through the language
// table); unknown codes read as "Unknown error".
std::string ErrorText(int32_t code);

}  // namespace vistrel
