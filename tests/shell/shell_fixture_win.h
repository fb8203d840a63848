// The shell tests share one suite, because they change the same registry:
// the built library is staged in a folder of its own with the launcher
// beside it and registered with the system's regsvr32 for the whole suite.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/registry.h"
#include "formats/formats.h"
#include "shell/registry_keys_win.h"
#include "shell/shell_registration_win.h"
#include "tests/plugin/staged_core.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace vistrel::test {

// Runs a program of the system's folder with `arguments` and waits for it; its exit code, or -1.
inline int RunSystemProgram(const std::string& program, const std::string& arguments) {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  std::string commandLine = "\"" + std::string(system) + "\\" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

inline int Regsvr32(const std::filesystem::path& library, bool unregister = false) {
  return RunSystemProgram("regsvr32.exe", std::string(unregister ? "/u " : "") + "/s \"" + library.string() + "\"");
}

inline std::optional<std::string> ReadValue(HKEY root, const std::string& path, const char* name) {
  const RegistryKey key = RegistryKey::Open(root, path, KEY_READ);
  return key ? key.Read(name) : std::nullopt;
}

inline void WriteValue(HKEY root, const std::string& path, const char* name, const std::string& text) {
  ASSERT_TRUE(RegistryKey::Create(root, path).Write(name, text)) << path;
}

inline bool KeyExists(HKEY root, const std::string& path) {
  return static_cast<bool>(RegistryKey::Open(root, path, KEY_READ));
}

class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    folder_ = new TempDir;
    const std::filesystem::path built = VISTREL_CORE_LIBRARY;
    library_ = Stage(built, folder_->path());
    launcher_ = Stage(built.parent_path() / "Vistrel.exe", folder_->path());
    PrepareRegistration();
    registered_ = Regsvr32(library_) == 0;
  }
  static void TearDownTestSuite() {
    Regsvr32(library_, true);
    CleanRegistration();
    delete folder_;
    folder_ = nullptr;
  }
  // Explorer's threads are single-threaded apartments.
  void SetUp() override {
    ASSERT_TRUE(registered_);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  static std::string HandlerKey(const char* extension) { return std::string(extension) + "\\" + kThumbnailHandlerKey; }

  // Before registering: extensions whose thumbnails another class makes;
  // a third class takes the second over while we are registered.
  static constexpr char kOtherClass[] = "{0D1E2F30-4152-6374-8596-A7B8C9DAEBFC}";
  static constexpr char kThirdClass[] = "{F1E2D3C4-B5A6-9788-6950-4A3B2C1D0E0F}";
  static constexpr const char* kOwnedExtensions[] = {".PCX", ".TGA"};
  static void PrepareRegistration() {
    for (const char* extension : kOwnedExtensions) WriteValue(HKEY_CLASSES_ROOT, HandlerKey(extension), nullptr, kOtherClass);
  }
  static void CleanRegistration() {
    for (const char* extension : kOwnedExtensions) DeleteKeyTree(HKEY_CLASSES_ROOT, HandlerKey(extension));
  }

  static inline TempDir* folder_ = nullptr;
  static inline std::filesystem::path library_;
  static inline std::filesystem::path launcher_;
  static inline bool registered_ = false;
};

}  // namespace vistrel::test
