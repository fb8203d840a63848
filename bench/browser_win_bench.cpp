// The thumbnail browser on Windows (or Wine) over a folder of 2,000 JPEG
// photos of 640 x 480 in 80 x 80 cells:
//
// BrowserFolder: from selecting the folder until the list is usable (the
// description pass and the listing: counter list_ms) and until the last
// thumbnail is in the list (last_ms). The listing runs on the window's
// thread, which answers nothing meanwhile; while the thumbnails are made a
// second thread keeps asking the browser's list for an answer (WM_NULL) every
// 10 ms, and answer_ms is the longest wait for one.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/registry.h"
#include "formats/formats.h"
#include "tests/viewer/message_pump_win.h"
#include "viewer/browser_win.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"

namespace vistrel {
namespace {

constexpr int kFiles = 2000;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Asks `window` for an answer every 10 ms and keeps the longest wait.
class AnswerWatch {
 public:
  explicit AnswerWatch(HWND window) : window_(window), thread_([this] { Run(); }) {}
  ~AnswerWatch() {
    stop_ = true;
    thread_.join();
  }
  // The longest wait since the last call.
  double TakeLongest() { return longest_.exchange(0) / 1000.0; }

 private:
  void Run() {
    while (!stop_) {
      const Clock::time_point start = Clock::now();
      DWORD_PTR result = 0;
      SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
      const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      int64_t previous = longest_.load();
      while (waited > previous && !longest_.compare_exchange_weak(previous, waited)) {
      }
      Sleep(10);
    }
  }

  HWND window_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> longest_{0};
  std::thread thread_;
};

void BM_BrowserFolder(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!Registries().formats.first) RegisterBuiltins(&Registries());
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::filesystem::path root = std::filesystem::path(temp) / ("vistrel-browser-bench-" + std::to_string(GetCurrentProcessId()));
  const std::filesystem::path photos = root / "photos", empty = root / "empty";
  std::filesystem::create_directories(photos);
  std::filesystem::create_directories(empty);
  {
    std::ofstream(root / "Vistrel.Ini").flush();
    LoadSettings(root.string() + "\\", &Registries().formats);
    SetSetting(Setting::kBrowserLoadPosition, 0);
    SetSetting(Setting::kBrowserSavePosition, 0);
    CreateSettingsResources();
  }
  ImagePtr image(CreateImage(640, 480, 24, nullptr, 0));
  for (int32_t y = 0; y < 480; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    for (int32_t x = 0; x < 640; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / 640);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 480);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  SaveRequest request{};
  request.formatName = "JPEG - JFIF Compliant";
  const std::string first = (photos / "photo0000.jpg").string();
  if (!SaveFile(&Registries().formats, image.get(), first.c_str(), &request, 0)) {
    state.SkipWithError("cannot write the photos");
    return;
  }
  for (int i = 1; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%04d.jpg", i);
    std::filesystem::copy_file(first, photos / name, std::filesystem::copy_options::overwrite_existing);
  }

  HWND window = OpenBrowser(nullptr, empty.string().c_str(), true);
  BrowserState* browser = BrowserOf(window);
  if (!browser) {
    state.SkipWithError("no browser");
    return;
  }
  double listMs = 0, lastMs = 0, answer = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    NavigateBrowser(*browser, photos.string().c_str());
    const Clock::time_point listed = Clock::now();
    AnswerWatch watch(browser->list);
    test::PumpUntil([&] { return browser->thread == nullptr; }, 600000);
    const Clock::time_point done = Clock::now();
    answer = std::max(answer, watch.TakeLongest());
    listMs = Milliseconds(listed - start);
    lastMs = Milliseconds(done - start);
    state.SetIterationTime(Milliseconds(done - start) / 1000.0);
    NavigateBrowser(*browser, empty.string().c_str());
  }
  state.counters["files"] = kFiles;
  state.counters["list_ms"] = listMs;
  state.counters["last_ms"] = lastMs;
  state.counters["answer_ms"] = answer;
  CloseAllBrowsers();
  test::PumpPending();
  FreeSettingsResources();
  FreeSettings();
  std::error_code error;
  std::filesystem::remove_all(root, error);
  CoUninitialize();
}

BENCHMARK(BM_BrowserFolder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
