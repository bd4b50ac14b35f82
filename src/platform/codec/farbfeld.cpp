// Farbfeld: "farbfeld", width and height, then 16-bit big-endian RGBA.
#include "platform/codec/pixels.h"

namespace kavlo::codec {

DecodeResult decode_farbfeld(Bytes data) {
  if (data.size() < 16) return std::unexpected(std::string("Farbfeld header is truncated"));
  auto image = allocate_rgba(read_be32(&data[8]), read_be32(&data[12]));
  if (!image) return image;
  const Bytes body = data.subspan(16);
  if (body.size() / 8 < size_t(image->width) * image->height)
    return std::unexpected(std::string("Farbfeld data is truncated"));
  for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = narrow16(read_be16(&body[i * 2]));
  return image;
}

}  // namespace kavlo::codec
