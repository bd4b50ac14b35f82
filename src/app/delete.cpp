// Deleting the current file and saving its on-screen rotation into the file.
#include <system_error>

#include <fmt/core.h>

#include "app.h"
#include "image_orient.h"
#include "platform/trash.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

constexpr float kDeleteFailedSeconds = 3.0f;
constexpr float kDeletedSeconds = 1.5f;
constexpr float kUprightSeconds = 1.8f;
constexpr float kSaveFailedSeconds = 3.5f;
constexpr float kSavedSeconds = 2.5f;

// Forgets everything held about the file at `path`, so that it is decoded, thumbnailed and laid
// out afresh; loader answers about it read before are dropped. Entries are found by the path
// itself only: another spelling is another file here.
void purge(App& app, const fs::path& path) {
  app.rotations.erase(path);
  app.view_states.erase(path);
  app.loader.file_changed(path);
  {
    std::lock_guard lock(app.loader.db->mutex);
    if (app.loader.db->cache) (void)app.loader.db->cache->remove(path);
  }
  app.loader.thumbs.erase(path);  // frees a ready thumbnail's texture
}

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

// The rotation as 0..359 degrees: -90 gives 270, 450 gives 90.
int32_t reduced_degrees(int32_t rotation) { return (rotation % 360 + 360) % 360; }

}  // namespace

void App::delete_current(bool permanently) {
  if (!index_valid()) return;
  const fs::path path = files[index];
  const std::string name = file_name_text(path).value_or("image");
  video.reset();  // stopped before the file goes, also when deleting then fails
  if (auto deleted = delete_file(path, permanently); !deleted) {
    viewer.show_status_string(fmt::format("Delete failed: {}", deleted.error()), kDeleteFailedSeconds);
    return;
  }
  purge(*this, path);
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

void App::save_orientation() {
  if (!index_valid()) return;
  const fs::path path = files[index];
  const int32_t degrees = reduced_degrees(viewer.rotation);
  if (degrees == 0) {
    viewer.show_status("Image already in original orientation", kUprightSeconds);
    return;
  }
  if (auto saved = save_rotation(path, degrees); !saved) {
    viewer.show_status_string(fmt::format("Warning: {}", saved.error()), kSaveFailedSeconds);
    return;
  }
  viewer.rotation = 0;  // the file carries the turn now
  if (current) {
    // Shown turned until the loader gives the file decoded again; a second save adds its turn.
    turned_degrees = (picture_turn() + degrees) % 360;
    turned_picture = current;
  }
  purge(*this, path);
  loading = true;
  loader.request_active(path);
  loader.request_thumbnail(path);
  viewer.show_status("Orientation saved losslessly", kSavedSeconds);
}

}  // namespace kavlo
