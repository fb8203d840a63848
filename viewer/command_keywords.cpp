/*
 * Turns a command id into its fixed keyword by position in one table, and tells which commands the
 * viewer serves. The second question builds on the first: after the browser's own commands are
 * ruled out, an id counts as handled exactly when it has a keyword. Both functions only read
 * constant data, so they need no setup or order of calls.
 */
#include "viewer/command_keywords.h"

#include <iterator>

#include "viewer/commands.h"

namespace vistrel {

namespace {

// In id order from 40001.
constexpr const char* kKeywords[] = {
    "EditCopy",
    "FileSaveAs",
    "AnimationExtractCurrentFrame",
    "AnimationExtractAllFrames",
    "AnimationExportAVI",
    "ImageInformation",
    "ImageVerticalFlip",
    "ImageHorizontalFlip",
    "ImageGrayscale",
    "ImageNegative",
    "ImageChangeColorDepth",
    "ImageSwapColorsBGR",
    "ImageSwapColorsRBG",
    "ImageSwapColorsGRB",
    "ImageSwapColorsBRG",
    "ImageSwapColorsGBR",
    "ImageRotateLeft",
    "ImageRotateRight",
    "ImageRotate180",
    "ImageWallpaperCentered",
    "ImageWallpaperTiled",
    "ImageWallpaperStretched",
    "ImagePaletteEdit",
    "OptionsPreferences",
    "HelpAbout",
    "AnimationPause",
    "AnimationNextFrame",
    "ViewShowTransparency",
    "ViewStatusBar",
    "FileNext",
    "FilePrevious",
    "ViewShowFrameNumber",
    "FileExit",
    "ViewZoomIn",
    "ViewZoomOut",
    "FileOpen",
    "ViewFitOnlyBigImages",
    "ImagePaletteExport",
    "ImageFilterBrowse",
    "HelpInstalledPlugins",
    "ViewPageNext",
    "ViewPagePrevious",
    "ViewPageFirst",
    "ViewPageLast",
    "ViewFullScreen",
    "ImageRotateFree",
    "ViewZoomToNormal",
    "FileReopen",
    "FileDelete",
    "EditPaste",
    "ImageEXIFInformation",
    "FileDeleteDirectly",
    "ImageScrollUp",
    "ImageScrollDown",
    "ImageScrollLeft",
    "ImageScrollRight",
    "ImageScrollPageUp",
    "ImageScrollPageDown",
    "ImageScrollPageLeft",
    "ImageScrollPageRight",
    "MenuContext",
    "ImageTransparencySet",
    "ImageTransparencyClear",
    "ViewToolbar",
    "ImagePaletteImport",
    "FileClose",
    "FileSave",
    "EditClearClipboard",
    "WindowAlwaysOnTop",
    "ToolThumbnail",
    "HelpSupportedFileFormats",
    "WindowMinimize",
    "WindowMaximize",
    "ImageResize",
    "FilePrint",
    "HelpIndex",
    "FileCopy",
    "FileMove",
    "ViewAntiAliasing",
    "WindowSavePosition",
    "AnimationPreviousFrame",
    "FileRename",
    "ToolCreateMultiplePage",
    "ViewMoveToParent",
    "ViewReread",
    "ViewCaptionBar",
    "ViewSupportedFilesOnly",
    "ViewZoomLock",
    "EditSelectAll",
    "ViewMouseModeNext",
    "ViewMouseModePrevious",
    "FileOpenWithConfigure",
    "FileOpenWithProgram1",
    "FileOpenWithProgram2",
    "FileOpenWithProgram3",
    "FileOpenWithProgram4",
    "ViewDirectory",
    "FileProperties",
    "FileFirst",
    "FileLast",
    "FileSelectTWAINSource",
    "FileAcquire",
    "EditCut",
    "ToolBatchConversion",
};
// A keyword added or dropped without moving kUninstall stops the build here. Two swapped entries
// would still pass, so the order has to be kept by hand.
static_assert(std::size(kKeywords) == kUninstall - kFirstCommand);

}  // namespace

// The result points to a string literal, so it stays valid and must not be freed.
const char* CommandKeyword(uint32_t command) {
  // The range check has to come before the subtraction: the ids are unsigned, and one below
  // kFirstCommand would wrap round to a huge index.
  if (command < kFirstCommand || command >= kUninstall) return nullptr;
  // For example, 40003 - 40001 gives index 2, "AnimationExtractCurrentFrame".
  return kKeywords[command - kFirstCommand];
}

bool ViewerHandlesCommand(uint32_t command) {
  switch (command) {
    // These ids do have keywords, so without their own cases they would fall through to the
    // default and count as the viewer's.
    case kViewMoveToParent:
    case kViewReread:
    case kViewCaptionBar:
    case kViewSupportedFilesOnly:
    case kViewDirectory:
      return false;
    default:
      // A new id with a keyword is taken as the viewer's unless it is listed above. kUninstall has
      // none and so gives false.
      return CommandKeyword(command) != nullptr;
  }
}

}  // namespace vistrel
