// The commands of the shell extension's context menu. Each handler gets the
// foreground window and the object; those for one file work on the first
// selected name.
#include <string>

#include "core/registry.h"
#include "core/render_win.h"
#include "shell/shell_object_win.h"
#include "shell/thumbnail_win.h"
#include "tools/save_dialog_win.h"
#include "viewer/animation_export_win.h"
#include "viewer/commands.h"
#include "viewer/file_commands_win.h"
#include "viewer/main_window_win.h"
#include "viewer/settings.h"

namespace vistrel {

namespace {

constexpr char kProductName[] = "Vistrel";

using ShellCommandHandler = bool (*)(HWND owner, ShellExtension& object, int32_t command);

// Loads the first file upright for `operation` and frees it afterwards.
template <class Operation>
bool WithFirstImage(const ShellExtension& object, Operation operation) {
  const char* path = FirstSelectedFile(object);
  if (!path) return false;
  LoadRequest request{};
  ImagePtr image(LoadFile(&Registries().formats, path, &request, kLoadExtensionFirst));
  if (!image) return false;
  image.reset(TurnUpright(image.release(), UprightOrientation(path)));
  return operation(image.get(), path);
}

// The saved placement's minimised or maximised state; otherwise the default show.
int MainWindowShowCommand() {
  WINDOWPLACEMENT placement{};
  if (GetSetting(Setting::kLoadPosition) &&
      ReadWindowPlacement(SettingsOwner::kViewer, std::span<uint8_t, kPlacementRecordSize>(
                                                      reinterpret_cast<uint8_t*>(&placement), sizeof placement))) {
    if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_SHOWMAXIMIZED)
      return static_cast<int>(placement.showCmd);
  }
  return SW_SHOWDEFAULT;
}

bool OpenInViewer(HWND, ShellExtension& object, int32_t) {
  const char* path = FirstSelectedFile(object);
  if (!path) return false;
  const std::string commandLine = std::string(kProductName) + " \"" + path + "\"";
  // A running instance that takes the file over leaves no window here.
  HWND window = CreateMainWindow(commandLine.c_str(), 0);
  if (!window) return false;
  ShowWindow(window, MainWindowShowCommand());
  UpdateWindow(window);
  return true;
}

bool SaveImageAs(HWND owner, ShellExtension& object, int32_t) {
  return WithFirstImage(object, [owner](Image* image, const char* path) {
    return SaveAs({owner, nullptr, image}, path, image->format, SaveMode::kImage);
  });
}

bool CopyImage(HWND owner, ShellExtension& object, int32_t) {
  return WithFirstImage(object, [owner](Image* image, const char*) { return CopyImageToClipboard(image, owner) != 0; });
}

bool ExtractFrames(HWND owner, ShellExtension& object, int32_t) {
  return WithFirstImage(object,
                        [owner](Image* image, const char* path) { return ExtractAllFrames(owner, nullptr, image, path); });
}

bool OpenHelp(HWND owner, ShellExtension&, int32_t) { return ShowHelpIndex(owner); }

// Printing, the wallpaper, the preferences sheet, the About box, the
// multiple-page dialog and batch conversion are not in the library yet:
// their commands fail until they are.
bool NotInLibraryYet(HWND, ShellExtension&, int32_t) { return false; }

struct ShellCommand {
  int32_t command;
  ShellCommandHandler handler;
};

constexpr ShellCommand kShellCommands[] = {
    {kFileOpen, OpenInViewer},
    {kFileSaveAs, SaveImageAs},
    {kFilePrint, NotInLibraryYet},
    {kEditCopy, CopyImage},
    {kImageWallpaperCentered, NotInLibraryYet},
    {kImageWallpaperTiled, NotInLibraryYet},
    {kImageWallpaperStretched, NotInLibraryYet},
    {kAnimationExtractAllFrames, ExtractFrames},
    {kOptionsPreferences, NotInLibraryYet},
    {kToolCreateMultiplePage, NotInLibraryYet},
    {kToolBatchConversion, NotInLibraryYet},
    {kHelpIndex, OpenHelp},
    {kHelpAbout, NotInLibraryYet},
};

}  // namespace

HRESULT InvokeShellCommand(ShellExtension& object, const CMINVOKECOMMANDINFO* invocation) {
  if (!invocation) return E_INVALIDARG;
  // A verb given as a string (not an offset) is none of ours.
  const auto verb = reinterpret_cast<uintptr_t>(invocation->lpVerb);
  if (verb >> 16) return S_FALSE;
  const UINT identifier = object.firstCommand + static_cast<UINT>(verb & 0xFFFF);
  MENUITEMINFOA item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_DATA;
  const auto command = object.menu && GetMenuItemInfoA(object.menu, identifier, FALSE, &item)
                           ? static_cast<int32_t>(item.dwItemData)
                           : static_cast<int32_t>(identifier);
  ClosePreview(object);
  for (const ShellCommand& entry : kShellCommands)
    if (entry.command == command) return entry.handler(GetForegroundWindow(), object, command) ? S_OK : S_FALSE;
  return S_FALSE;
}

}  // namespace vistrel
