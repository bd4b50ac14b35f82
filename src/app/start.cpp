// Choosing what to open from the command line.
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/core.h>

#include "app.h"
#include "base/named_thread.h"
#include "icon.h"
#include "platform/shell/early_window.h"
#include "platform/shell/fonts.h"
#include "screen_copy.h"

namespace kavlo {

namespace {

// The screen copy is shared with the painter; a picture without one is copied for it.
void offer_decoded(EarlyPicture& early, const LoadedImage& loaded, const Viewer& view) {
  offer_early(early, loaded.screen ? loaded.screen : std::make_shared<const RgbaImage>(loaded.image), loaded, view);
}

}  // namespace

std::optional<Viewer> early_view_for(const std::filesystem::path& file) {
  if (is_video(file)) return std::nullopt;
  return fitted_view_for(file);
}

std::optional<Receiver<EarlyLoadResult>> start_early_loader(const std::filesystem::path& path,
                                                            const ThreadSpawner& spawn, ContextHandle ctx,
                                                            std::shared_ptr<EarlyPicture> early, const Viewer& view,
                                                            std::shared_ptr<FirstLook> first_look) {
  // A large photo takes longer to decode than the window to open; a reduced decode is ready in
  // about half the time and looks the same at fit. Without this thread the full one just comes.
  if (!first_look) first_look = FirstLook::start(path, spawn);
  auto [tx, rx] = make_channel<EarlyLoadResult>();
  const auto started = spawn("kavlo-early-loader", [path, tx, ctx, early, view, first_look] {
    // A first look of the whole picture is not decoded a second time, nor offered again: it is
    // the early picture already (show_in below).
    auto whole = first_look ? first_look->take_whole() : std::nullopt;
    const bool offered = whole.has_value();
    auto result = whole ? with_screen_copy(std::move(*whole)) : load_shown(path);
    if (early && result && !offered) offer_decoded(*early, *result, view);
    (void)tx.send(EarlyLoadResult{path, std::move(result)});  // an App that opened another file let go
    // The picture goes on screen in the very next frame, not at the next poll.
    ctx->request_repaint();
  });
  // Without the thread no result ever comes: the App must then ask the active loader.
  if (!started) return std::nullopt;
  if (!first_look) return std::move(rx);
  // The executable may have shown it already, in the same picture.
  if (early) first_look->show_in(std::move(early), view);
  first_look->hand_to([path, tx = std::move(tx), ctx = std::move(ctx)](LoadedImage look) {
    (void)tx.send(EarlyLoadResult{path, std::move(look), true});  // as above
    ctx->request_repaint();
  });
  return std::move(rx);
}

int run_app(const std::vector<std::string>& args, std::shared_ptr<FirstLook> first_look, EarlyStart early_start) {
  // Made before the window so that the early loader can wake the window's loop.
  const auto context = std::make_shared<ShellContext>();
  auto values = std::make_shared<StartValues>();
  values->path = choose_start_path(args);
  values->start_fullscreen = wants_fullscreen_start(values->path);
  std::error_code ec;
  // What the start-up file's decodes show through the window system until the first frame.
  std::shared_ptr<EarlyPicture> early;
  // A video's player makes its own first frame: a still of it would only be shown instead.
  if (values->path && std::filesystem::is_regular_file(*values->path, ec) && !is_video(*values->path)) {
    const auto view = early_view_for(*values->path);
    if (view) early = early_start.picture ? early_start.picture : std::make_shared<EarlyPicture>();
    // A first look begun by the caller is taken only when it is of this file.
    if (first_look && first_look->path() != *values->path) first_look.reset();
    values->early_rx = start_early_loader(*values->path, spawn_named_thread, context, early, view.value_or(Viewer{}),
                                          std::move(first_look));
  }
  values->geometry = load_window_config();
  std::optional<WindowConfig> placed;
  if (!values->start_fullscreen && values->geometry) placed = clamp_to_monitor(*values->geometry);
  WindowOptions options = start_window_options(values->start_fullscreen, placed, std::move(early));
  // On screen before the fonts, the toolkit and the window system are set up, which take tens of
  // milliseconds; the shell takes it over.
  options.early_window = early_start.window ? std::move(early_start.window) : shell::EarlyWindow::open(options);
  prepare_fonts();
  // After the threads of the start-up: one started while the driver loads would wait for it.
  // With an early picture to paint the shell starts it once the window system is up: the driver's
  // loading holds up every other library being loaded, and SDL loads its own while it starts.
  // With nothing to paint (a video, a folder) the window waits for the driver: it goes first.
  if (!options.early_window || !options.early_picture) preload_gl_driver();
  options.icon = make_icon(64);

  const auto outcome = run_shell(
      "kavlo", std::move(options), [values](UiContext& ui) { return create_app(ui, std::move(*values)); }, context);
  if (!outcome) {
    fmt::print(stderr, "Error: {}\n", outcome.error());
    return 1;
  }
  return 0;
}

}  // namespace kavlo
