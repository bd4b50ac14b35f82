// Reading the EXIF orientation from the places formats keep it, and applying it.
#include <algorithm>
#include <cstring>

#include "base/byte_walk.h"
#include "platform/codec.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

constexpr uint16_t kTypeShort = 3;

std::optional<Bytes> webp_exif(Bytes webp) {
  size_t pos = 12;
  while (pos + 8 <= webp.size()) {
    const uint32_t size = read_le32(webp.data() + pos + 4);
    const size_t body = pos + 8;
    if (size > webp.size() - body) return std::nullopt;
    if (std::memcmp(webp.data() + pos, "EXIF", 4) == 0) {
      Bytes exif = webp.subspan(body, size);
      // Some writers keep the JPEG-style prefix.
      if (starts_with(exif, "Exif")) exif = exif.subspan(std::min<size_t>(6, exif.size()));
      return exif;
    }
    pos = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> exif_orientation(Bytes tiff) {
  if (tiff.size() < 8) return std::nullopt;
  const auto order = byte_order_at(tiff, 0);
  if (!order || read_u16(tiff, 2, *order) != 42) return std::nullopt;
  const auto entry = find_ifd0_entry(tiff, *order, kOrientationTag);
  if (!entry || entry->type != kTypeShort || entry->count != 1) return std::nullopt;
  const uint16_t value = read_u16(tiff, entry->value_at, *order);
  if (value < 1 || value > 8) return std::nullopt;
  return uint8_t(value);
}

std::optional<Bytes> jpeg_exif(Bytes jpeg) {
  if (!is_jpeg_start(jpeg)) return std::nullopt;
  JpegSegments segments(jpeg);
  while (const auto segment = segments.next()) {
    if (!segment->whole) return std::nullopt;
    if (const auto tiff = exif_tiff(*segment)) return tiff;
  }
  return std::nullopt;
}

std::optional<Bytes> png_exif(Bytes png) {
  PngChunks chunks(png);
  while (const auto chunk = chunks.next()) {
    if (!chunk->whole || chunk->type == "IEND") return std::nullopt;
    if (chunk->type == "eXIf") return chunk->data;
  }
  return std::nullopt;
}

std::optional<uint8_t> read_orientation(Format format, Bytes data) {
  std::optional<Bytes> exif;
  switch (format) {
    case Format::Jpeg:
      exif = jpeg_exif(data);
      break;
    case Format::Png:
      exif = png_exif(data);
      break;
    case Format::WebP:
      exif = webp_exif(data);
      break;
    case Format::Tiff:
      exif = data;
      break;
    default:
      break;
  }
  return exif ? exif_orientation(*exif) : std::nullopt;
}

RgbaImage apply_orientation(RgbaImage image, uint8_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int64_t w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  RgbaImage out;
  out.width = uint32_t(swap ? h : w);
  out.height = uint32_t(swap ? w : h);
  out.pixels.resize(image.pixels.size());
  // The source pixel of upright pixel (ox, oy) is first + ox * step_x + oy * step_y (in pixels):
  // sx = a + b ox + c oy, sy = d + e ox + f oy for the EXIF rotation or mirror.
  struct Map {
    int64_t a, b, c, d, e, f;
  };
  const Map maps[9] = {
      {},
      {0, 1, 0, 0, 0, 1},            // 1: as stored
      {w - 1, -1, 0, 0, 0, 1},       // 2: mirrored horizontally
      {w - 1, -1, 0, h - 1, 0, -1},  // 3: turned 180°
      {0, 1, 0, h - 1, 0, -1},       // 4: mirrored vertically
      {0, 0, 1, 0, 1, 0},            // 5: transposed
      {0, 0, 1, h - 1, -1, 0},       // 6: turned 90° clockwise
      {w - 1, 0, -1, h - 1, -1, 0},  // 7: transversed
      {w - 1, 0, -1, 0, 1, 0},       // 8: turned 90° counter-clockwise
  };
  const Map& m = maps[orientation];
  const int64_t first = m.a + m.d * w, step_x = m.b + m.e * w, step_y = m.c + m.f * w;
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  const int64_t ow = out.width, oh = out.height;
  // Square tiles keep both the rows read and the rows written in the cache.
  constexpr int64_t kTile = 64;
  for (int64_t ty = 0; ty < oh; ty += kTile) {
    for (int64_t tx = 0; tx < ow; tx += kTile) {
      const int64_t y_end = std::min(oh, ty + kTile), x_end = std::min(ow, tx + kTile);
      for (int64_t oy = ty; oy < y_end; ++oy) {
        uint8_t* row = dst + (oy * ow + tx) * 4;
        int64_t at = first + tx * step_x + oy * step_y;
        for (int64_t ox = tx; ox < x_end; ++ox, row += 4, at += step_x) std::memcpy(row, src + at * 4, 4);
      }
    }
  }
  return out;
}

}  // namespace kavlo::codec
