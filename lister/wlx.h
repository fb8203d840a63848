// The codes of the file managers' lister plug-in interface (WLX), as the
// interface's public documentation names them.
#pragma once

#include <cstdint>

namespace vistrel::wlx {

enum Result : int32_t { kListerOk = 0, kListerError = 1 };

enum Command : int32_t { kCommandCopy = 1, kCommandNewParams = 2 };

// Bits of ListLoad's ShowFlags and of lc_newparams' Parameter.
constexpr int32_t kFitToWindow = 2;
constexpr int32_t kCenter = 8;

constexpr char kDetectString[] = "MULTIMEDIA";

}  // namespace vistrel::wlx
