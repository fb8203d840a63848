/*
 * Builds the constant table of function pointers through which plug-ins call the core, and exports
 * it. Template wrappers cover the slots whose arguments already match a core routine; the
 * hand-written functions adapt others, often by supplying a registry from Registries() or an
 * argument the slot leaves out. The table itself holds no state, so whatever a call changes lives
 * in the images, requests and registries it is handed on to. Window slots come from the viewer
 * slot functions, whose bodies depend on the platform.
 */
#include "plugin/interface.h"

#include <cstdlib>

#include "plugin/library.h"
#include "plugin/viewer_slots.h"
#include "processing/geometry.h"
#include "viewer/settings.h"

namespace vistrel {

namespace {

// Most slots hand their arguments on unchanged; these give each such core
// routine the table's calling convention.
template <auto Routine>
struct Forward;

// The partial specialisation takes the routine's own function type apart, so the wrapper's
// signature follows the routine and a changed core signature shows up as a type mismatch in
// kTable.
template <class Result, class... Args, Result (*Routine)(Args...)>
struct Forward<Routine> {
  static Result VT_CALL Call(Args... args) { return Routine(args...); }
};

// Setters without an answer answer 1 through the table.
template <auto Routine>
struct ForwardAnsweringOne;

template <class... Args, void (*Routine)(Args...)>
struct ForwardAnsweringOne<Routine> {
  static int32_t VT_CALL Call(Args... args) {
    // The 1 says that the call was made, not that the routine changed something, because the
    // routine returns nothing to pass on.
    Routine(args...);
    return 1;
  }
};

template <auto Routine>
constexpr auto kForward = &Forward<Routine>::Call;
template <auto Routine>
constexpr auto kAnswerOne = &ForwardAnsweringOne<Routine>::Call;

// Window slots until the viewer provides them; a build without a window
// system keeps these for good.
template <class Result, class... Args>
Result VT_CALL NoWindows(Args...) {
  return Result{};
}

FormatEntry* VT_CALL RegisterMainFormat(const FormatDescriptor* descriptor) {
  return RegisterFormat(&Registries().formats, *descriptor);
}

Image* VT_CALL CreateImageWithoutError(int32_t width, int32_t height, int32_t bitCode, uint32_t flags) {
  return CreateImage(width, height, bitCode, nullptr, flags);
}

// A range check, so it depends on kEntryOrderKeep being the lowest order, kEntryOrderQuadReverse
// the highest, and no gaps between them.
bool KnownOrder(int32_t order) { return order >= kEntryOrderKeep && order <= kEntryOrderQuadReverse; }

// Only the outer two bytes trade places. They are written one after another, so with `reverse` the
// two pointers must not name the same entry: out[0] would already have replaced in[0] when it is
// read for out[2].
void CopyColorBytes(const uint8_t* in, uint8_t* out, bool reverse) {
  out[0] = in[reverse ? 2 : 0];
  out[1] = in[1];
  out[2] = in[reverse ? 0 : 2];
}

// Table entries take 4 bytes; the source has 4 an entry for kEntryOrderQuadReverse and 3
// otherwise. Bytes 10 20 30 become 10 20 30 0 with kEntryOrderKeep and 30 20 10 0 with a reversing
// three-byte order; the quad 10 20 30 40 becomes 30 20 10 40. The buffers must not overlap, since
// a widened entry would overwrite the start of the next triple. A count of 0 writes nothing and
// still answers 1.
int32_t VT_CALL ExpandPaletteEntries(void* entries, const void* source, int32_t count, int32_t order) {
  if (!KnownOrder(order)) return 0;
  const bool quads = order == kEntryOrderQuadReverse;
  const size_t step = quads ? 4 : 3;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* in = static_cast<const uint8_t*>(source) + i * step;
    uint8_t* out = static_cast<uint8_t*>(entries) + i * size_t{4};
    CopyColorBytes(in, out, order != kEntryOrderKeep);
    out[3] = quads ? in[3] : 0;
  }
  return 1;
}

// The way back: entry 30 20 10 7 packs to 10 20 30 in a reversed triple, losing its fourth byte,
// and to 10 20 30 7 in a quad. The target needs 3 or 4 bytes an entry accordingly.
int32_t VT_CALL PackPaletteEntries(const void* entries, void* target, int32_t count, int32_t order) {
  if (!KnownOrder(order)) return 0;
  const bool quads = order == kEntryOrderQuadReverse;
  const size_t step = quads ? 4 : 3;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* in = static_cast<const uint8_t*>(entries) + i * size_t{4};
    uint8_t* out = static_cast<uint8_t*>(target) + i * step;
    CopyColorBytes(in, out, order != kEntryOrderKeep);
    if (quads) out[3] = in[3];
  }
  return 1;
}

Image* VT_CALL ConvertMainTransparency(const Image* image, int32_t kind) {
  return ConvertTransparency(&Registries().quantizers, image, kind);
}

// Packs the three bytes into one colour with the first byte highest: 1, 2, 3 gives 0x010203.
int32_t VT_CALL FindNearestEntry(const ColorTable* table, const uint8_t* rgb) {
  return FindNearestColor(table, (Color{rgb[0]} << 16) | (Color{rgb[1]} << 8) | rgb[2]);
}

ConvolutionFilterEntry* VT_CALL RegisterMainConvolutionFilter(const ConvolutionFilterDescriptor* descriptor) {
  return RegisterConvolutionFilter(&Registries().convolutionFilters, *descriptor);
}

Image* VT_CALL ApplyMainConvolutionFilter(const Image* image, FilterRequest* request, uint32_t flags) {
  return ApplyConvolutionFilter(&Registries().convolutionFilters, image, request, flags);
}

Image* VT_CALL ApplyMainKernel(const Image* image, KernelRequest* request, uint32_t flags) {
  return ApplyKernel(&Registries().convolutionFilters, image, request, flags);
}

Image* VT_CALL LoadMainFile(const char* path, LoadRequest* request, uint32_t flags) {
  return LoadFile(&Registries().formats, path, request, flags);
}

int32_t VT_CALL SaveMainFile(Image* image, const char* path, SaveRequest* request, uint32_t flags) {
  return SaveFile(&Registries().formats, image, path, request, flags);
}

FormatEntry* VT_CALL FindMainFormatByName(const char* name) { return FindFormatByName(&Registries().formats, name); }

// The size is not a parameter of the slot, so `text` must have room for kExtensionTextSize
// characters whichever extension is asked for.
int32_t VT_CALL GetExtensionText(const FormatEntry* entry, char* text, int32_t index) {
  return GetExtension(entry, text, kExtensionTextSize, index);
}

FormatEntry* VT_CALL FindMainFormatByExtension(const char* extension) {
  return FindFormatByExtension(&Registries().formats, extension);
}

void VT_CALL SetupMainDepthAdaptingSave(SaveRequest* request, const ConfirmPair* confirm) {
  SetupDepthAdaptingSave(&Registries().quantizers, request, confirm);
}

int32_t VT_CALL LoadOptions(const FormatEntry* entry, intptr_t* values, const char* settingsPath) {
  LoadFormatOptions(entry, values, settingsPath);
  return 1;
}

// The array must already be in the order `compare` defines, as Sort leaves it. Null when no
// element matches; among equal elements any one may be returned.
void* VT_CALL BinarySearch(const void* key, const void* base, size_t count, size_t width, CompareRoutine compare) {
  return std::bsearch(key, base, count, width, compare);
}

void VT_CALL Sort(void* base, size_t count, size_t width, CompareRoutine compare) {
  std::qsort(base, count, width, compare);
}

// Uses the same formula as MakeGrayRamp, so ramps made there are recognised: 4 entries must be 0,
// 85, 170, 255. Below 2 entries there is no ramp, and count - 1 would divide by zero. The fourth
// byte of an entry is not looked at.
int32_t VT_CALL IsGrayRamp(const PaletteEntry* entries, int32_t count) {
  if (count < 2) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto level = static_cast<uint8_t>(int64_t{i} * 255 / (count - 1));
    if (entries[i].red != level || entries[i].green != level || entries[i].blue != level) return 0;
  }
  return 1;
}

// Only the test against null leaves this function; with no request passed there is nowhere for a
// reason of failure to go.
int32_t VT_CALL IsSupportedFile(const char* path) {
  return LoadFile(&Registries().formats, path, nullptr, kLoadIdentifyOnly | kLoadExtensionFirst) != nullptr;
}

// The settings file needs no window, so this slot answers in every build.
const char* VT_CALL GetSettingsPath() { return SettingsPath(); }

// Plug-ins reach a routine by its position in the structure, so moving or inserting a field breaks
// those already compiled. The designators must follow the order in which the fields are declared,
// and a field not named here would be null.
constexpr PluginInterface kTable = {
    .registerFormat = RegisterMainFormat,
    .createImage = CreateImageWithoutError,
    .createMaskImage = kForward<CreateMaskImage>,
    .destroyImage = kForward<DestroyImage>,
    .getImageWidth = kForward<GetImageWidth>,
    .getImageHeight = kForward<GetImageHeight>,
    .getBitCount = kForward<GetBitCount>,
    .getBits = kForward<GetBits>,
    .getStride = kForward<GetStride>,
    .getRowBytes = kForward<GetRowBytes>,
    .getImageSize = kForward<GetImageSize>,
    .getPalette = kForward<GetPalette>,
    .setPalette = kForward<SetPalette>,
    .createStream = kForward<CreateStream>,
    .streamWrite = kForward<StreamWrite>,
    .alloc = kForward<Alloc>,
    .free = kForward<Free>,
    .expandPaletteEntries = ExpandPaletteEntries,
    .packPaletteEntries = PackPaletteEntries,
    .makeGrayRamp = kForward<MakeGrayRamp>,
    .bitCodeForColors = kForward<BitCodeForColors>,
    .getBitCode = kForward<GetBitCode>,
    .setBitCode16 = kForward<SetBitCode16>,
    .getTransparency = kForward<GetTransparency>,
    .setTransparency = kAnswerOne<SetTransparency>,
    .getTransparentColor = kForward<GetTransparentColor>,
    .setTransparentColor = kAnswerOne<SetTransparentColor>,
    .getMask = kForward<GetMask>,
    .setMask = kAnswerOne<SetMask>,
    .convertTransparency = ConvertMainTransparency,
    .insertPageAfter = kForward<InsertPageAfter>,
    .nextPage = kForward<NextPage>,
    .prevPage = kForward<PrevPage>,
    .countPages = kForward<CountPages>,
    .insertFrameAfter = kForward<InsertFrameAfter>,
    .unlinkFrame = kForward<UnlinkFrame>,
    .nextFrame = kForward<NextFrame>,
    .prevFrame = kForward<PrevFrame>,
    .firstFrame = kForward<FirstFrame>,
    .lastFrame = kForward<LastFrame>,
    .getDelay = kForward<GetDelay>,
    .setDelay = kAnswerOne<SetDelay>,
    .countFrames = kForward<CountFrames>,
    .nthFrame = kForward<NthFrame>,
    .frameIndex = kForward<FrameIndex>,
    .getHotSpot = kForward<GetHotSpot>,
    .setHotSpot = kForward<SetHotSpot>,
    .getCompression = kForward<GetCompression>,
    .setCompression = kAnswerOne<SetCompression>,
    .getPixelValue = kForward<GetPixelValue>,
    .setPixelValue = kAnswerOne<SetPixelValue>,
    .getPixelColor = kForward<GetPixelColor>,
    .setPixelColor = kForward<SetPixelColor>,
    .createColorTable = kForward<CreateColorTable>,
    .freeColorTable = kAnswerOne<FreeColorTable>,
    .getColorCount = kForward<GetColorCount>,
    .getColorEntry = kForward<GetColorEntry>,
    .findNearestColor = FindNearestEntry,
    .duplicateImage = kForward<DuplicateImage>,
    .flipVertical = kForward<FlipVertical>,
    .registerConvolutionFilter = RegisterMainConvolutionFilter,
    .applyConvolutionFilter = ApplyMainConvolutionFilter,
    .applyKernel = ApplyMainKernel,
    .loadFile = LoadMainFile,
    .saveFile = SaveMainFile,
    .getFormat = kForward<GetFormat>,
    .findFormatByName = FindMainFormatByName,
    .getExtension = GetExtensionText,
    .findFormatByExtension = FindMainFormatByExtension,
    .equalizeFrames = kForward<EqualizeFrames>,
    .setupDepthAdaptingSave = SetupMainDepthAdaptingSave,
    .loadFormatOptions = LoadOptions,
    .binarySearch = BinarySearch,
    .sort = Sort,
    .isGrayRamp = IsGrayRamp,
    .getSizeVariant = kForward<GetSizeVariant>,
    .setSizeVariant = kAnswerOne<SetSizeVariant>,
    .isSupportedFile = IsSupportedFile,
    .createViewerWindow = CreateViewerWindowSlot,
    .createMainWindow = CreateMainWindowSlot,
    .copyToClipboard = CopyToClipboardSlot,
    .applyViewerParams = ApplyViewerParamsSlot,
    .makeThumbnail = MakeThumbnailSlot,
    .getSettingsPath = GetSettingsPath,
    .getMainWindowPlacement = GetMainWindowPlacementSlot,
    .printImage = NoWindows<int32_t, WindowHandle>,
    .getRowAddress = kForward<GetRowAddress>,
};

// The word whose address the export answers.
constinit const PluginInterface* const kTableWord = &kTable;

}  // namespace

const PluginInterface* PluginTable() { return &kTable; }

}  // namespace vistrel

// A caller dereferences the answer once to get the table, then picks a slot from it;
// *VistrelGetPluginInterface() equals PluginTable(). Word and table are both constants, so the
// address stays good while the library is loaded.
VT_EXPORT const vistrel::PluginInterface* const* VT_CALL VistrelGetPluginInterface() { return &vistrel::kTableWord; }
