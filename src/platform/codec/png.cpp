#include <cstring>
#include <memory>

#include <spng.h>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

std::string spng_text(int code) {
  if (code == SPNG_IO_EOF || code == SPNG_EIO || code == SPNG_EOF) return "PNG data is truncated";
  return fmt::format("PNG: {}", spng_strerror(code));
}

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

[[nodiscard]] std::expected<Context, std::string> open_png(Bytes data, spng_ihdr& ihdr) {
  Context ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(std::string("PNG: out of memory"));
  // Ancillary chunks (text, profiles) are kept in memory: bound them like the picture.
  spng_set_chunk_limits(ctx.get(), kMaxImageBytes, kMaxImageBytes);
  if (int r = spng_set_png_buffer(ctx.get(), data.data(), data.size())) return std::unexpected(spng_text(r));
  if (int r = spng_get_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_text(r));
  return ctx;
}

// The bytes of all IDAT chunks, up to IEND or the first chunk that does not fit.
uint64_t compressed_bytes(Bytes data) {
  uint64_t total = 0;
  for (size_t pos = 8; pos + 12 <= data.size();) {
    const uint32_t length = read_be32(&data[pos]);
    if (length > data.size() - pos - 12 || std::memcmp(&data[pos + 4], "IEND", 4) == 0) break;
    if (std::memcmp(&data[pos + 4], "IDAT", 4) == 0) total += length;
    pos += 12 + size_t(length);
  }
  return total;
}

// Deflate codes at most 258 bytes in two bits, so the rows of the picture (each with its filter
// byte, as if not interlaced) need at least a 1032nd of their size, less a little slack.
uint64_t min_compressed_bytes(const spng_ihdr& ihdr) {
  const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bits = uint64_t(ihdr.width) * ihdr.bit_depth * (ihdr.color_type < 7 ? channels[ihdr.color_type] : 1);
  const uint64_t raw = (1 + (bits + 7) / 8) * ihdr.height;
  return raw / 1032 > 64 ? raw / 1032 - 64 : 0;
}

}  // namespace

std::optional<StoredSize> png_size(Bytes data) {
  spng_ihdr ihdr;
  if (!open_png(data, ihdr)) return std::nullopt;
  return StoredSize{ihdr.width, ihdr.height};
}

DecodeResult decode_png(Bytes data, const StopCheck& stop) {
  spng_ihdr ihdr;
  auto opened = open_png(data, ihdr);
  if (!opened) return std::unexpected(opened.error());
  auto& ctx = *opened;
  if (auto error = check_image_size(ihdr.width, ihdr.height, 4)) return std::unexpected(*error);
  if (compressed_bytes(data) < min_compressed_bytes(ihdr)) return std::unexpected(spng_text(SPNG_EOF));
  auto image = allocate_rgba(ihdr.width, ihdr.height);
  if (!image) return image;
  if (int r = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
    return std::unexpected(spng_text(r));
  // Row by row, each into its place (an interlaced picture comes back to each row once a pass).
  const size_t stride = size_t(ihdr.width) * 4;
  int r = 0;
  spng_row_info row{};
  while (!(r = spng_get_row_info(ctx.get(), &row))) {
    if (stop()) return std::unexpected(std::string(kDecodeStopped));
    if ((r = spng_decode_row(ctx.get(), image->pixels.data() + size_t(row.row_num) * stride, stride))) break;
  }
  if (r != SPNG_EOI) return std::unexpected(spng_text(r));
  return image;
}

}  // namespace kavlo::codec
