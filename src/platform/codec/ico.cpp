// Icon files: a directory of entries, each a PNG or a bitmap. The largest entry is decoded.
#include "platform/codec/pixels.h"

namespace kavlo::codec {

DecodeResult decode_ico(Bytes data) {
  if (data.size() < 6) return std::unexpected(std::string("ICO data is truncated"));
  const uint16_t count = read_le16(&data[4]);
  if (count == 0) return std::unexpected(std::string("ICO has no images"));
  if (data.size() < 6 + size_t(count) * 16) return std::unexpected(std::string("ICO data is truncated"));
  // Best entry: most pixels, then most bits per pixel. A size byte of 0 means 256.
  size_t best = 0;
  uint64_t best_score = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &data[6 + i * 16];
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    const uint64_t score = (w * h) << 16 | read_le16(e + 6);
    if (score > best_score) best_score = score, best = i;
  }
  const uint8_t* e = &data[6 + best * 16];
  const uint32_t size = read_le32(e + 8), offset = read_le32(e + 12);
  if (offset > data.size() || size > data.size() - offset) return std::unexpected(std::string("ICO data is truncated"));
  const Bytes entry = data.subspan(offset, size);
  if (starts_with(entry, "\x89PNG\r\n\x1a\n")) return decode_png(entry);
  return decode_icon_dib(entry);
}

}  // namespace kavlo::codec
