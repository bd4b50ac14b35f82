// The window the start-up asks for: apart from the rest of the start-up, since the executable
// makes a photo's window before the rest of the program is loaded.
#include "app.h"
#include "platform/shell/early_window.h"
#include "theme.h"

namespace kavlo {

WindowOptions start_window_options(bool fullscreen, const std::optional<WindowConfig>& placed,
                                   std::shared_ptr<EarlyPicture> early) {
  WindowOptions options;
  options.title = "kavlo";
  options.drag_and_drop = true;
  options.early_picture = std::move(early);
  options.early_background = kViewerBackground;
  if (fullscreen) {
    options.fullscreen = true;
    options.maximized = true;
  } else {
    options.min_inner_size = ImVec2(500, 360);
    if (placed) {
      options.outer_position = ImVec2(float(placed->x), float(placed->y));
      options.inner_size = ImVec2(float(placed->width), float(placed->height));
    } else {
      options.inner_size = ImVec2(1280, 820);
    }
  }
  return options;
}

EarlyStart open_photo_window(const std::optional<std::filesystem::path>& path, FirstLook* first_look) {
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return {};
  auto picture = std::make_shared<EarlyPicture>();
  auto window = shell::EarlyWindow::open(start_window_options(true, std::nullopt, picture));
  if (!window) return {};
  // On screen as soon as it is decoded, without waiting for the program's library.
  if (first_look)
    if (const auto view = fitted_view_for(*path)) first_look->show_in(picture, *view);
  return {std::move(window), std::move(picture)};
}

}  // namespace kavlo
