// The formats whose Windows modules (*_win.cpp) are not built here: AVI is
// written by our own RIFF writer, and metafiles, which need GDI, are listed
// by name only.
#include "formats/avi.h"
#include "formats/metafile.h"

namespace vistrel {

const FormatDescriptor kAviFormat = {nullptr, nullptr, nullptr, kAviFormatName, "AVI", &kAviRiffWriter, nullptr};
const FormatDescriptor kWmfFormat = {nullptr, nullptr, nullptr, kWmfFormatName, "WMF", nullptr, nullptr};
const FormatDescriptor kEmfFormat = {nullptr, nullptr, nullptr, kEmfFormatName, "EMF", nullptr, nullptr};

}  // namespace vistrel
