// Saving from the viewer and the tools: the save dialog with its
// "&Options..." button, the writer-options dialog built from a format's
// option list, and the save call with the overwrite question, progress in
// the status bar, depth adaptation and error messages. Windows only.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_types.h"
#include "core/registry.h"

namespace vistrel {

constexpr int kOptionsButton = 1153;
// Control ids of the options dialog: option i is 1004 + i, the number beside
// a scroll bar 2004 + i.
constexpr int kFirstOptionControl = 1004;
constexpr int kFirstOptionNumber = 2004;

// Attaches the "&Options..." child template and its hook to a save dialog
// for as long as this object lives; the button follows the format at the
// dialog's filter index in `fileTypes`.
class SaveDialogHook {
 public:
  void Attach(OPENFILENAMEA& dialog, const FileTypeList& fileTypes);

 private:
  std::vector<DWORD> template_;
};

struct SaveDialogRequest {
  const FileTypeList* fileTypes;
  std::string suggestion;      // the name the dialog starts with
  uint32_t filterIndex = 1;
  DWORD extraFlags = 0;        // beside explorer style, hide-read-only and resizing
  const char* defaultExtension = nullptr;
  bool optionsButton = false;
};

struct SaveChoice {
  std::string path;            // as typed
  const FormatEntry* format;   // of the chosen filter entry
};

struct SaveDialogAnswer {
  std::string path;      // as typed
  uint32_t filterIndex;  // from 1
};

// The system's save dialog over `filter` (the request's file types serve
// only its options button), initial directory "."; none when cancelled.
std::optional<SaveDialogAnswer> RunSaveDialog(HWND owner, const char* filter, const SaveDialogRequest& request);

// The system's save dialog over the request's file types, initial directory
// "."; none when cancelled.
std::optional<SaveChoice> ChooseSaveFile(HWND owner, const SaveDialogRequest& request);

// The options dialog of `format`; on OK every value is written to the
// format's section of the settings file. False when cancelled or when the
// format has no options.
bool EditWriterOptions(HWND owner, const FormatEntry* format);

// The stored option values of `format` (defaults where none are stored).
void ReadStoredOptions(const FormatEntry* format, intptr_t values[kOptionSlots]);

enum class SaveMode { kImage = 0, kCurrentFrame = 1 };
enum class Overwrite { kAsk, kReplace };

struct SaveTarget {
  HWND window;      // owner of the questions and messages
  HWND statusBar;   // shows the progress; may be none
  Image* image;     // the page, or the frame in kCurrentFrame mode
};

// Saves with the stored options of `format`, adapting the depth to what the
// writer takes after a confirmation. Asks before replacing an existing file
// when "AskToOverwrite" is on and `overwrite` is kAsk. Errors are shown;
// a declined question ends the save silently. True when written.
bool SaveWithOptions(const SaveTarget& target, const char* path, const FormatEntry* format, SaveMode mode,
                     uint32_t extraFlags, Overwrite overwrite = Overwrite::kAsk);

// The save dialog over every writable format, suggesting `sourcePath`
// without its extension (with "_Frame_NNN" in kCurrentFrame mode) and
// starting on `ownFormat`; then SaveWithOptions. True when saved.
bool SaveAs(const SaveTarget& target, const char* sourcePath, const FormatEntry* ownFormat, SaveMode mode);

}  // namespace vistrel
