// The screen's size asked of the X server over a connection of our own: xcb may be used from any
// thread, before and beside the window system's own connection.
#include <xcb/xcb.h>

#include "platform/monitors.h"

namespace kavlo::monitors {

std::optional<ScreenSize> screen_size_hint() {
  int number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &number);
  std::optional<ScreenSize> size;
  if (!xcb_connection_has_error(connection)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem > 0 && number > 0; --number) xcb_screen_next(&it);
    if (it.rem > 0 && it.data->width_in_pixels > 0 && it.data->height_in_pixels > 0)
      size = ScreenSize{it.data->width_in_pixels, it.data->height_in_pixels};
  }
  xcb_disconnect(connection);
  return size;
}

}  // namespace kavlo::monitors
