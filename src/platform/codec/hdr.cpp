// Radiance RGBE pictures: flat or run-length coded scanlines of shared-exponent pixels, shown with
// gamma 2.2 and clamped to 8 bits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

std::string truncated() { return "HDR data is truncated"; }

// line returns the text up to a '\n' without the newline itself. A final line with no newline is
// still returned, and nullopt comes only once pos is at the end. A '\r' before the newline stays
// in the text.
struct Reader {
  Bytes data;
  size_t pos = 0;

  std::optional<std::string_view> line() {
    if (pos >= data.size()) return std::nullopt;
    const size_t start = pos;
    while (pos < data.size() && data[pos] != '\n') ++pos;
    const std::string_view text(reinterpret_cast<const char*>(data.data()) + start, pos - start);
    if (pos < data.size()) ++pos;
    return text;
  }
};

// "-Y height +X width", the usual top-down order; "+Y" runs bottom-up.
std::optional<std::pair<uint32_t, uint32_t>> parse_size(std::string_view line, bool& bottom_up) {
  unsigned long h = 0, w = 0;
  char ys = 0, xs = 0;
  const std::string text(line);
  // %c takes each axis sign. "-Y 480 +X 640" gives ys '-', h 480, xs '+', w 640, and the function
  // returns {640, 480}.
  if (std::sscanf(text.c_str(), "%cY %lu %cX %lu", &ys, &h, &xs, &w) != 4) return std::nullopt;
  // Only "+X" is accepted; a right-to-left "-X" line is rejected.
  if ((ys != '-' && ys != '+') || xs != '+' || h > UINT32_MAX || w > UINT32_MAX) return std::nullopt;
  bottom_up = ys == '+';
  return std::pair{uint32_t(w), uint32_t(h)};
}

// One scanline into rgbe (width x 4 bytes).
std::optional<std::string> read_scanline(Reader& r, uint32_t width, uint8_t* rgbe) {
  const Bytes d = r.data;
  // A run-length coded line begins with 2, 2 and the width in big-endian order. A width of 640
  // (0x0280) gives the bytes 2 2 2 128. Widths below 8 or from 0x8000 up are always read flat.
  const bool coded = width >= 8 && width < 0x8000 && r.pos + 4 <= d.size() && d[r.pos] == 2 && d[r.pos + 1] == 2 &&
                     (uint32_t(d[r.pos + 2]) << 8 | d[r.pos + 3]) == width;
  if (!coded) {
    // Dividing the remaining bytes by 4 instead of multiplying width by 4 keeps the comparison
    // from overflowing.
    if ((d.size() - r.pos) / 4 < width) return truncated();
    std::copy_n(d.data() + r.pos, size_t(width) * 4, rgbe);
    r.pos += size_t(width) * 4;
    return std::nullopt;
  }
  r.pos += 4;
  // Coded lines store the channels one after another: all R values, then G, then B, then the
  // exponent.
  for (int channel = 0; channel < 4; ++channel) {
    uint32_t x = 0;
    while (x < width) {
      if (r.pos >= d.size()) return truncated();
      uint32_t count = d[r.pos++];
      // A count above 128 is a run of count - 128 copies of the next byte. For example, 131
      // followed by 7 writes three 7s. Otherwise count literal bytes follow.
      const bool run = count > 128;
      if (run) count -= 128;
      // A count of zero, or one that passes the end of the line, would stall the loop or write
      // past rgbe.
      if (count == 0 || count > width - x) return std::string("HDR: invalid run length");
      if (run) {
        if (r.pos >= d.size()) return truncated();
        const uint8_t value = d[r.pos++];
        for (uint32_t i = 0; i < count; ++i) rgbe[(x++) * 4 + channel] = value;
      } else {
        if (d.size() - r.pos < count) return truncated();
        for (uint32_t i = 0; i < count; ++i) rgbe[(x++) * 4 + channel] = d[r.pos++];
      }
    }
  }
  return std::nullopt;
}

}  // namespace

DecodeResult decode_hdr(Bytes data) {
  Reader r{data};
  // The first line is skipped without checking its content.
  r.line();  // the signature
  for (;;) {
    const auto line = r.line();
    if (!line) return std::unexpected(truncated());
    // An empty line ends the header; the resolution line follows it.
    if (line->empty()) break;
    if (line->starts_with("FORMAT=") && *line != "FORMAT=32-bit_rle_rgbe")
      return std::unexpected(fmt::format("HDR: unsupported {}", *line));
  }
  bool bottom_up = false;
  const auto size_line = r.line();
  if (!size_line) return std::unexpected(truncated());
  const auto size = parse_size(*size_line, bottom_up);
  if (!size) return std::unexpected(std::string("HDR: unsupported resolution line"));
  auto image = allocate_rgba(size->first, size->second);
  if (!image) return image;
  const uint32_t w = image->width, h = image->height;
  std::vector<uint8_t> rgbe(size_t(w) * 4);
  for (uint32_t row = 0; row < h; ++row) {
    if (auto failure = read_scanline(r, w, rgbe.data())) return std::unexpected(*failure);
    // When the file runs bottom-up, rows are stored in reverse: with h = 4, file row 0 goes to
    // image row 3.
    uint8_t* out = image->pixels.data() + size_t(bottom_up ? h - 1 - row : row) * w * 4;
    for (uint32_t x = 0; x < w; ++x, out += 4) {
      const uint8_t* p = &rgbe[size_t(x) * 4];
      // Each channel is mantissa x 2^(e - 136). With a mantissa of 128 and e = 129 this gives 128
      // x 2^-7 = 1.0. An exponent byte of 0 means black.
      const float scale = p[3] ? std::ldexp(1.0f, int(p[3]) - (128 + 8)) : 0.0f;
      for (int c = 0; c < 3; ++c) out[c] = linear_to_8(p[c] * scale);
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace kavlo::codec
