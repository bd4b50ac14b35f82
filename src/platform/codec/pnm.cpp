// Netpbm: P1/P4 bitmaps, P2/P5 grey maps, P3/P6 pixmaps (text or binary, up to 16 bits per
// sample) and P7 arbitrary maps with 1 to 4 channels.
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

class Cursor {
 public:
  explicit Cursor(Bytes data) : data_(data) {}

  // Skips white space and comments.
  void skip_space() {
    while (pos_ < data_.size()) {
      if (data_[pos_] == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
      } else if (std::isspace(data_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  std::optional<uint32_t> number() {
    skip_space();
    uint64_t v = 0;
    const size_t start = pos_;
    while (pos_ < data_.size() && std::isdigit(data_[pos_]) && v <= UINT32_MAX) v = v * 10 + (data_[pos_++] - '0');
    if (pos_ == start || v > UINT32_MAX) return std::nullopt;
    return uint32_t(v);
  }
  // A plain bitmap's samples may be written without spaces between them.
  std::optional<uint32_t> bit() {
    skip_space();
    if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return std::nullopt;
    return uint32_t(data_[pos_++] - '0');
  }
  std::string_view word() {
    skip_space();
    const size_t start = pos_;
    while (pos_ < data_.size() && !std::isspace(data_[pos_])) ++pos_;
    return {reinterpret_cast<const char*>(data_.data()) + start, pos_ - start};
  }
  // The one white-space byte that ends the header of a binary map.
  [[nodiscard]] bool end_header() {
    if (pos_ >= data_.size() || !std::isspace(data_[pos_])) return false;
    ++pos_;
    return true;
  }
  void skip_line() {
    while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
    if (pos_ < data_.size()) ++pos_;
  }
  Bytes rest() const { return data_.subspan(pos_); }

 private:
  Bytes data_;
  size_t pos_ = 0;
};

struct Layout {
  uint32_t width = 0, height = 0, depth = 0, maxval = 1;
  bool bitmap = false;  // P1/P4: 1 = black (in PAM, black and white is 0 = black as usual)
};

std::string bad_header() { return "PNM: invalid header"; }
std::string truncated() { return "PNM data is truncated"; }

// Writes one pixel from its samples: grey, grey + alpha, RGB or RGBA.
void put(uint8_t* px, const uint32_t* s, const Layout& l) {
  auto v = [&](uint32_t x) { return l.bitmap ? uint8_t(x ? 0 : 255) : scale_to_8(x, l.maxval); };
  if (l.depth <= 2) {
    px[0] = px[1] = px[2] = v(s[0]);
    px[3] = l.depth == 2 ? v(s[1]) : 255;
  } else {
    px[0] = v(s[0]), px[1] = v(s[1]), px[2] = v(s[2]);
    px[3] = l.depth == 4 ? v(s[3]) : 255;
  }
}

[[nodiscard]] std::expected<Layout, std::string> read_pam_header(Cursor& c) {
  Layout l;
  bool have_maxval = false;
  for (;;) {
    const std::string_view key = c.word();
    if (key.empty()) return std::unexpected(bad_header());
    if (key == "ENDHDR") break;
    if (key == "TUPLTYPE") {  // the depth tells what is needed
      c.skip_line();
      continue;
    }
    const auto value = c.number();
    if (!value) return std::unexpected(bad_header());
    if (key == "WIDTH")
      l.width = *value;
    else if (key == "HEIGHT")
      l.height = *value;
    else if (key == "DEPTH")
      l.depth = *value;
    else if (key == "MAXVAL")
      l.maxval = *value, have_maxval = true;
    else
      return std::unexpected(bad_header());
  }
  if (!have_maxval || l.depth < 1 || l.depth > 4) return std::unexpected(bad_header());
  c.skip_line();
  return l;
}

// The fewest bytes of samples that can fill the picture: a text sample takes at least one byte.
uint64_t min_body_bytes(const Layout& l, char kind) {
  const uint64_t pixels = uint64_t(l.width) * l.height;
  if (kind <= '3') return pixels * l.depth;
  if (kind == '4') return (uint64_t(l.width) + 7) / 8 * l.height;
  return pixels * l.depth * (l.maxval > 255 ? 2 : 1);
}

}  // namespace

DecodeResult decode_pnm(Bytes data) {
  if (data.size() < 2) return std::unexpected(bad_header());
  const char kind = char(data[1]);
  Cursor c(data.subspan(2));
  Layout l;
  if (kind == '7') {
    auto pam = read_pam_header(c);
    if (!pam) return std::unexpected(pam.error());
    l = *pam;
  } else {
    const auto w = c.number(), h = c.number();
    if (!w || !h) return std::unexpected(bad_header());
    l.width = *w, l.height = *h;
    l.bitmap = kind == '1' || kind == '4';
    l.depth = kind == '3' || kind == '6' ? 3 : 1;
    if (!l.bitmap) {
      const auto maxval = c.number();
      if (!maxval) return std::unexpected(bad_header());
      l.maxval = *maxval;
    }
    if (kind >= '4' && !c.end_header()) return std::unexpected(bad_header());
  }
  if (l.maxval < 1 || l.maxval > 65535) return std::unexpected(bad_header());
  if (auto error = check_image_size(l.width, l.height, 4)) return std::unexpected(*error);
  if (c.rest().size() < min_body_bytes(l, kind)) return std::unexpected(truncated());
  auto image = allocate_rgba(l.width, l.height);
  if (!image) return image;
  uint8_t* out = image->pixels.data();
  const size_t pixels = size_t(l.width) * l.height;
  uint32_t s[4];

  if (kind <= '3') {  // text samples
    for (size_t i = 0; i < pixels; ++i, out += 4) {
      for (uint32_t k = 0; k < l.depth; ++k) {
        const auto v = l.bitmap ? c.bit() : c.number();
        if (!v) return std::unexpected(truncated());
        s[k] = *v;
      }
      put(out, s, l);
    }
    return image;
  }
  const Bytes body = c.rest();
  if (kind == '4') {  // rows of bits, each row padded to a byte
    const size_t stride = (size_t(l.width) + 7) / 8;
    if (body.size() / stride < l.height) return std::unexpected(truncated());
    for (uint32_t y = 0; y < l.height; ++y)
      for (uint32_t x = 0; x < l.width; ++x, out += 4) {
        s[0] = (body[y * stride + x / 8] >> (7 - x % 8)) & 1;
        put(out, s, l);
      }
    return image;
  }
  const size_t sample_bytes = l.maxval > 255 ? 2 : 1;
  if (body.size() / (sample_bytes * l.depth) < pixels) return std::unexpected(truncated());
  const uint8_t* in = body.data();
  for (size_t i = 0; i < pixels; ++i, out += 4) {
    for (uint32_t k = 0; k < l.depth; ++k, in += sample_bytes) s[k] = sample_bytes == 2 ? read_be16(in) : *in;
    put(out, s, l);
  }
  return image;
}

}  // namespace kavlo::codec
