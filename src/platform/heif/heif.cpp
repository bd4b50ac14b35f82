/*
 * Loads libheif on the first decode and keeps the loaded function table for the process.
 * decode_primary then reads the container from the caller's bytes in place, checks the declared
 * size against the codec limits, decodes the primary image to interleaved RGB or RGBA, and copies
 * its rows into a Picture without the decoder's stride padding. Each decoder object is owned by a
 * unique_ptr with the library's release function, so every early return frees what was already
 * made.
 */
#include "platform/heif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

#include "platform/codec/limits.h"
#include "platform/dynamic_library.h"

namespace kavlo::heif {
namespace {

// libheif brings the HEVC and AV1 codecs with it, whose loading would hold up every start of the
// viewer while HEIC files are rare: it is loaded when the first one is decoded.
struct Heif {
  // Each field has the exact type of the libheif function of the same name, so the cast in bind
  // yields a pointer with libheif's own signature.
  decltype(&::heif_context_alloc) context_alloc;
  decltype(&::heif_context_free) context_free;
  decltype(&::heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
  decltype(&::heif_context_get_primary_image_handle) context_get_primary_image_handle;
  decltype(&::heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
  decltype(&::heif_image_handle_get_width) image_handle_get_width;
  decltype(&::heif_image_handle_get_height) image_handle_get_height;
  decltype(&::heif_image_handle_release) image_handle_release;
  decltype(&::heif_decode_image) decode_image;
  decltype(&::heif_image_get_colorspace) image_get_colorspace;
  decltype(&::heif_image_get_chroma_format) image_get_chroma_format;
  decltype(&::heif_image_get_width) image_get_width;
  decltype(&::heif_image_get_height) image_get_height;
  decltype(&::heif_image_get_plane_readonly) image_get_plane_readonly;
  decltype(&::heif_image_release) image_release;
};

[[nodiscard]] std::expected<Heif, std::string> open_heif() {
  // The && chain stops at the first symbol that cannot be bound, and load_functions then reports
  // the loader's text for that symbol after the prefix.
  return load_functions<Heif>("libheif.so.1", "HEIF decoder not available", [](DynamicLibrary& l, Heif& h) {
    return l.bind("heif_context_alloc", h.context_alloc) && l.bind("heif_context_free", h.context_free) &&
           l.bind("heif_context_read_from_memory_without_copy", h.context_read_from_memory_without_copy) &&
           l.bind("heif_context_get_primary_image_handle", h.context_get_primary_image_handle) &&
           l.bind("heif_image_handle_has_alpha_channel", h.image_handle_has_alpha_channel) &&
           l.bind("heif_image_handle_get_width", h.image_handle_get_width) &&
           l.bind("heif_image_handle_get_height", h.image_handle_get_height) &&
           l.bind("heif_image_handle_release", h.image_handle_release) && l.bind("heif_decode_image", h.decode_image) &&
           l.bind("heif_image_get_colorspace", h.image_get_colorspace) &&
           l.bind("heif_image_get_chroma_format", h.image_get_chroma_format) &&
           l.bind("heif_image_get_width", h.image_get_width) && l.bind("heif_image_get_height", h.image_get_height) &&
           l.bind("heif_image_get_plane_readonly", h.image_get_plane_readonly) &&
           l.bind("heif_image_release", h.image_release);
  });
}

// Loaded once, whichever loader thread decodes the first HEIC file.
const std::expected<Heif, std::string>& heif() {
  // A function-local static is initialised once even when several loader threads arrive together;
  // a failed load is kept as well, so later decodes return the same error without trying again.
  static const std::expected<Heif, std::string> loaded = open_heif();
  return loaded;
}

// Each decoder object is handed back with the decoder's own release function.
using ContextPtr = std::unique_ptr<heif_context, decltype(&::heif_context_free)>;
using HandlePtr = std::unique_ptr<heif_image_handle, decltype(&::heif_image_handle_release)>;
using ImagePtr = std::unique_ptr<heif_image, decltype(&::heif_image_release)>;

// Maps what the decoded image reports, not what was asked for: RGB is told apart as Rgba or Rgb by
// its chroma layout, and any colour space not listed becomes Undefined.
ColorSpace color_space_of(const Heif& api, const heif_image* image) {
  switch (api.image_get_colorspace(image)) {
    case heif_colorspace_RGB:
      return api.image_get_chroma_format(image) == heif_chroma_interleaved_RGBA ? ColorSpace::Rgba : ColorSpace::Rgb;
    case heif_colorspace_YCbCr:
      return ColorSpace::YCbCr;
    case heif_colorspace_monochrome:
      return ColorSpace::Monochrome;
    default:
      return ColorSpace::Undefined;
  }
}

}  // namespace

const char* color_space_name(ColorSpace space) {
  switch (space) {
    case ColorSpace::Rgb:
      return "RGB";
    case ColorSpace::Rgba:
      return "RGBA";
    case ColorSpace::YCbCr:
      return "YCbCr";
    case ColorSpace::Monochrome:
      return "monochrome";
    case ColorSpace::Undefined:
      break;
  }
  return "undefined";
}

std::expected<Picture, std::string> decode_primary(std::span<const uint8_t> bytes) {
  const auto& loaded = heif();
  if (!loaded) return std::unexpected(loaded.error());
  const Heif& api = *loaded;
  ContextPtr context(api.context_alloc(), api.context_free);
  if (!context) return std::unexpected(std::string("out of memory"));
  // Nothing is copied, so the span must stay valid until the context is freed when this function
  // returns.
  heif_error err = api.context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  heif_image_handle* raw_handle = nullptr;
  err = api.context_get_primary_image_handle(context.get(), &raw_handle);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  HandlePtr handle(raw_handle, api.image_handle_release);
  // The decoder would allocate whatever the container declares.
  const int declared_w = api.image_handle_get_width(handle.get()),
            declared_h = api.image_handle_get_height(handle.get());
  // Negative sizes are clamped to 0 before the unsigned conversion, and 4 bytes per pixel are
  // assumed even for an RGB decode; for example, a declared -5 x 100 is checked as 0 x 100.
  if (auto error = codec::check_image_size(uint64_t(std::max(declared_w, 0)), uint64_t(std::max(declared_h, 0)), 4))
    return std::unexpected(*error);
  const bool alpha = api.image_handle_has_alpha_channel(handle.get());
  heif_image* raw_image = nullptr;
  err = api.decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  ImagePtr image(raw_image, api.image_release);

  Picture picture;
  picture.color_space = color_space_of(api, image.get());
  const int w = api.image_get_width(image.get(), heif_channel_interleaved);
  const int h = api.image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = api.image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // Without a usable size or plane the result is an empty Picture (0 x 0, no samples) rather than
  // an error; only its colour space is set.
  if (w <= 0 || h <= 0 || !plane) return picture;
  // For example, w = 100 with alpha gives 400 bytes per row; the plane's stride may be larger
  // because of padding at the end of each row.
  const size_t row_bytes = size_t(w) * (alpha ? 4 : 3);
  if (size_t(stride) < row_bytes) return std::unexpected(std::string("invalid image plane"));
  picture.width = uint32_t(w);
  picture.height = uint32_t(h);
  picture.samples.resize(row_bytes * size_t(h));
  // Row y starts at y * stride in the plane and at y * row_bytes in samples, which drops the
  // padding.
  for (int y = 0; y < h; ++y)
    std::memcpy(picture.samples.data() + row_bytes * y, plane + size_t(stride) * y, row_bytes);
  return picture;
}

}  // namespace kavlo::heif
