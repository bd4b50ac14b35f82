#pragma once
// Small pixel helpers shared by the decoders (their byte reads come from base/byte_walk.h).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/byte_walk.h"
#include "platform/codec/formats.h"
#include "platform/codec/limits.h"

namespace kavlo::codec {

inline bool starts_with(Bytes data, const char* text) {
  const size_t n = std::strlen(text);
  return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}

// A picture of the given size after the allocation limit check, or the limit's error text. Its
// pixels are not initialised: the decoder writes every one.
[[nodiscard]] inline std::expected<RgbaImage, std::string> allocate_rgba(uint64_t width, uint64_t height) {
  if (auto error = check_image_size(width, height, 4)) return std::unexpected(*error);
  RgbaImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.resize(size_t(width) * height * 4);
  return image;
}

// The same, transparent black throughout: for decoders that may leave pixels unwritten.
[[nodiscard]] inline std::expected<RgbaImage, std::string> allocate_clear_rgba(uint64_t width, uint64_t height) {
  if (auto error = check_image_size(width, height, 4)) return std::unexpected(*error);
  return RgbaImage{uint32_t(width), uint32_t(height), PixelBytes(size_t(width) * height * 4, 0)};
}

// 16-bit sample to 8 bits, rounded.
inline uint8_t narrow16(uint32_t v) { return uint8_t((v * 255 + 32767) / 65535); }

// A sample of 0..maxval to 8 bits, rounded.
inline uint8_t scale_to_8(uint32_t v, uint32_t maxval) {
  if (v >= maxval) return 255;
  return uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
}

// A linear light value to an 8-bit display value: gamma 2.2, clamped.
inline uint8_t linear_to_8(float v) {
  if (!(v > 0.0f)) return 0;
  const float g = std::pow(v, 1.0f / 2.2f) * 255.0f + 0.5f;
  return g >= 255.0f ? 255 : uint8_t(g);
}

// An alpha (coverage) value 0..1 to 8 bits, clamped.
inline uint8_t unit_to_8(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 1.0f ? 255 : uint8_t(v * 255.0f + 0.5f);
}

}  // namespace kavlo::codec
