// Saving the orientation of a 6000 x 4000 JPEG until the picture decoded again is the App's
// texture (App::save_orientation), next to its two parts alone: the lossless save and the decode.
// Each iteration turns the picture by a quarter, so the file's tag goes round 6, 3, 8, 1.
//
// The photo is made once with ImageMagick into $KAVLO_BENCH_DIR (default /tmp/kavlo-files-bench)
// and copied for the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app.h"
#include "bench_photo.h"
#include "image_orient.h"
#include "platform/shell/headless.h"

namespace {
namespace fs = std::filesystem;

fs::path bench_dir() {
  const char* env = std::getenv("KAVLO_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path() / "kavlo-files-bench";
}

// A fresh copy of the photo, made when missing.
fs::path photo_copy() { return kavlo::bench::photo_copy(bench_dir()); }

void BM_SaveOrientationToPicture(benchmark::State& state) {
  const fs::path photo = photo_copy();
  kavlo::HeadlessShell shell;
  kavlo::UiContext ui = shell.ui();
  kavlo::App app{std::nullopt, false, ui, std::nullopt, std::nullopt};
  app.files = app.all_files = {photo};
  app.folder = photo.parent_path();
  for (auto _ : state) {
    app.viewer.rotation = 90;
    app.save_orientation();
    if (app.viewer.rotation != 0 || !app.current) state.SkipWithError("the save failed");
  }
}

void BM_LosslessSaveAlone(benchmark::State& state) {
  const fs::path photo = photo_copy();
  for (auto _ : state) {
    if (!kavlo::save_rotation(photo, 90)) state.SkipWithError("the save failed");
  }
}

void BM_DecodeAlone(benchmark::State& state) {
  const fs::path photo = photo_copy();
  for (auto _ : state) benchmark::DoNotOptimize(kavlo::load_full(photo));
}

BENCHMARK(BM_SaveOrientationToPicture)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LosslessSaveAlone)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
