// The built core and plug-ins copied into a folder of their own and loaded
// as a program loads them, so each test decides what lies beside the core.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "plugin/interface.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace vistrel::test {

// Copies `file` into `folder`, under `name` when one is given.
inline std::filesystem::path Stage(const std::filesystem::path& file, const std::filesystem::path& folder,
                                   const std::string& name = {}) {
  std::filesystem::create_directories(folder);
  std::filesystem::path target = folder / (name.empty() ? file.filename() : std::filesystem::path(name));
  std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

class LoadedModule {
 public:
  explicit LoadedModule(const std::filesystem::path& path) : module_(platform::OpenModule(path.string().c_str())) {}
  ~LoadedModule() { platform::CloseModule(module_); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return module_ != nullptr; }
  template <class Routine>
  Routine Find(const char* name) const {
    return reinterpret_cast<Routine>(platform::FindModuleSymbol(module_, name));
  }

 private:
  void* module_;
};

// A copy of the core in `folder`, with copies of `plugins` in its Plugin
// folder, loaded for the life of the object.
class StagedCore {
 public:
  StagedCore(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& plugins = {}) {
    for (const auto& plugin : plugins) Stage(plugin, folder / "Plugin");
    path_ = Stage(VISTREL_CORE_LIBRARY, folder);
    module_ = std::make_unique<LoadedModule>(path_);
  }

  const std::filesystem::path& path() const { return path_; }
  GetPluginInterfaceRoutine exported() const { return module_->Find<GetPluginInterfaceRoutine>(kGetPluginInterfaceName); }
  const PluginInterface& table() const { return **exported()(); }

 private:
  std::filesystem::path path_;
  std::unique_ptr<LoadedModule> module_;
};

// An image chain made through a core's table, released through it.
class TableImage {
 public:
  TableImage(const PluginInterface& core, Image* image) : core_(core), image_(image) {}
  ~TableImage() {
    if (image_) core_.destroyImage(image_);
  }
  TableImage(const TableImage&) = delete;
  TableImage& operator=(const TableImage&) = delete;
  Image* get() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  const PluginInterface& core_;
  Image* image_;
};

// A 24-bit picture whose pixel (x, y) has the colour (x * 16, y * 16, seed).
inline Image* GradientThrough(const PluginInterface& core, int32_t width, int32_t height, uint8_t seed) {
  Image* image = core.createImage(width, height, 24, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      core.setPixelColor(image, x, y,
                         static_cast<Color>(((x * 16) & 0xFF) << 16 | ((y * 16) & 0xFF) << 8 | seed));
  return image;
}

}  // namespace vistrel::test
