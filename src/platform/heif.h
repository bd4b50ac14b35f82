#pragma once
// The HEIF/HEIC decoder: the primary image of a container, as 8-bit interleaved samples.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/rgba_image.h"

namespace kavlo::heif {

enum class ColorSpace { Rgb, Rgba, YCbCr, Monochrome, Undefined };

// The colour space's name as the decoder calls it.
const char* color_space_name(ColorSpace space);

struct Picture {
  uint32_t width = 0;  // 0 when the decoder reports no size
  uint32_t height = 0;
  ColorSpace color_space = ColorSpace::Undefined;
  PixelBytes samples;  // rows packed without padding
};

// Decodes the primary image with the decoder's default options, into RGB (RGBA when the image has
// an alpha channel). The error is the decoder's text.
[[nodiscard]] std::expected<Picture, std::string> decode_primary(std::span<const uint8_t> bytes);

}  // namespace kavlo::heif
