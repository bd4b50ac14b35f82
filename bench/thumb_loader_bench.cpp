// Thumbnails per second of the thumbnail loader over 200 photos of 12 MP: decoding them (cold,
// with an empty database that the loader fills) and reading them back (database warm).
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "folder_scan.h"
#include "image_loader.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

constexpr int kPhotos = 200;

// The folder, made once per run and removed at its end: one noisy 4000 x 3000 JPEG, copied
// under 200 names.
struct PhotoFolder {
  fs::path path;
  PhotoFolder() {
    std::string pattern = (fs::temp_directory_path() / "kavlo-thumb-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const fs::path first = path / "photo_000.jpg";
    const std::string command = fmt::format(
        "/usr/bin/convert -size 4000x3000 gradient:orange-navy -attenuate 0.4 +noise Gaussian "
        "-quality 90 '{}'",
        first.string());
    if (std::system(command.c_str()) != 0) std::abort();
    for (int k = 1; k < kPhotos; ++k)
      fs::copy_file(first, path / fmt::format("photo_{:03}.jpg", k));
  }
  ~PhotoFolder() { fs::remove_all(path); }
};

const fs::path& photo_folder() {
  static const PhotoFolder folder;
  return folder.path;
}

std::vector<fs::path> photos() { return scan_folder(photo_folder(), SortBy::Filename, false); }

// Asks a fresh loader (whose thumbnail table is empty) for every photo and waits for all answers.
void thumbnail_all(const std::vector<fs::path>& files, std::optional<ThumbCache> db) {
  ImageLoader loader(std::make_shared<ShellContext>());
  {
    std::lock_guard lock(loader.db->mutex);
    loader.db->cache = std::move(db);
  }
  for (const auto& file : files) loader.request_thumbnail(file);
  // The loader's answers come through the same queue the UI drains; here we wait on it.
  for (std::size_t answered = 0; answered < files.size(); ++answered) {
    while (!loader.thumb_rx.try_recv()) std::this_thread::yield();
  }
  // Close the database here rather than whenever the idle loader thread ends, so that the next
  // round's open does not meet it closing.
  std::lock_guard lock(loader.db->mutex);
  loader.db->cache.reset();
}

void BM_ThumbLoaderCold(benchmark::State& state) {
  const auto files = photos();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(photo_folder() / ".kavlo_thumbs.db");
    auto db = ThumbCache::open(photo_folder());
    state.ResumeTiming();
    thumbnail_all(files, std::move(db));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_ThumbLoaderCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbLoaderWarm(benchmark::State& state) {
  const auto files = photos();
  thumbnail_all(files, ThumbCache::open(photo_folder()));  // stores whatever is missing
  for (auto _ : state) {
    state.PauseTiming();
    auto db = ThumbCache::open(photo_folder());
    state.ResumeTiming();
    thumbnail_all(files, std::move(db));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_ThumbLoaderWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kavlo
