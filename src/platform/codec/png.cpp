#include <memory>

#include <spng.h>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

std::string spng_text(int code) {
  if (code == SPNG_IO_EOF || code == SPNG_EIO || code == SPNG_EOF) return "PNG data is truncated";
  return fmt::format("PNG: {}", spng_strerror(code));
}

}  // namespace

DecodeResult decode_png(Bytes data) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(std::string("PNG: out of memory"));
  // Ancillary chunks (text, profiles) are kept in memory: bound them like the picture.
  spng_set_chunk_limits(ctx.get(), kMaxImageBytes, kMaxImageBytes);
  if (int r = spng_set_png_buffer(ctx.get(), data.data(), data.size())) return std::unexpected(spng_text(r));
  spng_ihdr ihdr;
  if (int r = spng_get_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_text(r));
  auto image = allocate_rgba(ihdr.width, ihdr.height);
  if (!image) return image;
  if (int r = spng_decode_image(ctx.get(), image->pixels.data(), image->pixels.size(), SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS))
    return std::unexpected(spng_text(r));
  return image;
}

}  // namespace kavlo::codec
