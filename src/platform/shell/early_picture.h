#pragma once
// A picture put into the window through the window system while the GL renderer is still being
// set up (loading the GL driver takes longer than decoding a first look); the first GL frame then
// draws over it. The start-up's loaders offer pictures, the shell's painter draws the newest one.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/rgba_image.h"

namespace kavlo {

struct Rect;

class EarlyPicture {
 public:
  // Where the picture goes in a window of the given size (in pixels from its top-left corner):
  // exactly where the first frame will draw it.
  using Placement = std::function<Rect(float window_width, float window_height)>;
  struct Look {
    std::shared_ptr<const RgbaImage> pixels;  // shared: a screen's worth is not copied for it
    Placement place;
  };

  // Thread-safe. Replaces an earlier offer; dropped once the painter is done.
  void offer(std::shared_ptr<const RgbaImage> pixels, Placement place);
  // Waits for an offer newer than `seen` (0 at first); none once closed. `seen` becomes its number.
  std::shared_ptr<const Look> wait_newer(uint64_t& seen);
  // The GL renderer has taken over: waiters return, offers are dropped.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const Look> latest_;
  uint64_t number_ = 0;
  bool closed_ = false;
};

namespace shell {

// The background and the picture's pixels for `dest` of the window, `dest` given in whole pixels
// inside the window: each pixel sampled bilinearly from the picture at its centre and laid over
// the background by its alpha. Packed as 0xRRGGBB.
std::vector<uint32_t> compose_early_pixels(const RgbaImage& picture, int dest_w, int dest_h, uint32_t background);

// 0xRRGGBB as a pixel of a visual with these channel masks; none unless each channel has 8 bits,
// the only layout the painter draws.
std::optional<unsigned long> visual_pixel(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                                          uint32_t rgb);

// Draws the offers into the X11 window from a thread of its own, through a connection of its own
// to the default display, until destroyed; stopping waits for a drawing under way, so that
// nothing comes after the first GL frame. The first drawing waits for `wait_shown` (false: never
// shown, the painter ends): what is drawn into a window not on screen yet is lost.
class EarlyPainter {
 public:
  static std::unique_ptr<EarlyPainter> start(unsigned long window, std::shared_ptr<EarlyPicture> picture,
                                             uint32_t background, std::function<bool()> wait_shown);
  ~EarlyPainter();
  EarlyPainter(const EarlyPainter&) = delete;
  EarlyPainter& operator=(const EarlyPainter&) = delete;

 private:
  struct State;
  explicit EarlyPainter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace shell

}  // namespace kavlo
