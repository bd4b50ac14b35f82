#include "screen_copy.h"

#include "platform/codec.h"
#include "platform/monitors.h"

namespace kavlo {

ScreenBox screen_copy_box() {
  static const ScreenBox box = [] {
    const auto size = monitors::screen_size_hint().value_or(monitors::ScreenSize{1920, 1080});
    return ScreenBox{size.width, size.height};
  }();
  return box;
}

bool add_screen_copy(LoadedImage& loaded, ScreenBox box, const StopCheck& stop) {
  const RgbaImage& image = loaded.image;
  if (box.width == 0 || box.height == 0 || (image.width <= box.width && image.height <= box.height)) return true;
  const auto [width, height] = thumbnail_size(image.width, image.height, box.width, box.height);
  auto screen = codec::box_thumbnail(image, width, height, stop);
  if (!screen) return false;
  loaded.screen = std::move(*screen);
  return true;
}

std::expected<LoadedImage, std::string> with_screen_copy(std::expected<LoadedImage, std::string> result,
                                                         const StopCheck& stop) {
  if (result && !add_screen_copy(*result, screen_copy_box(), stop))
    return std::unexpected(std::string(codec::kDecodeStopped));
  return result;
}

}  // namespace kavlo
