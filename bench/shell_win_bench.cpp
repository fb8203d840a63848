// The shell extension on Windows (or Wine), with a 4000 x 3000 JPEG:
//
// ShellExtractThumbnail: IExtractImage::Load, GetLocation and Extract of a
// 256 x 256 thumbnail, as Explorer's thumbnail view asks for one.
// ShellFullLoad: LoadFile of the whole picture, what a thumbnail would cost
// without reduced-size decoding; thumbnail time / full load time is the ratio
// the thumbnail maker is judged by.
// ShellQueryContextMenu: Initialize and QueryContextMenu on the file, what a
// right click costs before the menu shows.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/registry.h"
#include "formats/formats.h"
#include "shell/shell_extension_win.h"
#include "tests/shell/drop_data_win.h"

namespace vistrel {
namespace {

// Far larger than the thumbnail asked for (4000 / 256 is about 15.6), which leaves the extractor
// room to decode at a reduced size.
constexpr int32_t kWidth = 4000, kHeight = 3000;

// Holds what the three benchmarks share: the COM apartment, the picture on disk and the class
// factory. Setup failures are not thrown but show through ready(), which callers check first.
class ShellBench {
 public:
  ShellBench() {
    // The apartment belongs to the calling thread, so the objects are created and used on this
    // same thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!Registries().formats.first) RegisterBuiltins(&Registries());
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::filesystem::path(temp) / ("vistrel-shell-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    // A smooth photo-like picture: every block decodes with real coefficients.
    ImagePtr image(CreateImage(kWidth, kHeight, 24, nullptr, 0));
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = GetRowAddress(image.get(), y);
      for (int32_t x = 0; x < kWidth; ++x) {
        // The first two channels ramp from 0 to 254 (3999 * 255 / 4000 = 254); the third is a
        // pattern repeating every 256 pixels, e.g. x = 300, y = 5 gives 297 & 0xFF = 41.
        row[3 * x] = static_cast<uint8_t>(x * 255 / kWidth);
        row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kHeight);
        row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      }
    }
    path_ = (folder_ / "photo.jpg").string();
    SaveRequest request{};
    request.formatName = "JPEG - JFIF Compliant";
    // A constructor has no result to return, so an empty path marks the failed save.
    if (!SaveFile(&Registries().formats, image.get(), path_.c_str(), &request, 0)) path_.clear();
    GetShellClassObject(kShellExtensionClass, IID_IClassFactory, reinterpret_cast<void**>(&factory_));
  }
  ~ShellBench() {
    // The factory has to go before CoUninitialize ends the apartment it was obtained in.
    if (factory_) factory_->Release();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    CoUninitialize();
  }

  bool ready() const { return factory_ && !path_.empty(); }
  const std::string& path() const { return path_; }
  // The caller owns the returned reference and must release it. `id` must be the IID of
  // `Interface`, because the cast hides a mismatch from the compiler.
  template <class Interface>
  Interface* Create(REFIID id) const {
    Interface* object = nullptr;
    factory_->CreateInstance(nullptr, id, reinterpret_cast<void**>(&object));
    return object;
  }

 private:
  std::filesystem::path folder_;
  std::string path_;
  IClassFactory* factory_ = nullptr;
};

ShellBench& Bench() {
  // Built on the first call, which each benchmark makes before its loop, so writing the picture is
  // never timed.
  static ShellBench bench;
  return bench;
}

void ShellExtractThumbnail(benchmark::State& state) {
  ShellBench& bench = Bench();
  if (!bench.ready()) return state.SkipWithError("no picture or no class factory");
  // Widens byte by byte, which suits ASCII paths only.
  const std::wstring wide(bench.path().begin(), bench.path().end());
  for (auto _ : state) {
    IPersistFile* persist = bench.Create<IPersistFile>(IID_IPersistFile);
    IExtractImage* extract = nullptr;
    persist->Load(wide.c_str(), STGM_READ);
    // A second interface of the same object, with its own reference to release.
    persist->QueryInterface(IID_IExtractImage, reinterpret_cast<void**>(&extract));
    wchar_t location[MAX_PATH];
    DWORD priority = 0, flags = 0;
    SIZE size{256, 256};
    // Extract takes no size, so the 256 x 256 and the 32-bit depth must be handed over here first.
    extract->GetLocation(location, MAX_PATH, &priority, &size, 32, &flags);
    HBITMAP bitmap = nullptr;
    // SkipWithError does not leave the loop body, so the releases below still run.
    if (extract->Extract(&bitmap) != S_OK) state.SkipWithError("no thumbnail");
    DeleteObject(bitmap);
    extract->Release();
    persist->Release();
  }
}
BENCHMARK(ShellExtractThumbnail)->Unit(benchmark::kMillisecond);

void ShellFullLoad(benchmark::State& state) {
  ShellBench& bench = Bench();
  if (!bench.ready()) return state.SkipWithError("no picture");
  for (auto _ : state) {
    LoadRequest request{};
    // The picture is freed at the end of each iteration, so the time includes that too.
    ImagePtr image(LoadFile(&Registries().formats, bench.path().c_str(), &request, 0));
    if (!image) state.SkipWithError("load failed");
  }
}
BENCHMARK(ShellFullLoad)->Unit(benchmark::kMillisecond);

void ShellQueryContextMenu(benchmark::State& state) {
  ShellBench& bench = Bench();
  if (!bench.ready()) return state.SkipWithError("no picture or no class factory");
  // Made once outside the timing, and outlives every handler that is given its address.
  test::DropData selection({bench.path()});
  for (auto _ : state) {
    IShellExtInit* init = bench.Create<IShellExtInit>(IID_IShellExtInit);
    IContextMenu* menu = nullptr;
    init->Initialize(nullptr, &selection, nullptr);
    init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
    // A fresh menu each time keeps items from piling up across iterations.
    HMENU items = CreatePopupMenu();
    // Success returns the highest command offset used plus one: with first id 1, a result of 12
    // means offsets up to 11, so ids up to 12. A failure code differs from 12 as well.
    if (menu->QueryContextMenu(items, 0, 1, 0x7FFF, CMF_NORMAL) != 12) state.SkipWithError("unexpected menu");
    DestroyMenu(items);
    menu->Release();
    init->Release();
  }
}
BENCHMARK(ShellQueryContextMenu)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistrel
