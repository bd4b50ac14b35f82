// First-frame grab of a 1080p MP4 into a 1920 x 1080 box, next to libmpv driven directly with
// the same settings, so the cost of our layer shows as a ratio; and how long a grab takes to
// give up on a container whose video stream data is garbage (the test fixture of that name).
#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "video_player.h"

namespace {

const std::string& sample_video() {
  // Made once per process: the clip, 2 s at 30 frames a second, stays in the temporary folder
  // between runs and is only made when missing; an ffmpeg failure aborts.
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "kavlo-bench-1080p.mp4";
    if (!std::filesystem::exists(file)) {
      const std::string command =
          "ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:d=2:r=30 -c:v libx264 "
          "-pix_fmt yuv420p '" +
          file.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return file.string();
  }();
  return path;
}

void BM_grab_video_frame(benchmark::State& state) {
  // Called before the loop, so making the clip on the first call is not timed.
  sample_video();
  for (auto _ : state) {
    auto frame = kavlo::grab_video_frame(sample_video(), 1920, 1080);
    if (!frame) state.SkipWithError(frame.error().c_str());
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_grab_video_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& broken_stream() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / "kavlo-bench-videos";
    const auto file = dir / "videos" / "broken_stream.mp4";
    if (!std::filesystem::exists(file)) {
      // Runs the script KAVLO_MAKE_VIDEOS names, with `dir` as its argument; the file is expected
      // at videos/broken_stream.mp4 under it.
      const std::string command = std::string("bash '") + KAVLO_MAKE_VIDEOS + "' '" + dir.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return file.string();
  }();
  return path;
}

void BM_grab_broken_stream(benchmark::State& state) {
  broken_stream();
  for (auto _ : state) {
    auto frame = kavlo::grab_video_frame(broken_stream(), 1920, 1080);
    // Here a frame is the wrong outcome; the time measured is how long the grab takes to fail.
    if (frame) state.SkipWithError("a garbage stream gave a frame");
  }
}
BENCHMARK(BM_grab_broken_stream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work without our layer: one mpv instance, wait for the first frame, render it once.
void BM_libmpv_first_frame(benchmark::State& state) {
  // bgr0 uses 4 bytes a pixel: 1920 x 4 bytes a row, 1080 rows.
  std::vector<uint8_t> pixels(1920 * 4 * 1080);
  sample_video();
  for (auto _ : state) {
    mpv_handle* mpv = mpv_create();
    // vo libmpv lets the render API draw; pause and keep-open hold the first frame instead of
    // playing on or ending; audio is off.
    for (auto [name, value] : {std::pair{"vo", "libmpv"},
                               {"hwdec", "no"},
                               {"terminal", "no"},
                               {"config", "no"},
                               {"pause", "yes"},
                               {"keep-open", "yes"},
                               {"ao", "null"},
                               {"aid", "no"},
                               {"osc", "no"}})
      mpv_set_option_string(mpv, name, value);
    mpv_initialize(mpv);
    mpv_render_context* render = nullptr;
    // MPV_RENDER_API_TYPE_SW renders into memory, with no GPU context needed.
    mpv_render_param create[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_create(&render, mpv, create);
    std::atomic<bool> update{false};
    // mpv calls this from its own thread; the atomic flag carries the call to the loop below.
    mpv_render_context_set_update_callback(
        render, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &update);
    const char* load[] = {"loadfile", sample_video().c_str(), nullptr};
    mpv_command(mpv, load);
    int size[2] = {1920, 1080};
    size_t stride = 1920 * 4;
    // 0: the render does not wait for the frame's display time.
    int block = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    for (;;) {
      while (!update.exchange(false)) mpv_wait_event(mpv, 0.001);
      // An update without MPV_RENDER_UPDATE_FRAME has no new frame, so the waiting goes on.
      if (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME) break;
    }
    mpv_render_context_render(render, params);
    benchmark::DoNotOptimize(pixels.data());
    // The render context is freed before the mpv instance is destroyed, as libmpv requires.
    mpv_render_context_free(render);
    mpv_terminate_destroy(mpv);
  }
}
BENCHMARK(BM_libmpv_first_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
