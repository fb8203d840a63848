// The command line of the stand-alone viewer: file paths and switches become
// the main window's path and its pending commands, which run when the window
// is created (first pass) and after the viewer's next completed open
// (deferred pass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/registry.h"

namespace vistrel {

constexpr size_t kPendingCommandCount = 24;
constexpr size_t kCommandArgumentSize = 260;

struct PendingCommand {
  uint32_t command;  // 0: the slot is free
  uint8_t argument[kCommandArgumentSize];  // a zero-terminated path or a 32-bit integer
};

// The part of the main window's state that the command line fills.
struct CommandLine {
  char path[kMaxPath];  // absolute; empty when no file was named
  PendingCommand pending[kPendingCommandCount];
};

// Reads a whole command line (program path first; the text ends at its end
// or at a zero). Each file named replaces the path, so the last one wins;
// each recognised switch takes the next free slot, and switches that find
// none are dropped.
void ParseCommandLine(std::string_view text, CommandLine& commandLine);

int32_t IntegerArgument(const PendingCommand& command);
const char* PathArgument(const PendingCommand& command);

enum class Delivery { kPost, kSend };
enum class PendingPass { kFirst, kDeferred };

// What the passes act through: the main window hands the viewer its path and
// commands as window messages, tests record them.
class PendingCommandHost {
 public:
  // First pass only; an empty path closes the viewer's image.
  virtual void OpenPath(const char* path) = 0;
  // The command travels by value: the slot it came from is free again and
  // may be refilled before a posted command runs, so a posted command must
  // carry a copy of its argument.
  virtual void Deliver(const PendingCommand& command, Delivery delivery) = 0;
  // Removes the file associations and unregisters the shell extension.
  virtual void Uninstall() = 0;

 protected:
  ~PendingCommandHost() = default;
};

enum class WindowVerdict { kKeep, kDestroy };

// Runs the pending commands in slot order. The first pass holds back
// thumbnail, print and acquire, gathering them at the front for the deferred
// pass. The verdict is the first pass's: destroy when the slots held only
// commands that ran at once and no path was given, or after an uninstall.
WindowVerdict RunPendingCommands(CommandLine& commandLine, PendingPass pass, PendingCommandHost& host);

}  // namespace vistrel
