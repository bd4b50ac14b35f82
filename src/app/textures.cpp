// The current picture's textures: a screen-size one at once, the full picture in bands when zoomed.
#include <algorithm>

#include "app.h"
#include "screen_copy.h"

namespace kavlo {

namespace {

// A frame's share of a full-size upload: a few milliseconds of copying with the software GL
// driver (bench/texture_bench.sh), so no frame stalls.
constexpr size_t kBandBytes = size_t(8) << 20;

// Input that may step to another picture or is still to come.
bool any_input(const FrameInput& input) {
  const auto any = [](const bool (&flags)[kPointerButtons]) { return std::ranges::any_of(flags, std::identity()); };
  return input.input_pending || !input.events.empty() || !input.dropped_files.empty() || input.scroll_delta.x != 0 ||
         input.scroll_delta.y != 0 || any(input.pointer.pressed) || any(input.pointer.released);
}

}  // namespace

void App::make_arrived_texture(Frame& frame) {
  if (!any_input(frame.input())) make_screen_texture(frame);
}

void App::drop_textures() {
  texture = Texture();
  full_texture = Texture();
  full_rows = 0;
}

void App::make_screen_texture(Frame& frame) {
  // A picture stepped over before its frame comes never needs one.
  if (!current || texture || frame.input().input_pending) return;
  texture = frame.load_texture(current->name, screen_image(*current));
}

bool App::needs_full_texture(const Rect& view) const {
  if (!current || current->screen.pixels.empty() || !texture || view_mode == ViewMode::Grid) return false;
  const bool swapped = quarter_turn(viewer.rotation);
  const float w = float(swapped ? current->height : current->width);
  const float h = float(swapped ? current->width : current->height);
  const float shown = shown_scale(viewer, view, w, h) * float(current->width) * ImGui::GetIO().DisplayFramebufferScale.x;
  return shown > float(texture.width()) + 0.5f;
}

void App::upload_full_band(Frame& frame) {
  if (!current || frame.input().input_pending || full_rows >= current->image.height ||
      !needs_full_texture(viewer_area(frame.rect()))) {
    return;
  }
  const RgbaImage& picture = current->image;
  if (!full_texture) full_texture = Texture::create_blank(frame.textures(), current->name, picture.width, picture.height);
  const auto rows = uint32_t(std::max<size_t>(1, kBandBytes / (size_t(picture.width) * 4)));
  full_rows = full_texture.upload_rows(picture, full_rows, rows);
  frame.request_repaint();  // the next band, or the first frame that draws the whole
}

const Texture* App::drawn_texture(const Rect& view) const {
  // Until the last band is up the screen copy stands in, drawn larger.
  if (full_texture && current && full_rows >= current->image.height && needs_full_texture(view)) return &full_texture;
  return texture ? &texture : nullptr;
}

}  // namespace kavlo
