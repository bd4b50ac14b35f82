// Windows bitmaps: BMP files and the bitmaps inside icons. 1/2/4/8-bit palettes, 16/24/32-bit
// pixels with or without bit masks, RLE4 and RLE8; bottom-up and top-down rows.
#include <bit>
#include <vector>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// The DIB header after parsing: height already halved for icons, default masks filled in for plain
// 16- and 32-bit data, and the palette reordered to R, G, B.
struct Header {
  uint32_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
  std::vector<uint8_t> palette;      // r, g, b per entry
  size_t pixels_at = 0;              // offset of the pixel data in the DIB
};

std::string truncated() { return "BMP data is truncated"; }

// Handles the 12-byte core header or an info header of 40 bytes or more. It then reads any masks
// and the palette that follow, so pixels_at lands just past them.
[[nodiscard]] std::expected<Header, std::string> read_header(Bytes dib, bool icon) {
  if (dib.size() < 12) return std::unexpected(truncated());
  Header h;
  const uint32_t size = read_le32(&dib[0]);
  // The first field is the header's own size; it decides the layout and must lie within the data.
  if (size > dib.size()) return std::unexpected(truncated());
  size_t entry_bytes = 4;
  uint32_t colours = 0;
  if (size == 12) {  // OS/2 core header
    h.width = read_le16(&dib[4]);
    h.height = read_le16(&dib[6]);
    h.bpp = read_le16(&dib[10]);
    entry_bytes = 3;
  } else if (size >= 40) {
    const auto w = int32_t(read_le32(&dib[4])), ht = int32_t(read_le32(&dib[8]));
    // A negative height marks top-down rows. INT32_MIN is rejected because negating it overflows.
    if (w <= 0 || ht == 0 || ht == INT32_MIN) return std::unexpected(std::string("BMP: invalid image size"));
    h.width = uint32_t(w);
    h.top_down = ht < 0;
    h.height = uint32_t(ht < 0 ? -ht : ht);
    h.bpp = read_le16(&dib[14]);
    h.compression = read_le32(&dib[16]);
    colours = read_le32(&dib[32]);
    // Headers of 52 bytes or more hold the r, g and b masks; those of 56 or more hold alpha as
    // well.
    if (size >= 52)
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = read_le32(&dib[40 + 4 * i]);
  } else {
    return std::unexpected(fmt::format("BMP: unsupported header size {}", size));
  }
  // An icon declaring 32 x 64 gives a 32 x 32 picture.
  if (icon) h.height /= 2;  // the colour bitmap and the mask, one above the other
  size_t at = size;
  // A plain 40-byte header stores its bit masks right after itself, as 3 or 4 dwords that
  // pixels_at must skip.
  if (size == 40 && (h.compression == kBitfields || h.compression == kAlphaBitfields)) {
    const int n = h.compression == kAlphaBitfields ? 4 : 3;
    if (dib.size() < at + 4 * n) return std::unexpected(truncated());
    for (int i = 0; i < n; ++i) h.masks[i] = read_le32(&dib[at + 4 * i]);
    at += 4 * n;
  }
  if (h.bpp == 1 || h.bpp == 2 || h.bpp == 4 || h.bpp == 8) {
    const uint32_t max = 1u << h.bpp;
    // For 4 bits per pixel: a count of 0 gives 16 entries, 20 is capped at 16, and 5 stays 5.
    const uint32_t n = colours == 0 || colours > max ? max : colours;
    if (dib.size() < at + n * entry_bytes) return std::unexpected(truncated());
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = &dib[at + i * entry_bytes];
      // Entries are stored B, G, R (plus a reserved byte in 4-byte entries); only the first three
      // are kept, as R, G, B.
      h.palette.insert(h.palette.end(), {e[2], e[1], e[0]});
    }
    at += n * entry_bytes;
  } else if (h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
    return std::unexpected(fmt::format("BMP: unsupported bit depth {}", h.bpp));
  }
  h.pixels_at = at;
  const bool masked = h.compression == kBitfields || h.compression == kAlphaBitfields;
  const bool rle = (h.compression == kRle8 && h.bpp == 8) || (h.compression == kRle4 && h.bpp == 4);
  // Bit fields are accepted only with 16 or 32 bits per pixel, and each RLE mode only with its own
  // bit depth.
  if (!(h.compression == kRgb || rle || (masked && (h.bpp == 16 || h.bpp == 32))))
    return std::unexpected(fmt::format("BMP: unsupported compression {}", h.compression));
  if (h.compression == kRgb && h.bpp == 16) {
    // Plain 16-bit pixels are 5-5-5 with no alpha.
    h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f, h.masks[3] = 0;
  } else if (h.compression == kRgb && h.bpp == 32) {
    // Plain 32-bit pixels are B, G, R and a fourth byte that only icons use as alpha.
    h.masks[0] = 0xff0000, h.masks[1] = 0xff00, h.masks[2] = 0xff, h.masks[3] = icon ? 0xff000000 : 0;
  }
  return h;
}

// For mask 0x7c00 the shift is 10, and scale_to_8 gets the 5-bit field together with its largest
// value, 31.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  return scale_to_8((pixel & mask) >> shift, mask >> shift);
}

// Rows are padded to 4 bytes: width 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12 bytes.
size_t row_bytes(uint32_t width, uint32_t bpp) { return (size_t(width) * bpp + 31) / 32 * 4; }

uint8_t* pixel_at(RgbaImage& image, const Header& h, uint32_t x, uint32_t row) {
  // Bottom-up data stores the last picture row first, so stored row 0 becomes y = height - 1.
  const uint32_t y = h.top_down ? row : h.height - 1 - row;
  return image.pixels.data() + (size_t(y) * image.width + x) * 4;
}

void put_index(RgbaImage& image, const Header& h, uint32_t x, uint32_t row, uint32_t index) {
  uint8_t* px = pixel_at(image, h, x, row);
  // The palette may be shorter than the index allows; an index past its end gives opaque black.
  if (index * 3 + 2 < h.palette.size()) {
    px[0] = h.palette[index * 3], px[1] = h.palette[index * 3 + 1], px[2] = h.palette[index * 3 + 2];
  } else {
    px[0] = px[1] = px[2] = 0;
  }
  px[3] = 255;
}

// The caller has checked that all rows are there.
void read_uncompressed(Bytes data, const Header& h, RgbaImage& image) {
  const size_t stride = row_bytes(h.width, h.bpp);
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint8_t* src = &data[h.pixels_at + row * stride];
    for (uint32_t x = 0; x < h.width; ++x) {
      if (h.bpp <= 8) {
        const uint32_t bit = x * h.bpp;
        // Indices are packed high bits first. At 4 bpp, x = 1 starts at bit 4, so the shift is 0
        // and the low nibble is taken.
        const uint32_t index = (src[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
        put_index(image, h, x, row, index);
        continue;
      }
      uint8_t* px = pixel_at(image, h, x, row);
      if (h.bpp == 24) {
        const uint8_t* p = src + x * 3;
        px[0] = p[2], px[1] = p[1], px[2] = p[0], px[3] = 255;
        continue;
      }
      const uint32_t v = h.bpp == 16 ? read_le16(src + x * 2) : read_le32(src + x * 4);
      px[0] = channel(v, h.masks[0]);
      px[1] = channel(v, h.masks[1]);
      px[2] = channel(v, h.masks[2]);
      px[3] = h.masks[3] ? channel(v, h.masks[3]) : 255;
    }
  }
}

// Run-length coded rows; pixels the code skips stay transparent.
std::optional<std::string> read_rle(Bytes data, const Header& h, RgbaImage& image) {
  size_t pos = h.pixels_at;
  uint32_t x = 0, row = 0;
  const bool four = h.bpp == 4;
  // Pixels outside the picture are dropped while x still advances, so overlong runs and moves
  // cannot write out of bounds.
  auto put = [&](uint32_t index) {
    if (x < h.width && row < h.height) put_index(image, h, x, row, index);
    ++x;
  };
  while (row < h.height) {
    if (pos + 2 > data.size()) return truncated();
    const uint8_t count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // An RLE4 run alternates the high and low nibbles: count 5 with value 0x12 gives 1, 2, 1, 2,
      // 1.
      for (uint32_t i = 0; i < count; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move
      if (pos + 2 > data.size()) return truncated();
      // A move adds unsigned byte offsets. A row past the height ends the loop.
      x += data[pos], row += data[pos + 1];
      pos += 2;
    } else {  // a literal run, padded to 16 bits
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (pos + bytes > data.size()) return truncated();
      for (uint32_t i = 0; i < value; ++i) {
        const uint8_t b = data[pos + (four ? i / 2 : i)];
        put(four ? (i % 2 ? b & 15 : b >> 4) : b);
      }
      // Literal data is padded to an even byte count: an RLE8 run of 3 takes 3 bytes and advances
      // by 4.
      pos += (bytes + 1) & ~size_t(1);
    }
  }
  return std::nullopt;
}

// pixels_from is the buffer that pixel offsets count from: the whole file for BMP, the DIB itself
// for icons. A given pixels_at replaces the one computed from the header.
DecodeResult decode_dib(Bytes dib, Bytes pixels_from, bool icon, std::optional<size_t> pixels_at) {
  auto header = read_header(dib, icon);
  if (!header) return std::unexpected(header.error());
  Header& h = *header;
  if (pixels_at) h.pixels_at = *pixels_at;
  if (h.pixels_at > pixels_from.size()) return std::unexpected(truncated());
  if (auto error = check_image_size(h.width, h.height, 4)) return std::unexpected(*error);
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  // Dividing the remaining bytes by the stride, rather than multiplying stride by height, keeps
  // the check from overflowing.
  if (!rle && (pixels_from.size() - h.pixels_at) / row_bytes(h.width, h.bpp) < h.height)
    return std::unexpected(truncated());
  // RLE output starts cleared so that skipped pixels stay transparent; uncompressed data writes
  // every pixel.
  auto image = rle ? allocate_clear_rgba(h.width, h.height) : allocate_rgba(h.width, h.height);
  if (!image) return image;
  if (!rle) {
    read_uncompressed(pixels_from, h, *image);
  } else if (auto failure = read_rle(pixels_from, h, *image)) {
    return std::unexpected(*failure);
  }
  if (!icon) return image;
  // The icon's 1-bit mask follows the colours; it rules unless 32-bit pixels carry real alpha.
  bool has_alpha = false;
  // A 32-bit icon counts as having alpha as soon as any alpha byte is nonzero.
  if (h.bpp == 32)
    for (size_t i = 3; i < image->pixels.size() && !has_alpha; i += 4) has_alpha = image->pixels[i] != 0;
  // The mask rows come right after the colour rows and are padded like 1-bit pixel rows.
  const size_t mask_at = h.pixels_at + row_bytes(h.width, h.bpp) * h.height;
  const size_t mask_stride = row_bytes(h.width, 1);
  // When real alpha exists or the mask is incomplete, the mask is ignored; 32-bit pixels whose
  // alpha is all zero are made opaque instead.
  if (has_alpha || mask_at > pixels_from.size() || (pixels_from.size() - mask_at) / mask_stride < h.height) {
    if (!has_alpha && h.bpp == 32)
      for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
    return image;
  }
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint8_t* bits = &pixels_from[mask_at + row * mask_stride];
    for (uint32_t x = 0; x < h.width; ++x) {
      uint8_t* px = pixel_at(*image, h, x, row);
      // A set mask bit makes the pixel transparent.
      px[3] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return image;
}

}  // namespace

DecodeResult decode_bmp(Bytes data) {
  if (data.size() < 14) return std::unexpected(truncated());
  const uint32_t offset = read_le32(&data[10]);
  // The offset at byte 10 counts from the start of the file, which is why the whole file is passed
  // as pixels_from while the DIB starts at byte 14.
  if (offset < 14 || offset > data.size()) return std::unexpected(truncated());
  return decode_dib(data.subspan(14), data, false, offset);
}

// Icon bitmaps have no file header, so the pixels are located just past the header, masks and
// palette.
DecodeResult decode_icon_dib(Bytes data) { return decode_dib(data, data, true, std::nullopt); }

}  // namespace kavlo::codec
