// Still WebP pictures and the first frame of animated ones.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "modules/decoders.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec::modular {
namespace {

// Maps libwebp status codes to messages. Any status not listed, OK included, gets the generic
// text, so callers pass only failures.
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "WebP: out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP: invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP: unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP data is truncated";
    default:
      return "WebP: decoding failed";
  }
}

struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Takes ownership of an image already sized from WebPGetFeatures. The animation decoder composes
// the first frame onto its full canvas, and that canvas is then copied into the image.
DecodeResult first_frame(Bytes data, RgbaImage image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(std::string("WebP: library mismatch"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData webp{data.data(), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&webp, &options));
  if (!decoder) return std::unexpected(std::string("WebP: invalid animation"));
  WebPAnimInfo info;
  // The canvas must match the allocated image: the memcpy below copies exactly image.pixels.size()
  // bytes from the frame.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
      info.canvas_height != image.height)
    return std::unexpected(std::string("WebP: invalid animation"));
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
    return std::unexpected(std::string("WebP: invalid animation frame"));
  // The frame buffer belongs to the decoder and is freed with it, so it is copied before the
  // decoder goes out of scope.
  std::memcpy(image.pixels.data(), frame, image.pixels.size());
  return image;
}

}  // namespace

DecodeResult decode_webp(Bytes data) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(std::string("WebP: library mismatch"));
  // Reads only the headers: width, height and has_animation.
  if (auto status = WebPGetFeatures(data.data(), data.size(), &config.input); status != VP8_STATUS_OK)
    return std::unexpected(status_text(status));
  // The animation decoder keeps two canvases of its own besides our picture, and all three count.
  const uint64_t copies = config.input.has_animation ? 3 : 1;
  // For a 1000 x 1000 animation this checks 12 bytes per pixel; for a still picture it checks 4.
  if (auto error = check_image_size(uint64_t(config.input.width), uint64_t(config.input.height), 4 * copies))
    return std::unexpected(*error);
  auto image = allocate_rgba(uint64_t(config.input.width), uint64_t(config.input.height));
  if (!image) return image;
  if (config.input.has_animation) return first_frame(data, std::move(*image));
  config.output.colorspace = MODE_RGBA;
  // libwebp decodes straight into our pixels. The stride of width * 4 bytes means rows are packed
  // with no padding.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image->pixels.data();
  config.output.u.RGBA.stride = int(image->width * 4);
  config.output.u.RGBA.size = image->pixels.size();
  const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
  // With external memory, this frees only what the decoder allocated itself; our pixels remain.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  return image;
}

}  // namespace kavlo::codec::modular
