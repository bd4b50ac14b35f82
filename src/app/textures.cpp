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
  full_bands.clear();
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

uint32_t App::full_rows() const { return full_bands.empty() ? 0 : full_bands.back().end_row; }

void App::upload_full_band(Frame& frame) {
  if (!current || frame.input().input_pending || current->image.pixels.empty() || full_rows() >= current->image.height ||
      !needs_full_texture(viewer_area(frame.rect()))) {
    return;
  }
  const RgbaImage& picture = current->image;
  // Each band's texture also holds a row of each neighbour.
  const size_t fit = kBandBytes / (size_t(picture.width) * 4);
  const auto rows = uint32_t(fit > 2 ? fit - 2 : 1);
  full_bands.push_back(Texture::create_band(frame.textures(), current->name, picture, full_rows(), rows));
  frame.request_repaint();  // the next band, or the first frame that draws the whole
}

std::vector<TexturePiece> App::drawn_pieces(const Rect& view) const {
  // Until the whole picture is there and its last band is up, the screen copy stands in, drawn larger.
  if (current && !current->image.pixels.empty() && full_rows() >= current->image.height && needs_full_texture(view)) {
    std::vector<TexturePiece> pieces;
    for (const Band& band : full_bands) pieces.push_back({band.texture.id(), band.place});
    return pieces;
  }
  if (!texture) return {};
  return {TexturePiece{texture.id(), BandPlace{}}};
}

}  // namespace kavlo
