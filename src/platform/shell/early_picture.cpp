// The early picture: the offers of the start-up's loaders, and their painter, which draws through
// Xlib on a connection of its own (the main thread meanwhile starts SDL and sets up GL).
#include "platform/shell/early_picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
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

std::optional<Layout> layout_of(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask) {
  const auto shift = [](unsigned long mask) -> int { return std::popcount(mask) == 8 ? std::countr_zero(mask) : -1; };
  Layout l{shift(red_mask), shift(green_mask), shift(blue_mask)};
  if (l.red < 0 || l.green < 0 || l.blue < 0) return std::nullopt;
  return l;
}

std::optional<Layout> layout_of(const Visual* visual) {
  return layout_of(visual->red_mask, visual->green_mask, visual->blue_mask);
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

}  // namespace

std::optional<unsigned long> visual_pixel(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                                          uint32_t rgb) {
  const auto layout = layout_of(red_mask, green_mask, blue_mask);
  if (!layout) return std::nullopt;
  return in_layout(rgb, *layout);
}

namespace {

// For one destination column or row: the two source ones it is sampled between and the weight
// of the second, in 8-bit fixed point, as the GL frame samples it.
struct Tap {
  uint32_t first, second, weight;
};

std::vector<Tap> taps(uint32_t source, int dest) {
  std::vector<Tap> t(static_cast<size_t>(dest));
  const float step = float(source) / float(dest);
  for (int i = 0; i < dest; ++i) {
    const float at = std::clamp((float(i) + 0.5f) * step - 0.5f, 0.0f, float(source - 1));
    const auto first = uint32_t(at);
    t[size_t(i)] = {first, std::min(first + 1, source - 1), uint32_t(std::lround((at - float(first)) * 256))};
  }
  return t;
}

// One source row scaled to the destination's width, each channel times 256.
void scale_row(const uint8_t* source, const std::vector<Tap>& columns, uint16_t* out) {
  for (const Tap& c : columns) {
    const uint8_t* a = source + c.first * 4;
    const uint8_t* b = source + c.second * 4;
    for (int k = 0; k < 4; ++k) *out++ = uint16_t(a[k] * (256 - c.weight) + b[k] * c.weight);
  }
}

// Destination rows [y0, y1): each source row is scaled across once, then two of them are mixed
// down, which the compiler can do many channels at a time.
void compose_rows(const RgbaImage& picture, const std::vector<Tap>& columns, const std::vector<Tap>& rows,
                  uint32_t background, int y0, int y1, uint32_t* out) {
  const size_t width = columns.size(), channels = width * 4;
  const size_t stride = size_t(picture.width) * 4;
  std::vector<uint16_t> upper(channels), lower(channels);
  std::vector<uint8_t> mixed(channels);
  uint32_t upper_row = UINT32_MAX, lower_row = UINT32_MAX;
  const uint32_t bg[3] = {background >> 16 & 0xff, background >> 8 & 0xff, background & 0xff};
  for (int y = y0; y < y1; ++y) {
    const Tap& r = rows[size_t(y)];
    if (r.first == lower_row && r.first != upper_row) {
      std::swap(upper, lower);
      std::swap(upper_row, lower_row);
    }
    if (r.first != upper_row) scale_row(picture.pixels.data() + r.first * stride, columns, upper.data());
    upper_row = r.first;
    if (r.second != lower_row) scale_row(picture.pixels.data() + r.second * stride, columns, lower.data());
    lower_row = r.second;
    const uint32_t w_upper = 256 - r.weight, w_lower = r.weight;
    for (size_t i = 0; i < channels; ++i)
      mixed[i] = uint8_t((uint32_t(upper[i]) * w_upper + uint32_t(lower[i]) * w_lower + 32768) >> 16);
    uint32_t* line = out + size_t(y) * width;
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* v = mixed.data() + x * 4;
      if (v[3] == 255) {
        line[x] = uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2];
        continue;
      }
      uint32_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = (v[k] * v[3] + bg[k] * (255u - v[3]) + 127) / 255;
      line[x] = c[0] << 16 | c[1] << 8 | c[2];
    }
  }
}

}  // namespace

std::vector<uint32_t> compose_early_pixels(const RgbaImage& picture, int dest_w, int dest_h, uint32_t background) {
  std::vector<uint32_t> out(size_t(std::max(dest_w, 0)) * size_t(std::max(dest_h, 0)), background);
  if (picture.width == 0 || picture.height == 0 || out.empty()) return out;
  const std::vector<Tap> columns = taps(picture.width, dest_w), rows = taps(picture.height, dest_h);
  // A full screen is millions of pixels, drawn while the user waits: bands on a few cores.
  constexpr size_t kPixelsPerBand = 1 << 18;
  const int bands =
      int(std::clamp<size_t>(out.size() / kPixelsPerBand, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
  const auto band = [&](int i) {
    compose_rows(picture, columns, rows, background, dest_h * i / bands, dest_h * (i + 1) / bands, out.data());
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < bands; ++i) helpers.emplace_back(band, i);
  band(0);
  for (std::thread& t : helpers) t.join();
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

std::unique_ptr<EarlyPainter> EarlyPainter::start(unsigned long window, std::shared_ptr<EarlyPicture> picture,
                                                  uint32_t background, std::function<bool()> wait_shown) {
  if (!picture) return nullptr;
  const ::Window target = window;
  auto state = std::make_unique<State>();
  state->picture = std::move(picture);
  state->thread = std::thread([picture = state->picture, target, background, wait_shown = std::move(wait_shown)] {
    pthread_setname_np(pthread_self(), "kavlo-early-pic");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    uint64_t seen = 0;
    if (!wait_shown()) {
      XCloseDisplay(d);
      return;
    }
    while (const auto look = picture->wait_newer(seen)) paint(d, target, *look, background);
    XCloseDisplay(d);
  });
  return std::unique_ptr<EarlyPainter>(new EarlyPainter(std::move(state)));
}

}  // namespace shell

}  // namespace kavlo
