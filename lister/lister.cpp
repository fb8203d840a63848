// The lister plug-in: the core's viewer window embedded in the file
// manager's lister, and thumbnails for its thumbnail view. Every export
// forwards to the core through its table.
#include <cstring>

#include "lister/wlx.h"
#include "plugin/core_binding.h"

using namespace vistrel;
using binding::Core;

// Returns null when the core is not bound or does not support the file. Otherwise the handle made
// here is the one the host later passes back as `lister` to ListSendCommand and ListPrint.
VT_EXPORT WindowHandle VT_CALL ListLoad(WindowHandle parent, char* fileToLoad, int32_t showFlags) {
  const PluginInterface* core = Core();
  if (!core || !core->isSupportedFile(fileToLoad)) return nullptr;
  // Reduces the masked bit to 1 or 0: showFlags 10 (fit 2 plus center 8) masks to 2 and is passed
  // as 1.
  return core->createViewerWindow(parent, fileToLoad, (showFlags & wlx::kFitToWindow) ? 1 : 0);
}

VT_EXPORT int32_t VT_CALL ListSendCommand(WindowHandle lister, int32_t command, int32_t parameter) {
  const PluginInterface* core = Core();
  switch (command) {
    case wlx::kCommandCopy:
      return core->copyToClipboard(lister) ? wlx::kListerOk : wlx::kListerError;
    case wlx::kCommandNewParams:
      // The masked bit goes on unreduced here, so the core receives 2 or 0 where ListLoad gives it
      // 1 or 0.
      core->applyViewerParams(lister, parameter & wlx::kFitToWindow);
      return wlx::kListerOk;
    default:
      return wlx::kListerError;
  }
}

VT_EXPORT void VT_CALL ListSetDefaultParams(void*) {}

VT_EXPORT void VT_CALL ListGetDetectString(char* detectString, int32_t) {
  // sizeof counts the terminating zero, so 11 bytes are copied for the 10 letters.
  std::memcpy(detectString, wlx::kDetectString, sizeof wlx::kDetectString);
}

VT_EXPORT BitmapHandle VT_CALL ListGetPreviewBitmap(char* fileToLoad, int32_t width, int32_t height, char*, int32_t) {
  return Core()->makeThumbnail(fileToLoad, width, height);
}

VT_EXPORT int32_t VT_CALL ListPrint(WindowHandle lister, char*, char*, int32_t, void*) {
  return Core()->printImage(lister) ? wlx::kListerOk : wlx::kListerError;
}
