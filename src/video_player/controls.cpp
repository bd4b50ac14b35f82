// The video control bar's texts.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "video_player.h"

namespace kavlo {

std::string format_duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "00:00";
  // Saturate instead of overflowing the conversion for absurdly long times.
  const double rounded = std::round(seconds);
  constexpr double kLimit = 0x1p64;
  const uint64_t t = rounded >= kLimit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(rounded);
  if (t < 3600) return fmt::format("{:02}:{:02}", t / 60, t % 60);
  return fmt::format("{:02}:{:02}:{:02}", t / 3600, t / 60 % 60, t % 60);
}

}  // namespace kavlo
