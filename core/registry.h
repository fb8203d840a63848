// The format registry and the load and save pipeline. One registry design
// holds image formats, palette formats, colour quantisers, resampling filters
// and convolution filters: a fixed pool of entries kept in registration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/abi.h"
#include "core/image.h"
#include "core/memory.h"

namespace vistrel {

struct PluginInterface;

// ---- The registry design --------------------------------------------------------

template <class Descriptor>
struct RegistryEntry {
  Descriptor descriptor;
  int32_t inUse;
  RegistryEntry* next;
  RegistryEntry* prev;
};

template <class Descriptor, size_t Capacity>
struct Registry {
  using Entry = RegistryEntry<Descriptor>;
  static constexpr size_t kCapacity = Capacity;

  Entry* first;
  Entry* last;
  const PluginInterface* plugin;
  Entry pool[Capacity];
};

// Appends a copy of `descriptor`; none when the pool is full.
template <class Descriptor, size_t Capacity>
RegistryEntry<Descriptor>* RegisterEntry(Registry<Descriptor, Capacity>* registry, const Descriptor& descriptor) {
  for (auto& entry : registry->pool) {
    if (entry.inUse) continue;
    entry.inUse = 1;
    entry.descriptor = descriptor;
    entry.next = nullptr;
    entry.prev = registry->last;
    if (registry->last) registry->last->next = &entry;
    else registry->first = &entry;
    registry->last = &entry;
    return &entry;
  }
  return nullptr;
}

// Exact, case-sensitive lookup; entries without a name are skipped.
template <class Descriptor, size_t Capacity>
RegistryEntry<Descriptor>* FindEntryByName(const Registry<Descriptor, Capacity>* registry, const char* name) {
  if (!name) return nullptr;
  for (auto* entry = registry->first; entry; entry = entry->next)
    if (entry->descriptor.name && std::strcmp(entry->descriptor.name, name) == 0) return entry;
  return nullptr;
}

// ---- Requests and callbacks -------------------------------------------------------

struct ProgressInfo {
  Image* image;
  void* userData;
  int32_t row;
  int32_t lastRow;
};
using ProgressCallback = int32_t(VT_CALL*)(ProgressInfo* info);

struct FormatDescriptor;
using FormatRegistry = Registry<FormatDescriptor, 64>;

struct LoadRequest {
  uint32_t size;
  const uint8_t* data;
  const FormatEntry* format;
  intptr_t param;
  intptr_t param2;
  intptr_t unused[6];
  int32_t scaleNum;
  int32_t scaleDen;
  int32_t wantWidth;
  int32_t wantHeight;
  ProgressCallback progress;
  void* userData;
  int32_t error;
  uint32_t infoFlags;
  const char* fileName;
};

enum LoadFlags : uint32_t {
  kLoadParams = 0x01,
  kLoadProgress = 0x02,
  kLoadIdentifyOnly = 0x04,
  kLoadFirstFrame = 0x08,
  kLoadExtensionFirst = 0x10,
  kLoadFirstPage = 0x20,
  kLoadUseFormat = 0x40,
  kLoadHeaderOnly = 0x80,
  kLoadZeroFill = 0x100,
  kLoadReducedSize = 0x200,
  kLoadScale = 0x400,
};

enum InfoFlags : uint32_t {
  kInfoVectorSource = 0x01,
  kInfoInterlaced = 0x80,
  kInfoProgressive = 0x100,
  kInfoBottomUp = 0x200,
};

struct QuantizerDescriptor;
using QuantizerRegistry = Registry<QuantizerDescriptor, 4>;

struct SaveRequest;
using WriteRoutine = int32_t(VT_CALL*)(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags);

constexpr int kOptionSlots = 16;

struct SaveRequest {
  const char* formatName;
  // Option values in the order of the format's option list. Pointer-sized,
  // so a slot can also carry the address of a text.
  intptr_t options[kOptionSlots];
  ProgressCallback progress;
  void* userData;
  int32_t error;
  uint32_t capabilities;
  MemoryStream* output;
  WriteRoutine writer;
  WriteRoutine writerOverride;
  ProgressCallback confirmReduce;
  void* confirmData;
  QuantizerRegistry* quantizers;
};

enum SaveFlags : uint32_t {
  kSaveOptions = 0x01,
  kSaveProgress = 0x02,
  kSaveQueryOnly = 0x04,
  kSaveFirstFrame = 0x08,
  kSaveOverride = 0x10,
  kSaveFirstPage = 0x20,
};

// Writers answer a query with these bits; only the multi-page bit is consulted.
constexpr uint32_t kCapabilityMultiPage = 0x04;

// ---- Format options -------------------------------------------------------------

enum OptionKind : int32_t {
  kOptionOnOff = 0,
  kOptionRange = 1,
  kOptionInteger = 2,
  kOptionChoice = 3,
};

struct OptionRange {
  int32_t minimum;
  int32_t maximum;
};

struct OptionChoices {
  int32_t count;
  const char* const* names;
};

struct FormatOption {
  int32_t kind;
  const char* name;
  int32_t defaultValue;
  const void* extra;  // OptionRange for kind 1, OptionChoices for kind 3
};

struct FormatOptionList {
  int32_t count;
  const FormatOption* options;
};

// ---- File writers (formats written straight to a file) ---------------------------

constexpr size_t kMaxPath = 260;

struct FileWriterOpenRequest {
  const char* formatName;
  const char* path;
  intptr_t parameter;
  const Image* image = nullptr;      // the first frame: its size and colour format define the file
  const void* settings = nullptr;    // format-defined (AVI: formats/avi.h AviWriterSettings)
  int32_t error = 0;                 // out
};

struct FileWriterState {
  const char* formatName;
  char path[kMaxPath];
  intptr_t parameter;
  intptr_t privateWords[16];
  MemoryStream* output;
};

using FileWriterOpen = int32_t(VT_CALL*)(FormatRegistry* registry, FileWriterState* state,
                                         FileWriterOpenRequest* request);
using FileWriterStep = int32_t(VT_CALL*)(FormatRegistry* registry, FileWriterState* state, void* record);

struct FileWriterTable {
  FileWriterOpen open;
  void* reserved;  // never called by the core
  FileWriterStep add;
  FileWriterStep close;
};

// ---- Image formats --------------------------------------------------------------

using ProbeRoutine = int32_t(VT_CALL*)(FormatRegistry* registry, LoadRequest* request, uint32_t flags);
using ReadRoutine = Image*(VT_CALL*)(FormatRegistry* registry, LoadRequest* request, uint32_t flags);

struct FormatDescriptor {
  ProbeRoutine probe;
  ReadRoutine read;
  WriteRoutine write;
  const char* name;
  const char* extensions;  // "JPG;JPE;JPEG": the first is the default extension
  const FileWriterTable* fileWriter;
  const FormatOptionList* options;
};

FormatEntry* RegisterFormat(FormatRegistry* registry, const FormatDescriptor& descriptor);
FormatEntry* FindFormatByName(const FormatRegistry* registry, const char* name);
// The first entry that lists the extension, compared without regard to case.
FormatEntry* FindFormatByExtension(const FormatRegistry* registry, const char* extension);
// Copies the index-th extension (from 0) into `text`; 0 when there are fewer.
int32_t GetExtension(const FormatEntry* entry, char* text, size_t textSize, int32_t index);

const FormatEntry* IdentifyFormat(FormatRegistry* registry, LoadRequest* request, uint32_t flags);
// The first image of the decoded chain; with kLoadIdentifyOnly the entry
// itself (cast to Image*), as the plug-in interface hands it on.
Image* Decode(FormatRegistry* registry, LoadRequest* request, uint32_t flags);
Image* LoadFile(FormatRegistry* registry, const char* path, LoadRequest* request, uint32_t flags);
int32_t Encode(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags);
int32_t SaveFile(FormatRegistry* registry, Image* image, const char* path, SaveRequest* request, uint32_t flags);

// Reads the format's option values from its section of a settings file.
void LoadFormatOptions(const FormatEntry* entry, intptr_t values[kOptionSlots], const char* settingsPath);

FileWriterState* OpenFileWriter(FormatRegistry* registry, FileWriterOpenRequest* request);
int32_t AddToFileWriter(FormatRegistry* registry, FileWriterState* state, void* record);
int32_t CloseFileWriter(FormatRegistry* registry, FileWriterState* state, void* record);

// ---- Palette formats --------------------------------------------------------------

struct PaletteFormatDescriptor;
using PaletteRegistry = Registry<PaletteFormatDescriptor, 8>;
using PaletteFormatEntry = RegistryEntry<PaletteFormatDescriptor>;

struct ColorTable {
  PaletteEntry colors[256];
  int32_t count;
  const PaletteFormatEntry* format;
};

struct PaletteLoadRequest {
  uint32_t size;
  const uint8_t* data;
  int32_t error;
  const char* fileName;
  int32_t rawLayout;  // entry layout and count for raw palettes, with load flag 0x02
  int32_t rawCount;
};

struct PaletteSaveRequest {
  const char* formatName;
  MemoryStream* output;
  int32_t error;
  int32_t rawLayout;  // entry layout for raw palettes, with save flag 0x01
};

enum PaletteLoadFlags : uint32_t {
  kPaletteExtensionFirst = 0x01,
};

using PaletteProbeRoutine = int32_t(VT_CALL*)(PaletteRegistry* registry, PaletteLoadRequest* request,
                                              uint32_t flags);
using PaletteReadRoutine = ColorTable*(VT_CALL*)(PaletteRegistry* registry, PaletteLoadRequest* request,
                                                 uint32_t flags);
using PaletteWriteRoutine = int32_t(VT_CALL*)(PaletteRegistry* registry, const ColorTable* table,
                                              PaletteSaveRequest* request, uint32_t flags);

struct PaletteFormatDescriptor {
  PaletteProbeRoutine probe;
  PaletteReadRoutine read;
  PaletteWriteRoutine write;
  const char* name;
  const char* extensions;
};

PaletteFormatEntry* RegisterPaletteFormat(PaletteRegistry* registry, const PaletteFormatDescriptor& descriptor);
PaletteFormatEntry* FindPaletteFormatByName(const PaletteRegistry* registry, const char* name);
ColorTable* LoadPaletteFile(PaletteRegistry* registry, const char* path, PaletteLoadRequest* request,
                            uint32_t flags);
int32_t SavePaletteFile(PaletteRegistry* registry, const ColorTable* table, const char* path,
                        PaletteSaveRequest* request, uint32_t flags);

ColorTable* CreateColorTable(const PaletteEntry* entries, int32_t count);
void FreeColorTable(ColorTable* table);
int32_t GetColorCount(const ColorTable* table);
// Pointer to the entry, or none outside 0..count-1.
const PaletteEntry* GetColorEntry(const ColorTable* table, int32_t index);
// Index of the entry nearest to a 0x00RRGGBB colour; -1 for an empty table.
int32_t FindNearestColor(const ColorTable* table, Color color);

// The file-type list of an open or save dialog: items of "Name (*.a;*.b)",
// zero, "*.a;*.b", zero, ended by one more zero.
constexpr uint32_t kFilterReadable = 0x01;
constexpr uint32_t kFilterWritable = 0x02;

struct FileFilter {
  // The entry of each item in list order; none for "All supported files".
  const PaletteFormatEntry* entries[PaletteRegistry::kCapacity + 1];
  int32_t count;
  const char* text;
  MemoryStream* stream;  // holds `text`
};

int32_t BuildFileFilter(const PaletteRegistry* registry, FileFilter* result, uint32_t flags, const char* name);
void FreeFileFilter(FileFilter* filter);

// ---- Processing registries (their operations live with the processing code) -------

struct QuantizeRequest;
using QuantizeRoutine = int32_t(VT_CALL*)(QuantizerRegistry* registry, Image* source, QuantizeRequest* request,
                                          uint32_t flags);
struct QuantizerDescriptor {
  QuantizeRoutine quantize;
  const char* name;
};

struct ResizeRequest;
using ResizeRoutine = Image*(VT_CALL*)(const Image* image, int32_t width, int32_t height, ResizeRequest* request,
                                       uint32_t flags);
struct ResamplingFilterDescriptor {
  ResizeRoutine resize;
  const char* name;
};
using ResamplingRegistry = Registry<ResamplingFilterDescriptor, 16>;

struct ConvolutionFilterDescriptor;
using ConvolutionRegistry = Registry<ConvolutionFilterDescriptor, 16>;
struct FilterRequest;
using ApplyFilterRoutine = Image*(VT_CALL*)(ConvolutionRegistry* registry, const Image* image,
                                            FilterRequest* request, uint32_t flags);
struct ConvolutionFilterDescriptor {
  const int32_t* matrix;
  int32_t size;
  int32_t divisor;
  int32_t bias;
  ApplyFilterRoutine apply;
  const char* name;
};

// ---- The process-wide registries --------------------------------------------------

struct CoreRegistries {
  FormatRegistry formats;
  PaletteRegistry palettes;
  ConvolutionRegistry convolutionFilters;
  QuantizerRegistry quantizers;
  ResamplingRegistry resamplingFilters;
};

// Zero-initialised; filled once while the core starts and read-only after.
CoreRegistries& Registries();

}  // namespace vistrel
