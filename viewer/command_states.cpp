/*
 * Answers, from a snapshot of the viewer's state, whether a command can be used and whether it
 * carries a check mark. CommandStateOf asks Enabled and Checked independently, so a command can
 * come back checked and disabled at once, as pause does for a paused picture with one frame. Both
 * functions read nothing but the CommandContext and change nothing, so an answer is only as
 * current as the snapshot passed in.
 */
#include "viewer/command_states.h"

#include <algorithm>

#include "viewer/commands.h"

namespace vistrel {

namespace {

bool Enabled(const CommandContext& c, uint32_t command) {
  bool imageReady = c.imageShown && !c.loading;
  // Copying, printing and saving under a new name work on a scalable image too and ask for
  // imageReady only. Flipping, resizing, wallpaper and the filters ask for this stricter
  // condition.
  bool editable = imageReady && !c.scalable;
  // Filter ids form a range whose length varies, so they are settled before the switch, and a case
  // for such an id below would not be reached. The test keeps the subtraction from wrapping, and a
  // negative filterCount counts as 0. With filterCount 3, kFirstFilterCommand + 2 can be enabled
  // and + 3 cannot.
  if (command >= kFirstFilterCommand)
    return editable && command - kFirstFilterCommand < static_cast<uint32_t>(std::max(c.filterCount, 0));
  switch (command) {
    case kAnimationExtractCurrentFrame:
    case kAnimationExtractAllFrames:
    case kAnimationExportAvi:
    case kAnimationPause:
    case kAnimationNextFrame:
    case kAnimationPreviousFrame:
      return c.frameCount >= 2 && !c.loading;
    case kViewPageNext:
    case kViewPageLast:
      return c.nextPageExists;
    case kViewPagePrevious:
    case kViewPageFirst:
      return c.previousPageExists;
    case kImagePaletteEdit:
    case kImagePaletteExport:
      return c.frameBitCount <= 8 && !c.scalable;
    case kEditCopy:
    case kFileSaveAs:
    case kViewFitOnlyBigImages:
    case kFilePrint:
    case kEditSelectAll:
      return imageReady;
    case kImageVerticalFlip:
    case kImageHorizontalFlip:
    case kImageGrayscale:
    case kImageNegative:
    case kImageChangeColorDepth:
    case kImageSwapColorsBGR:
    case kImageSwapColorsRBG:
    case kImageSwapColorsGRB:
    case kImageSwapColorsBRG:
    case kImageSwapColorsGBR:
    case kImageRotateLeft:
    case kImageRotateRight:
    case kImageRotate180:
    case kImageWallpaperCentered:
    case kImageWallpaperTiled:
    case kImageWallpaperStretched:
    case kImageFilterBrowse:
    case kImageRotateFree:
    case kImageTransparencySet:
    case kImagePaletteImport:
    case kImageResize:
      return editable;
    case kImageTransparencyClear:
      return c.imageShown && c.hasTransparency && !c.scalable;
    case kEditClearClipboard:
      return c.clipboardHasDib;
    case kEditPaste:
      return c.clipboardHasDib && !c.loading;
    case kEditCut:
      return c.selectionExists;
    case kImageExifInformation:
      return c.fileOpen && c.fileHasExif;
    case kFileNext:
    case kFilePrevious:
    case kFileReopen:
    case kFileProperties:
    case kFileFirst:
    case kFileLast:
      return c.fileOpen;
    case kFileDelete:
    case kFileDeleteDirectly:
    case kFileSave:
    case kFileCopy:
    case kFileMove:
    case kFileRename:
      return c.fileOpen && !c.loading;
    case kFileExit:
    case kWindowAlwaysOnTop:
    case kWindowMinimize:
    case kWindowMaximize:
      return !c.embedded;
    case kViewFullScreen:
      return c.imageShown && !c.embedded;
    case kImageInformation:
    case kViewMouseModeNext:
    case kViewMouseModePrevious:
      return c.imageShown;
    case kViewZoomIn:
      return c.imageShown && c.canZoomIn;
    case kViewZoomOut:
      return c.imageShown && c.canZoomOut;
    case kViewZoomToNormal:
      return c.imageShown && !c.zoomIsOneToOne;
    case kWindowSavePosition:
      return c.inMainWindow;
    case kFileClose:
      return c.imageShown && c.inMainWindow;
    case kFileOpenWithProgram1:
    case kFileOpenWithProgram2:
    case kFileOpenWithProgram3:
    case kFileOpenWithProgram4:
      // The ids must stay consecutive and in this order, because the distance from the first is
      // the array index: kFileOpenWithProgram3 reads element 2.
      return c.fileOpen && c.openWithProgramSet[command - kFileOpenWithProgram1];
    default:
      // A command without a rule is offered at all times, even with no image, so one that depends
      // on a file or picture needs a case above.
      return true;
  }
}

bool Checked(const CommandContext& c, uint32_t command) {
  switch (command) {
    case kAnimationPause: return c.paused;
    case kViewShowTransparency: return c.transparencyShown;
    case kViewAntiAliasing: return c.antiAliasing;
    case kViewShowFrameNumber: return c.frameNumberShown;
    case kViewToolbar: return c.toolbarShown;
    case kViewStatusBar: return c.statusBarShown;
    case kViewFullScreen: return c.fullScreen;
    case kViewZoomLock: return c.zoomLocked;
    case kWindowAlwaysOnTop: return c.alwaysOnTop;
    default: return false;
  }
}

}  // namespace

CommandState CommandStateOf(const CommandContext& context, uint32_t command) {
  return {Enabled(context, command), Checked(context, command)};
}

}  // namespace vistrel
