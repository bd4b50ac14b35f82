#pragma once
#include <cstdint>
#include <vector>

namespace kavlo {

// Decoded pixels: straight (not premultiplied) RGBA8, rows top to bottom, no padding.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

}  // namespace kavlo
