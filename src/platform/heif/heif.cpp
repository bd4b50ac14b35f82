#include "platform/heif.h"

#include <cstring>
#include <memory>

#include <libheif/heif.h>

namespace kavlo::heif {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using ContextPtr = std::unique_ptr<heif_context, Deleter<heif_context_free>>;
using HandlePtr = std::unique_ptr<heif_image_handle, Deleter<heif_image_handle_release>>;
using ImagePtr = std::unique_ptr<heif_image, Deleter<heif_image_release>>;

ColorSpace color_space_of(const heif_image* image) {
  switch (heif_image_get_colorspace(image)) {
    case heif_colorspace_RGB:
      return heif_image_get_chroma_format(image) == heif_chroma_interleaved_RGBA ? ColorSpace::Rgba
                                                                                 : ColorSpace::Rgb;
    case heif_colorspace_YCbCr: return ColorSpace::YCbCr;
    case heif_colorspace_monochrome: return ColorSpace::Monochrome;
    default: return ColorSpace::Undefined;
  }
}

}  // namespace

const char* color_space_name(ColorSpace space) {
  switch (space) {
    case ColorSpace::Rgb: return "RGB";
    case ColorSpace::Rgba: return "RGBA";
    case ColorSpace::YCbCr: return "YCbCr";
    case ColorSpace::Monochrome: return "monochrome";
    case ColorSpace::Undefined: break;
  }
  return "undefined";
}

std::expected<Picture, std::string> decode_primary(std::span<const uint8_t> bytes) {
  ContextPtr context(heif_context_alloc());
  if (!context) return std::unexpected(std::string("out of memory"));
  heif_error err = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  heif_image_handle* raw_handle = nullptr;
  err = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  HandlePtr handle(raw_handle);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  heif_image* raw_image = nullptr;
  err = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  ImagePtr image(raw_image);

  Picture picture;
  picture.color_space = color_space_of(image.get());
  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (w <= 0 || h <= 0 || !plane) return picture;
  const size_t row_bytes = size_t(w) * (alpha ? 4 : 3);
  if (size_t(stride) < row_bytes) return std::unexpected(std::string("invalid image plane"));
  picture.width = uint32_t(w);
  picture.height = uint32_t(h);
  picture.samples.resize(row_bytes * size_t(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(picture.samples.data() + row_bytes * y, plane + size_t(stride) * y, row_bytes);
  return picture;
}

}  // namespace kavlo::heif
