// Deleting the current file, and forgetting what is held about a file the App changed.
#include <system_error>

#include <fmt/core.h>

#include "app.h"
#include "platform/trash.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

constexpr float kDeleteFailedSeconds = 3.0f;
constexpr float kDeletedSeconds = 1.5f;

// The file removed for good, or moved to the trash. A file that is already gone counts as
// deleted: there is nothing left to keep in the lists.
[[nodiscard]] std::expected<void, std::string> delete_file(const fs::path& path, bool permanently) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  if (ec) return {};
  if (!permanently) return trash::move_to_trash(path);
  fs::remove(path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

// Loader answers about the file read before are dropped. Entries are found by the path itself
// only: another spelling is another file here.
void App::forget_file(const fs::path& path) {
  rotations.erase(path);
  view_states.erase(path);
  forget_content(path);
}

void App::forget_content(const fs::path& path) {
  loader.file_changed(path);
  {
    std::lock_guard lock(loader.db->mutex);
    if (loader.db->cache) (void)loader.db->cache->remove(path);
  }
  loader.thumbs.erase(path);  // frees a ready thumbnail's texture
}

void App::delete_current(bool permanently) {
  if (!index_valid()) return;
  const fs::path path = files[index];
  const std::string name = file_name_text(path).value_or("image");
  video.reset();  // stopped before the file goes, also when deleting then fails
  if (auto deleted = delete_file(path, permanently); !deleted) {
    viewer.show_status_string(fmt::format("Delete failed: {}", deleted.error()), kDeleteFailedSeconds);
    return;
  }
  forget_file(path);
  for (PendingSave& save : saves_in_flight) save.file_deleted = save.file_deleted || same_file(save.path, path);
  deleted_before_listing.push_back(path);
  set_starred(starred_names, path, false);
  std::erase_if(all_files, [&](const fs::path& entry) { return same_file(entry, path); });
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
  refresh_star_state();
  viewer.show_status_string(fmt::format("{}: {}", permanently ? "Permanently deleted" : "Moved to Trash", name),
                            kDeletedSeconds);
  if (!files.empty()) {
    if (index >= files.size()) index = files.size() - 1;
    show_current();
  } else {
    index = 0;
    current.reset();
    drop_textures();
    loading = false;
  }
  carousel_scroll_pending = true;
  grid.scroll_pending = true;
}

}  // namespace kavlo
