#pragma once
// Small pixel helpers shared by the decoders.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/codec/formats.h"
#include "platform/codec/limits.h"

namespace kavlo::codec {

inline uint16_t read_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t read_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline bool starts_with(Bytes data, const char* text) {
  const size_t n = std::strlen(text);
  return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}

// A picture of the given size after the allocation limit check, or the limit's error text.
[[nodiscard]] inline std::expected<RgbaImage, std::string> allocate_rgba(uint64_t width, uint64_t height) {
  if (auto error = check_image_size(width, height, 4)) return std::unexpected(*error);
  RgbaImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.resize(size_t(width) * height * 4);
  return image;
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
