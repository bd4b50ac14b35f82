// The content signatures of the formats: the table of formats recognises content by them, and the
// start-up's first look (which links no other decoder) tells a JPEG by its own.
#include <cstring>

#include "platform/codec/formats.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec {

bool is_png(Bytes d) { return starts_with(d, "\x89PNG\r\n\x1a\n"); }
bool is_jpeg(Bytes d) { return starts_with(d, "\xff\xd8\xff"); }
bool is_gif(Bytes d) { return starts_with(d, "GIF89a") || starts_with(d, "GIF87a"); }
bool is_webp(Bytes d) { return d.size() >= 12 && starts_with(d, "RIFF") && std::memcmp(d.data() + 8, "WEBP", 4) == 0; }
bool is_tiff(Bytes d) {
  static constexpr uint8_t kBig[] = {'M', 'M', 0, 0x2a}, kLittle[] = {'I', 'I', 0x2a, 0};
  return d.size() >= 4 && (std::memcmp(d.data(), kBig, 4) == 0 || std::memcmp(d.data(), kLittle, 4) == 0);
}
bool is_dds(Bytes d) { return starts_with(d, "DDS "); }
bool is_bmp(Bytes d) { return starts_with(d, "BM"); }
bool is_ico(Bytes d) {
  static constexpr uint8_t kIco[] = {0, 0, 1, 0};
  return d.size() >= 4 && std::memcmp(d.data(), kIco, 4) == 0;
}
bool is_hdr(Bytes d) { return starts_with(d, "#?RADIANCE"); }
// An AVIF box of exactly 256 bytes also reads as an icon header: such content is an icon.
bool is_avif(Bytes d) {
  return d.size() >= 12 && d[0] == 0 && d[1] == 0 && std::memcmp(d.data() + 4, "ftypavif", 8) == 0 && !is_ico(d);
}
bool is_exr(Bytes d) { return starts_with(d, "\x76\x2f\x31\x01"); }
bool is_qoi(Bytes d) { return starts_with(d, "qoif"); }
bool is_pnm(Bytes d) { return d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7'; }
bool is_farbfeld(Bytes d) { return starts_with(d, "farbfeld"); }

}  // namespace kavlo::codec
