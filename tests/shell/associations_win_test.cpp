// File associations written into the registry and taken back, with the
// previous owner of each extension kept and restored.
#include <windows.h>

#include <string>

#include "shell/associations_win.h"
#include "tests/shell/shell_fixture_win.h"

namespace vistrel {
namespace {

using test::KeyExists;
using test::ReadValue;
using test::ShellTest;
using test::WriteValue;

constexpr char kLauncher[] = "C:\\Programs\\Vistrel\\Vistrel.exe";
const std::string kPerUserKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.";

const FormatEntry* Format(const char* name) { return FindFormatByName(&Registries().formats, name); }

// Removes what a test wrote for the extensions of `format`.
void ForgetExtensions(const FormatEntry* format) {
  char extension[16];
  for (int32_t i = 0; GetExtension(format, extension, sizeof extension, i); ++i) {
    DeleteKeyTree(HKEY_CURRENT_USER, kPerUserKey + extension);
    DeleteKeyTree(HKEY_CLASSES_ROOT, FileTypeName(extension));
  }
}

TEST_F(ShellTest, AssociationsArePerUserFromWindowsXpOn) {
  struct Case {
    DWORD platform, major, minor;
    AssociationMode mode;
  };
  constexpr Case kCases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, AssociationMode::kClassic},  {VER_PLATFORM_WIN32_NT, 5, 1, AssociationMode::kPerUser},
      {VER_PLATFORM_WIN32_NT, 5, 2, AssociationMode::kPerUser},  {VER_PLATFORM_WIN32_NT, 6, 0, AssociationMode::kPerUser},
      {VER_PLATFORM_WIN32_NT, 4, 0, AssociationMode::kClassic},  {VER_PLATFORM_WIN32_WINDOWS, 4, 90, AssociationMode::kClassic},
  };
  for (const Case& c : kCases) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = c.platform;
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    EXPECT_EQ(AssociationModeFor(version), c.mode) << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST_F(ShellTest, AssociatingKeepsThePreviousOwnerAndRemovingRestoresIt) {
  const FormatEntry* jpeg = Format("JPEG - JFIF Compliant");
  ASSERT_NE(jpeg, nullptr);
  const std::string extensionKey = kPerUserKey + "JPG";
  WriteValue(HKEY_CURRENT_USER, extensionKey, "ProgID", "jpegfile");
  EXPECT_FALSE(IsAssociated(jpeg, AssociationMode::kPerUser));

  AssociateFormat(jpeg, true, kLauncher, AssociationMode::kPerUser);
  EXPECT_TRUE(IsAssociated(jpeg, AssociationMode::kPerUser));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, "ProgID"), "Vistrel.JPG");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), "jpegfile");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", "ProgID"), "Vistrel.JPEG");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", kBackupValue), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG", nullptr), "Vistrel.JPG");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG\\Shell\\open\\command", nullptr),
            std::string("\"") + kLauncher + "\" \"%1\"");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.JPG\\DefaultIcon", nullptr), std::string(kLauncher) + ",1");

  // The second time the extension is already ours: the first backup stays.
  AssociateFormat(jpeg, true, kLauncher, AssociationMode::kPerUser);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), "jpegfile");

  AssociateFormat(jpeg, false, kLauncher, AssociationMode::kPerUser);
  EXPECT_FALSE(IsAssociated(jpeg, AssociationMode::kPerUser));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, "ProgID"), "jpegfile");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, extensionKey, kBackupValue), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPerUserKey + "JPEG", "ProgID"), std::nullopt);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.JPG"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.JPEG"));
  ForgetExtensions(jpeg);
}

TEST_F(ShellTest, ClassicAssociationsOfIconsShowTheFilesOwnIcon) {
  const FormatEntry* icons = Format("Windows Icon");
  ASSERT_NE(icons, nullptr);
  const std::optional<std::string> before = ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr);
  AssociateFormat(icons, true, kLauncher, AssociationMode::kClassic);
  EXPECT_TRUE(IsAssociated(icons, AssociationMode::kClassic));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr), "Vistrel.ICO");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "Vistrel.ICO\\DefaultIcon", nullptr), "%1");

  AssociateFormat(icons, false, kLauncher, AssociationMode::kClassic);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ICO", nullptr), before);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.ICO"));
}

TEST_F(ShellTest, OnlyTheLauncherAssociates) {
  HMODULE launcher = LoadLibraryExA(launcher_.string().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(launcher, nullptr);
  EXPECT_TRUE(IsProductLauncher(launcher));
  FreeLibrary(launcher);
  EXPECT_FALSE(IsProductLauncher(GetModuleHandleA(nullptr)));

  const FormatEntry* gif = Format("Graphics Interchange Format");
  EXPECT_EQ(Associate(gif, true), 0);
  EXPECT_FALSE(IsAssociated(gif));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Vistrel.GIF"));
}

}  // namespace
}  // namespace vistrel
