// Full screen and back to the window as it was, and the fit-to-window setting.
#include "app.h"

namespace kavlo {

namespace {

// Placement used on leaving full screen when no window geometry was remembered.
constexpr WindowConfig kDefaultWindow{100, 100, 1280, 820};

}  // namespace

void App::enter_fullscreen(Frame& frame) {
  // The maximized state is recorded only on the way in from another mode. It is skipped while the
  // viewport already reports full screen, because its maximized flag would then describe full
  // screen and not the window. When the flag is unknown, was_maximized keeps its earlier value.
  if (view_mode != ViewMode::Maximized) {
    const ViewportInfo& vp = frame.input().viewport;
    if (!vp.fullscreen.value_or(false) && vp.maximized) was_maximized = *vp.maximized;
  }
  // Clears any maximize count left over from an earlier exit_fullscreen.
  maximize_frames = 0;
  view_mode = ViewMode::Maximized;
  frame.send(viewport::Fullscreen{true});
  viewer.show_status("Fullscreen Mode (Esc to return)", 1.5f);
}

void App::exit_fullscreen(UiContext& ui) {
  view_mode = ViewMode::Normal;
  fullscreen_frames = 0;
  ui.send(viewport::Fullscreen{false});
  if (was_maximized) {
    maximize_frames = 3;
    ui.send(viewport::Maximized{true});
  } else {
    maximize_frames = 0;
    ui.send(viewport::Maximized{false});
    // Remembered geometry goes through clamp_to_monitor before use; without any, kDefaultWindow is
    // used.
    const WindowConfig placed = window_geometry ? clamp_to_monitor(*window_geometry) : kDefaultWindow;
    ui.send(viewport::InnerSize{ImVec2(float(placed.width), float(placed.height))});
    ui.send(viewport::OuterPosition{ImVec2(float(placed.x), float(placed.y))});
  }
  // The window size changes, so the carousel re-scrolls to the current file.
  carousel_scroll_pending = true;
}

void App::set_fit_to_window(bool on) {
  viewer.fit_to_window = on;
  if (on) {
    viewer.pan = ImVec2(0.0f, 0.0f);
    viewer.fit = true;  // the zoom keeps its value
    viewer.reset_hold();
  } else {
    // Turning fit off brings back the current file's remembered zoom and pan. With no valid index
    // or no saved state, the view is reset.
    apply_view_state(index_valid() ? view_state_for(files[index]) : std::nullopt);
  }
  viewer.show_status(on ? "Fit to Window: ON" : "Fit to Window: OFF", 1.0f);
}

}  // namespace kavlo
