/*
 * Makes the screen-size copy beside a decode and decides which pixels a load keeps. load_shown
 * tries the decoder's reduced JPEG first; otherwise it decodes whole and adds a copy through
 * with_screen_copy and add_screen_copy. load_screen_copy then drops the full pixels whenever a
 * copy exists.
 */
#include "screen_copy.h"

#include "platform/codec.h"
#include "platform/monitors.h"

namespace kavlo {

bool add_screen_copy(LoadedImage& loaded, ScreenBox box, const StopCheck& stop) {
  const RgbaImage& image = loaded.image;
  // A zero box, meaning no screen is known, gets no copy. So does a picture that fits the box in
  // both sides, and this still counts as success. In a 1920×1080 box, 1000×800 keeps screen null,
  // while 4000×3000 gets a copy.
  if (box.width == 0 || box.height == 0 || (image.width <= box.width && image.height <= box.height)) return true;
  const auto [width, height] = thumbnail_size(image.width, image.height, box.width, box.height);
  auto screen = codec::box_thumbnail(image, width, height, stop);
  if (!screen) return false;
  loaded.screen = std::make_shared<const RgbaImage>(std::move(*screen));
  return true;
}

std::expected<LoadedImage, std::string> with_screen_copy(std::expected<LoadedImage, std::string> result,
                                                         const StopCheck& stop) {
  // Decode errors pass through unchanged; only a copy that was stopped replaces a success.
  if (result && !add_screen_copy(*result, screen_copy_box(), stop))
    return std::unexpected(std::string(codec::kDecodeStopped));
  return result;
}

LoadedImage screen_copy_only(const LoadedImage& loaded) {
  return LoadedImage{loaded.path, loaded.name, {}, loaded.width, loaded.height, loaded.file_size, loaded.screen};
}

std::expected<LoadedImage, std::string> load_shown(const std::filesystem::path& path, const StopCheck& stop) {
  const ScreenBox box = screen_copy_box();
  if (box.width != 0 && box.height != 0) {
    if (auto reduced = load_reduced_jpeg(path, box.width, box.height, stop)) return std::move(*reduced);
    // A reduction that was stopped is not made whole instead.
    if (stop()) return std::unexpected(std::string(codec::kDecodeStopped));
  }
  return with_screen_copy(load_full(path, stop), stop);
}

std::expected<LoadedImage, std::string> load_screen_copy(const std::filesystem::path& path, const StopCheck& stop) {
  auto shown = load_shown(path, stop);
  // A reduced JPEG already has empty pixels, and a fitting picture has no screen copy; both are
  // returned as they are.
  if (shown && !shown->image.pixels.empty() && shown->screen) return screen_copy_only(*shown);
  return shown;
}

}  // namespace kavlo
