// Farbfeld: "farbfeld", width and height, then 16-bit big-endian RGBA.
#include "platform/codec/pixels.h"

namespace kavlo::codec {

DecodeResult decode_farbfeld(Bytes data) {
  if (data.size() < 16) return std::unexpected(std::string("Farbfeld header is truncated"));
  const uint32_t width = read_be32(&data[8]), height = read_be32(&data[12]);
  if (auto error = check_image_size(width, height, 4)) return std::unexpected(*error);
  // The body is checked before the picture is made: a short file does not cost its declared size.
  const Bytes body = data.subspan(16);
  if (body.size() / 8 < uint64_t(width) * height) return std::unexpected(std::string("Farbfeld data is truncated"));
  auto image = allocate_rgba(width, height);
  if (!image) return image;
  for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = narrow16(read_be16(&body[i * 2]));
  return image;
}

}  // namespace kavlo::codec
