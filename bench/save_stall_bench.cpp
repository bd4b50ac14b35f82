// The UI thread around an orientation save of a 6000 x 4000 JPEG, as the window runs it: R, then
// S, then frames back to back until the saved picture is on screen with its texture, and a few
// more. Reports the longest frame (the stall a user sees) besides the time until the saved
// picture is shown. bench/save_stall_bench.sh builds it for this tree and an earlier one.
//
// The photo is made once with ImageMagick into $KAVLO_BENCH_DIR (default /tmp/kavlo-save-bench)
// and copied for the run; HOME and the XDG folders point there too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app.h"
#include "bench_photo.h"
#include "platform/shell/headless.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bench_dir() {
  const char* env = std::getenv("KAVLO_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path() / "kavlo-save-bench";
}

fs::path photo_copy() {
  const fs::path dir = bench_dir();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    fs::create_directories(dir / "home" / name);
    setenv(name, (dir / "home" / name).c_str(), 1);
  }
  return kavlo::bench::photo_copy(dir);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One frame, timed; the longest so far kept.
void timed_frame(kavlo::HeadlessShell& shell, kavlo::App& app, double& longest) {
  const auto start = Clock::now();
  shell.frame(app);
  longest = std::max(longest, ms(Clock::now() - start));
}

bool shown(const kavlo::App& app) { return app.current && !app.loading && app.texture; }

void BM_FramesAroundASave(benchmark::State& state) {
  const fs::path photo = photo_copy();
  kavlo::HeadlessShell shell;
  kavlo::UiContext ui = shell.ui();
  kavlo::App app{std::nullopt, false, ui, std::nullopt, std::nullopt};
  app.files = app.all_files = {photo};
  app.folder = photo.parent_path();
  app.show_current();
  double ignored = 0;
  while (!shown(app)) timed_frame(shell, app, ignored);

  constexpr int kFramesAfter = 30;  // the old picture is let go after the new one is up
  double longest = 0;
  for (auto _ : state) {
    shell.tap(kavlo::Key::R);
    shell.frames([&](kavlo::Frame& f) { app.update(f); });
    const kavlo::SharedImage before = app.current;
    shell.tap(kavlo::Key::S);
    do {
      timed_frame(shell, app, longest);
    } while (app.current == before || !shown(app));
    for (int k = 0; k < kFramesAfter; ++k) timed_frame(shell, app, longest);
    if (app.viewer.toast && app.viewer.toast->text != "Orientation saved losslessly")
      state.SkipWithError(app.viewer.toast->text.c_str());
  }
  state.counters["longest_frame_ms"] = longest;
}

BENCHMARK(BM_FramesAroundASave)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
