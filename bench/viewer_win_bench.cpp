// The viewer window on Windows (or Wine): opening a file until its first
// full paint, painting one zoomed frame, the memory an open image holds, and
// walking a folder of 10,000 files.
//
// First full paint: the time from the RequestOpen call until the open has
// completed (the viewer holds the new image and its loading flag is clear;
// with progressive display that is once MSG_LOADFINISHED has been handled)
// and the surface has handled the WM_PAINT that completion asked for, so the
// whole surface shows the final image. Messages are dispatched as they arrive,
// so paints during a progressive load count too; UpdateWindow then paints
// whatever is still invalid. Every case is measured this way, with halftoning
// on (the default) and the fit rule's zoom; the viewer is closed and its queue
// emptied before each open, outside the timing.
//
// Memory: the process's private bytes after the first full paint minus before
// the open, against the pixel bytes of every page and frame of the open image.
// A ratio near 1 means no second full copy is held. Private bytes are read as
// PagefileUsage, the commit charge, which Windows also reports as PrivateUsage;
// Wine 8 leaves PrivateUsage 0 and gives the touched anonymous memory here.
#include <windows.h>
#include <psapi.h>

#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "core/errors.h"
#include "core/registry.h"
#include "core/render_win.h"
#include "formats/formats.h"
#include "tests/viewer/message_pump_win.h"
#include "viewer/settings.h"
#include "viewer/commands.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

constexpr Extent kSurface{800, 600};
constexpr DWORD kLoadTimeoutMs = 300000;
constexpr double kMiB = 1024.0 * 1024.0;

// ---- Fixture files ------------------------------------------------------------------

// 100 frames of 640 x 480 in 8 bits: a ramp that moves 6 pixels a frame under
// a noisy band that moves down, so every frame differs from the one before.
ImagePtr Cartoon() {
  constexpr int32_t kWidth = 640, kHeight = 480, kFrames = 100, kBand = 60;
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  ImagePtr first;
  Image* last = nullptr;
  uint32_t seed = 7;
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    ImagePtr image(CreateImage(kWidth, kHeight, 8, nullptr, 0));
    SetPalette(image.get(), palette);
    SetDelay(image.get(), 40);
    const int32_t bandTop = frame * (kHeight - kBand) / kFrames;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      const bool inBand = y >= bandTop && y < bandTop + kBand;
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245 + 12345;
        row[x] = static_cast<uint8_t>(inBand ? seed >> 24 : (x + 6 * frame) / 5);
      }
    }
    Image* added = image.get();
    if (!first) first = std::move(image);
    else InsertFrameAfter(image.release(), last);
    last = added;
  }
  return first;
}

ImagePtr Photo() { return bench::WavyPhoto(4000, 3000, 12); }
ImagePtr HugePhoto() { return bench::WavyPhoto(20000, 20000, 3); }

struct FixtureRecipe {
  const char* fileName;
  const char* format;
  ImagePtr (*make)();
  std::array<intptr_t, 2> options;
};

enum Fixture { kPhotoJpeg, kPhotoProgressiveJpeg, kCartoonGif, kHugePng };

// By Fixture. JPEG options: progressive, quality. PNG: level (1, so that the
// 1.2 GB picture is written in seconds), interlaced.
constexpr FixtureRecipe kRecipes[] = {
    {"photo.jpg", "JPEG - JFIF Compliant", Photo, {0, 85}},
    {"photo-progressive.jpg", "JPEG - JFIF Compliant", Photo, {1, 85}},
    {"cartoon.gif", "Graphics Interchange Format", Cartoon, {0, 0}},
    {"huge.png", "Portable Network Graphics", HugePhoto, {1, 0}},
};

// ---- The process-wide set-up -----------------------------------------------------------

std::string firstPrompt;

// Error boxes would wait for a user: the first text is kept instead.
int KeepPrompt(HWND, const char* text, const char*, UINT) {
  if (firstPrompt.empty()) firstPrompt = text ? text : "?";
  return IDNO;
}

// The formats, default settings from an empty settings folder, and the
// fixture files, written on first use into a folder removed at exit.
class Environment {
 public:
  Environment() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::filesystem::path(temp) / ("vistrel-viewer-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_ / "settings");
    RegisterBuiltins(&Registries());
    LoadSettings((folder_ / "settings").string() + "\\", &Registries().formats);
    // The surface is the viewer's whole client area.
    SetSetting(Setting::kToolbar, 0);
    SetSetting(Setting::kStatusBar, 0);
    CreateSettingsResources();
    SetPromptRoutine(KeepPrompt);
  }
  ~Environment() {
    FreeSettingsResources();
    FreeSettings();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The file's path; empty when it cannot be written.
  const std::string& File(Fixture fixture) {
    auto known = files_.find(fixture);
    if (known != files_.end()) return known->second;
    const FixtureRecipe& recipe = kRecipes[fixture];
    const std::string path = (folder_ / recipe.fileName).string();
    ImagePtr image = recipe.make();
    SaveRequest request{};
    request.formatName = recipe.format;
    for (size_t i = 0; i < recipe.options.size(); ++i) request.options[i] = recipe.options[i];
    const bool written = image && SaveFile(&Registries().formats, image.get(), path.c_str(), &request, kSaveOptions);
    return files_[fixture] = written ? path : std::string();
  }

 private:
  std::filesystem::path folder_;
  std::map<Fixture, std::string> files_;
};

Environment& Env() {
  static Environment environment;
  return environment;
}

// ---- Windows ----------------------------------------------------------------------------

using test::PumpPending;
using test::PumpUntil;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A top-level host with a viewer whose surface has kSurface as client area;
// the display settings are the viewer's copies from its creation.
class ViewerSession {
 public:
  ViewerSession(bool displayWhileLoading, bool antiAliasing) {
    static const ATOM hostClass = [] {
      WNDCLASSA host{};
      host.lpfnWndProc = HostProc;
      host.hInstance = GetModuleHandleA(nullptr);
      host.lpszClassName = "VistrelBenchHost";
      return RegisterClassA(&host);
    }();
    SetSetting(Setting::kDisplayWhileLoading, displayWhileLoading ? 1 : 0);
    SetSetting(Setting::kAntiAliasing, antiAliasing ? 1 : 0);
    if (!hostClass) return;
    host_ = CreateWindowExA(0, "VistrelBenchHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            kSurface.width + 200, kSurface.height + 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
    if (!host_) return;
    HWND viewer = CreateViewerWindow(host_, 0);
    state_ = viewer ? ViewerOf(viewer) : nullptr;
    if (!state_) return;
    RECT outer{}, inner{};
    GetWindowRect(state_->surface, &outer);
    GetClientRect(state_->surface, &inner);
    MoveWindow(viewer, 0, 0, kSurface.width + (outer.right - outer.left - inner.right),
               kSurface.height + (outer.bottom - outer.top - inner.bottom), TRUE);
    PumpPending();
  }
  ~ViewerSession() {
    if (host_) DestroyWindow(host_);  // and the viewer with it, which stops its loader
    PumpPending();
  }
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  ViewerState* state() const { return state_; }

 private:
  HWND host_ = nullptr;
  ViewerState* state_ = nullptr;
};

uint64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

uint64_t PixelBytes(const Image* root) {
  uint64_t total = 0;
  for (const Image* page = root; page; page = NextPage(page))
    for (const Image* frame = page; frame; frame = NextFrame(frame))
      total += uint64_t{GetStride(frame)} * static_cast<uint64_t>(GetImageHeight(frame));
  return total;
}

// Empty when the open went as it should, else what went wrong.
std::string OpenFault(const ViewerState& state) {
  if (!firstPrompt.empty()) return "the viewer reported: " + firstPrompt;
  if (!state.root) return "no image after the open";
  if (state.request.error != kErrorNone) return "the load ended with " + ErrorText(state.request.error);
  if (GetUpdateRect(state.surface, nullptr, FALSE)) return "the surface is still invalid";
  return {};
}

// ---- Benchmarks ----------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  Fixture fixture;
  bool displayWhileLoading;
  int64_t iterations;
};

constexpr OpenCase kOpenCases[] = {
    {"OpenToFirstPaint/jpeg_4000x3000_baseline/display_while_loading:0", kPhotoJpeg, false, 5},
    {"OpenToFirstPaint/jpeg_4000x3000_baseline/display_while_loading:1", kPhotoJpeg, true, 5},
    {"OpenToFirstPaint/jpeg_4000x3000_progressive/display_while_loading:0", kPhotoProgressiveJpeg, false, 5},
    {"OpenToFirstPaint/jpeg_4000x3000_progressive/display_while_loading:1", kPhotoProgressiveJpeg, true, 5},
    {"OpenToFirstPaint/gif_640x480_100_frames/display_while_loading:0", kCartoonGif, false, 5},
    {"OpenToFirstPaint/gif_640x480_100_frames/display_while_loading:1", kCartoonGif, true, 5},
    {"OpenToFirstPaint/png_20000x20000_rgb/display_while_loading:0", kHugePng, false, 2},
    {"OpenToFirstPaint/png_20000x20000_rgb/display_while_loading:1", kHugePng, true, 2},
};

void BM_OpenToFirstPaint(benchmark::State& bench, const OpenCase* open) {
  const std::string& path = Env().File(open->fixture);
  if (path.empty()) return bench.SkipWithError("the fixture file cannot be written");
  ViewerSession session(open->displayWhileLoading, true);
  ViewerState* state = session.state();
  if (!state) return bench.SkipWithError("no viewer window");
  firstPrompt.clear();
  double heldBytes = 0, pixelBytes = 0;
  for (auto _ : bench) {
    OpenFile(*state, "", false);
    PumpPending();
    const uint64_t before = PrivateBytes();
    const auto start = std::chrono::steady_clock::now();
    RequestOpen(*state, path.c_str());
    // The viewer was empty: with progressive display it is not even loading
    // until the posted MSG_OPENFILE has been handled.
    const bool completed =
        PumpUntil([&] { return !state->loading && (state->root || !firstPrompt.empty()); }, kLoadTimeoutMs);
    UpdateWindow(state->surface);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    const std::string fault = completed ? OpenFault(*state) : "the open did not complete";
    if (!fault.empty()) return bench.SkipWithError(fault.c_str());
    heldBytes += static_cast<double>(PrivateBytes()) - static_cast<double>(before);
    pixelBytes += static_cast<double>(PixelBytes(state->root.get()));
  }
  const double iterations = static_cast<double>(bench.iterations());
  bench.counters["held_MiB"] = heldBytes / iterations / kMiB;
  bench.counters["pixels_MiB"] = pixelBytes / iterations / kMiB;
  bench.counters["held_per_pixel_byte"] = pixelBytes > 0 ? heldBytes / pixelBytes : 0;
  bench.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / kMiB;
}

// One paint of the surface (bands and picture) into a memory context, the
// 4000 x 3000 photo at 37/100, with and without halftoning.
void BM_PaintAtZoom37(benchmark::State& bench) {
  const bool halftone = bench.range(0) != 0;
  const std::string& path = Env().File(kPhotoJpeg);
  if (path.empty()) return bench.SkipWithError("the fixture file cannot be written");
  ViewerSession session(false, halftone);
  ViewerState* state = session.state();
  if (!state) return bench.SkipWithError("no viewer window");
  firstPrompt.clear();
  OpenFile(*state, path.c_str(), false);
  PumpPending();
  const std::string fault = OpenFault(*state);
  if (!fault.empty()) return bench.SkipWithError(fault.c_str());
  if (!SetZoom(*state, {37, 100})) return bench.SkipWithError("zoom 37/100 refused");

  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSurface.width, -kSurface.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  GdiPtr<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  MemoryDcPtr dc(CreateCompatibleDC(nullptr));
  if (!bitmap || !dc) return bench.SkipWithError("no memory drawing context");
  Selection selected(dc.get(), bitmap.get());
  for (auto _ : bench) {
    PaintSurface(*state, dc.get());
    GdiFlush();
  }
}

BENCHMARK(BM_PaintAtZoom37)->ArgName("halftone")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---- A large folder ---------------------------------------------------------------------

// 10,000 files, every other one a small bitmap, the others text, written on
// first use into a folder removed at exit.
class LargeFolder {
 public:
  static constexpr int kFiles = 10000;
  LargeFolder() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::filesystem::path(temp) / ("vistrel-folder-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    ImagePtr image(CreateImage(8, 8, 24, nullptr, kCreateZeroFill));
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 2 ? "note%05d.txt" : "picture%05d.bmp", i);
      const std::string path = (folder_ / name).string();
      SaveRequest request{};
      request.formatName = "Windows or OS/2 Bitmap";
      if (i % 2 == 0 ? !SaveFile(&Registries().formats, image.get(), path.c_str(), &request, 0)
                     : !WriteText(path)) {
        folder_.clear();
        return;
      }
    }
  }
  ~LargeFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  LargeFolder(const LargeFolder&) = delete;
  LargeFolder& operator=(const LargeFolder&) = delete;

  bool ready() const { return !folder_.empty(); }
  std::string pattern() const { return (folder_ / "*.*").string(); }
  // A picture in the middle of the folder.
  std::string middle() const { return (folder_ / "picture05000.bmp").string(); }

 private:
  static bool WriteText(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, "text", 4, &written, nullptr) && written == 4;
    CloseHandle(file);
    return ok;
  }
  std::filesystem::path folder_;
};

LargeFolder& Folder() {
  Env();  // the formats and settings first
  static LargeFolder folder;
  return folder;
}

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The bare enumeration the directory thread is compared with: every entry, nothing kept.
double BareFindLoopSeconds(const std::string& pattern, int& entries) {
  const auto start = std::chrono::steady_clock::now();
  WIN32_FIND_DATAA data;
  entries = 0;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do ++entries;
    while (FindNextFileA(find, &data));
    FindClose(find);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// From the open's MSG_OPENED (posted when the open completed) until the
// viewer adopted the thread's list of the folder's 5,000 pictures, for a new
// viewer each time; beside it the bare FindFirstFileA/FindNextFileA loop over
// the same folder, and the longest time the viewer's thread spent between
// two turns of its message loop while the thread listed.
void BM_FolderOpenedToListed(benchmark::State& bench) {
  LargeFolder& folder = Folder();
  if (!folder.ready()) return bench.SkipWithError("the folder cannot be written");
  SetSetting(Setting::kSortFileListMethod, 1);
  double bareTotal = 0, listedTotal = 0, longestGap = 0;
  for (auto _ : bench) {
    int entries = 0;
    bareTotal += BareFindLoopSeconds(folder.pattern(), entries);
    if (entries < LargeFolder::kFiles) return bench.SkipWithError("the folder lists fewer files");
    ViewerSession session(false, false);
    ViewerState* state = session.state();
    if (!state) return bench.SkipWithError("no viewer window");
    OpenFile(*state, folder.middle().c_str(), false);
    const auto start = std::chrono::steady_clock::now();
    auto lastTurn = start;
    while (state->files.entries.size() != LargeFolder::kFiles / 2) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
        return bench.SkipWithError("no list within a minute");
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      const auto turn = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, Seconds(turn - lastTurn));
      lastTurn = turn;
      if (state->files.entries.size() != LargeFolder::kFiles / 2)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    const double listed = Seconds(std::chrono::steady_clock::now() - start);
    listedTotal += listed;
    bench.SetIterationTime(listed);
  }
  const double iterations = static_cast<double>(bench.iterations());
  bench.counters["bare_loop_ms"] = bareTotal / iterations * 1000;
  bench.counters["listed_per_bare"] = bareTotal > 0 ? listedTotal / bareTotal : 0;
  bench.counters["longest_loop_gap_ms"] = longestGap * 1000;
}

BENCHMARK(BM_FolderOpenedToListed)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One FileNext in that folder: the walk to the next picture and its open.
void BM_FolderFileNext(benchmark::State& bench) {
  LargeFolder& folder = Folder();
  if (!folder.ready()) return bench.SkipWithError("the folder cannot be written");
  SetSetting(Setting::kNotNotifyLoopDir, 1);
  ViewerSession session(false, false);
  ViewerState* state = session.state();
  if (!state) return bench.SkipWithError("no viewer window");
  OpenFile(*state, folder.middle().c_str(), false);
  if (!PumpUntil([&] { return state->files.entries.size() == LargeFolder::kFiles / 2; }, 60000))
    return bench.SkipWithError("no list within a minute");
  for (auto _ : bench) {
    const std::string before = state->path;
    Dispatch(*state, kFileNext, nullptr, false);
    if (before == state->path || !state->root) return bench.SkipWithError("FileNext opened nothing");
  }
  SetSetting(Setting::kNotNotifyLoopDir, 0);
}

BENCHMARK(BM_FolderFileNext)->Unit(benchmark::kMillisecond);

const bool registered = [] {
  for (const OpenCase& open : kOpenCases)
    benchmark::RegisterBenchmark(open.name, BM_OpenToFirstPaint, &open)
        ->Iterations(open.iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace vistrel
