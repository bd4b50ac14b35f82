// Building and destroying the application, and the creator callback the shell calls.
#include "app.h"
#include "theme.h"

namespace kavlo {

namespace {

// style.Colors holds float ImVec4 values, so the packed theme constants are converted first.
ImVec4 rgba(ImU32 colour) { return ImGui::ColorConvertU32ToFloat4(colour); }

void install_colours() {
  // StyleColorsDark sets every colour, so it must run first; the assignments below then replace
  // only the listed entries.
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_WindowBg] = rgba(kViewerBackground);
  style.Colors[ImGuiCol_ChildBg] = rgba(kViewerBackground);
  style.Colors[ImGuiCol_PopupBg] = rgba(kPopupFill);
  // Tooltips take the window rounding; the root area sets its own square corners.
  style.PopupRounding = 10.0f;
  style.WindowRounding = 10.0f;
  style.Colors[ImGuiCol_ScrollbarBg] = rgba(kScrollbarTrack);
  // Slider tracks, check boxes and radio buttons; buttons keep the dark scheme.
  style.Colors[ImGuiCol_FrameBg] = rgba(kFrameFill);
  style.Colors[ImGuiCol_FrameBgHovered] = rgba(kHoveredFill);
  style.Colors[ImGuiCol_FrameBgActive] = rgba(kAccent);
}

}  // namespace

// Creates the scan channel and delegates to the other constructor, which keeps both ends. The
// sender is later copied into each scanner thread's lambda.
App::App(std::optional<std::filesystem::path> path, bool start_fullscreen, UiContext& ui,
         std::optional<WindowConfig> geometry, std::optional<Receiver<EarlyLoadResult>> early)
    : App(make_channel<ScanResult>(), std::move(path), start_fullscreen, ui, geometry, std::move(early)) {}

// start_fullscreen sets both view_mode and fullscreen_frames here, so the App agrees with the
// Fullscreen command create_app has already sent.
App::App(std::pair<Sender<ScanResult>, Receiver<ScanResult>> scan, std::optional<std::filesystem::path> path,
         bool start_fullscreen, UiContext& ui, std::optional<WindowConfig> geometry,
         std::optional<Receiver<EarlyLoadResult>> early)
    : loader(ui.context()),
      scan_rx(std::move(scan.second)),
      scan_tx(std::move(scan.first)),
      early_rx(std::move(early)),
      gui_context(ui.context()),
      window_geometry(geometry),
      fullscreen_frames(start_fullscreen ? kFullscreenRepeats : 0),
      view_mode(start_fullscreen ? ViewMode::Maximized : ViewMode::Normal),
      texture_store_(ui.textures()) {
  // early_path is kept only when a start-up decode channel exists. take_early_result_for_open
  // compares it with the opened file to decide whether to wait for that decode.
  if (early_rx && path) early_path = *path;
  // Opening happens inside construction, so the App starts with its folder state and scanner
  // already set up.
  if (path) open_path(ui, *path);
}

App::~App() {
  video.reset();  // stopped before anything else goes
  // Blocks until every rotation save still in flight has answered and been applied.
  finish_saves();
  // Geometry is written only when window_dirty is set.
  if (window_dirty) save_geometry();
}

std::unique_ptr<ShellApp> create_app(UiContext& ui, StartValues values) {
  // Full screen takes precedence over remembered geometry. The App still receives the unclamped
  // geometry for its later exit_fullscreen.
  if (values.start_fullscreen) {
    ui.send(viewport::Fullscreen{true});
  } else if (values.geometry) {
    const WindowConfig placed = clamp_to_monitor(*values.geometry);
    ui.send(viewport::InnerSize{ImVec2(float(placed.width), float(placed.height))});
    ui.send(viewport::OuterPosition{ImVec2(float(placed.x), float(placed.y))});
  }
  // Colours are installed before the App is built.
  install_colours();
  return std::make_unique<App>(std::move(values.path), values.start_fullscreen, ui, values.geometry,
                               std::move(values.early_rx));
}

}  // namespace kavlo
