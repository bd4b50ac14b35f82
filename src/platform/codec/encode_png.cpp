/*
 * Encodes an RgbaImage into a PNG held in memory, using libspng. The context is held by a
 * unique_ptr with ContextDeleter, so each early return frees it. The options ask for output into
 * libspng's own buffer. The header and the image are written in that order, and the finished
 * buffer is then taken out of the context, copied into a vector and freed with std::free.
 */
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "platform/codec/encode.h"

namespace kavlo::codec {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::string png_error(const char* step, int code) { return fmt::format("PNG {} error: {}", step, spng_strerror(code)); }

}  // namespace

EncodeResult encode_png(const RgbaImage& image) {
  if (auto bad = detail::check_encodable(image)) return std::unexpected(*bad);
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::unexpected(std::string("PNG encoder could not be created"));

  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);  // fastest deflate
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);

  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (const int rc = spng_set_ihdr(ctx.get(), &ihdr)) return std::unexpected(png_error("header", rc));

  // SPNG_ENCODE_FINALIZE writes the closing chunk, so the buffer taken next is a complete file.
  if (const int rc =
          spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return std::unexpected(png_error("encode", rc));

  size_t size = 0;
  int rc = 0;
  // spng_get_png_buffer passes the buffer to the caller, so it is released with std::free. On
  // failure rc carries the reason.
  std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &size, &rc), &std::free);
  if (!buffer) return std::unexpected(png_error("buffer", rc));
  const auto* bytes = static_cast<const uint8_t*>(buffer.get());
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace kavlo::codec
