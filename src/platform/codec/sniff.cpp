// The signature table: the one place that maps content to a format and its decoder.
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/codec.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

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
bool is_avif(Bytes d) {
  return d.size() >= 12 && d[0] == 0 && d[1] == 0 && std::memcmp(d.data() + 4, "ftypavif", 8) == 0;
}
bool is_exr(Bytes d) { return starts_with(d, "\x76\x2f\x31\x01"); }
bool is_qoi(Bytes d) { return starts_with(d, "qoif"); }
bool is_pnm(Bytes d) { return d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7'; }
bool is_farbfeld(Bytes d) { return starts_with(d, "farbfeld"); }

struct Signature {
  Format format;
  const char* name;
  bool (*matches)(Bytes);
  DecodeResult (*decode)(Bytes, const StopCheck&);  // null: recognised, but there is no decoder
};

// A decoder that always runs to its end.
template <DecodeResult (*Decode)(Bytes)>
DecodeResult whole(Bytes data, const StopCheck&) {
  return Decode(data);
}

// First match wins.
constexpr std::array<Signature, 14> kSignatures = {{
    {Format::Png, "PNG", is_png, decode_png},
    {Format::Jpeg, "JPEG", is_jpeg, decode_jpeg},
    {Format::Gif, "GIF", is_gif, whole<decode_gif>},
    {Format::WebP, "WebP", is_webp, whole<decode_webp>},
    {Format::Tiff, "TIFF", is_tiff, decode_tiff},
    {Format::Dds, "DDS", is_dds, whole<decode_dds>},
    {Format::Bmp, "BMP", is_bmp, whole<decode_bmp>},
    {Format::Ico, "ICO", is_ico, whole<decode_ico>},
    {Format::Hdr, "Radiance HDR", is_hdr, whole<decode_hdr>},
    {Format::Avif, "AVIF", is_avif, nullptr},
    {Format::Exr, "OpenEXR", is_exr, whole<decode_exr>},
    {Format::Qoi, "QOI", is_qoi, whole<decode_qoi>},
    {Format::Pnm, "PNM", is_pnm, whole<decode_pnm>},
    {Format::Farbfeld, "Farbfeld", is_farbfeld, whole<decode_farbfeld>},
}};

const Signature& signature_of(Format format) {
  for (const auto& s : kSignatures)
    if (s.format == format) return s;
  std::abort();  // every format has a row
}

}  // namespace

const char* format_name(Format format) { return signature_of(format).name; }

std::optional<Format> guess_format(Bytes data) {
  for (const auto& s : kSignatures)
    if (s.matches(data)) return s.format;
  return std::nullopt;
}

std::expected<Decoder, std::string> make_decoder(Bytes data) {
  const auto format = guess_format(data);
  if (!format) return std::unexpected(std::string("the image format could not be determined"));
  const Signature& s = signature_of(*format);
  if (!s.decode) return std::unexpected(fmt::format("the {} format is not supported", s.name));
  return Decoder{*format, data, s.decode};
}

DecodeResult Decoder::decode(const StopCheck& stop) const {
  try {
    return decode_fn(data, stop);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

std::optional<uint8_t> Decoder::orientation() const { return read_orientation(format, data); }

}  // namespace kavlo::codec
