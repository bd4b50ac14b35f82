// Starring files and the starred filter.
#include <algorithm>

#include <fmt/core.h>

#include "app.h"

namespace kavlo {

// Copies the star set to the loader and the filter and current-star flags to viewer and grid. Call
// it after any change to stars, filter or index.
void App::refresh_star_state() {
  loader.starred_names = {starred_names.begin(), starred_names.end()};
  viewer.filter_shown = grid.filter_shown = filter_starred;
  viewer.current_starred = index_valid() && is_starred(starred_names, files[index]);
}

void App::toggle_star() {
  if (!index_valid()) return;
  const bool was_starred = is_starred(starred_names, files[index]);
  set_starred(starred_names, files[index], !was_starred);
  refresh_star_state();
  if (!was_starred) {
    viewer.show_status("\u2605 Starred", 0.9f);
    return;
  }
  viewer.show_status("\u2606 Unstarred", 0.9f);
  // Unstarring while filtered reapplies the filter so the file leaves the list.
  if (filter_starred) set_starred_filter(true);
}

void App::set_starred_filter(bool on) {
  // With the filter off, files is captured as the full list before it can be narrowed. This
  // happens only when the two lists differ.
  if (!filter_starred && !files.empty() && !std::ranges::equal(files, all_files, paths_equal)) all_files = files;
  const std::optional<std::filesystem::path> kept = index_valid() ? std::optional(files[index]) : std::nullopt;
  remember_view_state();
  filter_starred = on;
  if (on) {
    auto [subset, i] = filter_starred_entries(all_files, starred_names, kept);
    files = std::move(subset);
    index = i;
    if (!files.empty()) {
      // show_current is skipped when the same file is still current and already has a picture, so
      // nothing reloads.
      if (!(kept && same_file(*kept, files[index]) && current)) show_current();
    } else {
      current.reset();
      drop_textures();
      loading = false;
      video.reset();
    }
    viewer.show_status_string(fmt::format("\u2605 Starred filter: ON ({})", files.size()), 1.2f);
  } else {
    std::vector<std::filesystem::path> sorted = all_files;
    sort_files(sorted, sort_by, descending);
    all_files = sorted;
    files = std::move(sorted);
    // If the kept file is no longer in the list, or nothing was kept, the index falls back to 0.
    index = kept ? index_of_file(files, *kept).value_or(0) : 0;
    // A kept file whose picture is already shown is not shown again.
    if (!files.empty() && (!kept || !current)) show_current();
    viewer.show_status("\u2606 Starred filter: OFF", 1.2f);
  }
  carousel_scroll_pending = true;
  grid.scroll_pending = true;
  refresh_star_state();
}

}  // namespace kavlo
