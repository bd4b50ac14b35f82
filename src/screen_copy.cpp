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

void add_screen_copy(LoadedImage& loaded, ScreenBox box) {
  const RgbaImage& image = loaded.image;
  if (box.width == 0 || box.height == 0 || (image.width <= box.width && image.height <= box.height)) return;
  const auto [width, height] = thumbnail_size(image.width, image.height, box.width, box.height);
  loaded.screen = codec::box_thumbnail(image, width, height);
}

std::expected<LoadedImage, std::string> with_screen_copy(std::expected<LoadedImage, std::string> result) {
  if (result) add_screen_copy(*result, screen_copy_box());
  return result;
}

}  // namespace kavlo
