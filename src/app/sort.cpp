// Sorting, remembered view states and saving the folder state.
#include <system_error>

#include "app.h"
#include "base/file_read.h"
#include "thumb_cache.h"

namespace kavlo {

// The next sort comes from XORing descending with whether the key is CreationDate. The cycle is
// Filename ascending → Filename descending → CreationDate ascending → CreationDate descending →
// Filename ascending. For example, Filename descending gives by_date = true != false = true, and
// the new order is ascending.
std::pair<SortBy, bool> next_sort_in_cycle(SortBy key, bool descending) {
  const bool by_date = descending != (key == SortBy::CreationDate);
  return {by_date ? SortBy::CreationDate : SortBy::Filename, !descending};
}

namespace {

const char* sort_message(SortBy key, bool descending) {
  if (key == SortBy::Filename) return descending ? "Sort: Filename (Z \u2192 A)" : "Sort: Filename (A \u2192 Z)";
  return descending ? "Sort: Creation Date (Newest first)" : "Sort: Creation Date (Oldest first)";
}

}  // namespace

void App::set_sort(SortBy key, bool desc) {
  // The shown values for viewer and grid are kept equal to the real key, so their indicators
  // match.
  sort_by = viewer.sort_by_shown = grid.sort_by_shown = key;
  descending = viewer.descending_shown = grid.descending_shown = desc;
  if (!all_files.empty()) sort_files(all_files, key, desc);
  if (!files.empty()) {
    const std::optional<std::filesystem::path> kept = index_valid() ? std::optional(files[index]) : std::nullopt;
    sort_files(files, key, desc);
    // Without the starred filter, files is the whole list, so all_files takes its new order.
    if (!filter_starred) all_files = files;
    // The index follows the same path into its new position; if the path is not found, the old
    // index is kept.
    if (kept) index = index_of_file(files, *kept).value_or(index);
    carousel_scroll_pending = true;
    grid.scroll_pending = true;
    prefetch_neighbours();
  }
  viewer.show_status(sort_message(key, desc), 1.5f);
}

void App::remember_view_state() {
  // Fit-to-window views and an invalid index are not remembered.
  if (viewer.fit_to_window || !index_valid()) return;
  const std::filesystem::path& path = files[index];
  if (const auto name = file_name_text(path)) {
    // Folder settings are keyed by file name. Any other path with the same name is dropped so that
    // only one entry per name is saved.
    std::erase_if(view_states, [&](const auto& entry) {  // saved by name: one entry per name
      return !paths_equal(entry.first, path) && file_name_text(entry.first) == name;
    });
  }
  view_states[path] = ViewState{viewer.zoom, viewer.pan.x, viewer.pan.y, viewer.fit};
}

void App::save_folder_state() {
  // Grid mode shows no single picture, so there is no view to capture.
  if (view_mode != ViewMode::Grid) remember_view_state();
  if (!folder) return;
  std::error_code ec;
  // The config is skipped for a folder that is gone or not writable.
  if (!std::filesystem::is_directory(*folder, ec) || !is_dir_writable(*folder)) return;

  // all_files may be empty after a single-file open; files stands in then.
  const auto& listed = all_files.empty() ? files : all_files;
  std::set<std::string> existing;
  for (const auto& path : listed) {
    const auto name = file_name_text(path);
    if (name && metadata_readable(path)) existing.insert(*name);
  }
  // A name survives if it was listed and readable, or if its file can still be read in the folder
  // now.
  auto survives = [&](const std::string& name) { return existing.contains(name) || metadata_readable(*folder / name); };

  FolderConfig config;
  for (const auto& [path, state] : view_states) {
    const auto name = file_name_text(path);
    if (name && survives(*name)) config.view_states[*name] = state;
  }
  // A save on its way puts its part of the turn into the file.
  PathMap<int32_t> unsaved = rotations;
  // Saves from this scan generation move their turn into the file. For example, an on-screen 180
  // with a 90 save in flight stores 90.
  for (const PendingSave& save : saves_in_flight) {
    if (save.scan_generation != scan_generation) continue;
    int32_t& degrees = unsaved[save.path];
    degrees = static_cast<int32_t>((int64_t{degrees} - save.degrees) % 360);
  }
  for (const auto& [path, degrees] : unsaved) {
    // Turns that are whole circles, such as 0 or -360, are not stored.
    if (degrees % 360 == 0) continue;
    const auto name = file_name_text(path);
    if (name && survives(*name)) config.rotations[*name] = degrees;
  }
  for (const auto& name : starred_names) {
    if (survives(name)) config.starred.insert(name);
  }
  if (index_valid()) config.last_opened_file = file_name_text(files[index]);
  // last_index is written even when the index is invalid.
  config.last_index = index;
  config.sort_by = sort_by;
  config.sort_order = descending ? SortOrder::Descending : SortOrder::Ascending;
  config.fit_to_window = viewer.fit_to_window;
  config.filter_starred = filter_starred;
  config.view_mode = view_mode;
  config.grid_thumb_size = grid.thumb_size;
  (void)save_folder_config(*folder, config);  // best effort: read-only folders keep no settings
}

}  // namespace kavlo
