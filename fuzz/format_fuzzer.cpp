// Feeds its input to one format's reader (chosen when the target is built)
// and, when an image comes back and the format has a writer, writes it and
// reads the result back.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/image.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "platform/platform.h"

#ifndef VISTREL_FUZZ_FORMAT
#error VISTREL_FUZZ_FORMAT names the format under test
#endif

namespace {

vistrel::FormatRegistry registry{};
const vistrel::FormatEntry* format = nullptr;

vistrel::Image* DecodeWith(const uint8_t* data, size_t size, uint32_t flags, intptr_t param) {
  vistrel::LoadRequest request{};
  request.data = data;
  request.size = static_cast<uint32_t>(size);
  request.format = format;
  request.param = param;
  return vistrel::Decode(&registry, &request, flags | vistrel::kLoadUseFormat);
}

// The round trip's cost follows the picture, which a small input may rightly
// make large (LZW and run-length data expand by thousands); past this many
// pixels it would time the writer, not the reader under test.
constexpr uint64_t kRoundTripPixels = uint64_t{1} << 20;

// What a writer handles: animation writers bring every frame of a page to
// the size of its largest width and height (a wide and a tall frame make a
// square), so a page counts as frames x widest x tallest.
uint64_t PixelCount(const vistrel::Image* root) {
  uint64_t total = 0;
  for (const vistrel::Image* page = root; page; page = vistrel::NextPage(page)) {
    uint64_t frames = 0, width = 0, height = 0;
    for (const vistrel::Image* frame = page; frame; frame = vistrel::NextFrame(frame)) {
      ++frames;
      width = std::max<uint64_t>(width, uint64_t(vistrel::GetImageWidth(frame)));
      height = std::max<uint64_t>(height, uint64_t(vistrel::GetImageHeight(frame)));
    }
    total += frames * width * height;
  }
  return total;
}

void RoundTrip(vistrel::Image* image) {
  if (!format->descriptor.write || PixelCount(image) > kRoundTripPixels) return;
  vistrel::SaveRequest save{};
  save.formatName = format->descriptor.name;
  if (!vistrel::Encode(&registry, image, &save, 0)) return;
  vistrel::StreamPtr output(save.output);
  vistrel::ImagePtr again(DecodeWith(output->base, vistrel::StreamLength(output.get()), 0, 0));
  if (!again) __builtin_trap();  // what we wrote we must read
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Faults must surface here, not turn into error codes.
  vistrel::platform::SetFaultGuardEnabled(false);
  vistrel::RegisterBuiltinFormats(&registry);
  format = vistrel::FindFormatByName(&registry, VISTREL_FUZZ_FORMAT);
  if (!format || !format->descriptor.read) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  vistrel::LoadRequest probe{};
  probe.data = data;
  probe.size = static_cast<uint32_t>(size);
  if (format->descriptor.probe) format->descriptor.probe(&registry, &probe, 0);

  vistrel::ImagePtr(DecodeWith(data, size, vistrel::kLoadHeaderOnly, 0));
  vistrel::ImagePtr image(DecodeWith(data, size, 0, 0));
  if (image) RoundTrip(image.get());
#ifdef VISTREL_FUZZ_PARAM
  vistrel::ImagePtr(DecodeWith(data, size, vistrel::kLoadParams, VISTREL_FUZZ_PARAM));
#endif
  return 0;
}
