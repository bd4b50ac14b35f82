// The current picture's textures: a screen-size one at once, the full picture in bands when zoomed.
#include <algorithm>
#include <chrono>

#include "app.h"
#include "band_upload.h"
#include "screen_copy.h"

namespace kavlo {

namespace {

// Input that may step to another picture or is still to come.
bool any_input(const FrameInput& input) {
  const auto any = [](const bool(&flags)[kPointerButtons]) { return std::ranges::any_of(flags, std::identity()); };
  return input.input_pending || !input.events.empty() || !input.dropped_files.empty() || input.scroll_delta.x != 0 ||
         input.scroll_delta.y != 0 || any(input.pointer.pressed) || any(input.pointer.released);
}

}  // namespace

void App::make_arrived_texture(Frame& frame) {
  if (!any_input(frame.input())) make_screen_texture(frame);
}

void App::drop_textures() {
  texture = Texture();
  full_bands.clear();
}

void App::make_screen_texture(Frame& frame) {
  // A picture stepped over before its frame comes never needs one.
  if (!current || texture || frame.input().input_pending) return;
  texture = frame.load_texture(current->name, screen_image(*current));
}

bool App::needs_full_texture(const Rect& view) const {
  if (!current || !current->screen || !texture || view_mode == ViewMode::Grid) return false;
  const bool swapped = quarter_turn(viewer.rotation + picture_turn());
  const float w = float(swapped ? current->height : current->width);
  const float h = float(swapped ? current->width : current->height);
  const float shown =
      shown_scale(viewer, view, w, h) * float(current->width) * ImGui::GetIO().DisplayFramebufferScale.x;
  return shown > float(texture.width()) + 0.5f;
}

bool App::whole_is_wanted() const {
  return current && is_screen_copy_only(*current) && index_valid() && whole_wanted_for &&
         paths_equal(*whole_wanted_for, files[index]);
}

void App::want_whole_when_zoomed(const Rect& view) {
  if (whole_is_wanted() || !current || !is_screen_copy_only(*current) || !index_valid() || !needs_full_texture(view))
    return;
  whole_wanted_for = files[index];
  prefetch_neighbours();
}

// A current picture cached as its screen copy only has no bands until its whole decode is in.
bool App::full_picture_up() const {
  return current && !current->image.pixels.empty() && bands_complete(full_bands, current->image.height);
}

void App::upload_full_bands(Frame& frame) {
  if (!current || frame.input().input_pending || current->image.pixels.empty() || full_picture_up() ||
      !needs_full_texture(viewer_area(frame.rect()))) {
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  upload_bands(frame.textures(), current->name, current->image, full_bands, kFrameShare,
               [start] { return std::chrono::steady_clock::now() - start; });
  frame.request_repaint();  // the next share, or the first frame that draws the whole
}

std::vector<TexturePiece> App::drawn_pieces(const Rect& view) const {
  // Until the whole picture is there and its last band is up the screen copy stands in, drawn larger.
  if (full_picture_up() && needs_full_texture(view)) {
    std::vector<TexturePiece> pieces;
    for (const Band& band : full_bands) pieces.push_back({band.texture.id(), band.place});
    return pieces;
  }
  if (!texture) return {};
  return {TexturePiece{texture.id(), BandPlace{}}};
}

}  // namespace kavlo
