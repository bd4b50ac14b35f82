#include "platform/monitors.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>

namespace kavlo::monitors {

namespace {

uint64_t shared_area(const Rect& a, const Rect& b) {
  const int64_t width = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const int64_t height = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

Rect to_rect(const SDL_Rect& r) { return Rect{r.x, r.y, r.x + r.w, r.y + r.h}; }

std::vector<Monitor> read_displays() {
  std::vector<Monitor> monitors;
  // SDL falls back to drivers without a screen, whose one display is made up.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy" || driver == "evdev") return monitors;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds, usable;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
    monitors.push_back(Monitor{to_rect(bounds), to_rect(usable)});
  }
  return monitors;
}

}  // namespace

std::optional<std::size_t> monitor_from_rect(std::span<const Monitor> monitors, const Rect& rect, Fallback fallback) {
  std::optional<std::size_t> best;
  uint64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const uint64_t area = shared_area(monitors[i].bounds, rect);
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  if (!best && fallback == Fallback::Primary && !monitors.empty()) best = 0;
  return best;
}

std::vector<Monitor> list_monitors() {
  // Started here, the video subsystem stays up: stopping it would close the display connection,
  // and an X server left without clients resets and refuses the window opened right after.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return {};
  return read_displays();
}

}  // namespace kavlo::monitors
