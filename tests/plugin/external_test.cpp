// Loading the plug-ins of the Plugin folder, with a stand-in table that
// records what the plug-ins register.
#include "plugin/external.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugin/staged_core.h"

namespace vistrel::test {
namespace {

// A function-local static, because RecordFormat is called through a bare function pointer and has
// no fixture to write to. It outlives each test, so SetUp has to empty it.
std::vector<std::string>& Registered() {
  static std::vector<std::string> names;
  return names;
}

// Stands in for the core's registration slot. The name is copied into a string, so it stays
// readable after the plug-in that owns the descriptor is unloaded.
FormatEntry* VT_CALL RecordFormat(const FormatDescriptor* descriptor) {
  Registered().push_back(descriptor->name);
  return nullptr;
}

class ExternalPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.registerFormat = RecordFormat;
    Registered().clear();
  }
  // The installed plug-ins are process-wide, not part of the fixture. They are unloaded here,
  // before the members are destroyed, so that neither table_ nor the registries go while a plug-in
  // is still loaded.
  void TearDown() override { UnloadPlugins(); }

  // No Vistrel.core file is created: the path only tells the loader which folder holds Plugin.
  void Load() { LoadPlugins(*registries_, &table_, (dir_.path() / "Vistrel.core").string()); }
  std::filesystem::path Place(const char* plugin, const std::string& stem) const {
    return Stage(plugin, folder(), stem + extension_);
  }
  std::filesystem::path folder() const { return dir_.path() / "Plugin"; }
  static bool Loaded(const std::filesystem::path& path) { return platform::IsModuleLoaded(path.string().c_str()); }

  // The libraries of the Plugin folder in the order the folder lists them.
  std::vector<std::string> Listed() const {
    std::vector<platform::DirectoryItem> items;
    platform::ListDirectory(folder().string().c_str(), ("*" + extension_).c_str(), items);
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    return names;
  }
  static std::vector<std::string> Installed() {
    std::vector<std::string> names;
    // Two ends are possible: a free slot has a null module, while an index past the table gives a
    // null pointer. A full table of 16 stops only on the second.
    for (int32_t i = 0; GetPlugin(i) && GetPlugin(i)->module; ++i) names.push_back(GetPlugin(i)->fileName);
    return names;
  }

  TempDir dir_;
  PluginInterface table_{};
  std::unique_ptr<CoreRegistries> registries_ = std::make_unique<CoreRegistries>();
  const std::string extension_ = std::filesystem::path(VISTREL_BMP_EXTENSION_PLUGIN).extension().string();
};

TEST_F(ExternalPluginsTest, EveryRegistryGetsTheTableEvenWithoutPlugins) {
  Load();
  EXPECT_EQ(registries_->formats.plugin, &table_);
  EXPECT_EQ(registries_->palettes.plugin, &table_);
  EXPECT_EQ(registries_->convolutionFilters.plugin, &table_);
  EXPECT_EQ(registries_->quantizers.plugin, &table_);
  EXPECT_EQ(registries_->resamplingFilters.plugin, &table_);
  // A free slot is still a valid entry, with a null module and an empty name.
  EXPECT_EQ(GetPlugin(0)->module, nullptr);
  EXPECT_EQ(GetPlugin(0)->fileName[0], 0);
}

TEST_F(ExternalPluginsTest, InstallsOnlyPluginsNewestFirst) {
  const auto first = Place(VISTREL_BMP_EXTENSION_PLUGIN, "first");
  const auto second = Place(VISTREL_BMP_EXTENSION_PLUGIN, "second");
  const auto refusing = Place(VISTREL_REFUSING_PLUGIN, "refusing");
  const auto withoutEntry = Place(VISTREL_PLUGIN_WITHOUT_ENTRY, "plain");
  WriteBytes(folder() / "readme.txt", {'h', 'i'});
  Load();

  // Inserting at the front reverses the listing: files listed as A, B are expected as B, A. The
  // refusing and entry-less libraries are listed too, but the name test drops them.
  std::vector<std::string> expected;
  for (const std::string& name : Listed())
    if (name == first.filename().string() || name == second.filename().string()) expected.insert(expected.begin(), name);
  EXPECT_EQ(Installed(), expected);
  EXPECT_EQ(Registered(), std::vector<std::string>(2, "Plug-in Test Format"));
  EXPECT_STREQ(GetPlugin(0)->description.version, "2.5");
  EXPECT_STREQ(GetPlugin(0)->description.description, "Test plug-in");
  EXPECT_TRUE(Loaded(first));
  EXPECT_FALSE(Loaded(refusing));
  EXPECT_FALSE(Loaded(withoutEntry));

  UnloadPlugins();
  EXPECT_FALSE(Loaded(first));
  EXPECT_FALSE(Loaded(second));
  EXPECT_EQ(GetPlugin(0)->module, nullptr);
}

TEST_F(ExternalPluginsTest, SeventeenthPluginIsUnloadedAgain) {
  for (int i = 0; i < 17; ++i) Place(VISTREL_BMP_EXTENSION_PLUGIN, "plugin" + std::to_string(i));
  Load();
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 17u);
  const std::vector<std::string> installed = Installed();
  // Listed items 0 to 15 fill the table and item 16 finds no room. Skipping one from the reverse
  // end leaves items 15 down to 0, the newest-first order.
  EXPECT_EQ(installed, std::vector<std::string>(listed.rbegin() + 1, listed.rend()));
  EXPECT_FALSE(Loaded(folder() / listed.back()));
  EXPECT_TRUE(Loaded(folder() / listed.front()));
  // The plug-in without a slot must not have registered its format either, or this would be 17.
  EXPECT_EQ(Registered().size(), 16u);
  EXPECT_EQ(GetPlugin(16), nullptr);
}

}  // namespace
}  // namespace vistrel::test
