// The player's frames: the texture's size, and the engine's drawing into it (or its render into a
// bitmap, uploaded as it is).
#include <algorithm>
#include <cmath>

#include "video_player.h"

namespace kavlo {
namespace {

// The longest side of a frame copy; a video larger on either side is scaled down to it with its
// aspect kept.
constexpr uint32_t kMaxCopySide = 2048;

uint32_t rounded_side(float value) {
  const float r = std::round(value);
  return r < 1.0f ? 1u : static_cast<uint32_t>(r);
}

}  // namespace

// The larger side becomes the cap: 3840x2160 has aspect 1.78 and gives 2048x1152, while 1080x4000
// gives 553x2048.
FrameSize frame_copy_size(uint32_t width, uint32_t height) {
  if (width <= kMaxCopySide && height <= kMaxCopySide) return {width, height};
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float side = static_cast<float>(kMaxCopySide);
  if (height > width) return {rounded_side(aspect * side), kMaxCopySide};
  return {kMaxCopySide, rounded_side(side / aspect)};
}

void VideoPlayer::prepare_targets(UiContext& ui, uint32_t width, uint32_t height) {
  const FrameSize size = frame_copy_size(width, height);
  // Nothing is remade while the size holds and a texture exists; drawn is cleared below, so a
  // fresh texture counts as empty until transfer_frame fills it.
  if (output_size == size && texture) return;
  output_size = size;
  if (!gpu_frames) {
    auto made = media::BgraBitmap::create(size.width, size.height);
    if (!made) return;
    target = std::move(*made);
  }
  texture = Texture::create_target(ui.textures(), "video_stream", size.width, size.height);
  drawn = false;
}

bool VideoPlayer::transfer_frame() {
  if (!texture || !engine) return false;
  if (gpu_frames) {
    const auto drew = engine->draw_frame({gl_texture(texture.id()), texture.width(), texture.height()});
    if (!drew || !*drew) return false;
    texture.drawn();
    // Remembers the stream serial of the frame just drawn.
    last_tick = engine->video_stream_tick().serial;
  } else {
    if (!target || !engine->render_frame(*target)) return false;
    texture.replace_bgra(target->stride, target->data);
  }
  drawn = true;
  // The playback time the texture's picture belongs to; stop and seek_to set it to -1, meaning
  // none.
  last_frame_time = position;
  return true;
}

}  // namespace kavlo
