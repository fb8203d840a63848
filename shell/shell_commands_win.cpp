// The commands of the shell extension's context menu. Each handler gets the
// owner window and the object; those for one file work on the first
// selected name.
#include <string>

#include "core/registry.h"
#include "core/render_win.h"
#include "shell/shell_object_win.h"
#include "shell/thumbnail_win.h"
#include "tools/batch_dialog_win.h"
#include "tools/multi_page_dialog_win.h"
#include "tools/preferences_win.h"
#include "tools/print_win.h"
#include "tools/save_dialog_win.h"
#include "tools/wallpaper_win.h"
#include "viewer/animation_export_win.h"
#include "viewer/commands.h"
#include "viewer/file_commands_win.h"
#include "viewer/main_window_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_dialogs_win.h"

namespace vistrel {

namespace {

constexpr char kProductName[] = "Vistrel";
constexpr int kShellExtensionPage = 129;  // of the preferences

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

bool PrintFile(HWND owner, ShellExtension& object, int32_t) {
  return WithFirstImage(object, [owner](Image* image, const char* path) { return PrintImage(owner, image, path) != 0; });
}

bool MakeWallpaper(HWND owner, ShellExtension& object, int32_t command) {
  const auto style = command == kImageWallpaperTiled       ? WallpaperStyle::kTiled
                     : command == kImageWallpaperStretched ? WallpaperStyle::kStretched
                                                           : WallpaperStyle::kCentered;
  return WithFirstImage(object, [owner, style](Image* image, const char*) {
    return SetWallpaper(owner, image, style) != 0;
  });
}

// The selected names are kept as the tool dialogs take them: each ended by a
// NUL, the list by an empty name.
template <int32_t (*ShowDialog)(HWND, FileListParameter*, uint32_t)>
bool WithSelectionListed(HWND owner, ShellExtension& object, int32_t) {
  if (!object.fileCount) return false;
  FileListParameter parameter{object.fileNames, 0};
  return ShowDialog(owner, &parameter, kFileListGiven) != 0;
}

bool OpenHelp(HWND owner, ShellExtension&, int32_t) { return ShowHelpIndex(owner); }

bool OpenAbout(HWND owner, ShellExtension&, int32_t) {
  ShowAbout(owner, false);
  return true;
}

bool OpenPreferences(HWND owner, ShellExtension&, int32_t) { return ShowPreferences(owner, kShellExtensionPage) != 0; }

struct ShellCommand {
  int32_t command;
  ShellCommandHandler handler;
};

constexpr ShellCommand kShellCommands[] = {
    {kFileOpen, OpenInViewer},
    {kFileSaveAs, SaveImageAs},
    {kFilePrint, PrintFile},
    {kEditCopy, CopyImage},
    {kImageWallpaperCentered, MakeWallpaper},
    {kImageWallpaperTiled, MakeWallpaper},
    {kImageWallpaperStretched, MakeWallpaper},
    {kAnimationExtractAllFrames, ExtractFrames},
    {kOptionsPreferences, OpenPreferences},
    {kToolCreateMultiplePage, WithSelectionListed<ShowMultiPageDialog>},
    {kToolBatchConversion, WithSelectionListed<ShowBatchDialog>},
    {kHelpIndex, OpenHelp},
    {kHelpAbout, OpenAbout},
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
  // The dialogs belong to the window the caller names, the foreground window
  // only when it names none: that may be another program's, which a modal
  // dialog would disable and whose closing would end the dialog.
  HWND owner = invocation->hwnd && IsWindow(invocation->hwnd) ? invocation->hwnd : GetForegroundWindow();
  for (const ShellCommand& entry : kShellCommands)
    if (entry.command == command) return entry.handler(owner, object, command) ? S_OK : S_FALSE;
  return S_FALSE;
}

}  // namespace vistrel
