// File associations: the viewer's launcher as the program that opens the
// extensions of chosen formats, each previous owner kept in a backup value
// and put back when the association goes. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/registry.h"

namespace vistrel {

// Where an extension names its file type: per user below HKEY_CURRENT_USER
// ("...\Explorer\FileExts\.EXT", value "ProgID"), or classic (the default
// value of HKEY_CLASSES_ROOT ".EXT").
enum class AssociationMode { kPerUser, kClassic };
// Per user on NT platforms from version 5.1 on.
AssociationMode AssociationModeFor(const OSVERSIONINFOA& version);
AssociationMode CurrentAssociationMode();

// The program is the product's launcher when its string 1 is the product name.
bool IsProductLauncher(HMODULE executable);

// "Vistrel.EXT".
std::string FileTypeName(const std::string& extension);

// Associates (on) or removes the association of every extension of
// `format`, naming `launcher` in the open command and the icon.
void AssociateFormat(const FormatEntry* format, bool on, const std::string& launcher, AssociationMode mode);
// The same with this process's program, which must be the launcher: 0 and
// nothing done otherwise, else 1.
int32_t Associate(const FormatEntry* format, bool on);

// Whether the first extension of the format names our file type.
bool IsAssociated(const FormatEntry* format, AssociationMode mode);
bool IsAssociated(const FormatEntry* format);

// Removes the associations of every format (the uninstall switch), then
// tells Explorer.
void RemoveAllAssociations();
// Tells Explorer that associations changed.
void NotifyAssociationsChanged();

}  // namespace vistrel
