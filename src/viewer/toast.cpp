// Status messages (toasts): showing one and its age.
#include <chrono>
#include <string>
#include <string_view>

#include "viewer.h"

namespace kavlo {

// Gives the seconds from `from` to `to`, or 0 when `to` is not later, so a toast's age is never
// negative.
float seconds_since(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0.0f;
  return std::chrono::duration<float>(to - from).count();
}

void Viewer::show_status(std::string_view text, float seconds) { show_status_string(std::string(text), seconds); }

void Viewer::show_status_string(std::string text, float seconds) {
  // Replaces any toast still showing, and its age starts again from now.
  toast = Toast{std::move(text), Clock::now(), seconds};
}

}  // namespace kavlo
