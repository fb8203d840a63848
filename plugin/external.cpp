/*
 * Finds the libraries in the Plugin folder, asks each one to describe itself and keeps those that
 * answer in a fixed list. New entries go in at the front, so used entries stay contiguous and the
 * first one without a module marks the end. Loading, unloading and lookup all share this list.
 */
#include "plugin/external.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vistrel {

namespace {

// Entry 0 is the front of the list; installed entries come first.
std::array<PluginInfo, kPluginCapacity>& Installed() {
  static std::array<PluginInfo, kPluginCapacity> list{};
  return list;
}

void PutAtFront(const PluginInfo& info) {
  auto& list = Installed();
  // Moves every entry one place back and drops the last. Copying from the back keeps the
  // overlapping ranges from overwriting entries not yet moved.
  std::copy_backward(list.begin(), list.end() - 1, list.end());
  list.front() = info;
}

void Install(const std::string& folder, const std::string& name, const PluginInterface* table) {
  // The name and its terminating zero must fit into `fileName`.
  if (name.size() >= kMaxPath) return;
  void* module = platform::OpenModule((folder + name).c_str());
  if (!module) return;
  auto getInfo = reinterpret_cast<PluginGetInfoRoutine>(platform::FindModuleSymbol(module, kPluginGetInfoName));
  PluginInfo info{};
  // The list fills from the front, so a module in the last entry means that all 16 are taken.
  if (!getInfo || !getInfo(&info.description) || Installed().back().module) {
    platform::CloseModule(module);
    return;
  }
  info.module = module;
  std::memcpy(info.fileName, name.c_str(), name.size() + 1);
  PutAtFront(info);
  // Runs once the plug-in is already in the list; its answer is not used, so it cannot undo the
  // installation.
  if (info.description.init) info.description.init(table);
}

}  // namespace

void LoadPlugins(CoreRegistries& registries, const PluginInterface* table, std::string_view corePath) {
  // Set before any library is opened, so the registries already have the table when a plug-in's
  // init runs.
  registries.formats.plugin = table;
  registries.palettes.plugin = table;
  registries.convolutionFilters.plugin = table;
  registries.quantizers.plugin = table;
  registries.resamplingFilters.plugin = table;

  const size_t cut = corePath.find_last_of(platform::PathSeparator());
  std::string folder(cut == std::string_view::npos ? corePath : corePath.substr(0, cut + 1));
  folder += "Plugin";
  std::vector<platform::DirectoryItem> items;
  if (!platform::ListDirectory(folder.c_str(), VISTREL_PLUGIN_PATTERN, items)) return;
  folder += platform::PathSeparator();
  for (const platform::DirectoryItem& item : items)
    if (!item.isDirectory) Install(folder, item.name, table);
}

void UnloadPlugins() {
  for (PluginInfo& info : Installed()) {
    // No used entry can follow an empty one.
    if (!info.module) break;
    platform::CloseModule(info.module);
    // Its texts went with the library.
    info = PluginInfo{};
  }
}

const PluginInfo* GetPlugin(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= kPluginCapacity) return nullptr;
  return &Installed()[static_cast<size_t>(index)];
}

}  // namespace vistrel
