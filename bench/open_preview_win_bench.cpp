// The open dialog's preview pane on Windows (or Wine), with a 4000 x 3000
// JPEG in a pane of its own inside a host window:
//
// PreviewFirstRows: from the selection change (the header load, the worker's
// start) until the picture control shows the first decoded rows, read back
// from its window as the screen shows it.
// PreviewStop: a second selection change stops the load; the time from the
// stop request until the worker has ended, with the first load part way
// through. Its counter report_ms is the mean time between two progress
// reports of the same load measured in PreviewFullLoad (decode time / rows),
// so stop_in_reports = stop time / report_ms says within how many reports the
// load stopped.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/core_module_win.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "tests/viewer/message_pump_win.h"
#include "tools/open_preview_win.h"

namespace vistrel {
namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;
using Clock = std::chrono::steady_clock;

class PreviewBench {
 public:
  PreviewBench() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::filesystem::path(temp) / ("vistrel-preview-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    // Red above, a ramp below: every row decodes as a photo's would.
    ImagePtr image(CreateImage(kWidth, kHeight, 24, nullptr, 0));
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      for (int32_t x = 0; x < kWidth; ++x) {
        row[3 * x] = 0;
        row[3 * x + 1] = static_cast<uint8_t>(y < kHeight / 2 ? 0 : x * 255 / kWidth);
        row[3 * x + 2] = 255;
      }
    }
    path_ = (folder_ / "big.jpg").string();
    SaveRequest request{};
    request.formatName = "JPEG - JFIF Compliant";
    if (!SaveFile(&Registries().formats, image.get(), path_.c_str(), &request, 0)) path_.clear();
    host_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 250, nullptr, nullptr,
                            CoreModule(), nullptr);
    pane_ = host_ ? CreatePreviewPane(host_) : nullptr;
    if (pane_) ShowWindow(pane_, SW_SHOW);
    test::PumpPending();
  }
  ~PreviewBench() {
    if (host_) DestroyWindow(host_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PreviewBench(const PreviewBench&) = delete;
  PreviewBench& operator=(const PreviewBench&) = delete;

  bool ok() const { return pane_ && !path_.empty(); }
  HWND pane() const { return pane_; }
  const std::string& path() const { return path_; }

  // The top row of the fitted picture shows red.
  bool FirstRowsShown() const {
    HWND picture = PreviewOf(pane_)->picture;
    RECT client;
    GetClientRect(picture, &client);
    const int shownHeight = client.right * kHeight / kWidth;
    HDC dc = GetDC(picture);
    const COLORREF pixel = GetPixel(dc, client.right / 2, (client.bottom - shownHeight) / 2 + 1);
    ReleaseDC(picture, dc);
    return GetRValue(pixel) > 200 && GetGValue(pixel) < 60 && GetBValue(pixel) < 60;
  }

  // Clears the picture between runs.
  void Reset() {
    StopPreview(pane_);
    ShowPreviewFile(pane_, "");
    test::PumpPending();
  }

 private:
  std::filesystem::path folder_;
  std::string path_;
  HWND host_ = nullptr;
  HWND pane_ = nullptr;
};

PreviewBench& Bench() {
  static PreviewBench bench;
  return bench;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double reportMilliseconds = 0;  // from PreviewFullLoad

void PreviewFullLoad(benchmark::State& state) {
  PreviewBench& bench = Bench();
  if (!bench.ok()) return state.SkipWithError("no pane or no file");
  PreviewState& preview = *PreviewOf(bench.pane());
  for (auto _ : state) {
    const auto start = Clock::now();
    ShowPreviewFile(bench.pane(), bench.path().c_str());
    if (preview.thread) WaitForSingleObject(preview.thread.get(), INFINITE);
    const double elapsed = Milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1000);
    reportMilliseconds = elapsed / kHeight;
    state.PauseTiming();
    bench.Reset();
    state.ResumeTiming();
  }
  state.counters["report_ms"] = reportMilliseconds;
}

void PreviewFirstRows(benchmark::State& state) {
  PreviewBench& bench = Bench();
  if (!bench.ok()) return state.SkipWithError("no pane or no file");
  for (auto _ : state) {
    const auto start = Clock::now();
    ShowPreviewFile(bench.pane(), bench.path().c_str());
    // Polling without a pause would take the worker's core on a busy machine.
    while (!bench.FirstRowsShown()) {
      if (Clock::now() - start > std::chrono::seconds(60)) return state.SkipWithError("no rows drawn");
      Sleep(1);
    }
    state.SetIterationTime(Milliseconds(Clock::now() - start) / 1000);
    state.PauseTiming();
    bench.Reset();
    state.ResumeTiming();
  }
}

void PreviewStop(benchmark::State& state) {
  PreviewBench& bench = Bench();
  if (!bench.ok()) return state.SkipWithError("no pane or no file");
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ShowPreviewFile(bench.pane(), bench.path().c_str());
    while (!bench.FirstRowsShown()) Sleep(1);
    Sleep(20);  // part way through the rows
    state.ResumeTiming();
    const auto start = Clock::now();
    StopPreview(bench.pane());
    const double elapsed = Milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1000);
    total += elapsed;
    state.PauseTiming();
    bench.Reset();
    state.ResumeTiming();
  }
  state.counters["report_ms"] = reportMilliseconds;
  if (reportMilliseconds > 0 && state.iterations() > 0)
    state.counters["stop_in_reports"] = total / static_cast<double>(state.iterations()) / reportMilliseconds;
}

BENCHMARK(PreviewFullLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PreviewFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(PreviewStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vistrel
