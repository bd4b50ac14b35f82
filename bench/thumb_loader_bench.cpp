// Thumbnails per second of the thumbnail loader over folders of 12 MP JPEGs and 24 MP PNGs:
// decoding them (cold, with an empty database that the loader fills) and reading them back
// (database warm). Then the frame time of a headless App on a photo while its thumbnail loader
// works through the cold JPEG folder, next to the same frames with the loader idle.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app.h"
#include "folder_scan.h"
#include "image_loader.h"
#include "platform/shell/headless.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

struct PhotoKind {
  const char* ext;
  int count;
  const char* make;  // ImageMagick arguments before the output file
};
// Noise costs the JPEG decoder what a sharp photo does; the PNG is a smooth fractal, as
// compressible as a photo's PNG gets.
constexpr PhotoKind kJpeg12Mp{"jpg", 100,
                              "-size 4000x3000 gradient:orange-navy -attenuate 0.4 +noise Gaussian -quality 90"};
constexpr PhotoKind kPng24Mp{"png", 24, "-seed 1 -size 6000x4000 plasma:fractal"};

// A folder, made once per run and removed at its end: one photo copied under `count` names.
struct PhotoFolder {
  fs::path path;
  explicit PhotoFolder(const PhotoKind& kind) {
    std::string pattern = (fs::temp_directory_path() / "kavlo-thumb-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const fs::path first = path / fmt::format("photo_000.{}", kind.ext);
    const std::string command = fmt::format("/usr/bin/convert {} '{}'", kind.make, first.string());
    if (std::system(command.c_str()) != 0) std::abort();
    for (int k = 1; k < kind.count; ++k) fs::copy_file(first, path / fmt::format("photo_{:03}.{}", k, kind.ext));
  }
  ~PhotoFolder() { fs::remove_all(path); }
};

const fs::path& photo_folder(const PhotoKind& kind) {
  static const PhotoFolder jpegs(kJpeg12Mp);
  if (&kind == &kJpeg12Mp) return jpegs.path;
  static const PhotoFolder pngs(kPng24Mp);
  return pngs.path;
}

std::vector<fs::path> photos(const PhotoKind& kind) { return scan_folder(photo_folder(kind), SortBy::Filename, false); }

void install(ThumbDbSlot& slot, std::optional<ThumbCache> db) {
  std::lock_guard lock(slot.mutex);
  slot.cache = std::move(db);
}

std::optional<ThumbCache> empty_db(const fs::path& folder) {
  fs::remove(folder / ".kavlo_thumbs.db");
  return ThumbCache::open(folder);
}

// Asks a fresh loader (whose thumbnail table is empty) for every photo and waits for all answers.
void thumbnail_all(const std::vector<fs::path>& files, std::optional<ThumbCache> db) {
  ImageLoader loader(std::make_shared<ShellContext>());
  install(*loader.db, std::move(db));
  for (const auto& file : files) loader.request_thumbnail(file);
  loader.thumb_budget = UINT64_MAX;  // every one at once, as a grid of them all would ask
  loader.send_thumbnail_requests();
  // The loader's answers come through the same queue the UI drains; here we wait on it, asleep
  // so that the decodes have every core.
  for (std::size_t answered = 0; answered < files.size(); ++answered) (void)loader.thumb_rx.recv();
  // Close the database here rather than whenever the idle loader thread ends, so that the next
  // round's open does not meet it closing.
  install(*loader.db, std::nullopt);
}

void BM_ThumbLoaderCold(benchmark::State& state, const PhotoKind& kind) {
  const auto files = photos(kind);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = empty_db(photo_folder(kind));
    state.ResumeTiming();
    thumbnail_all(files, std::move(db));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK_CAPTURE(BM_ThumbLoaderCold, jpeg_12mp, kJpeg12Mp)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ThumbLoaderCold, png_24mp, kPng24Mp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbLoaderWarm(benchmark::State& state, const PhotoKind& kind) {
  const auto files = photos(kind);
  thumbnail_all(files, ThumbCache::open(photo_folder(kind)));  // stores whatever is missing
  for (auto _ : state) {
    state.PauseTiming();
    auto db = ThumbCache::open(photo_folder(kind));
    state.ResumeTiming();
    thumbnail_all(files, std::move(db));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK_CAPTURE(BM_ThumbLoaderWarm, jpeg_12mp, kJpeg12Mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ThumbLoaderWarm, png_24mp, kPng24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames of a headless App showing a photo, paced at 60 a second. With `busy` its thumbnail
// loader is handed the cold JPEG folder first (as the grid's cells would ask); the frames take
// the answers as textures. Counters: the median, 99th percentile and worst frame in ms, and the
// thumbnails taken.
void BM_FrameTimeWhileLoading(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  const auto files = photos(kJpeg12Mp);
  HeadlessShell shell;
  UiContext ui = shell.ui();
  App app{files.front(), false, ui, std::nullopt, std::nullopt};
  for (int k = 0; k < 120; ++k) {  // two seconds: the photo, its neighbours and its folder are in
    shell.frame(app);
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
  if (busy) {
    install(*app.loader.db, empty_db(photo_folder(kJpeg12Mp)));
    for (const auto& file : files) app.loader.request_thumbnail(file);
  }
  constexpr auto kPeriod = std::chrono::microseconds(16667);
  std::vector<double> ms;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    shell.frame(app);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    next += kPeriod;
    std::this_thread::sleep_until(next);
  }
  std::ranges::sort(ms);
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
  state.counters["thumbs"] = double(std::ranges::count_if(
      app.loader.thumbs, [](const auto& entry) { return std::holds_alternative<Texture>(entry.second); }));
  install(*app.loader.db, std::nullopt);
}
// 600 frames: ten seconds.
BENCHMARK(BM_FrameTimeWhileLoading)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kavlo
