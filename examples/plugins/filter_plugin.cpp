// An example plug-in that adds a convolution filter: "Motion Blur", the
// average along the falling diagonal. The core applies the kernel; the
// filter's routine only names it.
#include <cstdint>

#include "plugin/interface.h"

namespace {

using namespace vistrel;

constexpr int32_t kMotionBlur[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr Kernel kKernel{kMotionBlur, 3, 3, 0};

Image* VT_CALL Apply(ConvolutionRegistry* filters, const Image* image, FilterRequest* request, uint32_t flags) {
  KernelRequest kernel{&kKernel, 0};
  Image* result = filters->plugin->applyKernel(image, &kernel, flags);
  request->error = kernel.error;
  return result;
}

int32_t VT_CALL Init(const PluginInterface* core) {
  ConvolutionFilterDescriptor descriptor{kKernel.matrix, kKernel.size, kKernel.divisor, kKernel.bias, Apply,
                                         "Motion Blur"};
  return core->registerConvolutionFilter(&descriptor) != nullptr;
}

}  // namespace

VT_EXPORT int32_t VT_CALL VistrelPluginGetInfoA(vistrel::PluginDescription* info) {
  info->init = Init;
  info->version = "1.0";
  info->description = "Motion blur filter (example filter plug-in)";
  return 1;
}
