// Resizing an image with a named filter from the resampling registry.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace vistrel {

struct ResizeRequest {
  const char* name;  // none: the first registered filter
  int32_t error;
};

using ResamplingFilterEntry = RegistryEntry<ResamplingFilterDescriptor>;

// Appends a filter; none when the registry is full.
ResamplingFilterEntry* RegisterResampleFilter(ResamplingRegistry* filters, const ResamplingFilterDescriptor& filter);
// The eight built-in filters, "Lanczos3" first, so it is the default.
void RegisterBuiltinResamplingFilters(ResamplingRegistry* filters);

// Scales `image` alone (frames after it are not touched) to width x height.
// The result carries pixels only, plus the palette with "Nearest".
Image* ResizeImage(const ResamplingRegistry* filters, const Image* image, int32_t width, int32_t height,
                   ResizeRequest* request, uint32_t flags);

}  // namespace vistrel
