#pragma once
// Encoders for the thumbnail database: straight RGBA8 in, a complete file in memory out.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/rgba_image.h"

namespace kavlo::codec {

using EncodeResult = std::expected<std::vector<uint8_t>, std::string>;

// Baseline JPEG of the RGB channels (alpha is dropped): quality 1..100 scales the standard
// tables, three components without chroma subsampling, standard Huffman tables, JFIF 1.02
// header with a 1 x 1 aspect ratio.
EncodeResult encode_jpeg(const RgbaImage& image, int quality);

// 8-bit RGBA PNG with fast deflate and a filter chosen per row; no ICC or EXIF chunk.
EncodeResult encode_png(const RgbaImage& image);

namespace detail {
inline std::optional<std::string> check_encodable(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0)
    return fmt::format("invalid image size {} x {}", image.width, image.height);
  if (image.pixels.size() != uint64_t{image.width} * image.height * 4)
    return fmt::format("{} bytes of pixels for a {} x {} image", image.pixels.size(), image.width, image.height);
  return std::nullopt;
}
}  // namespace detail

}  // namespace kavlo::codec
