// One frame of the grid and of the filmstrip for a folder of 10,000 files, in the windowless
// shell (the toolkit's whole frame up to its draw data; no GPU). Argument 1: every thumbnail is
// a ready texture (a folder seen before); 0: every thumbnail is still pending (a first visit,
// placeholders drawn). The pointer rests over the views, so hover and tooltip take part.
//
//   build/bench/folder_views_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "carousel.h"
#include "grid_view.h"
#include "platform/shell/headless.h"

namespace kavlo {
namespace {

constexpr std::size_t kFiles = 10000;

struct Folder {
  HeadlessShell shell{ImVec2(1600, 1000)};
  ImageLoader loader{shell.context()};
  std::vector<std::filesystem::path> files;

  explicit Folder(bool thumbnails_ready) {
    UiContext ui = shell.ui();
    const std::vector<uint8_t> pixels(4 * 3 * 4, 128);
    for (std::size_t i = 0; i < kFiles; ++i) {
      files.push_back(fmt::format("/bench/folder/IMG_{:05}.jpg", i));
      if (thumbnails_ready) {
        loader.thumbs.insert_or_assign(files.back(), ThumbSlot(ui.load_texture("thumb", 4, 3, pixels)));
      } else {
        loader.thumbs.insert_or_assign(files.back(), ThumbSlot(ThumbPending{}));
      }
    }
    shell.move_pointer(ImVec2(300, 400));
  }
};

void BM_GridFrame(benchmark::State& state) {
  Folder folder(state.range(0) != 0);
  GridViewState grid;
  const auto draw = [&](Frame& f) {
    (void)show_grid_view(f.rect(), "/bench/folder", folder.files, 5000, folder.loader, grid);
  };
  folder.shell.frame(draw);
  for (auto _ : state) folder.shell.frame(draw);
}
BENCHMARK(BM_GridFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FilmstripFrame(benchmark::State& state) {
  Folder folder(state.range(0) != 0);
  const auto draw = [&](Frame& f) {
    const Rect area{{0, f.rect().max.y - kCarouselHeight}, f.rect().max};
    (void)show_carousel_panel(area, folder.files, 5000, folder.loader, false);
  };
  folder.shell.move_pointer(ImVec2(300, 960));
  folder.shell.frame(draw);
  for (auto _ : state) folder.shell.frame(draw);
}
BENCHMARK(BM_FilmstripFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
