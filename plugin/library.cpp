/*
 * Starts and stops the core as two fixed sequences over the shared registries: built-ins are in
 * place before settings and plug-ins touch them, and plug-ins leave first.
 */
#include "plugin/library.h"

#include "formats/formats.h"
#include "platform/platform.h"
#include "plugin/external.h"
#include "viewer/settings.h"

namespace vistrel {

void AttachCore() {
  CoreRegistries& registries = Registries();
  RegisterBuiltins(&registries);
  LoadSettings(DefaultSettingsFolder(), &registries.formats);
  LoadPlugins(registries, PluginTable(), platform::ModulePathOf(reinterpret_cast<const void*>(&AttachCore)));
}

void DetachCore() {
  UnloadPlugins();
  FreeSettings();
  platform::StopFaultGuard();
}

}  // namespace vistrel
