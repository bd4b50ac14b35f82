#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace kavlo::codec {

// The most one decoded image may allocate.
inline constexpr uint64_t kMaxImageBytes = 536870912;  // 512 MiB

// Checked before any large allocation: an error text when width x height x bytes_per_pixel
// exceeds the limit (or overflows), nothing when it fits.
inline std::optional<std::string> check_image_size(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return fmt::format("invalid image size {} x {}", width, height);
  const uint64_t max_pixels = kMaxImageBytes / bytes_per_pixel;
  if (width > max_pixels || height > max_pixels / width)
    return fmt::format("image of {} x {} pixels exceeds the 512 MiB memory limit", width, height);
  return std::nullopt;
}

}  // namespace kavlo::codec
