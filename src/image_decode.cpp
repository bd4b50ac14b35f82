// load_full, load_thumbnail, decode_heic and the video placeholder.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "image_decode.h"
#include "image_file.h"
#include "platform/codec.h"
#include "platform/codec/limits.h"
#include "platform/heif.h"
#include "video_player.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Bound for the first-frame still of a video in load_full.
constexpr uint32_t kStillMaxWidth = 1920, kStillMaxHeight = 1080;

// What the lower-case extension alone decides.
codec::OpenedAs opened_as(const std::string& ext) {
  // An extension with no known format is left to recognition by content.
  const codec::FileFormat* format = codec::format_of_extension(ext);
  return format ? format->opened_as : codec::OpenedAs::Content;
}

bool is_heif_ext(const std::string& ext) { return opened_as(ext) == codec::OpenedAs::Heif; }

// The texts of the codec steps, which differ between the two entry points.
struct CodecMessages {
  const char* init;
  const char* decode;
};
constexpr CodecMessages kFullMessages{"Decoder init failed: {}", "Image decode failed: {}"};
constexpr CodecMessages kThumbMessages{"Decoder error: {}", "Decode error: {}"};

// The standard path: recognise, decode, turn upright. Recognition works from memory and so cannot
// fail on its own; an unrecognised content fails at decoder creation.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_upright(std::span<const uint8_t> bytes,
                                                                   const CodecMessages& text,
                                                                   const StopCheck& stop = {}) {
  // Recognition and decoder creation are one step here, so its error is reported with the init
  // text.
  auto decoder = codec::make_decoder(bytes);
  if (!decoder) return std::unexpected(fmt::format(fmt::runtime(text.init), decoder.error()));
  const auto orientation = decoder->orientation();
  auto image = decoder->decode(stop);
  // A stop is returned unchanged so that callers can still compare the error with
  // codec::kDecodeStopped; wrapping it in text would hide it.
  if (!image && image.error() == codec::kDecodeStopped) return image;
  if (!image) return std::unexpected(fmt::format(fmt::runtime(text.decode), image.error()));
  // An image with no orientation tag is returned as decoded.
  if (orientation) return codec::apply_orientation(std::move(*image), *orientation);
  return image;
}

// float to unsigned as a saturating cast: NaN and negatives give 0.
uint32_t saturate_u32(float v) {
  // The negated comparison is also true for NaN.
  if (!(v > 0.0f)) return 0;
  // 2^32 is the first float that does not fit.
  return v >= 4294967296.0f ? UINT32_MAX : uint32_t(v);
}

// HEIC pictures are only ever reduced, by nearest-neighbour sampling.
RgbaImage reduce_heic(RgbaImage image, uint32_t max_w, uint32_t max_h) {
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return image;
  // s is the larger shrink factor of the two sides; for example, 4000 x 3000 into 400 x 400 gives
  // s = 10 and 400 x 300.
  const float s = std::fmax(float(w) / float(max_w), float(h) / float(max_h));
  // An s of 1 or less would mean enlarging, which HEIC pictures never are.
  if (!(s > 1.0f)) return image;
  const uint32_t tw = std::max(1u, saturate_u32(std::round(float(w) / s)));
  const uint32_t th = std::max(1u, saturate_u32(std::round(float(h) / s)));
  RgbaImage out;
  out.width = tw;
  out.height = th;
  out.pixels.resize(size_t(tw) * th * 4);
  for (uint32_t y = 0; y < th; ++y) {
    // Each output pixel copies the source pixel at its scaled top-left corner; the min keeps float
    // error from stepping past the last row or column.
    const uint32_t sy = std::min(h - 1, saturate_u32(float(y) * s));
    for (uint32_t x = 0; x < tw; ++x) {
      const uint32_t sx = std::min(w - 1, saturate_u32(float(x) * s));
      std::copy_n(image.pixels.data() + (size_t(sy) * w + sx) * 4, 4, out.pixels.data() + (size_t(y) * tw + x) * 4);
    }
  }
  return out;
}

}  // namespace

std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t w, uint32_t h, uint32_t max_w, uint32_t max_h) {
  // One ratio, the tighter of the two, serves both sides, so the shape is kept and small pictures
  // are enlarged; for example, 100 x 50 into 400 x 400 gives ratio 4 and 400 x 200.
  const double ratio = std::min(double(max_w) / w, double(max_h) / h);
  // Rounding to nearest and then clamping keeps each side at least 1.
  const auto side = [&](uint32_t v) { return uint32_t(std::clamp(std::round(v * ratio), 1.0, double(UINT32_MAX))); };
  return {side(w), side(h)};
}

namespace {

// The side libjpeg gives at 1/denom: rounded up.
uint32_t reduced_side(uint32_t side, unsigned denom) { return uint32_t((uint64_t(side) + denom - 1) / denom); }

// A JPEG thumbnail made from the decoder's reduction: sampled as stored, then turned upright,
// so that the part-pixel last column and row of the reduction stay on the sampler's far edges.
struct ReducedJpeg {
  unsigned denom;
  codec::StoredSize stored;
  std::optional<uint8_t> orientation;
};

// None for other content, for a JPEG whose header does not read or whose full decode fails on
// the memory limit (the decode reports those) and when no reduction covers the thumbnail.
std::optional<ReducedJpeg> reduced_jpeg(std::span<const uint8_t> bytes, uint32_t max_w, uint32_t max_h) {
  // The content decides, not the extension.
  if (codec::guess_format(bytes) != codec::Format::Jpeg) return std::nullopt;
  const auto stored = jpeg_size_within_limit(bytes);
  if (!stored) return std::nullopt;
  const auto orientation = codec::read_orientation(codec::Format::Jpeg, bytes);
  const unsigned denom = jpeg_thumbnail_denominator(stored->width, stored->height, orientation, max_w, max_h);
  // No reduction covers the thumbnail, so the caller falls back to the ordinary decode.
  if (denom == 1) return std::nullopt;
  return ReducedJpeg{denom, *stored, orientation};
}

[[nodiscard]] std::expected<RgbaImage, std::string> reduced_jpeg_thumbnail(std::span<const uint8_t> bytes,
                                                                           const ReducedJpeg& plan, uint32_t max_w,
                                                                           uint32_t max_h, const StopCheck& stop = {}) {
  auto image = codec::decode_jpeg_scaled(bytes, plan.denom, stop);
  if (!image) return std::unexpected(fmt::format(fmt::runtime(kThumbMessages.decode), image.error()));
  const auto [w, h] = upright_size(plan.stored.width, plan.stored.height, plan.orientation);
  const auto [tw, th] = thumbnail_size(w, h, max_w, max_h);
  // The size is chosen for the upright picture and then turned back, so the box filter runs on the
  // stored layout before the orientation is applied.
  const auto [stored_tw, stored_th] = upright_size(tw, th, plan.orientation);  // a quarter turn back
  // The source extent is the stored size over denom, not the decoded size: for example, 1001 / 8 =
  // 125.125 against 126 decoded columns, so the sampler knows how much of the last part-pixel
  // column and row to cover.
  RgbaImage thumbnail = codec::box_thumbnail(*image, stored_tw, stored_th, double(plan.stored.width) / plan.denom,
                                             double(plan.stored.height) / plan.denom);
  if (plan.orientation) return codec::apply_orientation(std::move(thumbnail), *plan.orientation);
  return thumbnail;
}

}  // namespace

unsigned jpeg_thumbnail_denominator(uint32_t stored_w, uint32_t stored_h, std::optional<uint8_t> orientation,
                                    uint32_t max_w, uint32_t max_h) {
  // The encoder fills a block of 8 out with rows or columns of its own: a picture thinner than
  // one block would take them into every reduced pixel.
  if (stored_w < 8 || stored_h < 8) return 1;
  const auto [w, h] = upright_size(stored_w, stored_h, orientation);
  const auto [tw, th] = thumbnail_size(w, h, max_w, max_h);
  // Tried from the strongest reduction down, so the first one that covers both sides wins; for
  // example, 4000 x 3000 into 200 x 200 gives a 200 x 150 thumbnail, and 1/8 gives 500 x 375, so
  // 8.
  for (unsigned d : {8u, 4u, 2u}) {
    if (reduced_side(w, d) >= tw && reduced_side(h, d) >= th) return d;
  }
  return 1;
}

std::optional<LoadedImage> load_reduced_jpeg(const fs::path& path, uint32_t box_w, uint32_t box_h,
                                             const StopCheck& stop) {
  // Only the first bytes are checked before the whole file is read.
  if (!starts_as_jpeg(path)) return std::nullopt;
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  const auto plan = reduced_jpeg(*bytes, box_w, box_h);
  if (!plan) return std::nullopt;
  auto fitted = reduced_jpeg_thumbnail(*bytes, *plan, box_w, box_h, stop);
  if (!fitted) return std::nullopt;
  // width and height describe the full upright picture; the fitted pixels go in screen and image
  // is left empty.
  const auto [width, height] = upright_size(plan->stored.width, plan->stored.height, plan->orientation);
  return LoadedImage{path,
                     display_name(path),
                     {},
                     width,
                     height,
                     file_size_of(path),
                     std::make_shared<const RgbaImage>(std::move(*fitted))};
}

std::expected<LoadedImage, std::string> load_full(const fs::path& path, const StopCheck& stop) {
  const uint64_t file_size = file_size_of(path);
  std::string name = display_name(path);
  const std::string ext = lower_extension(path);
  // When no frame can be grabbed, the path falls through to the image decode, which then reports
  // the error.
  if (is_video(path)) {
    if (auto still = grab_video_frame(path, kStillMaxWidth, kStillMaxHeight))
      return loaded(path, std::move(name), std::move(*still), file_size);
  }
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("Could not read file: {}", bytes.error()));
  // A HEIF file that fails here falls back to the general decoder instead of failing at once.
  if (is_heif_ext(ext)) {
    if (auto picture = decode_heic(*bytes)) return loaded(path, std::move(name), std::move(*picture), file_size);
  }
  auto image = decode_upright(*bytes, kFullMessages, stop);
  if (!image) return std::unexpected(image.error());
  return loaded(path, std::move(name), std::move(*image), file_size);
}

std::expected<RgbaImage, std::string> load_thumbnail(const fs::path& path, uint32_t max_w, uint32_t max_h) {
  const std::string ext = lower_extension(path);
  if (is_video(path)) {
    if (auto still = grab_video_frame(path, max_w, max_h)) return still;
    // The thumbnail path never fails for a video: a frame that cannot be grabbed gives the drawn
    // placeholder.
    return video_placeholder(max_w, max_h);
  }
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("Read error: {}", bytes.error()));
  if (is_heif_ext(ext)) {
    if (auto picture = decode_heic(*bytes)) return reduce_heic(std::move(*picture), max_w, max_h);
  }
  // A large JPEG takes the reduced decode; every other picture is decoded in full and then fitted.
  if (const auto plan = reduced_jpeg(*bytes, max_w, max_h)) return reduced_jpeg_thumbnail(*bytes, *plan, max_w, max_h);
  auto image = decode_upright(*bytes, kThumbMessages);
  if (!image) return image;
  const auto [tw, th] = thumbnail_size(image->width, image->height, max_w, max_h);
  // The full upright picture is box-filtered down (or up) to the fitted size.
  return codec::box_thumbnail(*image, tw, th);
}

std::expected<RgbaImage, std::string> decode_heic(std::span<const uint8_t> bytes) {
  auto picture = heif::decode_primary(bytes);
  if (!picture) return std::unexpected(fmt::format("HEIC decode error: {}", picture.error()));
  const uint32_t w = picture->width, h = picture->height;
  // A zero side would make every buffer check below meaningless, so it is rejected first.
  if (w == 0 || h == 0) return std::unexpected(std::string("Unknown HEIC width"));
  const size_t pixels = size_t(w) * h;
  const PixelBytes& in = picture->samples;
  RgbaImage image{w, h, {}};
  // Drops into 4-byte pixels with opaque alpha; used for RGB and for other colour spaces with at
  // least three bytes per pixel.
  const auto from_triplets = [&] {
    image.pixels.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      std::copy_n(in.data() + i * 3, 3, image.pixels.data() + i * 4);
      image.pixels[i * 4 + 3] = 255;
    }
  };
  switch (picture->color_space) {
    case heif::ColorSpace::Rgb:
      if (in.size() != pixels * 3) return std::unexpected(std::string("HEIC buffer size mismatch for RGB"));
      from_triplets();
      break;
    case heif::ColorSpace::Rgba:
      if (in.size() != pixels * 4) return std::unexpected(std::string("HEIC buffer size mismatch for RGBA"));
      // RGBA samples already have the target layout and are moved in whole.
      image.pixels = std::move(picture->samples);
      break;
    default:
      if (in.size() >= pixels * 3) {
        from_triplets();  // only the first w x h triplets
      } else if (in.size() == pixels) {
        image.pixels.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
          std::fill_n(image.pixels.data() + i * 4, 3, in[i]);
          image.pixels[i * 4 + 3] = 255;
        }
      } else {
        return std::unexpected(
            fmt::format("Unsupported HEIC colorspace {}", heif::color_space_name(picture->color_space)));
      }
  }
  return image;
}

bool is_video(const fs::path& path) { return opened_as(lower_extension(path)) == codec::OpenedAs::Video; }

std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".profile" gives an empty string.
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  return ascii_lower(ext);
}

RgbaImage video_placeholder(uint32_t max_w, uint32_t max_h) {
  // The placeholder's size is clamped to 64..256 by 48..192, whatever the box.
  const uint32_t w = std::clamp(max_w, 64u, 256u), h = std::clamp(max_h, 48u, 192u);
  RgbaImage image{w, h, PixelBytes(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // g is the column relative to the centre; d is the distance from the middle row.
      const int g = int(x) - int(w / 2);
      const int d = std::abs(int(y) - int(h / 2));
      uint8_t rgb[3] = {20, 24, 32};
      // A two-pixel frame around the edge.
      if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) {
        rgb[0] = 45, rgb[1] = 55, rgb[2] = 75;
      } else if (g >= -8 && g <= 12 && d <= 12 + (2 * g) / -3) {
        rgb[0] = 56, rgb[1] = 189, rgb[2] = 248;
      }
      uint8_t* px = image.pixels.data() + (size_t(y) * w + x) * 4;
      std::copy_n(rgb, 3, px);
      px[3] = 255;
    }
  }
  return image;
}

}  // namespace kavlo
