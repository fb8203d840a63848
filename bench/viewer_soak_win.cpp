// The viewer's soak under Windows (or Wine): one viewer window opens and
// closes a mixed set of files (animated GIF, large JPEG, PNG with alpha,
// multi-page TIFF, icons) again and again, then is asked to open a large
// progressive JPEG anew while it is still loading it. Every few cycles it
// samples the process's commit charge, GDI and USER object counts and handle
// count; after the first cycles they must stay at their level. It fails on a
// level that keeps growing, on an open that does not complete (a hang) and,
// by its exit, on a crash.
//
// Output: one line per sample (phase, cycle, commit KiB, GDI, USER,
// handles), then the start, settled and end figures of each curve.
//
//   vistrel_viewer_soak [CYCLES [REOPENS]]   (1000 and 100 unless given)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/image.h"
#include "core/registry.h"
#include "formats/formats.h"
#include "tests/viewer/message_pump_win.h"
#include "viewer/settings.h"
#include "viewer/settings_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::PumpPending;
using test::PumpUntil;

constexpr DWORD kOpenTimeoutMs = 60000;
// Samples taken before this cycle are the warm-up: caches, the heap's first
// growth and the window system's lazily made objects.
constexpr int kSettledCycle = 50;
constexpr int kSampleEvery = 10;
// How far a level may drift above its settled value. A leak of one picture
// per cycle (the smallest here is 4 KiB) passes these within a few cycles.
constexpr int64_t kCommitSlackKiB = 16 * 1024;
constexpr int64_t kGdiSlack = 8;
constexpr int64_t kUserSlack = 8;
constexpr int64_t kHandleSlack = 16;

// ---- Fixture files -----------------------------------------------------------------

ImagePtr AnimatedGif() {
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
  ImagePtr first;
  Image* last = nullptr;
  for (int32_t frame = 0; frame < 24; ++frame) {
    ImagePtr image(CreateImage(320, 240, 8, nullptr, 0));
    SetPalette(image.get(), palette);
    SetDelay(image.get(), 20);
    for (int32_t y = 0; y < 240; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      for (int32_t x = 0; x < 320; ++x) row[x] = static_cast<uint8_t>((x + y + 10 * frame) / 3);
    }
    Image* added = image.get();
    if (!first) first = std::move(image);
    else InsertFrameAfter(image.release(), last);
    last = added;
  }
  return first;
}

ImagePtr LargePhoto() { return bench::WavyPhoto(4000, 3000, 12); }

// 32 bits with an alpha channel that fades across the picture.
ImagePtr Translucent(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 32, nullptr, 0));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = GetRowAddress(image.get(), y);
    for (int32_t x = 0; x < width; ++x) {
      row[4 * x] = static_cast<uint8_t>(x * 255 / width);
      row[4 * x + 1] = static_cast<uint8_t>(y * 255 / height);
      row[4 * x + 2] = 128;
      row[4 * x + 3] = static_cast<uint8_t>((x + y) * 255 / (width + height));
    }
  }
  SetTransparency(image.get(), kTransparencyAlpha);
  return image;
}

ImagePtr AlphaPng() { return Translucent(1024, 768); }

// Pages of the given sizes made by `make`, chained in order.
template <typename Make>
ImagePtr Pages(std::initializer_list<int32_t> sizes, Make make) {
  ImagePtr first;
  Image* last = nullptr;
  for (int32_t size : sizes) {
    ImagePtr page = make(size);
    Image* added = page.get();
    if (!first) first = std::move(page);
    else InsertPageAfter(page.release(), last);
    last = added;
  }
  return first;
}

ImagePtr ThreePageTiff() {
  return Pages({640, 800, 1024}, [](int32_t width) { return bench::WavyPhoto(width, width * 3 / 4, 8); });
}

ImagePtr Icons() {
  return Pages({16, 32, 48, 256}, [](int32_t size) { return Translucent(size, size); });
}

struct FixtureRecipe {
  const char* fileName;
  const char* format;
  ImagePtr (*make)();
  intptr_t options[2];
};

// JPEG options: progressive, quality.
constexpr FixtureRecipe kMixedSet[] = {
    {"animated.gif", "Graphics Interchange Format", AnimatedGif, {0, 0}},
    {"large.jpg", "JPEG - JFIF Compliant", LargePhoto, {0, 85}},
    {"alpha.png", "Portable Network Graphics", AlphaPng, {0, 0}},
    {"pages.tif", "Tagged Image File Format", ThreePageTiff, {0, 0}},
    {"icons.ico", "Windows Icon", Icons, {0, 0}},
};
constexpr FixtureRecipe kProgressive = {"progressive.jpg", "JPEG - JFIF Compliant", LargePhoto, {1, 85}};

// ---- Samples -----------------------------------------------------------------------

struct Sample {
  const char* phase;
  int cycle;
  int64_t commitKiB;
  int64_t gdi;
  int64_t user;
  int64_t handles;
};

// GDI objects by probing the handle table where the system does not count
// them (Wine 8 leaves GetGuiResources unimplemented): a handle's low word is
// its slot, and a slot in use has an object type.
int64_t ProbedGdiObjects() {
  int64_t count = 0;
  for (uintptr_t slot = 1; slot <= 0xFFFF; ++slot)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(slot))) ++count;
  return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM counter) {
  ++*reinterpret_cast<int64_t*>(counter);
  EnumChildWindows(window, CountWindow, counter);
  return TRUE;
}

// USER objects where the system does not count them: the thread's windows
// with their children, the menus and the icons and cursors, all by their
// slots as for GDI objects.
int64_t ProbedUserObjects() {
  int64_t count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  for (uintptr_t slot = 1; slot <= 0xFFFF; ++slot) {
    const auto handle = reinterpret_cast<HANDLE>(slot);
    if (IsMenu(static_cast<HMENU>(handle))) ++count;
    ICONINFO info{};
    if (GetIconInfo(static_cast<HICON>(handle), &info)) {
      ++count;
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
    }
  }
  return count;
}

// Kernel handles where the system does not count them (Wine 8 reports 0):
// handle values are multiples of 4, and a value in use has information.
int64_t ProbedHandles() {
  int64_t count = 0;
  for (uintptr_t value = 4; value <= 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

bool guiResourcesCounted = true;
bool handlesCounted = true;

Sample Take(const char* phase, int cycle) {
  PumpPending();
  Sample sample{phase, cycle, 0, 0, 0, 0};
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // The commit charge: Wine 8 leaves PrivateUsage 0 and reports it here.
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    sample.commitKiB = static_cast<int64_t>(counters.PagefileUsage / 1024);
  sample.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  sample.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (sample.gdi == 0 && sample.user == 0) {
    guiResourcesCounted = false;
    sample.gdi = ProbedGdiObjects();
    sample.user = ProbedUserObjects();
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) sample.handles = handles;
  if (sample.handles == 0) {
    handlesCounted = false;
    sample.handles = ProbedHandles();
  }
  std::printf("%-8s %5d %10lld %6lld %6lld %7lld\n", phase, cycle, static_cast<long long>(sample.commitKiB),
              static_cast<long long>(sample.gdi), static_cast<long long>(sample.user),
              static_cast<long long>(sample.handles));
  std::fflush(stdout);
  return sample;
}

// ---- The viewer ------------------------------------------------------------------------

std::string firstPrompt;

// Error boxes would wait for a user: the first text is kept instead.
int KeepPrompt(HWND, const char* text, const char*, UINT) {
  if (firstPrompt.empty()) firstPrompt = text ? text : "?";
  return IDNO;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "soak failed: %s\n", why.c_str());
  return 1;
}

std::string WriteFixture(const std::filesystem::path& folder, const FixtureRecipe& recipe) {
  const std::string path = (folder / recipe.fileName).string();
  ImagePtr image = recipe.make();
  SaveRequest request{};
  request.formatName = recipe.format;
  request.options[0] = recipe.options[0];
  request.options[1] = recipe.options[1];
  return image && SaveFile(&Registries().formats, image.get(), path.c_str(), &request, kSaveOptions) ? path
                                                                                                       : std::string();
}

// Whether each curve came back to (or stayed at) its settled level.
bool Settled(const std::vector<Sample>& samples) {
  const Sample* settled = nullptr;
  for (const Sample& s : samples)
    if (!settled && s.cycle >= kSettledCycle) settled = &s;
  if (!settled) return true;
  const Sample& first = samples.front();
  const Sample& end = samples.back();
  struct Curve {
    const char* name;
    int64_t Sample::*field;
    int64_t slack;
  };
  const Curve curves[] = {{"commit KiB", &Sample::commitKiB, kCommitSlackKiB},
                          {"GDI objects", &Sample::gdi, kGdiSlack},
                          {"USER objects", &Sample::user, kUserSlack},
                          {"handles", &Sample::handles, kHandleSlack}};
  bool ok = true;
  std::printf("\n%-13s %10s %10s %10s %10s\n", "curve", "start", "settled", "peak", "end");
  for (const Curve& c : curves) {
    int64_t peak = 0;
    for (const Sample& s : samples) peak = std::max(peak, s.*c.field);
    const bool held = end.*c.field <= settled->*c.field + c.slack;
    std::printf("%-13s %10lld %10lld %10lld %10lld%s\n", c.name, static_cast<long long>(first.*c.field),
                static_cast<long long>(settled->*c.field), static_cast<long long>(peak),
                static_cast<long long>(end.*c.field), held ? "" : "   GREW");
    ok = ok && held;
  }
  return ok;
}

int Soak(int cycles, int reopens) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / ("vistrel-viewer-soak-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "settings");
  RegisterBuiltins(&Registries());
  LoadSettings((folder / "settings").string() + "\\", &Registries().formats);
  SetSetting(Setting::kDisplayWhileLoading, 1);
  CreateSettingsResources();
  SetPromptRoutine(KeepPrompt);

  std::vector<std::string> files;
  for (const FixtureRecipe& recipe : kMixedSet) files.push_back(WriteFixture(folder, recipe));
  const std::string progressive = WriteFixture(folder, kProgressive);
  for (const std::string& file : files)
    if (file.empty()) return Fail("a fixture file cannot be written");
  if (progressive.empty()) return Fail("the progressive JPEG cannot be written");

  WNDCLASSA host{};
  host.lpfnWndProc = HostProc;
  host.hInstance = GetModuleHandleA(nullptr);
  host.lpszClassName = "VistrelSoakHost";
  RegisterClassA(&host);
  HWND hostWindow = CreateWindowExA(0, "VistrelSoakHost", "Soak", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 800,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND viewer = hostWindow ? CreateViewerWindow(hostWindow, 0) : nullptr;
  ViewerState* state = viewer ? ViewerOf(viewer) : nullptr;
  if (!state) return Fail("no viewer window");
  MoveWindow(viewer, 0, 0, 960, 720, TRUE);
  PumpPending();

  std::printf("%-8s %5s %10s %6s %6s %7s\n", "phase", "cycle", "commit_KiB", "gdi", "user", "handles");
  std::vector<Sample> samples{Take("start", 0)};
  int result = 0;
  for (int cycle = 1; cycle <= cycles && result == 0; ++cycle) {
    const std::string& file = files[static_cast<size_t>(cycle - 1) % files.size()];
    RequestOpen(*state, file.c_str());
    // The open is posted: the viewer is not loading until it is handled.
    if (!PumpUntil([&] { return !state->loading && (state->root || !firstPrompt.empty()); }, kOpenTimeoutMs))
      result = Fail("cycle " + std::to_string(cycle) + ": the open of " + file + " did not complete");
    else if (!firstPrompt.empty() || !state->root)
      result = Fail("cycle " + std::to_string(cycle) + ": " + file + ": " + firstPrompt);
    OpenFile(*state, "", false);
    if (cycle % kSampleEvery == 0) samples.push_back(Take("cycles", cycle));
  }

  // Re-opens while the progressive JPEG is still loading: the loader has
  // started (and has drawn some rows, or not) when the next open comes.
  int interrupted = 0;
  for (int reopen = 1; reopen <= reopens && result == 0; ++reopen) {
    if (state->loading && state->loader) ++interrupted;
    RequestOpen(*state, progressive.c_str());
    // The posted open is handled (the earlier load stopped, the new one
    // started) once it has left the queue.
    MSG pending;
    if (!PumpUntil([&] { return !PeekMessageA(&pending, state->window, MSG_OPENFILE, MSG_OPENFILE, PM_NOREMOVE); },
                   kOpenTimeoutMs)) {
      result = Fail("re-open " + std::to_string(reopen) + ": the open was not handled");
      break;
    }
    PumpUntil([] { return false; }, static_cast<DWORD>(reopen % 7) * 10);
    if (reopen % kSampleEvery == 0) samples.push_back(Take("reopens", cycles + reopen));
  }
  if (result == 0 &&
      !PumpUntil([&] { return !state->loading && (state->root || !firstPrompt.empty()); }, kOpenTimeoutMs))
    result = Fail("the last progressive open did not complete");
  if (result == 0 && (!firstPrompt.empty() || !state->root))
    result = Fail("the last progressive open: " + firstPrompt);
  OpenFile(*state, "", false);
  samples.push_back(Take("end", cycles + reopens));
  std::printf("\nre-opens that stopped a running load: %d of %d\n", interrupted, reopens > 0 ? reopens - 1 : 0);
  if (result == 0 && reopens > 1 && interrupted == 0) result = Fail("no re-open came while the JPEG was loading");

  if (!guiResourcesCounted) std::printf("\nGDI and USER objects counted by probing their handle slots\n");
  if (!handlesCounted) std::printf("Handles counted by probing handle values\n");
  if (!Settled(samples) && result == 0) result = Fail("a level kept growing after the first cycles");

  DestroyWindow(hostWindow);
  PumpPending();
  FreeSettingsResources();
  FreeSettings();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (result == 0) std::printf("soak passed\n");
  return result;
}

}  // namespace
}  // namespace vistrel

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int reopens = argc > 2 ? std::atoi(argv[2]) : 100;
  return vistrel::Soak(cycles, reopens);
}
