/*
 * Tests how a command line turns into a path and a list of pending commands, and how those
 * commands are then carried out in two passes. Parsed fills a CommandLine, RunPendingCommands
 * works through it, and RecordingHost stands in for the main window, keeping each request as a
 * line of text. Tests compare those lines, the verdict on the window and the commands left over.
 * The CommandLine carries state from pass to pass, so a deferred pass has to use the same object
 * as the first one.
 */
#include "viewer/command_line.h"

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/commands.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Writes down what a pass asks of the main window, one line per call.
class RecordingHost : public PendingCommandHost {
 public:
  // An empty path is recorded too, as "open " with nothing after it, which is how a start without
  // a file shows up.
  void OpenPath(const char* path) override { events.push_back(std::string("open ") + path); }
  // Adds the argument only for the two commands whose argument the tests look at, so a line reads
  // "send 40045" or "post 40024 7".
  void Deliver(const PendingCommand& command, Delivery delivery) override {
    std::string line = delivery == Delivery::kPost ? "post " : "send ";
    line += std::to_string(command.command);
    if (command.command == kOptionsPreferences) line += " " + std::to_string(IntegerArgument(command));
    if (command.command == kToolThumbnail) line += std::string(" ") + PathArgument(command);
    events.push_back(line);
  }
  void Uninstall() override { events.push_back("uninstall"); }

  std::vector<std::string> events;
};

// Puts the current folder in front but does not tidy the result, so names passed in should have no
// ".." parts.
std::string Absolute(const std::string& name) { return (std::filesystem::current_path() / name).string(); }

// Command 0 marks an empty slot. Only zeros at the end are removed, so a gap left between two
// commands would show up as a 0 in the list.
std::vector<uint32_t> Commands(const CommandLine& commandLine) {
  std::vector<uint32_t> commands;
  for (const PendingCommand& slot : commandLine.pending) commands.push_back(slot.command);
  while (!commands.empty() && commands.back() == 0) commands.pop_back();
  return commands;
}

// Starts from a zeroed state. ParseCommandLine itself adds to whatever state it is given.
CommandLine Parsed(std::string_view text) {
  CommandLine commandLine{};
  ParseCommandLine(text, commandLine);
  return commandLine;
}

TEST(CommandLineTest, QuotedPathKeepsItsSpaceAndFullScreenIsSentAfterTheOpen) {
  // The first token is the program's own name and is never taken as the path. The switch stands
  // before the file name here, yet the open has to come first.
  CommandLine commandLine = Parsed("\"C:\\Program Files\\Vistrel.exe\" -fullscreen \"cat one.gif\"");
  EXPECT_EQ(std::string(commandLine.path), Absolute("cat one.gif"));
  RecordingHost host;
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kKeep);
  EXPECT_EQ(host.events, (std::vector<std::string>{"open " + Absolute("cat one.gif"), "send 40045"}));
  EXPECT_TRUE(Commands(commandLine).empty());
}

TEST(CommandLineTest, QuotesInsideATokenAreRemovedWithoutEndingIt) {
  // A quote only turns the splitting at spaces off and on. The tokens are therefore
  // -thumbnail:Pics dir\sub and ab cd.gif.
  CommandLine commandLine = Parsed("prog -thumbnail:\"Pics dir\"\\sub a\"b c\"d.gif");
  EXPECT_EQ(std::string(commandLine.path), Absolute("ab cd.gif"));
  EXPECT_STREQ(PathArgument(commandLine.pending[0]), "Pics dir\\sub");
}

TEST(CommandLineTest, ThumbnailWithADirectoryWaitsForTheFirstOpen) {
  CommandLine commandLine = Parsed("prog -thumbnail:\"C:\\My Pictures\"");
  RecordingHost host;
  // With no path the first pass leaves the thumbnail command in its slot and keeps the window for
  // it. The deferred pass then posts it and empties the slot.
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kKeep);
  EXPECT_EQ(host.events, (std::vector<std::string>{"open "}));
  EXPECT_EQ(Commands(commandLine), (std::vector<uint32_t>{kToolThumbnail}));

  host.events.clear();
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kDeferred, host), WindowVerdict::kKeep);
  EXPECT_EQ(host.events, (std::vector<std::string>{"post 40070 C:\\My Pictures"}));
  EXPECT_TRUE(Commands(commandLine).empty());
}

TEST(CommandLineTest, SwitchesAloneRunAtOnceAndCloseTheWindow) {
  // With no path and nothing left waiting, the command is sent, not posted, and the window is
  // given up. Either prefix and any letter case must work.
  for (const char* text : {"prog -pref:121", "prog /PREF:121"}) {
    CommandLine commandLine = Parsed(text);
    RecordingHost host;
    EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kDestroy) << text;
    EXPECT_EQ(host.events, (std::vector<std::string>{"open ", "send 40024 121"})) << text;
  }
  for (const char* text : {"prog -?", "prog /h", "prog -H"}) {
    CommandLine commandLine = Parsed(text);
    RecordingHost host;
    EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kDestroy) << text;
    EXPECT_EQ(host.events, (std::vector<std::string>{"open ", "send 40025"})) << text;
  }
}

TEST(CommandLineTest, WithAPathCommandsArePostedAndTheWindowStays) {
  CommandLine commandLine = Parsed("prog a.gif -pref:7 -multipage");
  RecordingHost host;
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kKeep);
  // The same -pref that is sent and closes the window when alone is posted here, since a path
  // gives the window something to show.
  EXPECT_EQ(host.events, (std::vector<std::string>{"open " + Absolute("a.gif"), "post 40024 7", "post 40083"}));
}

TEST(CommandLineTest, DeferredCommandsGatherAtTheFrontInOrder) {
  CommandLine commandLine = Parsed("prog -print -fullscreen -multipage -acquire -thumbnail:x -h");
  RecordingHost host;
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kKeep);
  EXPECT_EQ(host.events, (std::vector<std::string>{"open ", "send 40045", "send 40083", "send 40025"}));
  // Print, acquire and thumbnail wait, and the other three are sent at once. The waiting ones move
  // from slots 0, 3 and 4 to 0, 1 and 2.
  EXPECT_EQ(Commands(commandLine), (std::vector<uint32_t>{kFilePrint, kFileAcquire, kToolThumbnail}));
  // The argument has to move with its command, from slot 4 to slot 2.
  EXPECT_STREQ(PathArgument(commandLine.pending[2]), "x");

  host.events.clear();
  RunPendingCommands(commandLine, PendingPass::kDeferred, host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"post 40075", "post 40102", "post 40070 x"}));
}

TEST(CommandLineTest, FullScreenIsSentEvenInTheDeferredPass) {
  CommandLine commandLine = Parsed("prog -print");
  RecordingHost host;
  RunPendingCommands(commandLine, PendingPass::kFirst, host);
  // The first pass has left print in slot 0, so the second parse must append behind it without
  // clearing the state.
  ParseCommandLine("prog -fullscreen -multipage", commandLine);
  EXPECT_EQ(Commands(commandLine), (std::vector<uint32_t>{kFilePrint, kViewFullScreen, kToolCreateMultiplePage}));
  host.events.clear();
  RunPendingCommands(commandLine, PendingPass::kDeferred, host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"post 40075", "send 40045", "post 40083"}));
}

TEST(CommandLineTest, OnlyTheLastOfTwoPathsIsKept) {
  // The stored path is tidied as well as made absolute, so sub/.. disappears.
  CommandLine commandLine = Parsed("prog first.gif sub/../second.gif");
  EXPECT_EQ(std::string(commandLine.path), Absolute("second.gif"));
}

TEST(CommandLineTest, APathTooLongForTheStateLeavesTheEarlierOne) {
  // The second name has kMaxPath letters even before a folder is put in front. It is refused
  // whole, not cut short.
  CommandLine commandLine = Parsed("prog kept.gif " + std::string(kMaxPath, 'n'));
  EXPECT_EQ(std::string(commandLine.path), Absolute("kept.gif"));
}

TEST(CommandLineTest, TwentyFiveSwitchesRecordTheFirstTwentyFour) {
  std::string text = "prog";
  for (int i = 1; i <= 25; ++i) text += " -pref:" + std::to_string(i);
  CommandLine commandLine = Parsed(text);
  // Slot i must hold i + 1, so the slots fill in order and the 25th switch replaces none of them.
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(commandLine.pending[i].command, kOptionsPreferences);
    EXPECT_EQ(IntegerArgument(commandLine.pending[i]), i + 1);
  }
}

TEST(CommandLineTest, UnknownSwitchesAreIgnored) {
  // A name must match in full: neither a longer one such as -prefs nor a shorter one such as -full
  // counts. None of these tokens may become the path either.
  CommandLine commandLine = Parsed("prog -prefs -full -:print /fullscreenx -thumbnailx:dir -");
  EXPECT_TRUE(Commands(commandLine).empty());
  EXPECT_EQ(commandLine.path[0], 0);
  RecordingHost host;
  // Since no command ran, the window stays, unlike a start with only -pref or -h.
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kKeep);
}

TEST(CommandLineTest, UninstallEndsThePassAndDropsTheRest) {
  CommandLine commandLine = Parsed("prog a.gif -fullscreen -uninstall -multipage");
  RecordingHost host;
  EXPECT_EQ(RunPendingCommands(commandLine, PendingPass::kFirst, host), WindowVerdict::kDestroy);
  // What comes before -uninstall still runs. The -multipage after it is neither sent nor kept for
  // a later pass.
  EXPECT_EQ(host.events, (std::vector<std::string>{"open " + Absolute("a.gif"), "send 40045", "uninstall"}));
  EXPECT_TRUE(Commands(commandLine).empty());
}

TEST(CommandLineTest, TheTextEndsAtAZero) {
  // The length is given because a plain literal would end at the zero: 11 characters, the zero and
  // "-h" make 14.
  CommandLine commandLine = Parsed(std::string_view("prog -print\0-h", 14));
  EXPECT_EQ(Commands(commandLine), (std::vector<uint32_t>{kFilePrint}));
}

// One -pref token as typed, with the page number it must give.
struct PrefCase {
  const char* token;
  int32_t page;
};

class PrefValueTest : public ::testing::TestWithParam<PrefCase> {};

TEST_P(PrefValueTest, IsASignedDecimal) {
  // The token goes in unquoted, so a case with spaces in its value has to bring its own quotes.
  CommandLine commandLine = Parsed(std::string("prog ") + GetParam().token);
  ASSERT_EQ(commandLine.pending[0].command, kOptionsPreferences);
  EXPECT_EQ(IntegerArgument(commandLine.pending[0]), GetParam().page);
}

// Leading spaces and a sign are accepted, and reading stops at the first character that is no
// digit, so 12ab gives 12 and x12 gives 0. Only the first colon separates name from value. Numbers
// out of range stop at the 32-bit limits.
INSTANTIATE_TEST_SUITE_P(Values, PrefValueTest,
                         ::testing::Values(PrefCase{"-pref", 0}, PrefCase{"-pref:", 0},
                                           PrefCase{"\"-pref:  -42\"", -42}, PrefCase{"-pref:+7", 7},
                                           PrefCase{"-pref:12ab", 12},
                                           PrefCase{"-pref:x12", 0}, PrefCase{"-pref:1:2", 1},
                                           PrefCase{"-pref:99999999999", INT32_MAX},
                                           PrefCase{"-pref:-99999999999", INT32_MIN}));

TEST(CommandLineTest, ThumbnailValueMustFitWithItsTerminator) {
  // One byte is left for the closing zero. The second value is one letter longer, so its switch
  // takes no slot at all, while the third has no value and gets an empty string.
  std::string longest(kCommandArgumentSize - 1, 'd');
  CommandLine commandLine = Parsed("prog -thumbnail:" + longest + " -thumbnail:" + longest + "d -thumbnail");
  EXPECT_EQ(Commands(commandLine), (std::vector<uint32_t>{kToolThumbnail, kToolThumbnail}));
  EXPECT_EQ(std::string(PathArgument(commandLine.pending[0])), longest);
  EXPECT_STREQ(PathArgument(commandLine.pending[1]), "");
}

}  // namespace
}  // namespace vistrel
