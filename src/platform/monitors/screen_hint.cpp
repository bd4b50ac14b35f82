// The screen's size asked of the X server over a connection of our own: xcb may be used from any
// thread, before and beside the window system's own connection.
#include <xcb/xcb.h>

#include <mutex>

#include "platform/monitors.h"

namespace kavlo::monitors {
namespace {

// The last connection stays open: an X server whose last client leaves resets, and refuses the
// connections that come meanwhile, such as the window system's own opened right after this.
void keep_open(xcb_connection_t* connection) {
  static std::mutex mutex;
  static xcb_connection_t* kept = nullptr;
  std::lock_guard lock(mutex);
  if (kept) xcb_disconnect(kept);
  kept = connection;
}

}  // namespace

std::optional<ScreenSize> screen_size_hint() {
  int number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  std::optional<ScreenSize> size;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (; it.rem > 0 && number > 0; --number) xcb_screen_next(&it);
  if (it.rem > 0 && it.data->width_in_pixels > 0 && it.data->height_in_pixels > 0)
    size = ScreenSize{it.data->width_in_pixels, it.data->height_in_pixels};
  keep_open(connection);
  return size;
}

}  // namespace kavlo::monitors
