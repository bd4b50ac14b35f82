#pragma once
// The monitors of the desktop and their work areas: which monitor a rectangle lies on, chosen as
// the system does (largest shared area; nothing, or the primary monitor, when none is shared).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kavlo::monitors {

// Edges in desktop coordinates; right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const Rect&) const = default;
};

struct Monitor {
  Rect bounds;
  Rect work_area;  // the bounds less task bars and docks

  bool operator==(const Monitor&) const = default;
};

// What to answer when the rectangle shares no area with any monitor.
enum class Fallback : uint8_t { None, Primary };

// Position in `monitors` of the monitor sharing the largest area with `rect` (the first of equals).
// The primary monitor is the first of the list; an empty list has none.
std::optional<std::size_t> monitor_from_rect(std::span<const Monitor> monitors, const Rect& rect, Fallback fallback);

// The displays as SDL reports them, the primary first. Starts SDL's video subsystem when nobody
// has (and leaves it running); empty when there is no screen to connect to.
std::vector<Monitor> list_monitors();

struct ScreenSize {
  uint32_t width = 0, height = 0;
};

// The size in pixels of the X screen (all its monitors together), asked of the display server
// directly: on any thread, also before the window system has started. None without an X display.
std::optional<ScreenSize> screen_size_hint();

}  // namespace kavlo::monitors
