// The browser's thumbnail pipeline over a folder of photos (the description
// pass, reduced decoding toward the cell, the EXIF turn and the fitting into
// the cell), against a full decode, the same turn and a resize through the
// same code. The folder is VISTREL_THUMBNAIL_FOLDER (bench/compare_thumbnails.sh
// makes one of 100 photos of 4000 x 3000 and sets it); without it the cases
// are skipped. One iteration covers every file of the folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/registry.h"
#include "formats/formats.h"
#include "processing/geometry.h"
#include "processing/resample.h"
#include "viewer/thumbnails.h"

namespace vistrel {
namespace {

// The process's registries with everything built in, filled on first use.
CoreRegistries& AllRegistries() {
  if (!Registries().formats.first) RegisterBuiltins(&Registries());
  return Registries();
}

std::vector<std::string> FolderFiles() {
  std::vector<std::string> files;
  const char* folder = std::getenv("VISTREL_THUMBNAIL_FOLDER");
  if (!folder) return files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

// Cells of `range(0)` pixels square; the picture area is 4 less.
Point AreaOf(const benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0)) - kThumbnailCellMargin;
  return {side, side};
}

void BM_ThumbnailFolder(benchmark::State& state) {
  const std::vector<std::string> files = FolderFiles();
  if (files.empty()) return state.SkipWithError("VISTREL_THUMBNAIL_FOLDER names no folder of pictures");
  const Point area = AreaOf(state);
  for (auto _ : state) {
    for (const std::string& file : files) {
      int32_t error = 0;
      ImagePtr thumbnail = MakeThumbnail(AllRegistries(), file.c_str(), area, true, "Box", &error);
      if (!thumbnail) return state.SkipWithError(("no thumbnail of " + file).c_str());
      benchmark::DoNotOptimize(thumbnail.get());
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}

void BM_FullDecodeFolder(benchmark::State& state) {
  const std::vector<std::string> files = FolderFiles();
  if (files.empty()) return state.SkipWithError("VISTREL_THUMBNAIL_FOLDER names no folder of pictures");
  const Point area = AreaOf(state);
  CoreRegistries& registries = AllRegistries();
  for (auto _ : state) {
    for (const std::string& file : files) {
      const ThumbnailDescription description = DescribeForThumbnail(&registries.formats, file.c_str(), true);
      LoadRequest request{};
      ImagePtr picture(LoadFile(&registries.formats, file.c_str(), &request,
                                kLoadFirstPage | kLoadFirstFrame | kLoadExtensionFirst));
      if (!picture) return state.SkipWithError(("cannot decode " + file).c_str());
      picture.reset(ApplyOrientation(picture.release(), description.orientation));
      const Point fitted = FitThumbnail({GetImageWidth(picture.get()), GetImageHeight(picture.get())}, area);
      ResizeRequest resize{"Box", 0};
      ImagePtr scaled(ResizeImage(&registries.resamplingFilters, picture.get(), fitted.x, fitted.y, &resize, 0));
      benchmark::DoNotOptimize(scaled.get());
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}

BENCHMARK(BM_ThumbnailFolder)->ArgName("cell")->Arg(80)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullDecodeFolder)->ArgName("cell")->Arg(80)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vistrel
