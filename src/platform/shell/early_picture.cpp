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

void EarlyPicture::offer(RgbaImage pixels, Placement place) {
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

// One channel of the picture at (x, y) in its pixels, bilinear, edges repeated.
struct Sample {
  float r, g, b, a;
};

Sample sample(const RgbaImage& picture, float x, float y) {
  const float fx = std::clamp(x - 0.5f, 0.0f, float(picture.width - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, float(picture.height - 1));
  const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
  const uint32_t x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
  const float tx = fx - float(x0), ty = fy - float(y0);
  const auto at = [&](uint32_t px, uint32_t py, int c) {
    return float(picture.pixels[(size_t(py) * picture.width + px) * 4 + size_t(c)]);
  };
  float out[4];
  for (int c = 0; c < 4; ++c) {
    const float top = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * tx;
    const float bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * tx;
    out[c] = top + (bottom - top) * ty;
  }
  return {out[0], out[1], out[2], out[3]};
}

uint32_t over(const Sample& s, uint32_t background) {
  const float a = s.a / 255.0f;
  const auto mix = [&](float c, int shift) {
    const float bg = float((background >> shift) & 0xff);
    return uint32_t(std::lround(bg + (c - bg) * a)) << shift;
  };
  return mix(s.r, 16) | mix(s.g, 8) | mix(s.b, 0);
}

// Whole pixels of `r`, cut to the window.
struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};

PixelBox pixel_box(const Rect& r, int window_w, int window_h) {
  const int x0 = std::clamp(int(std::lround(r.min.x)), 0, window_w), y0 = std::clamp(int(std::lround(r.min.y)), 0, window_h);
  const int x1 = std::clamp(int(std::lround(r.max.x)), x0, window_w), y1 = std::clamp(int(std::lround(r.max.y)), y0, window_h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The visual's colour layout: only 8 bits per channel, the common case, is drawn.
struct Layout {
  int red = 0, green = 0, blue = 0;
};

std::optional<Layout> layout_of(const Visual* visual) {
  const auto shift = [](unsigned long mask) -> int {
    return std::popcount(mask) == 8 ? std::countr_zero(mask) : -1;
  };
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
  if (!layout || look.pixels.width == 0 || look.pixels.height == 0) return;
  const PixelBox b = pixel_box(look.place(float(a.width), float(a.height)), a.width, a.height);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, in_layout(background, *layout));
  fill(d, w, gc, {0, 0, a.width, b.y});
  fill(d, w, gc, {0, b.y + b.h, a.width, a.height - b.y - b.h});
  fill(d, w, gc, {0, b.y, b.x, b.h});
  fill(d, w, gc, {b.x + b.w, b.y, a.width - b.x - b.w, b.h});
  if (b.w > 0 && b.h > 0) {
    std::vector<uint32_t> pixels = compose_early_pixels(look.pixels, b.w, b.h, background);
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

}  // namespace

std::vector<uint32_t> compose_early_pixels(const RgbaImage& picture, int dest_w, int dest_h, uint32_t background) {
  std::vector<uint32_t> out(size_t(std::max(dest_w, 0)) * size_t(std::max(dest_h, 0)), background);
  if (picture.width == 0 || picture.height == 0) return out;
  const float sx = float(picture.width) / float(dest_w), sy = float(picture.height) / float(dest_h);
  for (int y = 0; y < dest_h; ++y)
    for (int x = 0; x < dest_w; ++x)
      out[size_t(y) * size_t(dest_w) + size_t(x)] = over(sample(picture, (float(x) + 0.5f) * sx, (float(y) + 0.5f) * sy), background);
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
