#include "first_look.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "image_file.h"
#include "platform/codec.h"
#include "screen_copy.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// What a first look decodes, known from the file's header before the decode.
struct FirstLookPlan {
  std::vector<uint8_t> bytes;
  unsigned denom = 1;  // the reduction; 1 when the look is the whole picture
  std::optional<uint8_t> orientation;
  uint32_t width = 0, height = 0;  // the picture's upright size
};

std::optional<FirstLookPlan> plan_first_look(const fs::path& path, uint32_t box_w, uint32_t box_h) {
  if (!starts_as_jpeg(path)) return std::nullopt;
  auto bytes = read_file_bytes(path);
  if (!bytes || !codec::is_jpeg(*bytes)) return std::nullopt;
  const auto stored = jpeg_size_within_limit(*bytes);
  if (!stored) return std::nullopt;
  FirstLookPlan plan{.bytes = std::move(*bytes), .orientation = {}, .width = 0, .height = 0};
  plan.orientation = codec::read_orientation(codec::Format::Jpeg, plan.bytes);
  std::tie(plan.width, plan.height) = upright_size(stored->width, stored->height, plan.orientation);
  // A tenth smaller than the screen's share is not seen in the moment the first look is shown.
  const double fit = std::min(double(box_w) / plan.width, double(box_h) / plan.height);
  // Without a reduction that does, the whole picture: decoded here, it is on screen before the
  // program's library is loaded and its own decode could begin.
  for (unsigned d : {8u, 4u, 2u}) {
    if (1.0 / d >= 0.9 * fit) {
      plan.denom = d;
      break;
    }
  }
  return plan;
}

std::optional<LoadedImage> decode_first_look(const fs::path& path, FirstLookPlan plan) {
  auto image = codec::decode_jpeg_scaled(plan.bytes, plan.denom);
  if (!image) return std::nullopt;
  if (plan.orientation) *image = codec::apply_orientation(std::move(*image), *plan.orientation);
  LoadedImage out = loaded(path, display_name(path), std::move(*image), file_size_of(path));
  out.width = plan.width;
  out.height = plan.height;
  return out;
}

}  // namespace

std::optional<LoadedImage> load_first_look(const fs::path& path, uint32_t box_w, uint32_t box_h) {
  auto plan = plan_first_look(path, box_w, box_h);
  if (!plan) return std::nullopt;
  return decode_first_look(path, std::move(*plan));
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
    auto plan = plan_first_look(look->path_, box.width, box.height);
    look->planned(plan && plan->denom == 1);
    look->decoded(plan ? decode_first_look(look->path_, std::move(*plan)) : std::nullopt);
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
  if (whole_ == true) return;
  std::optional<LoadedImage> look = std::move(look_);
  look_.reset();
  lock.unlock();
  if (look) take(std::move(*look));
}

std::optional<LoadedImage> FirstLook::take_whole() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return whole_ == false || done_; });
  if (whole_ != true) return std::nullopt;
  std::optional<LoadedImage> look = std::move(look_);
  look_.reset();
  return look;
}

void FirstLook::planned(bool whole) {
  {
    std::lock_guard lock(mutex_);
    whole_ = whole;
  }
  changed_.notify_all();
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
  if (!taker_ || whole_ == true) {
    look_ = std::move(look);
    lock.unlock();
    changed_.notify_all();
    return;
  }
  Taker take = std::move(taker_);
  lock.unlock();
  if (look) take(std::move(*look));
}

}  // namespace kavlo
