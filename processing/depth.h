// Colour-depth conversion, the colour quantiser interface and the
// depth-adapting writer of the save pipeline.
#pragma once

#include <cstdint>

#include "core/abi.h"
#include "core/image.h"
#include "core/registry.h"

namespace vistrel {

struct QuantizeRequest {
  const char* name;       // in: quantiser to use; none = the first registered
  int32_t colors;         // in: palette colours wanted, 1..256
  PaletteEntry* palette;  // in: room for 256 entries, or none; out: the palette made
  Image* result;          // out: the palettised image (not made with kQuantizePaletteOnly)
  intptr_t reserved[8];
  int32_t error;
};

constexpr uint32_t kQuantizePaletteOnly = 0x02;

struct ConvertRequest {
  ProgressCallback progress;  // given each converted frame; 0 aborts
  void* userData;
  int32_t error;
};

enum ConvertFlags : uint32_t {
  kConvertProgress = 0x02,
  kConvertFirstFrame = 0x04,
  // Raw pixel values instead of colours: for values compared as indices.
  kConvertRawValues = 0x08,
  // Target images without pixel buffers, to ask writers about a depth.
  kConvertHeaderOnly = 0x10,
};

// A new chain with every frame (only the first with kConvertFirstFrame) at
// `bitCode`; none with `error` set when no frame could be built.
Image* ConvertDepth(QuantizerRegistry* quantizers, const Image* image, int32_t bitCode, ConvertRequest* request,
                    uint32_t flags);
// Reduces the first frame to `colors` palette colours with the named (or
// first) quantiser. 1/0.
int32_t Quantize(QuantizerRegistry* quantizers, const Image* image, QuantizeRequest* request, uint32_t flags);
// Distinct pixel colours of the first frame; 0 when memory runs out.
int32_t CountColors(const Image* image);
// 1 and the smallest raw value no pixel of the first frame uses, or 0 when
// every value up to 2^bitCount - 1 is used.
int32_t FindFreeIndex(const Image* image, uint32_t* index);
// Gives an image deeper than 8 bits a quantised display palette of 2^bits
// colours for palette devices; its pixels stay. 1/0.
int32_t MakeDisplayPalette(QuantizerRegistry* quantizers, Image* image, int32_t bits);

// The depth that holds `colors` colours: 1, 4, 8, 16, 24 or 32.
int32_t BitCodeForColors(int32_t colors);
// `count` entries from black to white, entry i = i * 255 / (count - 1).
// 0 (and nothing written) for fewer than 2 entries.
int32_t MakeGrayRamp(PaletteEntry* entries, int32_t count);

// ---- Saving at the nearest depth a writer accepts ---------------------------------

// The writerOverride that SetupDepthAdaptingSave installs.
int32_t VT_CALL DepthAdaptingWrite(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags);

struct ConfirmPair {
  ProgressCallback confirmReduce;  // asked before saving at a lower depth; 0 cancels
  void* confirmData;
};

// Prepares `request` so that a save with kSaveOverride goes through
// DepthAdaptingWrite; `confirm` may be none.
void SetupDepthAdaptingSave(QuantizerRegistry* quantizers, SaveRequest* request, const ConfirmPair* confirm);

// ---- The built-in quantiser ---------------------------------------------------------

// Registers "Xiaolin Wu".
void RegisterBuiltinQuantizers(QuantizerRegistry* quantizers);

}  // namespace vistrel
