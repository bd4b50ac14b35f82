// Frame copies of the player: the target size, the engine's render, the row conversion and the
// upload into the texture, with images recycled through a small pool.
#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "video_player.h"

namespace kavlo {
namespace {

constexpr uint32_t kMaxCopySide = 2048;
constexpr size_t kPoolSize = 3;

uint32_t rounded_side(float value) {
  const float r = std::round(value);
  return r < 1.0f ? 1u : static_cast<uint32_t>(r);
}

}  // namespace

FrameSize frame_copy_size(uint32_t width, uint32_t height) {
  if (width <= kMaxCopySide && height <= kMaxCopySide) return {width, height};
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float side = static_cast<float>(kMaxCopySide);
  if (height > width) return {rounded_side(aspect * side), kMaxCopySide};
  return {kMaxCopySide, rounded_side(side / aspect)};
}

void convert_bgra_rows(const uint8_t* source, size_t stride, size_t bytes, RgbaImage& image) {
  const size_t width = image.width;
  const size_t rows = std::min<size_t>(image.height, stride == 0 ? 0 : (bytes + stride - 1) / stride);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rows, 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t r = range.begin(); r != range.end(); ++r) {
      const size_t start = r * stride;
      const size_t pixels = std::min({width, stride / 4, (bytes - start) / 4});
      const uint8_t* in = source + start;
      uint8_t* out = image.pixels.data() + r * width * 4;
      for (size_t x = 0; x < pixels; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
  });
}

void VideoPlayer::prepare_targets(uint32_t width, uint32_t height) {
  const FrameSize size = frame_copy_size(width, height);
  if (output_size == size && target) return;
  output_size = size;
  if (auto made = media::BgraBitmap::create(size.width, size.height)) target = std::move(*made);
}

std::shared_ptr<RgbaImage> VideoPlayer::take_pooled_image() {
  const auto free_fit = std::ranges::find_if(frame_pool, [&](const std::shared_ptr<RgbaImage>& image) {
    return image.use_count() == 1 && image->width == output_size.width && image->height == output_size.height;
  });
  if (free_fit == frame_pool.end()) {
    const size_t bytes = size_t(output_size.width) * output_size.height * 4;
    return std::make_shared<RgbaImage>(RgbaImage{output_size.width, output_size.height, PixelBytes(bytes, 0)});
  }
  std::shared_ptr<RgbaImage> image = std::move(*free_fit);
  *free_fit = std::move(frame_pool.back());
  frame_pool.pop_back();
  return image;
}

void VideoPlayer::return_to_pool(std::shared_ptr<RgbaImage> image) {
  if (frame_pool.size() < kPoolSize) {
    frame_pool.push_back(std::move(image));
  } else {
    frame_pool.front() = std::move(image);
  }
}

bool VideoPlayer::transfer_frame(UiContext& ui) {
  const auto [w, h] = output_size;
  if (w == 0 || h == 0 || !target || !engine) return false;
  // A target made for an earlier size is not used for this one.
  if (target->width != w || target->height != h) return false;
  std::shared_ptr<RgbaImage> image = take_pooled_image();
  if (!engine->render_frame(*target)) return false;
  convert_bgra_rows(target->data.data(), target->stride, target->data.size(), *image);
  if (!texture) {
    texture = ui.load_texture("video_stream", *image);
  } else {
    texture.replace(*image);
  }
  return_to_pool(std::move(image));
  last_frame_time = position;
  return true;
}

}  // namespace kavlo
