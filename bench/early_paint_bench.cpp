// The early picture's composition: a start-up picture scaled into a full-screen window, as the
// painter does it before the first GL frame (the 24 MP photo's first look, and a small photo).
#include <benchmark/benchmark.h>

#include <random>

#include "platform/shell/early_picture.h"

namespace {

kavlo::RgbaImage noise(uint32_t w, uint32_t h) {
  kavlo::RgbaImage image{w, h, kavlo::PixelBytes(size_t(w) * h * 4)};
  std::mt19937 random(1);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : uint8_t(random());
  return image;
}

void compose(benchmark::State& state, uint32_t w, uint32_t h, int dest_w, int dest_h) {
  const kavlo::RgbaImage picture = noise(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(kavlo::shell::compose_early_pixels(picture, dest_w, dest_h, 0x0f1115));
}

BENCHMARK_CAPTURE(compose, first_look_1500x1000_to_1620x1080, 1500, 1000, 1620, 1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(compose, small_640x480_to_1440x1080, 640, 480, 1440, 1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(compose, screen_copy_1620x1080_same_size, 1620, 1080, 1620, 1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
