// Playback without a window: over 30 s of a 1080p30 file, the process CPU of our player in the
// windowless shell (frames rendered into a bitmap; updated at 60 frames a second, as the window
// does) next to libmpv decoding the same file with no video output, and the frames dropped.
// bench/video_play_bench.sh measures the window's playback, drawn with OpenGL, next to mpv.
#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/shell/headless.h"
#include "video_player.h"

namespace {

std::string sample(const char* size, int seconds) {
  const auto file = std::filesystem::temp_directory_path() /
                    (std::string("kavlo-bench-") + size + "-" + std::to_string(seconds) + "s.mp4");
  if (!std::filesystem::exists(file)) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=") + size +
                                ":r=30:d=" + std::to_string(seconds) +
                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  return file.string();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr auto kPlaySeconds = std::chrono::seconds(30);

void PlayerCpu(benchmark::State& state) {
  const std::string path = sample("1920x1080", 32);
  for (auto _ : state) {
    kavlo::HeadlessShell shell;
    kavlo::UiContext ui = shell.ui();
    auto player = kavlo::VideoPlayer::create(path, ui, {.audio = kavlo::media::AudioOutput::Null});
    if (!player) std::abort();
    const double cpu = cpu_seconds();
    const auto end = std::chrono::steady_clock::now() + kPlaySeconds;
    int64_t copies = 0;
    while (std::chrono::steady_clock::now() < end) {
      copies += player->update(ui);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu) / double(kPlaySeconds.count());
    state.counters["copies"] = double(copies);
    state.counters["dropped"] = double(player->engine->dropped_frames());
  }
}
BENCHMARK(PlayerCpu)->Iterations(1)->Unit(benchmark::kSecond);

void DecodeOnlyCpu(benchmark::State& state) {
  const std::string path = sample("1920x1080", 32);
  for (auto _ : state) {
    mpv_handle* mpv = mpv_create();
    for (auto [k, v] : {std::pair{"vo", "null"},
                        {"ao", "null"},
                        {"hwdec", "no"},
                        {"terminal", "no"},
                        {"config", "no"},
                        {"keep-open", "yes"}})
      mpv_set_option_string(mpv, k, v);
    mpv_initialize(mpv);
    const char* load[] = {"loadfile", path.c_str(), nullptr};
    mpv_command(mpv, load);
    const double cpu = cpu_seconds();
    std::this_thread::sleep_for(kPlaySeconds);
    state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu) / double(kPlaySeconds.count());
    mpv_terminate_destroy(mpv);
  }
}
BENCHMARK(DecodeOnlyCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
