// The ELF packer names libVistrel.so as a needed library found beside it, so
// the dynamic loader itself refuses the packer when the core is missing;
// the binding below then takes the table from that same library.
#include "plugin/core_binding.h"

namespace {

__attribute__((constructor)) void Attach() { vistrel::binding::BindCore(); }

__attribute__((destructor)) void Detach() { vistrel::binding::ReleaseCore(); }

}  // namespace
