// The open dialog, dialog 138 and the open-with programs, driven through the
// modal loops they run on the test's own thread.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "formats/formats.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "viewer/file_commands_win.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

using test::CancelDialog;
using test::ChooseInFileDialog;
using test::Click;
using test::DialogScript;
using test::FileTypesOf;
using test::ItemText;
using test::WindowText;

// The combo of dialog 138 as the user changes it: the selection, then the notification.
void SelectProgram(HWND dialog, int index) {
  HWND combo = GetDlgItem(dialog, kOpenWithProgramCombo);
  SendMessageA(combo, CB_SETCURSEL, index, 0);
  // Setting the selection from code does not make a combo box send CBN_SELCHANGE. Without this
  // message the dialog would go on showing the previous entry.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kOpenWithProgramCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Setting the text replaces the whole contents and is not held back by a typing limit of the edit
// control, so an overlong path gets as far as the dialog's own code.
void TypeProgram(HWND dialog, const std::string& name, const std::string& path) {
  SetDlgItemTextA(dialog, kOpenWithNameEdit, name.c_str());
  SetDlgItemTextA(dialog, kOpenWithPathEdit, path.c_str());
}

OpenWithProgram Program(const std::string& name, const std::string& path) {
  OpenWithProgram program{};
  // The struct is zeroed and one byte less than the field is copied, so the text stays terminated
  // even when it is cut.
  std::strncpy(program.name, name.c_str(), sizeof program.name - 1);
  std::strncpy(program.path, path.c_str(), sizeof program.path - 1);
  return program;
}

using Programs = std::array<OpenWithProgram, kOpenWithProgramCount>;

// Compares up to the terminator only. Bytes behind it may differ after a longer text was replaced
// by a shorter one, so comparing whole structs would report false differences.
bool SamePrograms(const Programs& a, const Programs& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].path, b[i].path) != 0) return false;
  return true;
}

class FileCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registries outlive this suite and may already have been filled by another one in the
    // same process. The check keeps the built-in formats from being registered twice.
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
  }

  void SetUp() override {
    // The empty file has to be there before the settings are loaded, so that each test starts
    // without stored programs.
    test::WriteBytes(settingsPath(), {});
    LoadSettings(settings_.path().string() + "\\", &Registries().formats);
  }
  // Runs before the members are destroyed, so the settings are released while their folder object
  // still exists.
  void TearDown() override { FreeSettings(); }

  std::filesystem::path settingsPath() const { return settings_.path() / "Vistrel.Ini"; }

  // The four entries as the settings file holds them now.
  static Programs Stored() {
    Programs programs{};
    ReadOpenWithPrograms(programs);
    return programs;
  }

  test::TempDir settings_;
  test::TempDir files_;
};

// ---- Dialog 138 --------------------------------------------------------------------------

TEST_F(FileCommandsTest, OkKeepsTheEditsOfEveryEntryAndWritesThem) {
  // Two of the four entries are empty. The combo must list them all the same, because an empty
  // entry is where the user adds a program.
  Programs programs{Program("Paint", "C:\\paint.exe"), Program("", ""), Program("Old", "C:\\old.exe"), Program("", "")};
  WriteOpenWithPrograms(programs);
  const std::string longPath(300, 'p');

  // The call in the last argument blocks until the dialog closes, so the steps run from inside its
  // modal loop. The step that ends the dialog has to click a button, or the call would not return.
  bool ran = DialogScript::Run({[&](HWND dialog) {
                                 EXPECT_EQ(WindowText(dialog), "Open with configure");
                                 EXPECT_EQ(SendDlgItemMessageA(dialog, kOpenWithProgramCombo, CB_GETCOUNT, 0, 0), 4);
                                 EXPECT_EQ(ItemText(dialog, kOpenWithNameEdit), "Paint");
                                 EXPECT_EQ(ItemText(dialog, kOpenWithPathEdit), "C:\\paint.exe");
                                 TypeProgram(dialog, "Paint Shop", "%WINDIR%\\paint shop.exe");
                                 // Leaving an entry must store its edited texts. Coming back to
                                 // entry 0 later shows "Paint Shop" instead of "Paint", which
                                 // proves that the switch kept them.
                                 SelectProgram(dialog, 2);
                                 EXPECT_EQ(ItemText(dialog, kOpenWithNameEdit), "Old");
                                 TypeProgram(dialog, "New", longPath);
                                 SelectProgram(dialog, 0);
                                 EXPECT_EQ(ItemText(dialog, kOpenWithNameEdit), "Paint Shop");
                                 // The edits of the last entry are followed by OK without another
                                 // change of selection, so OK itself has to take over the texts on
                                 // display.
                                 SelectProgram(dialog, 3);
                                 TypeProgram(dialog, "Fourth", "C:\\four.exe");
                                 Click(dialog, IDOK);
                               }},
                               [&] { EXPECT_TRUE(ConfigureOpenWithPrograms(nullptr, programs)); });
  ASSERT_TRUE(ran);

  // The variable in the first path is stored as typed, not expanded. The path of 300 characters
  // may come back with at most kMaxPath - 1 of them, which leaves room for the terminator.
  Programs expected{Program("Paint Shop", "%WINDIR%\\paint shop.exe"), Program("", ""),
                    Program("New", longPath.substr(0, kMaxPath - 1)), Program("Fourth", "C:\\four.exe")};
  EXPECT_TRUE(SamePrograms(programs, expected));
  // The array given to the dialog and the entries read back from the file are checked separately,
  // since OK has to update both.
  EXPECT_TRUE(SamePrograms(Stored(), expected));
}

TEST_F(FileCommandsTest, CancelLeavesTheEntriesAndTheFileAlone) {
  Programs programs{Program("Paint", "C:\\paint.exe"), Program("", ""), Program("", ""), Program("", "")};
  WriteOpenWithPrograms(programs);
  const Programs before = programs;
  // Taken after the entries were written, so the comparison at the end covers only what the dialog
  // does.
  const test::Bytes fileBefore = test::ReadBytes(settingsPath());

  bool ran = DialogScript::Run({[](HWND dialog) {
                                 TypeProgram(dialog, "Changed", "C:\\changed.exe");
                                 // The switch makes the dialog take over the edits of entry 0
                                 // before Cancel arrives. They must still not reach the caller's
                                 // array.
                                 SelectProgram(dialog, 1);
                                 TypeProgram(dialog, "Second", "C:\\second.exe");
                                 Click(dialog, IDCANCEL);
                               }},
                               [&] { EXPECT_FALSE(ConfigureOpenWithPrograms(nullptr, programs)); });
  ASSERT_TRUE(ran);

  EXPECT_TRUE(SamePrograms(programs, before));
  // Compares the raw bytes, so even rewriting the same values in another layout would count as a
  // change.
  EXPECT_EQ(test::ReadBytes(settingsPath()), fileBefore);
}

TEST_F(FileCommandsTest, BrowsePutsTheChosenProgramIntoThePath) {
  const std::string tool = files_.File("tool.exe");
  test::WriteBytes(tool, {'M', 'Z'});
  Programs programs{};

  // The steps run in order. The second only reads the file types and leaves the file dialog open,
  // so the third acts on that same dialog; the last one is back in the first dialog, which must
  // now show the chosen path.
  bool ran = DialogScript::Run({[](HWND dialog) { Click(dialog, kOpenWithBrowseButton); },
                                [](HWND fileDialog) {
                                  std::vector<std::string> types = FileTypesOf(fileDialog);
                                  EXPECT_EQ(types, std::vector<std::string>{"Executable files (*.EXE)"});
                                },
                                ChooseInFileDialog(tool),
                                [&](HWND dialog) {
                                  EXPECT_EQ(ItemText(dialog, kOpenWithPathEdit), tool);
                                  Click(dialog, IDOK);
                                }},
                               [&] { EXPECT_TRUE(ConfigureOpenWithPrograms(nullptr, programs)); });
  ASSERT_TRUE(ran);
  // The dialog opens with the first entry selected and the script never changes that, so the path
  // lands in entry 0.
  EXPECT_STREQ(programs[0].path, tool.c_str());
}

TEST_F(FileCommandsTest, TheDialogAndItsBrowserSpeakTheLoadedLanguage) {
  // Control 1178 is left out on purpose: its label must fall back to the built-in "Path" while the
  // translated ones change. Text 50081 replaces only the description of the file type, and the
  // "(*.EXE)" behind it stays.
  const StringRecord language[] = {{138, "Programme einrichten"}, {1177, "Titel"}, {50081, "Programme"}};
  UseLanguageTable(language);
  Programs programs{};
  bool ran = DialogScript::Run(
      {[](HWND dialog) {
         EXPECT_EQ(WindowText(dialog), "Programme einrichten");
         EXPECT_EQ(ItemText(dialog, 1177), "Titel");
         EXPECT_EQ(ItemText(dialog, 1178), "Path");
         Click(dialog, kOpenWithBrowseButton);
       },
       [](HWND fileDialog) { EXPECT_EQ(FileTypesOf(fileDialog), std::vector<std::string>{"Programme (*.EXE)"}); },
       CancelDialog(), CancelDialog()},
      [&] { EXPECT_FALSE(ConfigureOpenWithPrograms(nullptr, programs)); });
  // The language table is shared by the whole process, so it is reset for the tests that follow.
  // This happens before the result is checked, so that a failed script cannot leave the translated
  // texts in place.
  UseLanguageTable({});
  EXPECT_TRUE(ran);
}

// ---- The open dialog ------------------------------------------------------------------------

TEST_F(FileCommandsTest, OpenDialogListsAllSupportedFilesFirstAndOnlyReadableFormats) {
  char path[kMaxPath] = "left over";
  std::vector<std::string> types;
  bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                  types = FileTypesOf(fileDialog);
                                  // The file type combo has the id cmb1 in the common dialog;
                                  // index 0 means that the entry for all supported files is
                                  // preselected.
                                  EXPECT_EQ(SendDlgItemMessageA(fileDialog, cmb1, CB_GETCURSEL, 0, 0), 0);
                                },
                                CancelDialog()},
                               [&] { EXPECT_FALSE(ChooseFileToOpen(nullptr, path)); });
  ASSERT_TRUE(ran);

  // Stops the test here if the list is too short, because the first three entries are read by
  // index below.
  ASSERT_GE(types.size(), 3u);
  // A backward search from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(types[0].rfind("All supported files (*.PNG;*.JPG;*.JPE;*.JPEG;*.GIF;*.BMP;", 0), 0u) << types[0];
  for (const char* pattern : {"*.TIF", "*.ICO", "*.ANI", "*.WMF"})
    EXPECT_NE(types[0].find(pattern), std::string::npos) << pattern;
  // AVI must be missing twice: from the combined pattern here and as an entry of its own in the
  // loop below.
  EXPECT_EQ(types[0].find("*.AVI"), std::string::npos);
  EXPECT_EQ(types[1], "All files (*.*)");
  EXPECT_EQ(types[2], "Portable Network Graphics (*.PNG)");
  for (const std::string& type : types) EXPECT_EQ(type.find("Audio Video Interleaved"), std::string::npos);
}

TEST_F(FileCommandsTest, OpenDialogGivesTheChosenFile) {
  // The space in the name is deliberate: the path must come back whole and without quotes.
  const std::string picture = files_.File("my picture.bmp");
  test::WriteBytes(picture, {'B', 'M'});
  char path[kMaxPath] = {};
  bool ran = DialogScript::Run({ChooseInFileDialog(picture)}, [&] { EXPECT_TRUE(ChooseFileToOpen(nullptr, path)); });
  ASSERT_TRUE(ran);
  EXPECT_STREQ(path, picture.c_str());
}

// ---- Running a program -------------------------------------------------------------------------

// Sets an environment variable of this process for the scope.
class ScopedVariable {
 public:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableA(name, value.c_str());
  }
  // Removes the variable instead of restoring an earlier value, so use this class only for names
  // that the process does not otherwise need.
  ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }
  // A copy would remove the variable when it is destroyed, while the first object is still in
  // scope.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// The contents of `path` once it exists; none after 30 seconds.
std::optional<test::Bytes> WaitForFile(const std::filesystem::path& path) {
  // 600 rounds of 50 ms make up the limit. The file is read as soon as it exists, so it has to be
  // complete at the moment it appears under this name.
  for (int waited = 0; waited < 600; ++waited) {
    if (std::filesystem::exists(path)) return test::ReadBytes(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// Folder, batch file and picture all have a space in their names, so a missing pair of quotes
// anywhere would split the command line.
TEST_F(FileCommandsTest, TheProgramGetsTheFileQuotedAndItsPathExpanded) {
  // A batch file records its arguments as they arrive; writing then renaming
  // makes the result appear complete.
  const std::filesystem::path tools = files_.path() / "tool box";
  std::filesystem::create_directories(tools);
  // In a batch file %~dp0 is its own folder with a trailing backslash, and %* is the argument text
  // with its quotes intact. The redirection stands first so that no space before it ends up in the
  // recorded line.
  const std::string script =
      "@echo off\r\n"
      ">\"%~dp0arguments.tmp\" echo %*\r\n"
      "ren \"%~dp0arguments.tmp\" arguments.txt\r\n";
  test::WriteBytes(tools / "record arguments.cmd", test::Bytes(script.begin(), script.end()));
  ScopedVariable folder("VISTREL_TEST_TOOLS", tools.string());
  // No picture is written: only the text of its path matters to this test.
  const std::string picture = files_.File("my picture.png");

  ASSERT_TRUE(RunOpenWithProgram(Program("Recorder", "%VISTREL_TEST_TOOLS%\\record arguments.cmd"), picture.c_str()));
  // The program runs in a process of its own, so its result can appear after the call has
  // returned.
  std::optional<test::Bytes> arguments = WaitForFile(tools / "arguments.txt");
  ASSERT_TRUE(arguments.has_value());
  const std::string expected = "\"" + picture + "\"\r\n";
  EXPECT_EQ(std::string(arguments->begin(), arguments->end()), expected);
}

TEST_F(FileCommandsTest, NoProgramIsStartedWithoutAPathOrWhenItIsMissing) {
  // The variable is set, so the second path expands properly and only the file it names is
  // missing.
  ScopedVariable folder("VISTREL_TEST_TOOLS", files_.path().string());
  const std::string picture = files_.File("picture.png");
  for (const char* path : {"", "%VISTREL_TEST_TOOLS%\\missing.exe"})
    EXPECT_FALSE(RunOpenWithProgram(Program("Name", path), picture.c_str())) << path;
}

// ---- Help ----------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, HelpWithoutItsFileReturnsAtOnce) {
  char modulePath[kMaxPath];
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  // A precondition of the test: with a help file beside the test program, the call below could
  // open the help.
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(modulePath).parent_path() / "Vistrel.HLP"));
  EXPECT_FALSE(ShowHelpIndex(nullptr));
  // MS_WINHELP is the window class of Windows Help, so finding no such window shows that it was
  // not started.
  EXPECT_EQ(FindWindowA("MS_WINHELP", nullptr), nullptr);
}

}  // namespace
}  // namespace vistrel
