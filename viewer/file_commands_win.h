// The file commands of the stand-alone viewer that hand over to the system:
// the open dialog, the open-with programs and their dialog, help and the
// shell's properties sheet. Windows only.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "core/registry.h"
#include "viewer/settings.h"

namespace vistrel {

// Dialog 138, the open-with configuration.
constexpr int kOpenWithDialog = 138;
constexpr int kOpenWithProgramCombo = 1176;
constexpr int kOpenWithNameEdit = 1179;
constexpr int kOpenWithPathEdit = 1195;
constexpr int kOpenWithBrowseButton = 1041;

// The open dialog over `fileTypes` (a filter list), initial directory ".",
// for an existing file; `preview` adds the picture and information pane
// below the file list. False when cancelled.
bool ChooseExistingFile(HWND owner, const std::string& fileTypes, std::span<char> path, bool preview);

// The open dialog for one image file: the readable formats' file types,
// initial directory ".". False when the user cancels or the name does not fit.
bool ChooseFileToOpen(HWND owner, char (&path)[kMaxPath]);

// Dialog 138 on a copy of the four entries; on OK copies them back into
// `programs`, writes the "Program1".."Program4" sections and returns true
// (the caller then rebuilds its menus). False on Cancel.
bool ConfigureOpenWithPrograms(HWND owner, std::span<OpenWithProgram, kOpenWithProgramCount> programs);

// Starts the program with `file` as its one argument; the program path has
// its environment variables expanded. False when the path is empty or the
// process could not start.
bool RunOpenWithProgram(const OpenWithProgram& program, const char* file);

// "Vistrel.HLP" beside the module holding the core, at its contents.
bool ShowHelpIndex(HWND owner);

// The shell's properties sheet of `path`.
bool ShowFileProperties(HWND owner, const char* path);

}  // namespace vistrel
