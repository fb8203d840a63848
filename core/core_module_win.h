// The module that holds the core's code and resources: Vistrel.dll, or a
// program that links the core's libraries itself (the tests).
#pragma once

#include <windows.h>

namespace vistrel {

HMODULE CoreModule();

}  // namespace vistrel
