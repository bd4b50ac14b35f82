// ThumbCache::get and ::put of a 512 x 384 thumbnail, opaque (stored as JPEG) and with alpha
// (stored as PNG), on a database in the system's temporary folder.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "thumb_cache.h"

namespace {
namespace fs = std::filesystem;

// A photo-like picture: smooth gradients with some fine texture.
kavlo::RgbaImage thumbnail(bool alpha) {
  // 512 x 384 x 4 = 786432 bytes, zeroed, then every byte written below.
  kavlo::RgbaImage image{512, 384, kavlo::PixelBytes(512 * 384 * 4, 0)};
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      // A linear congruential step: uint32_t arithmetic wraps modulo 2^32, so the sequence seeded
      // with 12345 is the same on each run.
      noise = noise * 1103515245 + 12345;
      uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
      // The top 4 bits add 0..15 to red and the top 3 bits add 0..7 to green. The cast wraps sums
      // past 255: x = 511 gives 255 plus up to 15.
      p[0] = static_cast<uint8_t>(x / 2 + (noise >> 28));
      p[1] = static_cast<uint8_t>(y / 2 + (noise >> 29));
      p[2] = static_cast<uint8_t>((x + y) / 4);
      // With alpha it falls from 255 at x = 0 to 128 at x = 511.
      p[3] = alpha ? static_cast<uint8_t>(255 - x / 4) : 255;
    }
  }
  return image;
}

struct Folder {
  fs::path dir;
  fs::path image;
  Folder() {
    // mkdtemp fills in the XXXXXX in place, so the pattern is a writable string.
    std::string pattern = (fs::temp_directory_path() / "kavlo-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    image = dir / "photo.jpg";
    std::ofstream(image) << "stand-in for the image file";
  }
  ~Folder() { fs::remove_all(dir); }
};

void BM_Put(benchmark::State& state) {
  Folder folder;
  auto cache = kavlo::ThumbCache::open(folder.dir);
  const auto image = thumbnail(state.range(0) != 0);
  for (auto _ : state) {
    auto stored = cache->put(folder.image, image);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
}

void BM_Get(benchmark::State& state) {
  Folder folder;
  auto cache = kavlo::ThumbCache::open(folder.dir);
  // Stored once before timing, so every timed get should hit.
  if (!cache->put(folder.image, thumbnail(state.range(0) != 0))) state.SkipWithError("put failed");
  for (auto _ : state) {
    auto image = cache->get(folder.image);
    if (!image) state.SkipWithError("miss");
    benchmark::DoNotOptimize(image);
  }
}

BENCHMARK(BM_Put)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
