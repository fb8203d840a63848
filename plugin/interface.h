// The table of routines through which every module outside the core uses it:
// the packer and lister plug-ins, the launcher and the external plug-ins of
// the Plugin folder. Slot numbers and argument orders never change; see
// docs/plugins.md for the slots and the plug-in contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/abi.h"
#include "core/image.h"
#include "core/memory.h"
#include "core/registry.h"
#include "processing/convolution.h"
#include "processing/depth.h"
#include "processing/pixel_ops.h"

namespace vistrel {

// Windows and device bitmaps pass as opaque handles (HWND, HBITMAP).
using WindowHandle = void*;
using BitmapHandle = void*;
// The C library's comparison routine for slots 72 and 73.
using CompareRoutine = int (*)(const void* left, const void* right);

// Slot 67 copies at most this many bytes, the terminating zero included.
constexpr size_t kExtensionTextSize = 16;

// Callers reach a routine by its position, so this is in effect an array of function pointers.
// Inserting, removing or swapping a member would send already built modules to the wrong routine.
// With 8-byte pointers slot n lies at offset n * 8, so slot 63 is at 504.
struct PluginInterface {
  // Adds to the core's own format registry, the one that slots 63, 64, 66, 68 and 77 work with.
  // The descriptor must not be null.
  FormatEntry*(VT_CALL* registerFormat)(const FormatDescriptor* descriptor);                        // 0
  // Has no way to report a reason for failure; the core routine's extra argument is filled with
  // null.
  Image*(VT_CALL* createImage)(int32_t width, int32_t height, int32_t bitCode, uint32_t flags);     // 1
  Image*(VT_CALL* createMaskImage)(int32_t width, int32_t height);                                  // 2
  int32_t(VT_CALL* destroyImage)(Image* image);                                                    // 3
  int32_t(VT_CALL* getImageWidth)(const Image* image);                                             // 4
  int32_t(VT_CALL* getImageHeight)(const Image* image);                                            // 5
  int32_t(VT_CALL* getBitCount)(const Image* image);                                               // 6
  uint8_t*(VT_CALL* getBits)(const Image* image);                                                  // 7
  uint32_t(VT_CALL* getStride)(const Image* image);                                                // 8
  uint32_t(VT_CALL* getRowBytes)(const Image* image);                                              // 9
  uint32_t(VT_CALL* getImageSize)(const Image* image);                                             // 10
  int32_t(VT_CALL* getPalette)(const Image* image, PaletteEntry* entries);                         // 11
  int32_t(VT_CALL* setPalette)(Image* image, const PaletteEntry* entries);                          // 12
  MemoryStream*(VT_CALL* createStream)(uint32_t capacity, uint32_t growBy);                        // 13
  uint8_t*(VT_CALL* streamWrite)(MemoryStream* stream, uint8_t* at, const void* source, uint32_t length);  // 14
  void*(VT_CALL* alloc)(size_t bytes);                                                             // 15
  int32_t(VT_CALL* free)(void* block);                                                             // 16
  // `entries` needs count * 4 bytes. `source` holds count * 3, or count * 4 for the quad order:
  // 256 entries widen 768 bytes to 1024. Answers 0 only for an unknown order.
  int32_t(VT_CALL* expandPaletteEntries)(void* entries, const void* source, int32_t count, int32_t order);  // 17
  // Writes count * 3 bytes to `target`, or count * 4 for the quad order, so the caller must size
  // the buffer by the order it passes.
  int32_t(VT_CALL* packPaletteEntries)(const void* entries, void* target, int32_t count, int32_t order);    // 18
  int32_t(VT_CALL* makeGrayRamp)(PaletteEntry* entries, int32_t count);                            // 19
  int32_t(VT_CALL* bitCodeForColors)(int32_t colors);                                              // 20
  int32_t(VT_CALL* getBitCode)(const Image* image);                                                // 21
  // The answer comes from the core routine itself, unlike the setters that answer a fixed 1.
  int32_t(VT_CALL* setBitCode16)(Image* image, int32_t code);                                      // 22
  int32_t(VT_CALL* getTransparency)(const Image* image);                                           // 23
  // The core routine returns nothing, so the answer is a fixed 1 and no sign of success. The same
  // holds for slots 26, 28, 41, 48, 50, 54 and 76.
  int32_t(VT_CALL* setTransparency)(Image* image, int32_t kind);                                   // 24
  uint32_t(VT_CALL* getTransparentColor)(const Image* image);                                      // 25
  int32_t(VT_CALL* setTransparentColor)(Image* image, uint32_t value);                             // 26
  Image*(VT_CALL* getMask)(const Image* image);                                                    // 27
  int32_t(VT_CALL* setMask)(Image* image, Image* mask);                                            // 28
  // Runs with the core's quantizer registry, which the caller neither sees nor passes.
  Image*(VT_CALL* convertTransparency)(const Image* image, int32_t kind);                           // 29
  int32_t(VT_CALL* insertPageAfter)(Image* page, Image* after);                                    // 30
  Image*(VT_CALL* nextPage)(const Image* image);                                                   // 31
  Image*(VT_CALL* prevPage)(const Image* image);                                                   // 32
  int32_t(VT_CALL* countPages)(const Image* image);                                                // 33
  int32_t(VT_CALL* insertFrameAfter)(Image* frame, Image* after);                                  // 34
  int32_t(VT_CALL* unlinkFrame)(Image* frame);                                                     // 35
  Image*(VT_CALL* nextFrame)(const Image* image);                                                  // 36
  Image*(VT_CALL* prevFrame)(const Image* image);                                                  // 37
  Image*(VT_CALL* firstFrame)(Image* image);                                                       // 38
  Image*(VT_CALL* lastFrame)(Image* image);                                                        // 39
  int32_t(VT_CALL* getDelay)(const Image* image);                                                  // 40
  int32_t(VT_CALL* setDelay)(Image* image, int32_t milliseconds);                                  // 41
  int32_t(VT_CALL* countFrames)(const Image* image);                                               // 42
  Image*(VT_CALL* nthFrame)(Image* image, int32_t n);                                              // 43
  int32_t(VT_CALL* frameIndex)(const Image* image);                                                // 44
  int32_t(VT_CALL* getHotSpot)(const Image* image, Point* point);                                  // 45
  // Passes on the core routine's own answer, so here, unlike in slot 41, it carries information.
  int32_t(VT_CALL* setHotSpot)(Image* image, const Point* point);                                  // 46
  int32_t(VT_CALL* getCompression)(const Image* image);                                            // 47
  int32_t(VT_CALL* setCompression)(Image* image, int32_t code);                                    // 48
  uint32_t(VT_CALL* getPixelValue)(const Image* image, int32_t x, int32_t y);                      // 49
  int32_t(VT_CALL* setPixelValue)(Image* image, int32_t x, int32_t y, uint32_t value);             // 50
  Color(VT_CALL* getPixelColor)(const Image* image, int32_t x, int32_t y);                         // 51
  // Answers nothing at all, while its neighbour for raw values, slot 50, answers 1.
  void(VT_CALL* setPixelColor)(Image* image, int32_t x, int32_t y, Color color);                   // 52
  ColorTable*(VT_CALL* createColorTable)(const PaletteEntry* entries, int32_t count);              // 53
  int32_t(VT_CALL* freeColorTable)(ColorTable* table);                                             // 54
  int32_t(VT_CALL* getColorCount)(const ColorTable* table);                                        // 55
  const PaletteEntry*(VT_CALL* getColorEntry)(const ColorTable* table, int32_t index);             // 56
  // Takes a pointer to three bytes, red first, and not a Color value as slot 52 does; all three
  // are read, so it must not be null.
  int32_t(VT_CALL* findNearestColor)(const ColorTable* table, const uint8_t* rgb);                 // 57
  Image*(VT_CALL* duplicateImage)(const Image* image);                                             // 58
  int32_t(VT_CALL* flipVertical)(Image* image);                                                    // 59
  // The counterpart of slot 0 for convolution filters: it adds to the registry that slots 61 and
  // 62 are given, and the descriptor must not be null.
  ConvolutionFilterEntry*(VT_CALL* registerConvolutionFilter)(const ConvolutionFilterDescriptor* descriptor);  // 60
  Image*(VT_CALL* applyConvolutionFilter)(const Image* image, FilterRequest* request, uint32_t flags);  // 61
  Image*(VT_CALL* applyKernel)(const Image* image, KernelRequest* request, uint32_t flags);         // 62
  // Works on the core's format registry, so formats that plug-ins added through slot 0 are part of
  // what it is given.
  Image*(VT_CALL* loadFile)(const char* path, LoadRequest* request, uint32_t flags);               // 63
  int32_t(VT_CALL* saveFile)(Image* image, const char* path, SaveRequest* request, uint32_t flags);  // 64
  // The entry is read-only here, while slots 66 and 68 hand out a modifiable one.
  const FormatEntry*(VT_CALL* getFormat)(const Image* image);                                      // 65
  FormatEntry*(VT_CALL* findFormatByName)(const char* name);                                       // 66
  // `text` must have room for kExtensionTextSize bytes, that is 15 characters and the zero,
  // because the slot cannot be told a smaller size.
  int32_t(VT_CALL* getExtension)(const FormatEntry* entry, char* text, int32_t index);             // 67
  FormatEntry*(VT_CALL* findFormatByExtension)(const char* extension);                             // 68
  Image*(VT_CALL* equalizeFrames)(const Image* first, EqualizeRequest* request, uint32_t flags);   // 69
  // Supplies the core's quantizer registry along with the caller's request and confirm pair, so a
  // plug-in needs no access to that registry.
  void(VT_CALL* setupDepthAdaptingSave)(SaveRequest* request, const ConfirmPair* confirm);         // 70
  // Answers 1 in every case; results are to be read from `values`.
  int32_t(VT_CALL* loadFormatOptions)(const FormatEntry* entry, intptr_t* values, const char* settingsPath);  // 71
  // The array must be sorted by `compare` beforehand, for example through slot 73; null means no
  // match.
  void*(VT_CALL* binarySearch)(const void* key, const void* base, size_t count, size_t width, CompareRoutine compare);  // 72
  void(VT_CALL* sort)(void* base, size_t count, size_t width, CompareRoutine compare);             // 73
  // Answers 1 only for an exact even ramp from black to white: 0, 85, 170, 255 for four entries.
  // Fewer than two entries answer 0.
  int32_t(VT_CALL* isGrayRamp)(const PaletteEntry* entries, int32_t count);                        // 74
  int32_t(VT_CALL* getSizeVariant)(const Image* image);                                            // 75
  int32_t(VT_CALL* setSizeVariant)(Image* image, int32_t value);                                   // 76
  // Answers exactly 1 or 0 and hands out no image, so the caller has nothing to release.
  int32_t(VT_CALL* isSupportedFile)(const char* path);                                             // 77
  WindowHandle(VT_CALL* createViewerWindow)(WindowHandle parent, const char* path, uint32_t flags);  // 78
  WindowHandle(VT_CALL* createMainWindow)(void* unused, const char* commandLine, void* unused2, uint32_t flags);  // 79
  int32_t(VT_CALL* copyToClipboard)(WindowHandle viewer);                                          // 80
  int32_t(VT_CALL* applyViewerParams)(WindowHandle viewer, int32_t fit);                           // 81
  // The core's table fills this slot with a routine that answers null for any arguments, so
  // callers must cope with null.
  BitmapHandle(VT_CALL* makeThumbnail)(const char* path, int32_t width, int32_t height);           // 82
  const char*(VT_CALL* getSettingsPath)();                                                         // 83
  void*(VT_CALL* getMainWindowPlacement)(WindowHandle mainWindow);                                 // 84
  // Filled in the same way as slot 82 and answers 0.
  int32_t(VT_CALL* printImage)(WindowHandle viewer);                                               // 85
  // The last slot. A new one goes after it, so that the positions above stay as they are, and
  // kPluginSlotCount grows with it.
  uint8_t*(VT_CALL* getRowAddress)(const Image* image, int32_t y);                                 // 86
};
// One more than the last slot number, as slots count from 0.
constexpr size_t kPluginSlotCount = 87;
// Catches a slot added or removed without changing the count, and any padding between members. It
// does not notice two slots that trade places.
static_assert(sizeof(PluginInterface) == kPluginSlotCount * sizeof(void*));

// Slots 17 and 18: how three-byte entries map to four-byte ones.
enum PaletteEntryOrder : int32_t {
  kEntryOrderKeep = 0,         // a, b, c <-> a, b, c, 0
  kEntryOrderReverse = 1,      // c, b, a, 0 <-> a, b, c
  kEntryOrderQuadReverse = 2,  // four bytes to four, colour bytes reversed, the fourth kept
};

// ---- The core's export ------------------------------------------------------------

// Answers the address of a process-wide word that holds the table's address.
using GetPluginInterfaceRoutine = const PluginInterface* const*(VT_CALL*)();
// Looked up as text at run time, so it must match the exported function's name letter for letter;
// a difference would compile and then make BindCore fail.
inline constexpr char kGetPluginInterfaceName[] = "VistrelGetPluginInterface";

// ---- External plug-ins ------------------------------------------------------------

using PluginInitRoutine = int32_t(VT_CALL*)(const PluginInterface* table);

// The words a plug-in fills in VistrelPluginGetInfoA. The texts and the
// routine must stay valid while the library is loaded.
struct PluginDescription {
  // Holds its place in the layout, because plug-ins built separately fill these words by position.
  intptr_t reserved;  // not used by the core
  // May be null. Otherwise it is called once with the table, after the plug-in has entered the
  // list, and its answer is ignored.
  PluginInitRoutine init;
  // The core keeps this pointer and `description` as given and copies no text. Unloading clears
  // the whole entry, since the pointers would then lead into a library that is gone.
  const char* version;
  const char* description;
};

// An entry of the plug-in list. It starts zeroed, so words the plug-in does not fill in stay null.
struct PluginInfo {
  // The handle from OpenModule. Null marks a free entry and, as used entries are contiguous, the
  // end of the list.
  void* module;  // set by the core
  PluginDescription description;
  // The bare file name without its folder, always with its terminating zero; a library with a name
  // of kMaxPath or more characters is not loaded.
  char fileName[kMaxPath];  // set by the core
};

using PluginGetInfoRoutine = int32_t(VT_CALL*)(PluginDescription* info);
// A library without this export, or whose routine answers 0, is closed again and never enters the
// list.
inline constexpr char kPluginGetInfoName[] = "VistrelPluginGetInfoA";

}  // namespace vistrel
