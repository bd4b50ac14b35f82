// Where the view puts a picture: apart from the drawing, since the executable places the early
// picture before the toolkit is loaded.
#include <algorithm>

#include "viewer.h"

namespace kavlo {

float shown_scale(const Viewer& viewer, const Rect& view, float pic_w, float pic_h) {
  const float fit_factor = (pic_w > 0 && pic_h > 0) ? std::min(view.width() / pic_w, view.height() / pic_h) : 1.0f;
  return viewer.fit_to_window ? fit_factor : viewer.fit ? std::min(fit_factor, 1.0f) : viewer.zoom;
}

Rect centred_rect(const Viewer& viewer, const Rect& view, float pic_w, float pic_h) {
  const float scale = shown_scale(viewer, view, pic_w, pic_h);
  const ImVec2 c = view.center(), half(pic_w * scale / 2, pic_h * scale / 2);
  return Rect{ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y)};
}

}  // namespace kavlo
