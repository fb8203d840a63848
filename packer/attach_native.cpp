// The ELF packer names libVistrel.so as a needed library found beside it, so
// the dynamic loader itself refuses the packer when the core is missing;
// the binding below then takes the table from that same library.
#include "packer/binding.h"

namespace {

__attribute__((constructor)) void Attach() { vistrel::packer::BindCore(); }

__attribute__((destructor)) void Detach() { vistrel::packer::ReleaseCore(); }

}  // namespace
