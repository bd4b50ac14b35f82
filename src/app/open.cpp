// Opening files and folders and showing the current file.
#include <algorithm>
#include <system_error>

#include <fmt/core.h>

#include "app.h"
#include "screen_copy.h"

namespace kavlo {

std::vector<std::size_t> prefetch_order(std::size_t i, std::size_t n) {
  std::vector<std::size_t> order;
  if (n < 2) return order;
  const std::size_t c = i % n;
  for (std::ptrdiff_t offset : {1, -1, 2, -2}) {
    const auto signed_n = static_cast<std::ptrdiff_t>(n);
    const auto q =
        static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(c) + offset) % signed_n + signed_n) % signed_n);
    if (q == c || std::ranges::find(order, q) != order.end()) continue;
    order.push_back(q);
  }
  return order;
}

namespace {

constexpr float kFailureSeconds = 3.0f;

// A per-path map lookup by the exact key: names differing in letter case are other files, and the
// maps hold the open folder's paths written as its listing writes them.
template <typename T>
const T* find_for(const PathMap<T>& map, const std::filesystem::path& path) {
  const auto it = map.find(path);
  return it == map.end() ? nullptr : &it->second;
}

// The folder's file of a name from its settings; none for a name that reaches elsewhere
// ("sub/x.jpg", "/x.jpg", ".."), which would be saved back under its last component: another file.
std::optional<std::filesystem::path> stored_file(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path file = folder / name;
  if (file_name_text(file) != name) return std::nullopt;
  return file;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

int32_t App::rotation_for(const std::filesystem::path& path) const {
  const int32_t* found = find_for(rotations, path);
  return found ? *found : 0;
}

std::optional<ViewState> App::view_state_for(const std::filesystem::path& path) const {
  const ViewState* found = find_for(view_states, path);
  return found ? std::optional<ViewState>(*found) : std::nullopt;
}

void App::apply_view_state(const std::optional<ViewState>& state) {
  if (state) {
    viewer.zoom = state->zoom;
    viewer.pan = ImVec2(state->pan_x, state->pan_y);
    viewer.fit = state->fit;
  } else {
    viewer.reset_view();
  }
  viewer.reset_hold();
}

void App::restore_view_of(const std::filesystem::path& path) {
  apply_view_state(viewer.fit_to_window ? std::nullopt : view_state_for(path));
  viewer.rotation = rotation_for(path);
}

void App::apply_folder_settings(const FolderConfig& config, const std::filesystem::path& folder_path) {
  sort_by = config.sort_by;
  descending = config.sort_order == SortOrder::Descending;
  viewer.sort_by_shown = grid.sort_by_shown = sort_by;
  viewer.descending_shown = grid.descending_shown = descending;
  grid.thumb_size = config.grid_thumb_size;
  viewer.fit_to_window = config.fit_to_window;
  starred_names = StarredNames(config.starred.begin(), config.starred.end());
  for (const auto& [name, state] : config.view_states)
    if (const auto file = stored_file(folder_path, name)) view_states[*file] = state;
  for (const auto& [name, degrees] : config.rotations)
    if (const auto file = stored_file(folder_path, name)) rotations[*file] = degrees;
}

void App::display_image(SharedImage image) {
  // The whole of the screen copy on screen changes nothing in the fitted view: its texture stays.
  const bool completes = current && is_screen_copy_only(*current) && !image->image.pixels.empty() &&
                         image->width == current->width && image->height == current->height;
  if (!completes) drop_textures();  // the next ones are made once the frame's input is handled
  current = std::move(image);
  loading = false;
}

void App::show_failure(const std::string& error) {
  loading = false;
  viewer.show_status_string(fmt::format("Failed to load: {}", error), kFailureSeconds);
}

void App::show_video_failure(const std::string& error) {
  viewer.show_status_string(fmt::format("Failed to load video: {}", error), kFailureSeconds);
}

void App::open_path(UiContext& ui, const std::filesystem::path& path) {
  // The folder on screen keeps its stars, rotations and zoom states when the user moves on.
  save_folder_state();
  remember_view_state();
  ++scan_generation;
  deleted_before_listing.clear();
  whole_wanted_for.reset();
  viewer.reset_view();
  viewer.reset_hold();
  rotations.clear();
  view_states.clear();
  all_files.clear();
  starred_names.clear();
  filter_starred = false;
  carousel_scroll_pending = true;
  grid.scroll_pending = true;

  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::is_regular_file(status)) {
    const std::filesystem::path folder_path = folder_of(path);
    view_mode = ViewMode::Maximized;
    fullscreen_frames = kFullscreenRepeats;
    ui.send(viewport::Fullscreen{true});
    if (const auto config = load_folder_config(folder_path)) apply_folder_settings(*config, folder_path);
    folder = folder_path;
    files = {path};
    all_files = {path};
    ensure_name_glyphs(ui, files);
    index = 0;
    refresh_star_state();
    take_early_result_for_open(path);
    restore_view_of(path);
    // Without a scanner the file stays a list of its own.
    (void)start_scanner(
        [tx = scan_tx, folder_path, path, ctx = gui_context, gen = scan_generation, key = sort_by, desc = descending] {
          scan_folder_for_file_worker(tx, folder_path, path, ctx, gen, key, desc);
        });
    return;
  }

  files.clear();
  index = 0;
  current.reset();
  drop_textures();
  early_rx.reset();
  if (ec || !std::filesystem::is_directory(status)) {
    folder.reset();
    loading = false;
    refresh_star_state();
    return;
  }

  folder = path;
  loading = true;
  const auto config = load_folder_config(path);
  std::optional<std::string> last_opened;
  std::optional<uint64_t> last_index;
  if (config) {
    view_mode = config->view_mode;
    const bool full = view_mode == ViewMode::Maximized;
    fullscreen_frames = full ? kFullscreenRepeats : 0;
    ui.send(viewport::Fullscreen{full});
    apply_folder_settings(*config, path);
    filter_starred = config->filter_starred;
    last_opened = config->last_opened_file;
    last_index = config->last_index;
    if (last_opened) restore_view_of(path / *last_opened);
  }
  refresh_star_state();
  const bool scanning = start_scanner(
      [tx = scan_tx, path, last_index, last_opened, ctx = gui_context, gen = scan_generation, key = sort_by,
       desc = descending] { scan_folder_worker(tx, path, last_index, last_opened, ctx, gen, key, desc); });
  if (!scanning) loading = false;  // no listing is coming
}

bool App::start_scanner(std::function<void()> body) {
  auto started = spawn_scanner("kavlo-folder-scanner", std::move(body));
  if (!started)
    viewer.show_status_string(fmt::format("Failed to spawn folder scanner thread: {}", started.error()),
                              kFailureSeconds);
  return started.has_value();
}

void App::take_early_result_for_open(const std::filesystem::path& path) {
  if (early_rx &&
      (is_video(path) || !(early_path && same_file(*early_path, path)) || loader.generation_of(path) != 0)) {
    // The start-up decode is of another file, of this one before the App changed it, or a still of
    // a video that is to play: this one need not wait for it.
    early_rx.reset();
  }
  if (!early_rx) {
    show_current();
    return;
  }
  auto message = next_early_message();
  if (message && same_file(message->path, path) && !message->first_look) {
    early_rx.reset();
    if (message->result) {
      auto image = std::make_shared<const LoadedImage>(std::move(*message->result));
      loader.store(image);
      display_image(std::move(image));
    } else {
      show_failure(message->result.error());
    }
    return;
  }
  loading = true;
  current.reset();
  drop_textures();
  if (message) show_first_look(std::move(*message->result));
}

std::optional<EarlyLoadResult> App::next_early_message() {
  // A full result already waiting behind a first look makes the first look pointless.
  std::optional<EarlyLoadResult> newest;
  while (auto message = early_rx->try_recv()) {
    newest = std::move(message);
    if (!newest->first_look) break;
  }
  return newest;
}

void App::show_first_look(LoadedImage look) {
  display_image(std::make_shared<const LoadedImage>(std::move(look)));
  loading = true;  // the full picture is still on its way; the first look never enters the cache
}

void App::show_current() {
  refresh_star_state();
  video.reset();             // stopped and released, also when the same video is shown again
  whole_wanted_for.reset();  // each time it is shown the zoom decides afresh
  if (!index_valid()) return;
  const std::filesystem::path path = files[index];
  if (is_video(path)) {
    current.reset();
    drop_textures();
    loading = false;
    UiContext ui = ui_for_video();
    if (auto player = VideoPlayer::create(path, ui, video_options); !player) {
      show_video_failure(player.error());
    } else {
      if (const auto* saved = find_for(video_orientations, path)) {
        player->rotation = saved->first;
        player->flipped = saved->second;
      }
      viewer.pointer_moved_at = Clock::now();
      video = std::move(*player);
    }
    viewer.reset_view();
    viewer.reset_hold();
    carousel_scroll_pending = true;
    return;
  }
  if (SharedImage cached = loader.get_cached(path)) {
    current = std::move(cached);
    drop_textures();
    loading = false;
  } else {
    loading = true;
    current.reset();
    drop_textures();
    loader.request_active(path);
  }
  restore_view_of(path);
  carousel_scroll_pending = true;
  prefetch_neighbours();
}

void App::keep_neighbours() {
  std::vector<std::filesystem::path> keep;
  const auto n = static_cast<std::ptrdiff_t>(files.size());
  for (std::ptrdiff_t offset = -2; offset <= 2; ++offset)
    keep.push_back(files[static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(index) + offset) % n + n) % n)]);
  loader.evict_except(keep, {files[index]});
}

void App::prefetch_neighbours() {
  if (!index_valid()) return;
  keep_neighbours();  // first: what the cache holds whole decides what is asked for
  std::vector<std::filesystem::path> wanted;
  // The whole of a picture shown as its screen copy comes first. Not through the active loader:
  // in rapid steps it would be busy with pictures left behind while the next one waits for it.
  if (whole_is_wanted()) wanted.push_back(files[index]);
  for (std::size_t q : prefetch_order(index, files.size())) wanted.push_back(files[q]);
  if (!wanted.empty()) loader.request_prefetch(wanted);
}

}  // namespace kavlo
