// DirectDraw Surface: the top mip level of BC1/BC2/BC3 (DXT1..5) or uncompressed bit-mask textures.
#include <bit>

#include <squish.h>

#include "modules/decoders.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec::modular {
namespace {

// The standard header ends at 128; the DX10 header adds 20 more bytes, and its format code is read
// at 128.
constexpr size_t kHeaderEnd = 128, kDx10HeaderEnd = 148;
// Pixel-format flag bits, tested against the flags word read at offset 80.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;

// Packs four characters little-endian, so they compare directly with the code read by read_le32.
uint32_t fourcc(const char* s) { return read_le32(reinterpret_cast<const uint8_t*>(s)); }

struct Masks {
  uint32_t bits, r, g, b, a;
};

// A channel of a packed pixel, scaled to 8 bits.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  // Shifts the masked bits down by the mask's trailing zeros; with mask 0xf800, the shift is 11,
  // giving 0..31, which is passed to scale_to_8 with 31 as the channel's maximum.
  const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  return scale_to_8(value, mask >> std::countr_zero(mask));
}

DecodeResult decode_blocks(Bytes body, uint32_t w, uint32_t h, int flags) {
  if (auto error = check_image_size(w, h, 4)) return std::unexpected(*error);
  // Whole 4 x 4 blocks of 8 (BC1) or 16 bytes.
  const uint64_t blocks = (uint64_t(w) + 3) / 4 * ((uint64_t(h) + 3) / 4);
  // Dividing the size rather than multiplying the block count keeps the comparison from
  // overflowing; the check ensures squish reads only within body.
  if (body.size() / (flags == squish::kDxt1 ? 8 : 16) < blocks)
    return std::unexpected(std::string("DDS data is truncated"));
  auto image = allocate_rgba(w, h);
  if (!image) return image;
  squish::DecompressImage(image->pixels.data(), int(w), int(h), body.data(), flags);
  return image;
}

DecodeResult decode_masked(Bytes body, uint32_t w, uint32_t h, const Masks& m, uint32_t pf_flags) {
  if (m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32)
    return std::unexpected(fmt::format("DDS: unsupported bit count {}", m.bits));
  if (auto error = check_image_size(w, h, 4)) return std::unexpected(*error);
  const size_t bytes = m.bits / 8;
  // The same overflow-free division, at one pixel of `bytes` bytes each.
  if (body.size() / bytes < size_t(w) * h) return std::unexpected(std::string("DDS data is truncated"));
  auto image = allocate_rgba(w, h);
  if (!image) return image;
  // With luminance set, red is copied into green and blue; alpha is read only when a flag allows
  // it, and is 255 otherwise.
  const bool luminance = pf_flags & kLuminance, has_alpha = pf_flags & (kAlphaPixels | kAlphaOnly);
  uint8_t* out = image->pixels.data();
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i, out += 4) {
    uint32_t px = 0;
    // Assembles the pixel little-endian; the 24-bit bytes 10 20 30 become 0x302010.
    for (size_t k = 0; k < bytes; ++k) px |= uint32_t(body[i * bytes + k]) << (8 * k);
    out[0] = channel(px, m.r);
    out[1] = luminance ? out[0] : channel(px, m.g);
    out[2] = luminance ? out[0] : channel(px, m.b);
    out[3] = has_alpha ? channel(px, m.a) : 255;
  }
  return image;
}

DecodeResult decode_dx10(Bytes data, uint32_t w, uint32_t h) {
  if (data.size() < kDx10HeaderEnd) return std::unexpected(std::string("DDS header is truncated"));
  const Bytes body = data.subspan(kDx10HeaderEnd);
  switch (read_le32(&data[kHeaderEnd])) {  // DXGI format
    case 71:
    case 72:
      return decode_blocks(body, w, h, squish::kDxt1);
    case 74:
    case 75:
      return decode_blocks(body, w, h, squish::kDxt3);
    case 77:
    case 78:
      return decode_blocks(body, w, h, squish::kDxt5);
    case 28:
    case 29:
      // Masks in the order bits, r, g, b, a: red sits in the lowest byte.
      return decode_masked(body, w, h, {32, 0xff, 0xff00, 0xff0000, 0xff000000}, kAlphaPixels);
    case 87:
    case 91:
      // Here blue sits in the lowest byte.
      return decode_masked(body, w, h, {32, 0xff0000, 0xff00, 0xff, 0xff000000}, kAlphaPixels);
    case 88:
    case 93:
      // A zero alpha mask with no flags makes every pixel opaque.
      return decode_masked(body, w, h, {32, 0xff0000, 0xff00, 0xff, 0}, 0);
    default:
      return std::unexpected(fmt::format("DDS: unsupported DXGI format {}", read_le32(&data[kHeaderEnd])));
  }
}

}  // namespace

DecodeResult decode_dds(Bytes data) {
  if (data.size() < kHeaderEnd) return std::unexpected(std::string("DDS header is truncated"));
  // The header-size field at offset 4 must read 124.
  if (read_le32(&data[4]) != 124) return std::unexpected(std::string("DDS: invalid header size"));
  // Height is stored before width.
  const uint32_t h = read_le32(&data[12]), w = read_le32(&data[16]);
  const uint32_t pf_flags = read_le32(&data[80]), code = read_le32(&data[84]);
  const Bytes body = data.subspan(kHeaderEnd);
  // A FourCC takes precedence; the bit masks are used only without one. DXT2 decodes like DXT3,
  // and DXT4 like DXT5.
  if (pf_flags & kFourCc) {
    if (code == fourcc("DXT1")) return decode_blocks(body, w, h, squish::kDxt1);
    if (code == fourcc("DXT2") || code == fourcc("DXT3")) return decode_blocks(body, w, h, squish::kDxt3);
    if (code == fourcc("DXT4") || code == fourcc("DXT5")) return decode_blocks(body, w, h, squish::kDxt5);
    if (code == fourcc("DX10")) return decode_dx10(data, w, h);
    return std::unexpected(std::string("DDS: unsupported compression"));
  }
  if (pf_flags & (kRgb | kLuminance | kAlphaOnly)) {
    const Masks m{read_le32(&data[88]), read_le32(&data[92]), read_le32(&data[96]), read_le32(&data[100]),
                  read_le32(&data[104])};
    return decode_masked(body, w, h, m, pf_flags);
  }
  return std::unexpected(std::string("DDS: unsupported pixel format"));
}

}  // namespace kavlo::codec::modular
