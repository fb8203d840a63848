// Square integer convolution kernels over 24- and 32-bit images, and the
// registry of named filters built on them.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace vistrel {

// The first four words of a ConvolutionFilterDescriptor.
struct Kernel {
  const int32_t* matrix;  // size x size, row by row
  int32_t size;
  int32_t divisor;  // 0: no division
  int32_t bias;     // added after the division
};

struct FilterRequest {
  const char* name;
  int32_t error;
};

struct KernelRequest {
  const Kernel* kernel;
  int32_t error;
};

using ConvolutionFilterEntry = RegistryEntry<ConvolutionFilterDescriptor>;

// Appends a filter; none when the registry is full.
ConvolutionFilterEntry* RegisterConvolutionFilter(ConvolutionRegistry* filters,
                                                  const ConvolutionFilterDescriptor& filter);
// The seven built-in filters, "Blur" first.
void RegisterBuiltinConvolutionFilters(ConvolutionRegistry* filters);
ConvolutionFilterEntry* FindConvolutionFilter(const ConvolutionRegistry* filters, const char* name);

// New images; the source is never changed.
Image* ApplyConvolutionFilter(ConvolutionRegistry* filters, const Image* image, FilterRequest* request, uint32_t flags);
Image* ApplyKernel(ConvolutionRegistry* filters, const Image* image, KernelRequest* request, uint32_t flags);

}  // namespace vistrel
