// Taking the frames of an animation out of the viewer: one AVI video, every
// frame as a numbered file, or the frame shown. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"
#include "viewer/viewer_state.h"

namespace vistrel {

// The video plays at 1000 / max(first delay, 10) frames per second, at least 1.
int32_t AviFramesPerSecond(int32_t firstDelay);

// Asks for a file and writes every frame of the current page through the AVI
// writer with the compressor the user picks. A failed export leaves no file.
bool ExportAvi(ViewerState& state);

// Asks for a name and a format (with the writer options button) and saves
// frame n of `page` as name + "_%03d." + the format's first extension,
// replacing existing files. A frame that fails does not stop the others.
// True when every frame was written. Needs 2 or more frames.
bool ExtractAllFrames(HWND window, HWND statusBar, Image* page, const char* path);

// The save-as dialog for the frame shown.
bool ExtractCurrentFrame(ViewerState& state);

}  // namespace vistrel
