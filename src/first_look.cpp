#include "first_look.h"

#include <algorithm>

#include "image_file.h"
#include "platform/codec.h"
#include "screen_copy.h"

namespace kavlo {

namespace fs = std::filesystem;

std::optional<LoadedImage> load_first_look(const fs::path& path, uint32_t box_w, uint32_t box_h) {
  if (!starts_as_jpeg(path)) return std::nullopt;
  const auto bytes = read_file_bytes(path);
  if (!bytes || !codec::is_jpeg(*bytes)) return std::nullopt;
  const auto stored = jpeg_size_within_limit(*bytes);
  if (!stored) return std::nullopt;
  const auto orientation = codec::read_orientation(codec::Format::Jpeg, *bytes);
  const auto [width, height] = upright_size(stored->width, stored->height, orientation);
  // A tenth smaller than the screen's share is not seen in the moment the first look is shown.
  const double fit = std::min(double(box_w) / width, double(box_h) / height);
  // Without a reduction that does, the whole picture: decoded here, it is on screen before the
  // program's library is loaded and its own decode could begin.
  unsigned denom = 1;
  for (unsigned d : {8u, 4u, 2u}) {
    if (1.0 / d >= 0.9 * fit) {
      denom = d;
      break;
    }
  }
  auto image = codec::decode_jpeg_scaled(*bytes, denom);
  if (!image) return std::nullopt;
  if (orientation) *image = codec::apply_orientation(std::move(*image), *orientation);
  LoadedImage out = loaded(path, display_name(path), std::move(*image), file_size_of(path));
  out.width = width;
  out.height = height;
  return out;
}

void offer_early(EarlyPicture& early, std::shared_ptr<const RgbaImage> shown, const LoadedImage& loaded,
                 const Viewer& view) {
  early.offer(std::move(shown),
              [view, w = float(loaded.width), h = float(loaded.height)](float window_w, float window_h) {
                return centred_rect(view, Rect{ImVec2(0, 0), ImVec2(window_w, window_h)}, w, h);
              });
}

std::shared_ptr<FirstLook> FirstLook::start(const fs::path& path, const Spawner& spawn) {
  std::shared_ptr<FirstLook> look(new FirstLook(path));
  const auto started = spawn("kavlo-first-look", [look] {
    const ScreenBox box = screen_copy_box();
    look->decoded(load_first_look(look->path_, box.width, box.height));
  });
  if (!started) return nullptr;
  return look;
}

void FirstLook::hand_to(Taker take) {
  std::unique_lock lock(mutex_);
  if (!done_) {
    taker_ = std::move(take);
    return;
  }
  std::optional<LoadedImage> look = std::move(look_);
  look_.reset();
  lock.unlock();
  if (look) take(std::move(*look));
}

void FirstLook::show_in(std::shared_ptr<EarlyPicture> early, const Viewer& view) {
  std::lock_guard lock(mutex_);
  if (shown_) return;
  shown_ = Shown{std::move(early), view};
  if (look_) offer(*look_);
}

// Under the lock, so that the look is not handed over while its pixels are away.
void FirstLook::offer(LoadedImage& look) {
  // The painter takes the pixels at once; the App's copy is made while it draws.
  auto pixels = std::make_shared<const RgbaImage>(std::move(look.image));
  offer_early(*shown_->early, pixels, look, shown_->view);
  look.image = *pixels;
}

void FirstLook::decoded(std::optional<LoadedImage> look) {
  std::unique_lock lock(mutex_);
  done_ = true;
  if (look && shown_) offer(*look);
  if (!taker_) {
    look_ = std::move(look);
    return;
  }
  Taker take = std::move(taker_);
  lock.unlock();
  if (look) take(std::move(*look));
}

}  // namespace kavlo
