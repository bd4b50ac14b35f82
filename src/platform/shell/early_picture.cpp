// The early picture: the offers of the start-up's loaders, and their painter, which draws through
// Xlib on a connection of its own (the main thread meanwhile sets up GL on SDL's connection).
#include "platform/shell/early_picture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <thread>

#include "platform/shell.h"

namespace kavlo {

void EarlyPicture::offer(std::shared_ptr<const RgbaImage> pixels, Placement place) {
  auto look = std::make_shared<const Look>(Look{std::move(pixels), std::move(place)});
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    latest_ = std::move(look);
    ++number_;
  }
  changed_.notify_all();
}

std::shared_ptr<const EarlyPicture::Look> EarlyPicture::wait_newer(uint64_t& seen) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || number_ != seen; });
  if (closed_) return nullptr;
  seen = number_;
  return latest_;
}

void EarlyPicture::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    latest_.reset();
  }
  changed_.notify_all();
}

namespace shell {

namespace {

// Whole pixels of `r`, cut to the window.
struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};

PixelBox pixel_box(const Rect& r, int window_w, int window_h) {
  const int x0 = std::clamp(int(std::lround(r.min.x)), 0, window_w),
            y0 = std::clamp(int(std::lround(r.min.y)), 0, window_h);
  const int x1 = std::clamp(int(std::lround(r.max.x)), x0, window_w),
            y1 = std::clamp(int(std::lround(r.max.y)), y0, window_h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The visual's colour layout: only 8 bits per channel, the common case, is drawn.
struct Layout {
  int red = 0, green = 0, blue = 0;
};

std::optional<Layout> layout_of(const Visual* visual) {
  const auto shift = [](unsigned long mask) -> int { return std::popcount(mask) == 8 ? std::countr_zero(mask) : -1; };
  Layout l{shift(visual->red_mask), shift(visual->green_mask), shift(visual->blue_mask)};
  if (l.red < 0 || l.green < 0 || l.blue < 0) return std::nullopt;
  return l;
}

uint32_t in_layout(uint32_t rgb, const Layout& l) {
  return ((rgb >> 16 & 0xff) << l.red) | ((rgb >> 8 & 0xff) << l.green) | ((rgb & 0xff) << l.blue);
}

void fill(Display* d, ::Window w, GC gc, PixelBox b) {
  if (b.w > 0 && b.h > 0) XFillRectangle(d, w, gc, b.x, b.y, unsigned(b.w), unsigned(b.h));
}

// The background around the picture, then the picture: no pixel is drawn twice.
void paint(Display* d, ::Window w, const EarlyPicture::Look& look, uint32_t background) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.depth < 24) return;
  const auto layout = layout_of(a.visual);
  if (!layout || !look.pixels || look.pixels->width == 0 || look.pixels->height == 0) return;
  const PixelBox b = pixel_box(look.place(float(a.width), float(a.height)), a.width, a.height);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, in_layout(background, *layout));
  fill(d, w, gc, {0, 0, a.width, b.y});
  fill(d, w, gc, {0, b.y + b.h, a.width, a.height - b.y - b.h});
  fill(d, w, gc, {0, b.y, b.x, b.h});
  fill(d, w, gc, {b.x + b.w, b.y, a.width - b.x - b.w, b.h});
  if (b.w > 0 && b.h > 0) {
    std::vector<uint32_t> pixels = compose_early_pixels(*look.pixels, b.w, b.h, background);
    if (layout->red != 16 || layout->green != 8 || layout->blue != 0)
      for (uint32_t& p : pixels) p = in_layout(p, *layout);
    XImage* image = XCreateImage(d, a.visual, unsigned(a.depth), ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                 unsigned(b.w), unsigned(b.h), 32, b.w * 4);
    if (image) {
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      XPutImage(d, w, gc, image, 0, 0, b.x, b.y, unsigned(b.w), unsigned(b.h));
      image->data = nullptr;  // the vector's
      XDestroyImage(image);
    }
  }
  XFreeGC(d, gc);
  // Done on the server before the painter may be stopped, so that nothing comes after GL's frame.
  XSync(d, False);
}

// Until the picture is painted, and wherever the window is exposed before GL draws, the server
// fills it with the view's background instead of black.
void set_background(Display* d, ::Window w, uint32_t background) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.depth < 24) return;
  const auto layout = layout_of(a.visual);
  if (!layout) return;
  XSetWindowBackground(d, w, in_layout(background, *layout));
  XClearWindow(d, w);
  XFlush(d);
}

}  // namespace

std::vector<uint32_t> compose_early_pixels(const RgbaImage& picture, int dest_w, int dest_h, uint32_t background) {
  std::vector<uint32_t> out(size_t(std::max(dest_w, 0)) * size_t(std::max(dest_h, 0)), background);
  if (picture.width == 0 || picture.height == 0 || out.empty()) return out;
  // Bilinear in 8-bit fixed point, as the GL frame samples it: for each destination column and
  // row the two source ones and the weight of the second.
  struct Tap {
    uint32_t first, second, weight;
  };
  const auto taps = [](uint32_t source, int dest) {
    std::vector<Tap> t(static_cast<size_t>(dest));
    const float step = float(source) / float(dest);
    for (int i = 0; i < dest; ++i) {
      const float at = std::clamp((float(i) + 0.5f) * step - 0.5f, 0.0f, float(source - 1));
      const auto first = uint32_t(at);
      t[size_t(i)] = {first, std::min(first + 1, source - 1), uint32_t(std::lround((at - float(first)) * 256))};
    }
    return t;
  };
  const std::vector<Tap> columns = taps(picture.width, dest_w), rows = taps(picture.height, dest_h);
  const uint32_t bg[3] = {background >> 16 & 0xff, background >> 8 & 0xff, background & 0xff};
  const uint8_t* pixels = picture.pixels.data();
  const size_t stride = size_t(picture.width) * 4;
  for (int y = 0; y < dest_h; ++y) {
    const Tap& r = rows[size_t(y)];
    const uint8_t* top = pixels + r.first * stride;
    const uint8_t* bottom = pixels + r.second * stride;
    uint32_t* line = out.data() + size_t(y) * size_t(dest_w);
    for (int x = 0; x < dest_w; ++x) {
      const Tap& c = columns[size_t(x)];
      uint32_t v[4];
      for (int k = 0; k < 4; ++k) {
        const uint32_t upper = top[c.first * 4 + k] * (256 - c.weight) + top[c.second * 4 + k] * c.weight;
        const uint32_t lower = bottom[c.first * 4 + k] * (256 - c.weight) + bottom[c.second * 4 + k] * c.weight;
        v[k] = (upper * (256 - r.weight) + lower * r.weight + 32768) >> 16;
      }
      if (v[3] != 255)
        for (int k = 0; k < 3; ++k) v[k] = (v[k] * v[3] + bg[k] * (255 - v[3]) + 127) / 255;
      line[x] = v[0] << 16 | v[1] << 8 | v[2];
    }
  }
  return out;
}

struct EarlyPainter::State {
  std::shared_ptr<EarlyPicture> picture;
  std::thread thread;
};

EarlyPainter::EarlyPainter(std::unique_ptr<State> state) : state_(std::move(state)) {}

EarlyPainter::~EarlyPainter() {
  state_->picture->close();
  state_->thread.join();
}

std::unique_ptr<EarlyPainter> EarlyPainter::start(SDL_Window* window, std::shared_ptr<EarlyPicture> picture,
                                                  uint32_t background) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!picture || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  const ::Window target = info.info.x11.window;
  set_background(info.info.x11.display, target, background);
  std::string display_name = XDisplayString(info.info.x11.display);
  auto state = std::make_unique<State>();
  state->picture = std::move(picture);
  state->thread = std::thread([picture = state->picture, target, display_name = std::move(display_name), background] {
    pthread_setname_np(pthread_self(), "kavlo-early-pic");
    Display* d = XOpenDisplay(display_name.c_str());
    if (!d) return;
    uint64_t seen = 0;
    while (const auto look = picture->wait_newer(seen)) paint(d, target, *look, background);
    XCloseDisplay(d);
  });
  return std::unique_ptr<EarlyPainter>(new EarlyPainter(std::move(state)));
}

}  // namespace shell

}  // namespace kavlo
