/*
 * Maps an error code to its display text; code 14, out of range, reads string 52003.
 */
#include "core/errors.h"

#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kFirstErrorText = 52001;

}  // namespace

std::string ErrorText(int32_t code) {
  int32_t known = code >= 0 && code < kErrorCodeCount ? code : kErrorUnknown;
  return Text(kFirstErrorText + static_cast<uint32_t>(known));
}

}  // namespace vistrel
