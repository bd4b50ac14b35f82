// Apart from the copies themselves: the start-up's first look, linked without them, asks it too.
#include "platform/monitors.h"
#include "screen_copy.h"

namespace kavlo {

ScreenBox screen_copy_box() {
  static const ScreenBox box = [] {
    const auto size = monitors::screen_size_hint().value_or(monitors::ScreenSize{1920, 1080});
    return ScreenBox{size.width, size.height};
  }();
  return box;
}

}  // namespace kavlo
