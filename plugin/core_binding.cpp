/*
 * Loads the core library from the folder of the module that contains this code and keeps its
 * handle and table for Core(). A failed BindCore leaves nothing bound, and Core() answers null
 * before binding and after release.
 */
#include "plugin/core_binding.h"

#include "platform/platform.h"

namespace vistrel::binding {

namespace {

void* coreModule = nullptr;
const PluginInterface* const* coreTable = nullptr;

}  // namespace

std::optional<std::string> CorePathBeside(std::string_view ownPath, std::string_view coreName, char separator) {
  const size_t cut = ownPath.find_last_of(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  // The separator at `cut` is kept, so "/opt/v/packer.so" yields "/opt/v/" followed by the core's
  // name.
  return std::string(ownPath.substr(0, cut + 1)).append(coreName);
}

bool BindCore() {
  const std::optional<std::string> path = CorePathBeside(
      platform::ModulePathOf(reinterpret_cast<const void*>(&BindCore)), VISTREL_CORE_FILE_NAME, platform::PathSeparator());
  if (!path) return false;
  coreModule = platform::OpenModule(path->c_str());
  if (!coreModule) return false;
  auto get = reinterpret_cast<GetPluginInterfaceRoutine>(platform::FindModuleSymbol(coreModule, kGetPluginInterfaceName));
  // The export answers the address of a word that holds the table's address, so both the outer and
  // the inner pointer are checked.
  coreTable = get ? get() : nullptr;
  if (coreTable && *coreTable) return true;
  ReleaseCore();
  return false;
}

void ReleaseCore() {
  // CloseModule ignores null, so this also works when nothing was bound.
  platform::CloseModule(coreModule);
  coreModule = nullptr;
  coreTable = nullptr;
}

const PluginInterface* Core() { return coreTable ? *coreTable : nullptr; }

}  // namespace vistrel::binding
