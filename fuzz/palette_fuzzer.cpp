// Feeds its input to every palette reader, with and without the raw layout
// words, and writes each table that comes back with every writer.
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "formats/palettes.h"
#include "platform/platform.h"

namespace {

vistrel::PaletteRegistry registry{};

void WriteEverywhere(const vistrel::ColorTable* table) {
  for (const vistrel::PaletteFormatEntry* entry = registry.first; entry; entry = entry->next) {
    vistrel::PaletteSaveRequest save{};
    save.formatName = entry->descriptor.name;
    save.rawLayout = table->count % 3;
    entry->descriptor.write(&registry, table, &save, vistrel::kPaletteSaveRawLayout);
    vistrel::StreamPtr output(save.output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vistrel::platform::SetFaultGuardEnabled(false);
  vistrel::RegisterBuiltinPaletteFormats(&registry);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > UINT32_MAX) return 0;
  // The first two bytes choose the raw layout and count; the rest is the file.
  for (const vistrel::PaletteFormatEntry* entry = registry.first; entry; entry = entry->next) {
    for (uint32_t flags : {0u, vistrel::kPaletteExtensionFirst | vistrel::kPaletteRawParams}) {
      vistrel::PaletteLoadRequest request{};
      request.data = data + 2;
      request.size = static_cast<uint32_t>(size - 2);
      request.rawLayout = data[0] % 4;
      request.rawCount = data[1] * 2 - 128;
      entry->descriptor.probe(&registry, &request, flags);
      vistrel::ColorTable* table = entry->descriptor.read(&registry, &request, flags);
      if (!table) continue;
      WriteEverywhere(table);
      vistrel::FreeColorTable(table);
    }
  }
  return 0;
}
