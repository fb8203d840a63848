/*
 * Turns command line text into one path and a row of command ids, then runs those commands in two
 * passes through a host. Parsing splits the text into tokens and sends each to the switch table or
 * to the path. The row of slots is the shared state: a command of 0 marks a free slot, and used
 * slots must stand together at the front, because a pass stops at the first free one. Parsing adds
 * to the structure without clearing it, so it needs a zeroed one and must come before the first
 * pass.
 */
#include "viewer/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "platform/platform.h"
#include "viewer/commands.h"

namespace vistrel {

namespace {

enum class ArgumentKind { kNone, kInteger, kPath };

struct Switch {
  std::string_view name;
  uint16_t command;
  ArgumentKind argument;
};

// Names are matched whole, so "full" finds nothing. The last column decides how RecordSwitch
// stores the text after the colon.
constexpr Switch kSwitches[] = {
    {"acquire", kFileAcquire, ArgumentKind::kNone},
    {"fullscreen", kViewFullScreen, ArgumentKind::kNone},
    {"multipage", kToolCreateMultiplePage, ArgumentKind::kNone},
    {"pref", kOptionsPreferences, ArgumentKind::kInteger},
    {"print", kFilePrint, ArgumentKind::kNone},
    {"thumbnail", kToolThumbnail, ArgumentKind::kPath},
    {"uninstall", kUninstall, ArgumentKind::kNone},
    {"?", kHelpAbout, ArgumentKind::kNone},
    {"h", kHelpAbout, ArgumentKind::kNone},
};

// Commands that wait for the first completed open.
constexpr uint16_t kDeferredCommands[] = {kToolThumbnail, kFilePrint, kFileAcquire};

// Spaces outside double quotes separate tokens; the quotes themselves go.
std::vector<std::string> SplitTokens(std::string_view text) {
  ByteCursor cursor(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<std::string> tokens;
  std::string token;
  // Kept apart from token.empty() so that a quoted empty string still counts: a "" b gives three
  // tokens, the middle one empty.
  bool inToken = false;
  bool quoted = false;
  while (cursor.remaining() > 0) {
    char c = static_cast<char>(cursor.U8());
    if (c == 0) break;
    if (c == ' ' && !quoted) {
      if (inToken) tokens.push_back(std::move(token));
      token.clear();
      inToken = false;
      continue;
    }
    inToken = true;
    // Quotes may open in the middle of a token, so /thumbnail:"C:\My Pics" stays in one piece. An
    // unclosed quote runs to the end of the text.
    if (c == '"') quoted = !quoted;
    else token += c;
  }
  if (inToken) tokens.push_back(std::move(token));
  return tokens;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Leading spaces, an optional sign, then digits up to the first other
// character; values beyond 32 bits are held at the nearest limit.
int32_t SignedDecimal(std::string_view text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  // 2147483648, one past the largest int32_t, because the smallest int32_t has that magnitude.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  // Clamping after each digit keeps the next multiplication well inside 64 bits, however many
  // digits follow.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    magnitude = std::min(magnitude * 10 + (text[at] - '0'), kLimit);
  // "-2147483648" comes out exactly, while "2147483648" is cut to 2147483647 below.
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min<int64_t>(magnitude, kLimit - 1));
}

// False when the text and its terminating zero do not fit.
bool CopyTerminated(std::string_view text, std::span<char> target) {
  if (text.size() >= target.size()) return false;
  std::copy(text.begin(), text.end(), target.begin());
  target[text.size()] = 0;
  return true;
}

std::span<char> ArgumentText(PendingCommand& command) {
  return {reinterpret_cast<char*>(command.argument), kCommandArgumentSize};
}

void RecordSwitch(std::string_view token, CommandLine& commandLine) {
  // The first colon splits, so /thumbnail:C:\a.bmp keeps the drive's colon in its value. The
  // caller has checked that the token starts with a dash or slash, so the colon is never at 0 and
  // colon - 1 cannot wrap.
  size_t colon = token.find(':');
  std::string_view name = token.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : token.substr(colon + 1);
  auto known = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                            [&](const Switch& entry) { return SameNameIgnoringCase(entry.name, name); });
  if (known == std::end(kSwitches)) return;
  auto slot = std::find_if(std::begin(commandLine.pending), std::end(commandLine.pending),
                           [](const PendingCommand& pending) { return pending.command == 0; });
  if (slot == std::end(commandLine.pending)) return;
  // Built aside and stored last, so a path that does not fit leaves the slot free instead of half
  // filled.
  PendingCommand command{};
  command.command = known->command;
  if (known->argument == ArgumentKind::kInteger) {
    // Both /pref and /pref:x store 0.
    int32_t number = SignedDecimal(value);
    std::memcpy(command.argument, &number, sizeof number);
  } else if (known->argument == ArgumentKind::kPath && !CopyTerminated(value, ArgumentText(command))) {
    return;
  }
  *slot = command;
}

void RecordPath(const std::string& token, CommandLine& commandLine) {
  // A name that cannot be made absolute, or is too long, leaves the earlier path in place.
  std::optional<std::string> absolute = platform::AbsolutePath(token.c_str());
  if (absolute) CopyTerminated(*absolute, commandLine.path);
}

bool IsDeferred(uint32_t command) {
  return std::find(std::begin(kDeferredCommands), std::end(kDeferredCommands), command) != std::end(kDeferredCommands);
}

}  // namespace

void ParseCommandLine(std::string_view text, CommandLine& commandLine) {
  std::vector<std::string> tokens = SplitTokens(text);
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (!token.empty() && (token[0] == '-' || token[0] == '/')) RecordSwitch(token, commandLine);
    else RecordPath(token, commandLine);
  }
}

int32_t IntegerArgument(const PendingCommand& command) {
  int32_t value;
  // Mirrors the memcpy in RecordSwitch; the language does not allow reading a byte array through
  // an int32_t pointer.
  std::memcpy(&value, command.argument, sizeof value);
  return value;
}

const char* PathArgument(const PendingCommand& command) { return reinterpret_cast<const char*>(command.argument); }

WindowVerdict RunPendingCommands(CommandLine& commandLine, PendingPass pass, PendingCommandHost& host) {
  bool first = pass == PendingPass::kFirst;
  bool pathGiven = commandLine.path[0] != 0;
  if (first) host.OpenPath(commandLine.path);
  std::span<PendingCommand> slots = commandLine.pending;
  // Slots fill from the front, so the first one tells whether there are any.
  bool anyUsed = slots[0].command != 0;
  bool anyWaiting = false;
  for (size_t i = 0; i < slots.size() && slots[i].command != 0; ++i) {
    uint32_t id = slots[i].command;
    if (first && IsDeferred(id)) {
      // Moves a held command into the first slot freed before it. With fullscreen, print, pref,
      // acquire, print moves to slot 0 and acquire to slot 1, where the deferred pass finds them
      // without meeting a free slot first.
      auto gap = std::find_if(slots.begin(), slots.begin() + static_cast<ptrdiff_t>(i),
                              [](const PendingCommand& slot) { return slot.command == 0; });
      if (gap != slots.begin() + static_cast<ptrdiff_t>(i)) {
        *gap = slots[i];
        slots[i].command = 0;
      }
      anyWaiting = true;
      continue;
    }
    if (id == kUninstall) {
      // The window goes away, so what follows is dropped with it.
      for (size_t rest = i; rest < slots.size(); ++rest) slots[rest].command = 0;
      host.Uninstall();
      return WindowVerdict::kDestroy;
    }
    // Copied out and freed before the host is called, so the slot is already empty if the host
    // records new commands meanwhile.
    PendingCommand command = slots[i];
    slots[i].command = 0;
    // Without a path the first pass may end in kDestroy, so its commands are sent rather than left
    // in a queue. Full screen is sent in either pass.
    bool post = (!first || pathGiven) && id != kViewFullScreen;
    host.Deliver(command, post ? Delivery::kPost : Delivery::kSend);
  }
  // A lone /pref:2 ends in kDestroy, a lone /print waits and so keeps the window, and a line with
  // neither path nor switch keeps it too.
  if (!first || !anyUsed || anyWaiting || pathGiven) return WindowVerdict::kKeep;
  return WindowVerdict::kDestroy;
}

}  // namespace vistrel
