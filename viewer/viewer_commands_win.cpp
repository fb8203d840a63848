// The viewer's commands: the handler table, dispatch, the enable and check
// states applied to the menus and the toolbar, and building the menus.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/registry.h"
#include "core/render_win.h"
#include "processing/convolution.h"
#include "processing/frames.h"
#include "processing/geometry.h"
#include "processing/pixel_ops.h"
#include "tools/batch_dialog_win.h"
#include "tools/multi_page_dialog_win.h"
#include "tools/print_win.h"
#include "tools/image_dialogs_win.h"
#include "tools/preferences_win.h"
#include "tools/save_dialog_win.h"
#include "tools/twain_win.h"
#include "tools/wallpaper_win.h"
#include "viewer/animation_export_win.h"
#include "viewer/browser_win.h"
#include "viewer/commands.h"
#include "viewer/file_commands_win.h"
#include "viewer/file_list_win.h"
#include "viewer/main_window_win.h"
#include "viewer/menus_win.h"
#include "viewer/mouse_modes_win.h"
#include "viewer/palette_editor_win.h"
#include "viewer/settings.h"
#include "viewer/status_bar_win.h"
#include "viewer/viewer_dialogs_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

using CommandHandler = int32_t (*)(ViewerState& state, int32_t command, const char* argument);

// Handlers answer 1 for done and 0 for nothing to refresh; Dispatch updates the menu and toolbar
// states on a nonzero result, so this value matters beyond reporting success.
int32_t Done(bool ok) { return ok ? 1 : 0; }

// One handler covers eight ids by splitting each into axis, direction and step size. Windows gives
// the horizontal and vertical codes the same values (SB_LINELEFT equals SB_LINEUP, SB_PAGERIGHT
// equals SB_PAGEDOWN), so the vertical names serve both bars.
int32_t ScrollCommand(ViewerState& state, int32_t command, const char*) {
  const bool horizontal = command == kImageScrollLeft || command == kImageScrollRight ||
                          command == kImageScrollPageLeft || command == kImageScrollPageRight;
  const bool backwards = command == kImageScrollUp || command == kImageScrollLeft || command == kImageScrollPageUp ||
                         command == kImageScrollPageLeft;
  // Relies on the line-scroll ids forming one unbroken range from kImageScrollUp to
  // kImageScrollRight, with the page-scroll ids outside it.
  const bool line = command >= kImageScrollUp && command <= kImageScrollRight;
  const int bar = horizontal ? SB_HORZ : SB_VERT;
  Scroll(state, bar, line ? (backwards ? SB_LINEUP : SB_LINEDOWN) : (backwards ? SB_PAGEUP : SB_PAGEDOWN));
  return 1;
}

// Next and previous pass index + 1 or index - 1 without checking the ends, and last passes the
// page count less one. GoToPage decides whether the page exists, and its answer becomes the
// result.
int32_t PageCommand(ViewerState& state, int32_t command, const char*) {
  const int32_t index = PageIndex(state);
  switch (command) {
    case kViewPageNext: return Done(GoToPage(state, index + 1));
    case kViewPagePrevious: return Done(GoToPage(state, index - 1));
    case kViewPageFirst: return Done(GoToPage(state, 0));
    default: return Done(GoToPage(state, PageCount(state) - 1));
  }
}

int32_t ToggleDisplay(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kViewShowTransparency: state.showTransparency = !state.showTransparency; break;
    case kViewAntiAliasing: state.antiAliasing = !state.antiAliasing; break;
    default: state.showFrameNumber = !state.showFrameNumber; break;
  }
  Redraw(state, false);
  return 1;
}

// Acts on the parent window, not on the viewer's own, except where a helper takes the whole state.
// The maximize command works as a toggle, restoring a parent that is already maximized.
int32_t WindowCommand(ViewerState& state, int32_t command, const char*) {
  HWND parent = GetParent(state.window);
  switch (command) {
    case kWindowMinimize: ShowWindow(parent, SW_MINIMIZE); break;
    case kWindowMaximize: ShowWindow(parent, IsZoomed(parent) ? SW_RESTORE : SW_MAXIMIZE); break;
    case kWindowAlwaysOnTop: SetAlwaysOnTop(state, !state.alwaysOnTop); break;
    case kViewFullScreen: ToggleFullScreen(state); break;
    // The close is posted, not sent, so this handler and Dispatch finish with the state still
    // alive before the parent sees the message.
    default: PostMessageA(parent, WM_CLOSE, 0, 0); break;
  }
  return 1;
}

int32_t ClipboardCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kEditCopy: return Done(CopySelectionToClipboard(state));
    case kEditPaste: Paste(state); return 0;  // the completion refreshes
    default:
      // The clipboard can be emptied only while it is open, and opening fails while another window
      // holds it; the command then reports 0 and leaves the contents alone.
      if (!OpenClipboard(state.window)) return 0;
      EmptyClipboard();
      CloseClipboard();
      return 1;
  }
}

int32_t AnimationCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kAnimationPause: StartOrPauseAnimation(state); break;
    case kAnimationNextFrame: NextFrame(state); break;
    default: PreviousFrame(state); break;
  }
  return 1;
}

int32_t ZoomCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kViewZoomIn: return Done(ZoomIn(state));
    case kViewZoomOut: return Done(ZoomOut(state));
    case kViewZoomToNormal: ZoomToNormal(state); return 1;
    case kViewZoomLock: ToggleZoomLock(state); return 1;
    default: {
      // This command switches between fitted and 100/100. It fits first, and if that left the zoom
      // as it was, the image was already fitted and goes back to normal. The comparison is by
      // member, so 50/100 and 1/2 count as different zooms.
      const Zoom before = state.zoom;
      Fit(state, true);
      if (state.zoom == before) ZoomToNormal(state);
      return 1;
    }
  }
}

int32_t BarCommand(ViewerState& state, int32_t command, const char*) {
  if (command == kViewStatusBar) ShowStatusBar(state, !state.statusBar);
  else ShowToolbar(state, !state.toolbar);
  return 1;
}

int32_t FileCommand(ViewerState& state, int32_t command, const char*) {
  if (command == kFileClose) {
    OpenFile(state, "", false);
  } else {
    char path[kMaxPath];
    // The path is copied out first, so that OpenFile does not get a pointer into the very state it
    // works on. The copy takes kMaxPath bytes, which state.path must therefore hold.
    std::memcpy(path, state.path, sizeof path);
    OpenFile(state, path, false);
  }
  return 0;  // the open refreshes at its completion
}

// ---- Image operations on every frame of the current page -------------------------------------

// Shows the frame at `frameIndex` of the changed page, with fresh drawing
// caches and the fit rule applied to its new size.
void ShowChangedPage(ViewerState& state, Image* page, int32_t frameIndex) {
  // Page and frame are set together, since everything below reads state.frame. If the new chain is
  // shorter than the old one and has no frame at this index, the first frame is shown instead. The
  // page must not be null.
  state.page = page;
  Image* frame = NthFrame(page, frameIndex);
  state.frame = frame ? frame : page;
  // The selection's right and bottom are treated as inclusive pixel positions: on a frame 640
  // wide, right = 639 is kept and right = 640 clears the selection.
  if (state.selection.right >= GetImageWidth(state.frame) || state.selection.bottom >= GetImageHeight(state.frame))
    ClearSelection(state);
  // Every frame's cache is renewed, not just the shown one, because the operations change the
  // whole chain and an animation will draw the others later.
  for (Image* each = page; each; each = each->nextFrame) RefreshDrawCache(each);
  if (!state.zoomLocked) ApplyFitRule(state);
  Redraw(state, true);
}

// Replaces the page by a chain made frame by frame; nothing changes when a
// frame cannot be made.
template <class MakeFrame>
int32_t RemakeFrames(ViewerState& state, MakeFrame make) {
  if (!state.page) return 0;
  ChainBuilder chain;
  for (const Image* frame = state.page; frame; frame = frame->nextFrame) {
    // The new frames are collected apart from the page, which stays untouched until the last one
    // exists. That is what makes an early return leave the viewer as it was.
    Image* made = make(frame);
    if (!made) return 0;
    CopyFrameAttributes(frame, made);
    chain.Append(made);
  }
  return ReplaceCurrentPage(state, chain.Release());
}

// Changes the existing frames in place, in contrast to RemakeFrames, which builds new ones. It
// suits operations that cannot fail, as no result of `change` is looked at and there is no way
// back halfway through the chain.
template <class ChangeFrame>
int32_t ChangeFrames(ViewerState& state, ChangeFrame change) {
  if (!state.page) return 0;
  for (Image* frame = state.page; frame; frame = frame->nextFrame) change(frame);
  // The page pointer stays the same, but caches, selection and fit still have to follow the
  // changed pixels; passing the current index keeps the same frame on view.
  ShowChangedPage(state, state.page, FrameIndex(state.frame));
  return 1;
}

int32_t FlipCommand(ViewerState& state, int32_t command, const char*) {
  return ChangeFrames(state, command == kImageVerticalFlip ? FlipVertical : Mirror);
}

int32_t NegativeCommand(ViewerState& state, int32_t, const char*) { return ChangeFrames(state, Negative); }

int32_t GrayscaleCommand(ViewerState& state, int32_t, const char*) { return RemakeFrames(state, ToGrayscale); }

int32_t SwapColorsCommand(ViewerState& state, int32_t command, const char*) {
  // The kind is the distance from kImageSwapColorsBGR, so BGR gives 0. The five swap ids must stay
  // consecutive and in the order SwapChannels numbers its kinds.
  return ChangeFrames(state, [kind = command - kImageSwapColorsBGR](Image* frame) { SwapChannels(frame, kind); });
}

int32_t RotateCommand(ViewerState& state, int32_t command, const char*) {
  if (!state.page) return 0;
  Image* (*turn)(const Image*, uint32_t) =
      command == kImageRotateLeft ? RotateLeft : command == kImageRotateRight ? RotateRight : Rotate180;
  // The turn functions take the whole chain at once, so there is no loop over frames here. The
  // owner pointer frees the turned chain on the early return and gives it up only when the page is
  // replaced.
  ImagePtr turned(turn(state.page, 0));
  // A chain cut short would lose frames.
  if (!turned || CountFrames(turned.get()) != CountFrames(state.page)) return 0;
  return ReplaceCurrentPage(state, turned.release());
}

int32_t ClearTransparencyCommand(ViewerState& state, int32_t, const char*) {
  return ChangeFrames(state, [](Image* frame) {
    if (Image* mask = GetMask(frame)) {
      // The mask is taken off the frame before it is destroyed, so the frame never points at a
      // freed image.
      SetMask(frame, nullptr);
      DestroyImage(mask);
    }
    SetTransparency(frame, kTransparencyNone);
  });
}

// The convolution filters that have a name, in registry order: filter
// command i applies the i-th of them.
std::vector<const char*> NamedFilters() {
  // The pointers are borrowed from the registry entries, not copied. That is why FilterOfCommand
  // may return one after its own vector is gone, and why they hold only as long as the entries do.
  std::vector<const char*> names;
  for (auto* entry = Registries().convolutionFilters.first; entry; entry = entry->next)
    if (entry->descriptor.name && entry->descriptor.name[0]) names.push_back(entry->descriptor.name);
  return names;
}

// The filter a filter command (50000 + i) applies; none for other ids.
const char* FilterOfCommand(int32_t command) {
  if (command < kFirstFilterCommand) return nullptr;
  const std::vector<const char*> filters = NamedFilters();
  // With three named filters, 50002 gives index 2 and the third name, while 50003 gives index 3
  // and no filter, so Dispatch goes on to try the recent files.
  const auto index = static_cast<size_t>(command - kFirstFilterCommand);
  return index < filters.size() ? filters[index] : nullptr;
}

int32_t ApplyNamedFilter(ViewerState& state, const char* name) {
  // Uses the all-or-nothing path: if the filter yields no image for one frame, the whole page
  // stays unfiltered and the command returns 0.
  return RemakeFrames(state, [name](const Image* frame) {
    FilterRequest request{name, 0};
    return ApplyConvolutionFilter(&Registries().convolutionFilters, frame, &request, 0);
  });
}

// ---- Commands that talk to the system -------------------------------------------------------

int32_t ContextMenuCommand(ViewerState& state, int32_t, const char*) {
  // A command carries no mouse position, so the menu opens at the top-left of the viewer's client
  // area, converted because ShowContextMenu expects screen coordinates.
  POINT corner{0, 0};
  ClientToScreen(state.window, &corner);
  ShowContextMenu(state, corner);
  return 1;
}

int32_t OpenCommand(ViewerState& state, int32_t, const char*) {
  char path[kMaxPath] = {};
  if (ChooseFileToOpen(state.window, path)) OpenFile(state, path, true);
  return 0;  // the open refreshes at its completion
}

int32_t HelpCommand(ViewerState& state, int32_t, const char*) { return Done(ShowHelpIndex(state.window)); }

int32_t PropertiesCommand(ViewerState& state, int32_t, const char*) {
  // With no file open the test on the path stops the expression, and the command returns 0 without
  // calling the system.
  return Done(state.path[0] && ShowFileProperties(state.window, state.path));
}

int32_t SavePositionCommand(ViewerState& state, int32_t, const char*) {
  SaveMainWindowPlacement(GetParent(state.window));
  return 1;
}

int32_t OpenWithCommand(ViewerState& state, int32_t command, const char*) {
  // The four program ids must be consecutive: the first maps to programs[0] and the fourth to
  // programs[3].
  const size_t index = static_cast<size_t>(command - kFileOpenWithProgram1);
  return Done(state.path[0] && RunOpenWithProgram(state.programs[index], state.path));
}

int32_t ConfigureOpenWithCommand(ViewerState& state, int32_t, const char*) {
  if (!ConfigureOpenWithPrograms(state.window, state.programs)) return 0;
  // The programs are part of the menu content, so a changed list needs new menus, not just new
  // enable states.
  BuildMenus(state);
  return 1;
}

int32_t SaveCommand(ViewerState& state, int32_t command, const char*) {
  const SaveTarget target{state.window, state.statusBar, state.page};
  // A plain save writes straight to the current path only if there is one and its format has a
  // write function. Otherwise it falls through to SaveAs, the same as the explicit save-as
  // command.
  if (command == kFileSave && state.format && state.format->descriptor.write && state.path[0])
    return Done(SaveWithOptions(target, state.path, state.format, SaveMode::kImage, 0));
  return Done(SaveAs(target, state.path, state.format, SaveMode::kImage));
}

int32_t ExportCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kAnimationExportAvi: return Done(ExportAvi(state));
    case kAnimationExtractAllFrames: return Done(ExtractAllFrames(state.window, state.statusBar, state.page, state.path));
    default: return Done(ExtractCurrentFrame(state));
  }
}

int32_t ToolCommand(ViewerState& state, int32_t command, const char*) {
  if (command == kToolBatchConversion) return ShowBatchDialog(state.window, nullptr, 0);
  return ShowMultiPageDialog(state.window, nullptr, 0);
}

int32_t PrintCommand(ViewerState& state, int32_t, const char*) {
  // Prints the frame on view, not the page's first frame.
  return PrintImage(state.window, state.frame, state.path);
}

// Scanning through TWAIN, with the main window as the manager's parent.
int32_t TwainCommand(ViewerState& state, int32_t command, const char*) {
  // Both scanning commands open a connection of their own and close it before returning, so none
  // is kept between commands. When opening fails, the reason comes back in request.error.
  TwainRequest request{};
  TwainConnection* connection = OpenTwain(GetParent(state.window), request, 0);
  if (!connection) {
    Prompt(state.window, ErrorText(request.error).c_str(), nullptr, MB_ICONERROR);
    return 0;
  }
  if (command == kFileSelectTwainSource) {
    const int32_t chosen = SelectTwainSource(*connection);
    CloseTwain(connection);
    return chosen;
  }
  int32_t status = kErrorNone;
  Image* image = AcquireTwainImage(*connection, status);
  // The connection is closed before any message box or display work, on the failing path as well
  // as the good one.
  CloseTwain(connection);
  if (!image) {
    // No image together with kErrorNone is not treated as an error, and the command ends without a
    // message.
    if (status != kErrorNone) Prompt(state.window, ErrorText(status).c_str(), nullptr, MB_ICONERROR);
    return 0;
  }
  ShowImage(state, image);
  return 1;
}

int32_t WallpaperCommand(ViewerState& state, int32_t command, const char*) {
  // The style is the id's distance from the centred command, so the wallpaper ids and the
  // WallpaperStyle values must keep the same order.
  return SetWallpaper(state.window, state.page, static_cast<WallpaperStyle>(command - kImageWallpaperCentered));
}

int32_t ThumbnailCommand(ViewerState& state, int32_t, const char* argument) {
  // The last argument tells OpenBrowser whether a non-empty argument was given; null is tested
  // before the first character is read.
  return Done(OpenBrowser(state.window, argument, argument && argument[0]) != nullptr);
}

// The host's lister window, which the about box names.
bool InListerHost(const ViewerState& state) {
  // The buffer starts zeroed, so a failed query compares as an empty name and gives false. A class
  // name longer than 15 characters is cut, but what remains is still too long to equal the
  // seven-character one.
  char className[16] = {};
  GetClassNameA(GetParent(state.window), className, sizeof className);
  return std::strcmp(className, "TLister") == 0;
}

// Dialogs that merely show something return 1 outright; the others pass on whether their function
// succeeded, so a refused or failed one causes no refresh.
int32_t DialogCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kImageInformation: ShowImageInformation(state); return 1;
    case kImageExifInformation: return Done(ShowExifInformation(state.window, state.path));
    case kImageResize: return Done(ResizeCurrentPage(state));
    case kImageRotateFree: return Done(RotateCurrentPage(state));
    case kFileRename: return Done(RenameViewerFile(state));
    case kImageChangeColorDepth: return Done(ChangeColorDepth(state));
    case kImageFilterBrowse: return Done(BrowseFilters(state));
    case kImagePaletteEdit: return Done(EditFramePalette(state));
    case kImagePaletteExport: return Done(ExportFramePalette(state));
    case kImagePaletteImport: return Done(ImportFramePalette(state));
    case kImageTransparencySet: return Done(ChooseTransparentColor(state));
    case kHelpSupportedFileFormats: ShowSupportedFormats(state.window); return 1;
    case kHelpInstalledPlugins: ShowInstalledPlugins(state.window); return 1;
    default: ShowAbout(state.window, InListerHost(state)); return 1;
  }
}

// From the command line the argument holds the page's dialog id.
int32_t PreferencesCommand(ViewerState& state, int32_t, const char* argument) {
  int32_t page = 0;
  // The argument is read as the raw bytes of an int32, not as decimal text, so a caller must
  // supply at least four readable bytes. Without an argument the page stays 0.
  if (argument) std::memcpy(&page, argument, sizeof page);
  return Done(ShowPreferences(GetParent(state.window), page) != 0);
}

// Several ids may share a handler, which is why the handler also receives the id and switches on
// it.
struct CommandEntry {
  int32_t command;
  CommandHandler handler;
};

// Order does not matter while the ids are unique. Many handlers treat one of their ids as the
// default case, for example kFileExit in WindowCommand and kHelpAbout in DialogCommand. A new id
// given to such a handler needs its own case, or it will run that default action.
constexpr CommandEntry kCommands[] = {
    {kEditCopy, ClipboardCommand},
    {kImageVerticalFlip, FlipCommand},
    {kImageHorizontalFlip, FlipCommand},
    {kImageGrayscale, GrayscaleCommand},
    {kImageNegative, NegativeCommand},
    {kImageSwapColorsBGR, SwapColorsCommand},
    {kImageSwapColorsRBG, SwapColorsCommand},
    {kImageSwapColorsGRB, SwapColorsCommand},
    {kImageSwapColorsBRG, SwapColorsCommand},
    {kImageSwapColorsGBR, SwapColorsCommand},
    {kImageRotateLeft, RotateCommand},
    {kImageRotateRight, RotateCommand},
    {kImageRotate180, RotateCommand},
    {kAnimationPause, AnimationCommand},
    {kAnimationNextFrame, AnimationCommand},
    {kViewShowTransparency, ToggleDisplay},
    {kViewStatusBar, BarCommand},
    {kFileExit, WindowCommand},
    {kViewZoomIn, ZoomCommand},
    {kViewZoomOut, ZoomCommand},
    {kFileOpen, OpenCommand},
    {kViewFitOnlyBigImages, ZoomCommand},
    {kViewPageNext, PageCommand},
    {kViewPagePrevious, PageCommand},
    {kViewPageFirst, PageCommand},
    {kViewPageLast, PageCommand},
    {kViewFullScreen, WindowCommand},
    {kViewZoomToNormal, ZoomCommand},
    {kFileReopen, FileCommand},
    {kEditPaste, ClipboardCommand},
    {kImageScrollUp, ScrollCommand},
    {kImageScrollDown, ScrollCommand},
    {kImageScrollLeft, ScrollCommand},
    {kImageScrollRight, ScrollCommand},
    {kImageScrollPageUp, ScrollCommand},
    {kImageScrollPageDown, ScrollCommand},
    {kImageScrollPageLeft, ScrollCommand},
    {kImageScrollPageRight, ScrollCommand},
    {kMenuContext, ContextMenuCommand},
    {kImageTransparencyClear, ClearTransparencyCommand},
    {kViewToolbar, BarCommand},
    {kFileClose, FileCommand},
    {kEditClearClipboard, ClipboardCommand},
    {kWindowAlwaysOnTop, WindowCommand},
    {kWindowMinimize, WindowCommand},
    {kWindowMaximize, WindowCommand},
    {kHelpIndex, HelpCommand},
    {kViewAntiAliasing, ToggleDisplay},
    {kWindowSavePosition, SavePositionCommand},
    {kAnimationPreviousFrame, AnimationCommand},
    {kViewZoomLock, ZoomCommand},
    {kViewShowFrameNumber, ToggleDisplay},
    {kFileOpenWithConfigure, ConfigureOpenWithCommand},
    {kFileOpenWithProgram1, OpenWithCommand},
    {kFileOpenWithProgram2, OpenWithCommand},
    {kFileOpenWithProgram3, OpenWithCommand},
    {kFileOpenWithProgram4, OpenWithCommand},
    {kFileProperties, PropertiesCommand},
    {kFileSave, SaveCommand},
    {kFileSaveAs, SaveCommand},
    {kAnimationExportAvi, ExportCommand},
    {kAnimationExtractAllFrames, ExportCommand},
    {kAnimationExtractCurrentFrame, ExportCommand},
    {kToolBatchConversion, ToolCommand},
    {kToolCreateMultiplePage, ToolCommand},
    {kFilePrint, PrintCommand},
    {kImageWallpaperCentered, WallpaperCommand},
    {kImageWallpaperTiled, WallpaperCommand},
    {kImageWallpaperStretched, WallpaperCommand},
    {kFileNext, FileListCommand},
    {kFilePrevious, FileListCommand},
    {kFileFirst, FileListCommand},
    {kFileLast, FileListCommand},
    {kFileCopy, FileListCommand},
    {kFileMove, FileListCommand},
    {kFileDelete, FileListCommand},
    {kFileDeleteDirectly, FileListCommand},
    {kEditSelectAll, MouseModeCommand},
    {kEditCut, MouseModeCommand},
    {kViewMouseModeNext, MouseModeCommand},
    {kViewMouseModePrevious, MouseModeCommand},
    {kToolThumbnail, ThumbnailCommand},
    {kImageInformation, DialogCommand},
    {kImageExifInformation, DialogCommand},
    {kImageResize, DialogCommand},
    {kImageRotateFree, DialogCommand},
    {kFileRename, DialogCommand},
    {kImageChangeColorDepth, DialogCommand},
    {kImageFilterBrowse, DialogCommand},
    {kImagePaletteEdit, DialogCommand},
    {kImagePaletteExport, DialogCommand},
    {kImagePaletteImport, DialogCommand},
    {kImageTransparencySet, DialogCommand},
    {kHelpSupportedFileFormats, DialogCommand},
    {kHelpInstalledPlugins, DialogCommand},
    {kHelpAbout, DialogCommand},
    {kOptionsPreferences, PreferencesCommand},
    {kFileSelectTwainSource, TwainCommand},
    {kFileAcquire, TwainCommand},
};

// Null means the id is not a fixed command; Dispatch then tries it as a filter and after that as a
// recent file.
const CommandEntry* FindCommand(int32_t command) {
  for (const CommandEntry& entry : kCommands)
    if (entry.command == command) return &entry;
  return nullptr;
}

// A shortcut's key must not also arrive as a typed character.
void DropPendingCharacters(HWND viewer) {
  MSG message;
  while (PeekMessageA(&message, viewer, WM_CHAR, WM_CHAR, PM_REMOVE)) {}
  while (PeekMessageA(&message, viewer, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE)) {}
}

// A command offered in the context menu is ignored while its item is grayed;
// commands without an item (the scroll commands) always run.
bool GrayedInMenu(const ViewerState& state, int32_t command) {
  // Before the menus are built, or after DetachMenus, there is nothing to be grayed and commands
  // run freely.
  if (!state.menus.context) return false;
  // The menu is asked only whether it holds the item; GetMenuState gives -1 if not. Whether the
  // command is enabled is worked out afresh from the state, so an outdated gray mark cannot block
  // or admit it.
  const UINT item = GetMenuState(state.menus.context.get(), static_cast<UINT>(command), MF_BYCOMMAND);
  return item != static_cast<UINT>(-1) && !CommandEnabled(state, command);
}

// The high bit means the key is down; the low bit is the toggle state and is masked out.
// GetKeyState follows the messages already taken from the queue, so it matches the key message
// being handled.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The command of the first shortcut the key message matches, as the
// accelerator table would find it: virtual keys with exactly their modifiers,
// characters by code.
std::optional<uint16_t> ShortcutCommand(UINT message, WPARAM wParam) {
  // Anything other than the two key-down messages is handled as a character message, WM_CHAR or
  // WM_SYSCHAR.
  const bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  uint8_t modifiers = 0;
  if (KeyDown(VK_SHIFT)) modifiers |= kShortcutShift;
  if (KeyDown(VK_CONTROL)) modifiers |= kShortcutCtrl;
  if (KeyDown(VK_MENU)) modifiers |= kShortcutAlt;
  constexpr uint8_t kModifiers = kShortcutShift | kShortcutCtrl | kShortcutAlt;
  for (const ShortcutItem& shortcut : Shortcuts(SettingsOwner::kViewer)) {
    // For key messages wParam is a virtual key, for character messages a character code, and the
    // numbers overlap: 37 is both the left arrow key and the percent sign. Equality alone is
    // therefore not a match, and the flag tests below tell the two kinds apart.
    if (shortcut.key != wParam) continue;
    const bool virtualKey = (shortcut.flags & kShortcutVirtualKey) != 0;
    // The modifiers must be equal, not just included, so a shortcut on Ctrl+S does not fire for
    // Ctrl+Shift+S.
    if (keyMessage && virtualKey && (shortcut.flags & kModifiers) == modifiers) return shortcut.command;
    // Shift and Ctrl are left out for characters because they have already shaped the character
    // code. Alt is checked through the message, since characters typed with Alt arrive as
    // WM_SYSCHAR.
    if (!keyMessage && !virtualKey && ((shortcut.flags & kShortcutAlt) != 0) == (message == WM_SYSCHAR))
      return shortcut.command;
  }
  return std::nullopt;
}

// Gives the bar only while the parent really displays it. In full screen the bar exists but is
// parked in savedMenu, and callers then skip redrawing it.
HMENU ShownMenuBar(const ViewerState& state) {
  if (!state.menus.menuBar) return nullptr;
  return GetMenu(GetParent(state.window)) == state.menus.menuBar.get() ? state.menus.menuBar.get() : nullptr;
}

std::string CurrentDirectory() {
  char directory[kMaxPath] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  // GetCurrentDirectoryA returns 0 on failure and the size it needs when the buffer is too small.
  // Both cases give an empty string, so the buffer is used only if it was filled.
  return length && length < sizeof directory ? std::string(directory, length) : std::string();
}

bool SamePath(std::string_view a, std::string_view b) {
  // Lengths are passed explicitly because a string_view need not end in a zero. Case is ignored,
  // so A.png equals a.PNG, but two different spellings of one file's path, such as relative and
  // full, stay different.
  return a.size() == b.size() &&
         CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

// ---- Replacing the current page ---------------------------------------------------------------

int32_t ReplaceCurrentPage(ViewerState& state, Image* replacement) {
  // The index is taken before the replacement, because state.frame points into the old page and
  // must not be followed once that page has been replaced.
  const int32_t frameIndex = FrameIndex(state.frame);
  ReplacePage(state.root, state.page, replacement);
  ShowChangedPage(state, replacement, frameIndex);
  return 1;
}

// Unlike RemakeFrames, a frame that cannot be made is skipped and the rest go on, so the new page
// may be shorter: ten frames with two failures give a page of eight. Only when no frame at all was
// made does the old page stay and the result become 0.
int32_t RebuildCurrentPage(ViewerState& state, const std::function<Image*(const Image*)>& make) {
  if (!state.page) return 0;
  ChainBuilder chain;
  const int32_t count = CountFrames(state.page);
  int32_t done = 0;
  for (const Image* frame = state.page; frame; frame = frame->nextFrame) {
    // The counter advances for skipped frames too, so ten frames report 0 to 9 of 10 whatever the
    // outcome.
    if (state.statusBar) ShowProgress(state.statusBar, done++, count);
    Image* made = make(frame);
    if (!made) continue;
    CopyFrameAttributes(frame, made);
    chain.Append(made);
  }
  // Zero of zero ends the progress display; it runs before the empty check so that a total failure
  // clears it as well.
  if (state.statusBar) ShowProgress(state.statusBar, 0, 0);
  if (chain.empty()) return 0;
  return ReplaceCurrentPage(state, chain.Release());
}

// ---- Dispatch ---------------------------------------------------------------------------------

int32_t Dispatch(ViewerState& state, int32_t command, const char* argument, bool fromCommandLine) {
  // Commands from the command line skip the gray check and reach their handler even when the menu
  // would refuse them.
  if (!fromCommandLine && GrayedInMenu(state, command)) return 0;
  // The handle is kept in a local because the state may no longer exist after the handler. Further
  // down, the window is looked up again and its viewer compared with the old address before the
  // state is touched.
  HWND window = state.window;
  int32_t result = 0;
  if (const CommandEntry* entry = FindCommand(command)) {
    DropPendingCharacters(window);
    result = entry->handler(state, command, argument);
  } else if (const char* filter = FilterOfCommand(command)) {
    result = ApplyNamedFilter(state, filter);
  } else if (command >= kFirstRecentFileCommand &&
             static_cast<size_t>(command - kFirstRecentFileCommand) < state.recentFiles.size()) {
    char path[kMaxPath] = {};
    // string::copy writes no terminator, so one byte of the zeroed buffer is held back for it and
    // a longer entry is cut. The local copy also keeps the path independent of the list, whose
    // entries AddRecentFile moves and erases.
    state.recentFiles[static_cast<size_t>(command - kFirstRecentFileCommand)].copy(path, sizeof path - 1);
    OpenFile(state, path, true);
  }
  // A handler may have closed the viewer.
  if (result && ViewerOf(window) == &state) UpdateCommandStates(state);
  return result;
}

// ---- Command states ---------------------------------------------------------------------------

CommandContext ViewerCommandContext(const ViewerState& state) {
  // Takes one snapshot of what the enable and check rules depend on. Menus and toolbar are both
  // judged from such a snapshot, so a new rule input has to be filled in here.
  CommandContext context{};
  context.imageShown = state.frame != nullptr;
  context.fileOpen = state.path[0] != 0;
  context.loading = state.loading;
  context.scalable = state.scalable;
  context.embedded = EmbeddedInHost(state);
  context.inMainWindow = ParentIsMainWindow(state);
  context.frameCount = state.page ? CountFrames(state.page) : 0;
  context.nextPageExists = state.page && state.page->nextPage;
  context.previousPageExists = state.page && state.page->prevPage;
  context.frameBitCount = state.frame ? GetBitCount(state.frame) : 0;
  context.hasTransparency = state.frame && state.frame->transparency != kTransparencyNone;
  context.clipboardHasDib = IsClipboardFormatAvailable(CF_DIB) != 0;
  context.fileHasExif = state.hasExif;
  context.selectionExists = state.selection.state != kSelectionNone;
  context.canZoomIn = CanZoomIn(state);
  context.canZoomOut = CanZoomOut(state);
  // Compares the two parts with each other, so 1/1 counts as one to one just like 100/100.
  context.zoomIsOneToOne = state.zoom.numerator == state.zoom.denominator;
  for (size_t i = 0; i < kOpenWithProgramCount; ++i) context.openWithProgramSet[i] = state.programs[i].path[0] != 0;
  // Counts the same list that FilterOfCommand indexes, so the number agrees with the filter
  // commands that can run.
  context.filterCount = static_cast<int32_t>(NamedFilters().size());
  context.paused = state.paused;
  context.transparencyShown = state.showTransparency;
  context.antiAliasing = state.antiAliasing;
  context.frameNumberShown = state.showFrameNumber;
  context.toolbarShown = state.toolbar != nullptr;
  context.statusBarShown = state.statusBar != nullptr;
  context.fullScreen = state.fullScreen;
  context.zoomLocked = state.zoomLocked;
  context.alwaysOnTop = state.alwaysOnTop;
  return context;
}

bool CommandEnabled(const ViewerState& state, int32_t command) {
  // Each call builds a whole context, walking the frames and the filter registry. For many
  // commands, build it once and reuse it, as UpdateCommandStates does.
  return CommandStateOf(ViewerCommandContext(state), static_cast<uint32_t>(command)).enabled;
}

void UpdateCommandStates(ViewerState& state) {
  const CommandContext context = ViewerCommandContext(state);
  for (HMENU menu : {state.menus.context.get(), state.menus.menuBar.get()})
    if (menu) ApplyCommandStates(menu, context);
  // Windows does not repaint a menu bar when its items change, so the bar is redrawn explicitly if
  // it is on screen.
  if (ShownMenuBar(state)) DrawMenuBar(GetParent(state.window));
  if (!state.toolbar) return;
  for (int32_t command : ToolbarButtons(SettingsOwner::kViewer)) {
    // Separators share the button list but have no button whose state could be set.
    if (command == kToolbarSeparator) continue;
    const CommandState commandState = CommandStateOf(context, static_cast<uint32_t>(command));
    SetButtonState(state.toolbar, command, commandState.enabled);
    SetButtonCheck(state.toolbar, command, commandState.checked);
  }
}

// ---- Menus ------------------------------------------------------------------------------------

void BuildMenus(ViewerState& state) {
  // The filter items are built from the same ordered list that FilterOfCommand uses, so item i and
  // command i mean the same filter.
  const std::vector<const char*> filters = NamedFilters();
  const std::string directory = CurrentDirectory();
  const MenuContent content{filters, state.recentFiles, directory, state.programs,
                            Shortcuts(SettingsOwner::kViewer)};
  ViewerMenus menus = BuildViewerMenus(content, ParentIsMainWindow(state));
  HWND parent = GetParent(state.window);
  // The old menus go when `menus` takes their place, after the new bar is in.
  if (menus.menuBar) {
    // In full screen the parent shows no bar, so the new one is stored as the menu to bring back
    // later. This also replaces a savedMenu that would otherwise refer to the old bar about to be
    // released.
    if (state.fullScreen) state.savedMenu = menus.menuBar.get();
    else SetMenu(parent, menus.menuBar.get());
  }
  state.menus = std::move(menus);
  // New menus do not yet reflect the viewer's state, so their gray and check marks are set
  // straight away.
  UpdateCommandStates(state);
}

void DetachMenus(ViewerState& state) {
  HWND parent = GetParent(state.window);
  if (state.menus.menuBar) {
    // Windows destroys a menu along with the window it is attached to, while this bar has an owner
    // in state.menus. It is taken off the parent first, but only if the parent's current menu is
    // ours.
    if (GetMenu(parent) == state.menus.menuBar.get()) SetMenu(parent, nullptr);
    // Forgetting the saved handle keeps a later return from full screen from attaching a bar that
    // no longer exists.
    if (state.savedMenu == state.menus.menuBar.get()) state.savedMenu = nullptr;
  }
  state.menus = ViewerMenus();
}

void ShowContextMenu(ViewerState& state, POINT screen) {
  if (!state.menus.context) return;
  // TrackPopupMenu needs a popup, so the first submenu is shown and not its container. The choice
  // is not returned here; it reaches state.window as a WM_COMMAND message.
  TrackPopupMenu(GetSubMenu(state.menus.context.get(), 0), TPM_RIGHTBUTTON, screen.x, screen.y, 0, state.window,
                 nullptr);
}

bool TranslateShortcut(ViewerState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  // The match is made here first because TranslateAcceleratorA would run the command without
  // telling which one it is, leaving no chance to check for a grayed item.
  const std::optional<uint16_t> command = ShortcutCommand(message, wParam);
  // A grayed command's key stays unhandled, so a host still sees it.
  if (!command || !state.menus.accelerators || GrayedInMenu(state, *command)) return false;
  MSG key{state.window, message, wParam, lParam, 0, {}};
  // The call sends the command to the window and returns after it has been processed. The command
  // may have closed the viewer, so the state must not be used after this point.
  return TranslateAcceleratorA(state.window, state.menus.accelerators.get(), &key) != 0;
}

// ---- Recent files -----------------------------------------------------------------------------

void AddRecentFile(ViewerState& state, const char* path) {
  if (!path[0] || GetSetting(Setting::kMrudUse) != 1) return;
  // A count of zero or less is raised to 1, which also keeps the unsigned capacity - 1 below from
  // wrapping round.
  const auto capacity = static_cast<size_t>(std::max(GetSetting(Setting::kMrudCount), 1));
  std::vector<std::string>& entries = state.recentFiles;
  // An equal entry among the first n - 1 moves to the top; otherwise the last falls out.
  const size_t searched = std::min(entries.size(), capacity - 1);
  const auto same = std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(searched),
                                 [&](const std::string& entry) { return SamePath(entry, path); });
  // The search end is the not-found mark here, not entries.end(). The path is read again after
  // this erase, so it must not point into one of the list's own strings.
  if (same != entries.begin() + static_cast<std::ptrdiff_t>(searched)) entries.erase(same);
  entries.insert(entries.begin(), path);
  // Also shortens a list that was filled under a larger count: ten entries with a count now at
  // five drop to five.
  if (entries.size() > capacity) entries.resize(capacity);
  state.recentFilesChanged = true;
  const std::string directory = CurrentDirectory();
  // Just the recent file items are rebuilt, in both menus. They must follow the order of the list,
  // because Dispatch turns the command id back into an index into it.
  for (HMENU menu : {state.menus.context.get(), state.menus.menuBar.get()})
    if (menu) RebuildRecentFileItems(menu, entries, directory);
  if (ShownMenuBar(state)) DrawMenuBar(GetParent(state.window));
}

}  // namespace vistrel
