// Loading and unloading the core library: everything its attach does
// (registering the built-in formats and filters, reading the settings,
// looking for plug-ins) and its detach.
#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "plugin/interface.h"

namespace {

void BM_AttachAndDetachCore(benchmark::State& state) {
  for (auto _ : state) {
    void* core = vistrel::platform::OpenModule(VISTREL_CORE_LIBRARY);
    if (!core) {
      state.SkipWithError("the core library does not load");
      return;
    }
    benchmark::DoNotOptimize(vistrel::platform::FindModuleSymbol(core, vistrel::kGetPluginInterfaceName));
    vistrel::platform::CloseModule(core);
  }
}
BENCHMARK(BM_AttachAndDetachCore)->Unit(benchmark::kMicrosecond);

}  // namespace
