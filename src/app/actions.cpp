// What the App does for each command of the frame's request.
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "app.h"
#include "base/process_end.h"
#include "platform/codec.h"
#include "platform/dialogs.h"
#include "registration.h"

namespace kavlo {

namespace {

// Amount handed to zoom_step for each zoom-in or zoom-out key press.
constexpr float kKeyZoomAmount = 45.0f;

}  // namespace

// The view state is stored before index changes. Position is not checked here: every caller in
// carry_out and select_from_view passes a value below files.size().
void App::move_to(std::size_t position) {
  remember_view_state();
  index = position;
  show_current();
}

void App::rotate(int32_t degrees) {
  if (video) {
    // Widened before adding so the sum cannot overflow. For example, 270 plus 90 gives 360, which
    // wraps to 0.
    video->rotation = static_cast<int32_t>((int64_t{video->rotation} + degrees) % 360);
    remember_video_orientation();
    viewer.show_status_string(fmt::format("Rotate: {}\u00b0", video->rotation), 0.6f);
    return;
  }
  // Wide, so that an odd saved rotation cannot overflow; the remainder keeps the sign.
  viewer.rotation = static_cast<int32_t>((int64_t{viewer.rotation} + degrees) % 360);
  // Only a listed file keeps a rotation. A rotation of zero is erased, so the map holds only
  // turned files.
  if (!index_valid()) return;
  if (viewer.rotation == 0) {
    rotations.erase(files[index]);
  } else {
    rotations[files[index]] = viewer.rotation;
  }
}

void App::zoom_by_key(bool zoom_in, const Rect& view) {
  // Key zoom does nothing while the picture is fitted to the window or when no picture is loaded.
  if (viewer.fit_to_window || !current) return;
  // A quarter turn swaps the sides. A 4000×3000 picture turned 90° zooms as 3000 wide and 4000
  // high.
  const bool swapped = quarter_turn(viewer.rotation + picture_turn());
  const float w = float(swapped ? current->height : current->width);
  const float h = float(swapped ? current->width : current->height);
  viewer.zoom_step(zoom_in, view, w, h, std::nullopt, kKeyZoomAmount);
}

void App::open_chosen(UiContext& ui,
                      const std::function<std::optional<std::filesystem::path>(const DialogParent&)>& pick) {
  std::optional<std::filesystem::path> chosen;
  // The picker runs inside the modal and writes chosen through the reference capture. A cancelled
  // dialog leaves chosen empty, so nothing is opened.
  ui.run_modal([&](const DialogParent& parent) { chosen = pick(parent); });
  if (chosen) open_path(ui, *chosen);
}

void App::register_file_types() {
  const auto outcome = register_associations();
  // The success value is itself the message shown. An error gets an "Error:" prefix.
  if (outcome) {
    viewer.show_status_string(*outcome, 3.5f);
  } else {
    viewer.show_status_string(fmt::format("Error: {}", outcome.error()), 3.5f);
  }
}

void App::quit(UiContext& ui) {
  // State is saved before the viewport is told to close. The process is ended at once only when
  // exit_after_quit is set.
  save_state();
  ui.send(viewport::Close{});
  if (exit_after_quit) end_process(0);
}

void App::carry_out(Frame& frame, const ActionRequest& request) {
  const std::size_t n = files.size();
  switch (request.action) {
    case AppAction::None:
      return;
    case AppAction::Next:
      // A repeat wraps past the end. With n=5, index=3 and repeat=4, the result is 7 % 5 = 2.
      if (n != 0) move_to(static_cast<std::size_t>((index + request.repeat) % n));
      return;
    case AppAction::Previous:
      // Reducing repeat modulo n first keeps the unsigned sum from going below zero. With n=5,
      // index=1 and repeat=3, the result is (1+5-3) % 5 = 3.
      if (n != 0) move_to(static_cast<std::size_t>((index + n - request.repeat % n) % n));
      return;
    case AppAction::First:
      if (n == 0) return;
      // The status is shown even when the first file is already on screen.
      if (index != 0) move_to(0);
      viewer.show_status("\u23ee First", 0.6f);
      return;
    case AppAction::Last:
      if (n == 0) return;
      if (index != n - 1) move_to(n - 1);
      viewer.show_status("\u23ed Last", 0.6f);
      return;
    case AppAction::ToggleFullscreen:
      if (view_mode == ViewMode::Maximized) {
        exit_fullscreen(frame);
      } else {
        enter_fullscreen(frame);
      }
      return;
    case AppAction::Back:
      if (view_mode == ViewMode::Grid) {
        leave_grid();
      } else {
        exit_fullscreen(frame);
      }
      return;
    case AppAction::ToggleGrid:
      if (view_mode == ViewMode::Grid) {
        leave_grid();
      } else {
        // Entering the grid pauses any video. It also asks the grid to scroll to the current
        // entry.
        view_mode = ViewMode::Grid;
        grid.scroll_pending = true;
        pause_video();
      }
      return;
    case AppAction::OpenFile:
      open_chosen(frame, [](const DialogParent& parent) {
        return dialogs::pick_file({{"Images", codec::listed_extensions()}}, parent);
      });
      return;
    case AppAction::OpenFolder:
      open_chosen(frame, dialogs::pick_folder);
      return;
    case AppAction::RegisterFileTypes:
      register_file_types();
      return;
    case AppAction::RotateClockwise:
      rotate(90);
      return;
    case AppAction::RotateCounterClockwise:
      // A turn of 270 is a quarter turn counterclockwise, and it keeps the stored rotation
      // non-negative.
      rotate(270);
      return;
    case AppAction::FlipVideo:
      flip_video();
      return;
    case AppAction::SaveOrientation:
      save_orientation();
      return;
    case AppAction::FitToScreen:
      viewer.reset_view();
      viewer.fit_to_window = false;
      viewer.reset_hold();
      viewer.show_status("Fit to Screen", 0.6f);
      return;
    case AppAction::ActualSize:
      viewer.fit = false;
      viewer.fit_to_window = false;
      viewer.zoom = 1.0f;
      viewer.pan = ImVec2(0.0f, 0.0f);
      // Actual size restarts the hold: its timer and scroll are reset along with zoom and pan.
      viewer.hold_active = true;
      viewer.hold_since = Clock::now();
      viewer.hold_scroll = 0.0f;
      viewer.show_status("100%", 0.7f);
      return;
    case AppAction::ZoomIn:
      zoom_by_key(true, viewer_area(frame.rect()));
      return;
    case AppAction::ZoomOut:
      zoom_by_key(false, viewer_area(frame.rect()));
      return;
    case AppAction::ToggleFitToWindow:
      set_fit_to_window(!viewer.fit_to_window);
      return;
    case AppAction::CycleSort: {
      const auto [key, desc] = next_sort_in_cycle(sort_by, descending);
      set_sort(key, desc);
      return;
    }
    case AppAction::ReverseSort:
      set_sort(sort_by, !descending);
      return;
    case AppAction::SetSort:
      // An arg_a of 1 selects creation date, and any other value selects filename. A non-zero
      // arg_b means descending.
      set_sort(request.arg_a == 1 ? SortBy::CreationDate : SortBy::Filename, request.arg_b != 0);
      return;
    case AppAction::ToggleStar:
      toggle_star();
      return;
    case AppAction::ToggleStarredFilter:
      set_starred_filter(!filter_starred);
      return;
    case AppAction::Quit:
      quit(frame);
      return;
    case AppAction::Delete:
      // A non-zero arg_a deletes for good instead of moving to the trash. Keyboard requests set it
      // when Shift is held.
      delete_current(request.arg_a != 0);
      return;
  }
}

}  // namespace kavlo
