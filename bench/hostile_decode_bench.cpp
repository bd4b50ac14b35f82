// Peak memory and time of each decode of the hostile fixtures (tests/fixtures/make_hostile.sh),
// each in a child process of its own so that its peak is its own. Fixtures are read from
// $KAVLO_FIXTURE_DIR/hostile (default: fixtures/hostile, as in a build tree).
//   build/bench/hostile_decode_bench   (run from the build folder)
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "first_look.h"
#include "image_decode.h"
#include "platform/kv_store.h"
#include "thumb_cache.h"

namespace {
namespace fs = std::filesystem;

// The root defaults to the relative "fixtures", so without the variable the path depends on the
// working directory.
fs::path hostile(const char* name) {
  const char* root = std::getenv("KAVLO_FIXTURE_DIR");
  return fs::path(root ? root : "fixtures") / "hostile" / name;
}

// Runs `work` in a child; reports the child's peak resident memory and the wall time.
void in_child(benchmark::State& state, const std::function<void()>& work) {
  // Each pass forks a new child for the work, and wait4 returns the resource usage of that child
  // alone.
  for (auto _ : state) {
    // The clock starts before the fork, so the time includes forking and reaping as well as the
    // work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      work();
      // _exit keeps the child out of the parent's benchmark loop and skips atexit handlers. A
      // crash or kill in the child shows up in the status instead.
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With UseManualTime set at registration, this wall time is the time the benchmark reports.
    state.SetIterationTime(seconds);
    // On Linux ru_maxrss is in kilobytes, so 524288 becomes 512 MiB.
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["seconds"] = seconds;
    // A signal or a nonzero exit marks the run as errored. The counters above have already been
    // set.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the decode did not end normally");
  }
}

// Two benchmarks are registered per fixture: a 512 x 384 thumbnail load and a full load, each run
// once. The lambdas keep only the pointer `file`, so it must outlive registration; string literals
// do.
void register_file(const char* file) {
  benchmark::RegisterBenchmark(
      (std::string("load_thumbnail/") + file).c_str(),
      [file](benchmark::State& s) {
        in_child(s, [file] { benchmark::DoNotOptimize(kavlo::load_thumbnail(hostile(file), 512, 384)); });
      })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string("load_full/") + file).c_str(),
                               [file](benchmark::State& s) {
                                 in_child(s, [file] { benchmark::DoNotOptimize(kavlo::load_full(hostile(file))); });
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// A database record claiming an 11584 x 11584 thumbnail whose payload is the many-scan JPEG.
void BM_ThumbCacheHugeRecord(benchmark::State& state) {
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
  std::string pattern = (fs::temp_directory_path() / "kavlo-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const fs::path image = dir / "photo.jpg";
  // The file only has to exist, so that stat gives the size and modification time the record
  // repeats.
  std::ofstream(image) << "stand-in for the image file";
  struct stat st {};
  stat(image.c_str(), &st);
  std::ifstream in(hostile("jpeg_many_scans.jpg"), std::ios::binary);
  const std::string payload((std::istreambuf_iterator<char>(in)), {});
  std::string record("KTH2");
  // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
  const uint64_t mtime = uint64_t(st.st_mtim.tv_sec) * 1000 + uint64_t(st.st_mtim.tv_nsec) / 1000000;
  // Each value is appended little-endian in n bytes. For example, 11584 (0x2D40) becomes 0x40,
  // 0x2D, 0, 0.
  for (auto [value, n] : {std::pair<uint64_t, int>{uint64_t(st.st_size), 8}, {mtime, 8}, {11584, 4}, {11584, 4}})
    for (int i = 0; i < n; ++i) record += char((value >> (8 * i)) & 0xFF);
  record += char(1);
  record += payload;
  {
    auto cache = kavlo::ThumbCache::open(dir);  // makes the database and its table
    // The block closes the transaction, database and cache before the child opens the cache again.
    auto db = kavlo::kv::Database::open(dir / ".kavlo_thumbs.db", kavlo::kv::Access::ReadWrite);
    auto txn = db->begin_write();
    auto table = txn->open_table("thumbnails_v2");
    (void)table->insert("photo.jpg", std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    (void)txn->commit();
  }
  // The child reads the crafted record through a fresh cache, so its peak covers decoding that
  // payload.
  in_child(state, [&] {
    auto cache = kavlo::ThumbCache::open(dir);
    benchmark::DoNotOptimize(cache->get(image));
  });
  fs::remove_all(dir);
}
BENCHMARK(BM_ThumbCacheHugeRecord)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FirstLookManyScans(benchmark::State& state) {
  in_child(state, [] { benchmark::DoNotOptimize(kavlo::load_first_look(hostile("jpeg_many_scans.jpg"), 1920, 1080)); });
}
BENCHMARK(BM_FirstLookManyScans)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// This runs during static initialisation, so the fixture benchmarks exist before benchmark's main
// lists them.
const int registered = [] {
  for (const char* file : {"bmp_rle8_wide.bmp", "qoi_wide.qoi", "qoi_empty.qoi", "pnm_empty.ppm", "png_empty.png",
                           "webp_anim_canvas.webp", "jpeg_many_scans.jpg", "heic_huge.heic"})
    register_file(file);
  return 0;
}();

}  // namespace
