/*
 * Checks how CommandStateOf turns a CommandContext into the enabled and checked state of a
 * command. The enable rules are kept as a table: a row holds a group of commands, a change that
 * enables them from an all-false context, and further changes that must or must not disable them
 * again. Rows() builds the table and the parameterized test applies each further change alone, on
 * a fresh copy of the enabled context. Rules that depend on an index or a count, and the check
 * marks, have plain tests of their own.
 */
#include "viewer/command_states.h"

#include <functional>
#include <string>
#include <vector>

#include "viewer/commands.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using Change = std::function<void(CommandContext&)>;

struct NamedChange {
  const char* name;
  Change change;
};

struct EnableRow {
  const char* name;
  // The commands of a row share one rule, but each is asked on its own, so one that drifts away
  // from its group is reported by its number.
  std::vector<uint32_t> commands;
  Change enable;                      // the least that enables the row, from an all-false context
  std::vector<NamedChange> disablers;  // each alone, after `enable`, disables the row
  std::vector<NamedChange> neutral;    // each alone, after `enable`, leaves it enabled
};

// The pointer to member lets one helper serve all the bool fields. Field and value are captured by
// copy, so the returned change stays usable after this call.
Change Set(bool CommandContext::*field, bool value = true) {
  return [=](CommandContext& c) { c.*field = value; };
}
// Applies the changes in the given order, so when two of them touch the same field the later one
// wins.
Change All(std::vector<Change> changes) {
  return [=](CommandContext& c) {
    for (const Change& change : changes) change(c);
  };
}

// Changes shared by several rows. Those for a missing image or file clear a flag that the row has
// set; the other three raise a flag that starts out false.
const NamedChange kNoImage{"no image", Set(&CommandContext::imageShown, false)};
const NamedChange kLoading{"loading", Set(&CommandContext::loading)};
const NamedChange kScalable{"scalable", Set(&CommandContext::scalable)};
const NamedChange kNoFile{"no file", Set(&CommandContext::fileOpen, false)};
const NamedChange kEmbedded{"embedded", Set(&CommandContext::embedded)};

// Both ends are included: Range(40007, 40022) gives 16 ids. A first id above the last gives an
// empty list.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// Rows that look alike differ in a single condition. ImageReady and Editing both need an image
// that is not loading, but a scalable image leaves the first enabled and disables the second.
// Moving a command between such rows therefore changes its expected rule.
std::vector<EnableRow> Rows() {
  const Change image = Set(&CommandContext::imageShown);
  const Change file = Set(&CommandContext::fileOpen);
  std::vector<uint32_t> editing = Range(40007, 40022);
  // The Editing row sets filterCount to 3, so offsets 0 to 2 exist and kFirstFilterCommand + 2 is
  // the last filter command that can be enabled.
  editing.insert(editing.end(), {40039, 40046, 40062, 40065, 40074, kFirstFilterCommand, kFirstFilterCommand + 2});
  // Paired flags are tested against each other: the disabler of NextPage clears its own flag and
  // raises the one for a previous page, so a rule that reads the wrong flag, or accepts either,
  // fails. The zoom rows do the same. A row with an empty enable change expects its commands to be
  // enabled in the all-false context.
  return {
      {"Animation", {40003, 40004, 40005, 40026, 40027, 40081}, [](CommandContext& c) { c.frameCount = 2; },
       {{"one frame", [](CommandContext& c) { c.frameCount = 1; }}, kLoading}, {kNoImage}},
      {"NextPage", {40041, 40044}, Set(&CommandContext::nextPageExists),
       {{"only a previous page",
         All({Set(&CommandContext::nextPageExists, false), Set(&CommandContext::previousPageExists)})}},
       {}},
      {"PreviousPage", {40042, 40043}, Set(&CommandContext::previousPageExists),
       {{"only a next page",
         All({Set(&CommandContext::previousPageExists, false), Set(&CommandContext::nextPageExists)})}},
       {}},
      {"Palette", {40023, 40038}, [](CommandContext& c) { c.frameBitCount = 8; },
       {{"16 bits", [](CommandContext& c) { c.frameBitCount = 16; }}, kScalable}, {kLoading}},
      {"ImageReady", {40001, 40002, 40037, 40075, 40089}, image, {kNoImage, kLoading}, {kScalable}},
      {"Editing", editing, All({image, [](CommandContext& c) { c.filterCount = 3; }}),
       {kNoImage, kLoading, kScalable}, {}},
      {"TransparencyClear", {40063}, All({image, Set(&CommandContext::hasTransparency)}),
       {kNoImage, {"no transparency", Set(&CommandContext::hasTransparency, false)}, kScalable}, {kLoading}},
      {"ClearClipboard", {40068}, Set(&CommandContext::clipboardHasDib),
       {{"empty clipboard", Set(&CommandContext::clipboardHasDib, false)}}, {kLoading}},
      {"Paste", {40050}, Set(&CommandContext::clipboardHasDib),
       {{"empty clipboard", Set(&CommandContext::clipboardHasDib, false)}, kLoading}, {}},
      {"Cut", {40103}, Set(&CommandContext::selectionExists),
       {{"no selection", Set(&CommandContext::selectionExists, false)}}, {}},
      {"Exif", {40051}, All({file, Set(&CommandContext::fileHasExif)}),
       {kNoFile, {"no EXIF", Set(&CommandContext::fileHasExif, false)}}, {kLoading}},
      {"FileOpen", {40030, 40031, 40048, 40098, 40099, 40100}, file, {kNoFile}, {kLoading}},
      {"FileIdle", {40049, 40052, 40067, 40077, 40078, 40082}, file, {kNoFile, kLoading}, {}},
      {"TopLevel", {40033, 40069, 40072, 40073}, [](CommandContext&) {}, {kEmbedded}, {}},
      {"FullScreen", {40045}, image, {kNoImage, kEmbedded}, {kLoading}},
      {"Image", {40006, 40090, 40091}, image, {kNoImage}, {kLoading, kScalable}},
      {"ZoomIn", {40034}, All({image, Set(&CommandContext::canZoomIn)}),
       {kNoImage, {"no larger step", All({Set(&CommandContext::canZoomIn, false), Set(&CommandContext::canZoomOut)})}},
       {}},
      {"ZoomOut", {40035}, All({image, Set(&CommandContext::canZoomOut)}),
       {kNoImage, {"no smaller step", All({Set(&CommandContext::canZoomOut, false), Set(&CommandContext::canZoomIn)})}},
       {}},
      {"ZoomToNormal", {40047}, image, {kNoImage, {"at 1:1", Set(&CommandContext::zoomIsOneToOne)}}, {}},
      {"SavePosition", {40080}, Set(&CommandContext::inMainWindow),
       {{"not in the main window", Set(&CommandContext::inMainWindow, false)}}, {}},
      {"Close", {40066}, All({image, Set(&CommandContext::inMainWindow)}),
       {kNoImage, {"not in the main window", Set(&CommandContext::inMainWindow, false)}}, {}},
      {"Unconditional",
       {40036, 40053, 40060, 40061, 40028, 40029, 40032, 40064, 40079, 40088, 40092, 40076, 40101, 40102, 49900},
       [](CommandContext&) {}, {}, {}},
  };
}

class CommandEnableTest : public ::testing::TestWithParam<EnableRow> {};

TEST_P(CommandEnableTest, FollowsItsRule) {
  const EnableRow& row = GetParam();
  CommandContext enabling{};
  row.enable(enabling);
  for (uint32_t command : row.commands) {
    EXPECT_TRUE(CommandStateOf(enabling, command).enabled) << command;
    for (const NamedChange& neutral : row.neutral) {
      CommandContext context = enabling;
      neutral.change(context);
      EXPECT_TRUE(CommandStateOf(context, command).enabled) << command << " " << neutral.name;
    }
    for (const NamedChange& disabler : row.disablers) {
      // Every change starts from a new copy. On a shared context the missing image of one step
      // would still be there in the next and would hide a rule that ignores loading.
      CommandContext context = enabling;
      disabler.change(context);
      EXPECT_FALSE(CommandStateOf(context, command).enabled) << command << " " << disabler.name;
    }
  }
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores; googletest rejects names with spaces.
INSTANTIATE_TEST_SUITE_P(Table, CommandEnableTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandStatesTest, OpenWithItemsNeedTheirOwnProgram) {
  for (uint32_t i = 0; i < kOpenWithProgramCount; ++i) {
    CommandContext context{};
    context.fileOpen = true;
    context.openWithProgramSet[i] = true;
    // With only program i set, all the items are asked: item i must be enabled and the others
    // disabled, which catches an offset that is wrong by one.
    for (uint32_t j = 0; j < kOpenWithProgramCount; ++j)
      EXPECT_EQ(CommandStateOf(context, kFileOpenWithProgram1 + j).enabled, i == j) << i << " " << j;
    // The program is still set here, so only the closed file can disable the item.
    context.fileOpen = false;
    EXPECT_FALSE(CommandStateOf(context, kFileOpenWithProgram1 + i).enabled);
  }
}

TEST(CommandStatesTest, FilterItemsExistOnlyForNamedFilters) {
  CommandContext context{};
  context.imageShown = true;
  // Two filters occupy offsets 0 and 1. Offset 1 is the last one enabled and offset 2 the first
  // one past the end.
  context.filterCount = 2;
  EXPECT_TRUE(CommandStateOf(context, kFirstFilterCommand + 1).enabled);
  EXPECT_FALSE(CommandStateOf(context, kFirstFilterCommand + 2).enabled);
}

struct CheckRow {
  uint32_t command;
  bool CommandContext::*field;
};

// Some of these commands have an enable rule as well. 40045 needs an image to be enabled, yet its
// mark is expected below with no image shown, so the mark must not depend on the enabled state.
constexpr CheckRow kChecks[] = {
    {40026, &CommandContext::paused},           {40028, &CommandContext::transparencyShown},
    {40079, &CommandContext::antiAliasing},     {40032, &CommandContext::frameNumberShown},
    {40064, &CommandContext::toolbarShown},     {40029, &CommandContext::statusBarShown},
    {40045, &CommandContext::fullScreen},       {40088, &CommandContext::zoomLocked},
    {40069, &CommandContext::alwaysOnTop},
};

TEST(CommandStatesTest, EachCheckMarkFollowsItsOwnFlag) {
  for (const CheckRow& row : kChecks) {
    CommandContext context{};
    context.*row.field = true;
    // One flag is raised and all nine commands are asked, so a mark tied to the wrong flag shows
    // up both as a missing mark and as an extra one.
    for (const CheckRow& other : kChecks)
      EXPECT_EQ(CommandStateOf(context, other.command).checked, other.command == row.command)
          << row.command << " " << other.command;
    // A command without a flag in the table must stay unmarked whichever flag is raised.
    EXPECT_FALSE(CommandStateOf(context, kEditCopy).checked);
  }
}

}  // namespace
}  // namespace vistrel
