// The per-frame update: window requests and geometry, the workers' answers, drawing, the action.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app.h"
#include "app_keyboard.h"
#include "band_upload.h"
#include "base/process_end.h"
#include "carousel.h"
#include "screen_copy.h"

namespace kavlo {

namespace {

constexpr auto kGeometrySaveDelay = std::chrono::milliseconds(500);
constexpr auto kPollInterval = std::chrono::milliseconds(16);
constexpr float kFilmstripHeight = kCarouselHeight;
constexpr float kMinViewerHeight = 50.0f;

// Rounded half away from zero, saturated, NaN as 0.
int32_t to_i32(float value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(static_cast<double>(value));
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

uint32_t to_u32(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  const double r = std::round(static_cast<double>(value));
  if (r >= std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

std::string thumbnail_name(const std::filesystem::path& path) { return file_name_text(path).value_or("thumb"); }

}  // namespace

bool App::is_current_file(const std::filesystem::path& path) const {
  return index_valid() && same_file(files[index], path);
}

void App::resend_window_requests(Frame& frame) {
  if (fullscreen_frames != 0) {
    --fullscreen_frames;
    frame.send(viewport::Fullscreen{true});
    frame.request_repaint();
  } else if (maximize_frames != 0) {
    --maximize_frames;
    frame.send(viewport::Maximized{true});
    frame.request_repaint();
  }
}

void App::track_geometry(const ViewportInfo& vp) {
  const bool fullscreen = vp.fullscreen.value_or(false);
  const bool maximized = vp.maximized.value_or(false);
  if (vp.maximized && view_mode != ViewMode::Maximized && !fullscreen && maximize_frames == 0) {
    was_maximized = *vp.maximized;
  }
  if (!vp.outer_rect || !vp.inner_rect || maximized || fullscreen || view_mode != ViewMode::Normal || was_maximized) {
    return;
  }
  const WindowConfig seen{to_i32(vp.outer_rect->min.x), to_i32(vp.outer_rect->min.y), to_u32(vp.inner_rect->width()),
                          to_u32(vp.inner_rect->height())};
  if (seen.width < 300 || seen.height < 200) return;
  if (window_geometry == seen) return;
  window_geometry = seen;
  window_dirty = true;
  geometry_changed_at = Clock::now();
}

void App::save_geometry() {
  if (window_geometry) {
    // Best effort, as the user is not told; the log says why the next start forgets the place.
    if (auto saved = save_window_text(*window_geometry, geometry_file); !saved)
      fmt::print(stderr, "kavlo: window geometry not saved: {}\n", saved.error());
  }
  window_dirty = false;
}

void App::save_state() {
  finish_saves();
  save_folder_state();
  if (window_dirty) save_geometry();
}

void App::save_geometry_if_due(const ViewportInfo& vp) {
  if (vp.close_requested) {
    save_state();
    // All is saved: like quit, end here. Freeing the cached pictures one by one took longer than
    // the system's release of them at exit.
    if (exit_after_quit) end_process(0);
    return;
  }
  if (window_dirty && geometry_changed_at) {
    const auto now = Clock::now();
    const auto waited = now > *geometry_changed_at ? now - *geometry_changed_at : Clock::duration::zero();
    if (waited >= kGeometrySaveDelay) save_geometry();
  }
}

void App::take_startup_result() {
  if (!early_rx) return;
  auto message = next_early_message();
  if (!message) return;
  if (loader.generation_of(message->path) != 0 || drop_while_saved(message->path)) {
    // Read before the App changed the file, or while it did: the change asks a loader for the file afresh.
    early_rx.reset();
    return;
  }
  const bool for_current = is_current_file(message->path);
  if (message->first_look) {
    if (for_current && loading && !current) show_first_look(std::move(*message->result));
    return;
  }
  early_rx.reset();
  SharedImage image;
  if (message->result) {
    image = std::make_shared<const LoadedImage>(std::move(*message->result));
    loader.store(image);
  }
  if (for_current) {
    if (image) {
      display_image(image);
      prefetch_neighbours();
    } else {
      if (loading) {  // a first look of a picture that cannot be shown goes too
        current.reset();
        drop_textures();
      }
      show_failure(message->result.error());
    }
  }
}

void App::take_scan_results(UiContext& ui) {
  while (auto scan = scan_rx.try_recv()) {
    if (scan->generation != scan_generation) continue;
    ensure_name_glyphs(ui, scan->files);
    install_scan(std::move(*scan));
  }
}

void App::leave_out_deleted(ScanResult& scan) const {
  for (const std::filesystem::path& gone : deleted_before_listing) {
    for (std::size_t i = scan.files.size(); i-- > 0;) {
      if (!same_file(scan.files[i], gone)) continue;
      scan.files.erase(scan.files.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < scan.selected) --scan.selected;  // a deleted selection gives way to the file after it
    }
    if (scan.db) (void)scan.db->remove(gone);
  }
  if (scan.selected >= scan.files.size()) scan.selected = scan.files.empty() ? 0 : scan.files.size() - 1;
}

void App::install_scan(ScanResult scan) {
  // The listing may have been made before a delete that came before it.
  leave_out_deleted(scan);
  std::optional<std::filesystem::path> keep;
  if (index_valid()) {
    keep = files[index];
  } else if (scan.selected < scan.files.size()) {
    keep = scan.files[scan.selected];
  }
  sort_files(scan.files, sort_by, descending);
  const std::size_t position = keep ? index_of_file(scan.files, *keep).value_or(0) : 0;
  folder = scan.folder;
  all_files = scan.files;
  if (filter_starred) {
    auto [subset, i] = filter_starred_entries(all_files, starred_names, keep);
    files = std::move(subset);
    index = i;
  } else {
    files = std::move(scan.files);
    index = position;
  }
  refresh_star_state();
  loader.db->replace(std::move(scan.db));
  if (files.empty()) {
    loading = false;
  } else if (early_rx && loading) {
    // The start-up decode of this file is still under way (perhaps with a first look on screen):
    // asking a loader for it again would only slow it down. Its result shows the file and
    // prefetches the neighbours.
  } else if (!current && !video) {
    show_current();
  } else {  // a playing video is not started again
    prefetch_neighbours();
  }
  carousel_scroll_pending = true;
  grid.scroll_pending = true;
}

void App::take_decoded_images() {
  while (auto result = loader.result_rx.try_recv()) {
    if (loader.stale(*result)) continue;           // of content the App has since rewritten or removed
    if (drop_while_saved(result->path)) continue;  // perhaps read half written: it is asked for again
    loader.in_flight.erase(normalize_path_string(result->path));
    loader.in_flight.erase(result->path);
    const bool for_current = is_current_file(result->path);
    if (!result->result) {
      if (for_current) show_failure(result->result.error());
      continue;
    }
    auto image = std::make_shared<const LoadedImage>(std::move(*result->result));
    if (!for_current) {
      loader.store(std::move(image));  // the cache alone owns it: what it lets go is freed off this thread
      continue;
    }
    loader.store(image);
    if (is_screen_copy_only(*image) && current && !current->image.pixels.empty() && !loading) continue;
    display_image(std::move(image));
    prefetch_neighbours();
  }
}

void App::check_cache() {
  if (!loading || current) return;
  if (files.empty()) {
    loading = false;
    return;
  }
  if (!index_valid()) return;
  if (SharedImage cached = loader.get_cached(files[index])) {
    display_image(std::move(cached));
    prefetch_neighbours();
  }
}

bool App::current_picture_up() const { return !loading && (!current || texture); }

void App::let_go_turned_picture() {
  if (turned_picture && turned_picture != current) loader.let_go(std::move(turned_picture));
}

void App::take_thumbnails(Frame& frame) {
  // The current picture's texture and frames come first; the answers wait in their queue.
  if (!current_picture_up()) return;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kFrameShare.time) {
    auto thumb = loader.thumb_rx.try_recv();
    if (!thumb) return;
    if (thumb->generation != loader.generation_of(thumb->path)) continue;  // of the file before a save
    if (drop_while_saved(thumb->path)) continue;                           // as in take_decoded_images
    // An entry that left the views while its thumbnail was made no longer wants it.
    const auto slot = loader.thumbs.find(thumb->path);
    if (slot == loader.thumbs.end() || !std::holds_alternative<ThumbPending>(slot->second)) continue;
    slot->second = frame.load_texture(thumbnail_name(thumb->path), thumb->image);
  }
  frame.request_repaint();  // the rest in the next frame
}

std::optional<ActionRequest> App::read_keyboard(Frame& frame) {
  const FrameInput& input = frame.input();
  const bool star_edge = take_star_edge(numpad_star_down, input);
  const KeyFlags keys = read_key_flags(input, video && view_mode != ViewMode::Grid, star_edge);
  const auto command = decide_key(keys);
  if (!command) return std::nullopt;
  if (const VideoKey* key = std::get_if<VideoKey>(&*command)) {
    carry_out_video_key(frame, *key);
    return std::nullopt;
  }
  return ActionRequest{std::get<AppAction>(*command), uint8_t(keys.shift ? 1 : 0), 0, 1};
}

Rect App::viewer_area(const Rect& root) const {
  Rect area = root;
  if (view_mode == ViewMode::Normal) {
    area.max.y = root.min.y + std::max(root.height() - kFilmstripHeight, kMinViewerHeight);
  }
  return area;
}

ActionRequest App::grid_header_request() {
  ActionRequest request;
  if (grid.sort_requested) {
    request = {AppAction::SetSort, uint8_t(*grid.sort_requested), uint8_t(grid.descending_requested ? 1 : 0), 1};
    grid.sort_requested.reset();
  }
  if (grid.filter_toggle_requested) {
    grid.filter_toggle_requested = false;
    request = {AppAction::ToggleStarredFilter, 0, 0, 1};
  }
  return request;
}

void App::select_from_view(std::optional<std::size_t> position) {
  if (position && *position < files.size() && *position != index) move_to(*position);
}

ActionRequest App::draw_grid(Frame& frame) {
  const GridViewOutput out = show_grid_view(frame.rect(), folder, files, index, loader, grid);
  const ActionRequest request = grid_header_request();
  select_from_view(out.clicked_index);
  if (out.clicked_index || out.back_requested) leave_grid();
  return request;
}

void App::leave_grid() {
  view_mode = ViewMode::Normal;
  carousel_scroll_pending = true;
}

void App::draw_filmstrip(const Rect& viewer_rect) {
  const Rect strip{{viewer_rect.min.x, viewer_rect.max.y}, {viewer_rect.max.x, viewer_rect.max.y + kFilmstripHeight}};
  const CarouselOutput out = show_carousel_panel(strip, files, index, loader, carousel_scroll_pending);
  carousel_scroll_pending = false;
  select_from_view(out.clicked_index);
  if (out.grid_requested) {
    view_mode = ViewMode::Grid;
    grid.scroll_pending = true;
  }
}

void App::follow_layout(Frame& frame) {
  if (drawn_area_ && *drawn_area_ != frame.rect()) carousel_scroll_pending = grid.scroll_pending = true;
  if (drawn_area_ != frame.rect() || drawn_mode_ != view_mode) frame.request_repaint();
  drawn_area_ = frame.rect();
  drawn_mode_ = view_mode;
}

ActionRequest App::draw_views(Frame& frame) {
  if (view_mode == ViewMode::Grid) return draw_grid(frame);
  const std::string name = index_valid() ? file_name_text(files[index]).value_or("image") : std::string("image");
  const Rect area = viewer_area(frame.rect());
  viewer.picture_turn = picture_turn();
  const ActionRequest request = show_viewer(
      frame, area, viewer,
      {name, current.get(), drawn_pieces(area), index, files.size(), view_mode, loading, video ? &*video : nullptr});
  if (view_mode == ViewMode::Normal) draw_filmstrip(area);
  return request;
}

void App::update(Frame& frame) {
  const FrameInput& input = frame.input();
  resend_window_requests(frame);
  track_geometry(input.viewport);
  save_geometry_if_due(input.viewport);
  take_startup_result();
  take_scan_results(frame);
  take_saves(false);
  take_decoded_images();
  check_cache();
  let_go_turned_picture();
  take_thumbnails(frame);
  advance_video(frame);
  if (loading || early_rx || viewer.toast) frame.request_repaint_after(kPollInterval);
  make_arrived_texture(frame);
  if (!input.dropped_files.empty()) open_path(frame, input.dropped_files.front());
  const std::optional<ActionRequest> keyed = read_keyboard(frame);

  viewer.sort_by_shown = grid.sort_by_shown = sort_by;
  viewer.descending_shown = grid.descending_shown = descending;
  refresh_star_state();

  follow_layout(frame);
  const ActionRequest drawn = draw_views(frame);  // the views draw whatever the keyboard asked
  const ActionRequest request = keyed.value_or(drawn);
  // What the action changes is drawn by the next frame.
  if (request.action != AppAction::None) frame.request_repaint();
  carry_out(frame, request);
  make_screen_texture(frame);  // of the picture the action left on screen
  if (view_mode != ViewMode::Grid) want_whole_when_zoomed(viewer_area(frame.rect()));
  upload_full_bands(frame);
  if (view_mode != ViewMode::Grid) remember_view_state();
  loader.send_thumbnail_requests(!current_picture_up());
}

}  // namespace kavlo
