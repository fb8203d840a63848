// The dynamic loader runs these when libVistrel.so is loaded and unloaded.
// The attach may run before other initialisers of the library: the core
// keeps its state in function-local statics, so nothing it touches waits for
// construction.
#include "plugin/library.h"

namespace {

__attribute__((constructor)) void Attach() { vistrel::AttachCore(); }

__attribute__((destructor)) void Detach() { vistrel::DetachCore(); }

}  // namespace
