#pragma once
// One decoder per content format. Each takes the whole file content and returns straight RGBA8
// pixels as stored (orientation is applied by the caller), or a short error text.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/rgba_image.h"
#include "base/stop_check.h"

namespace kavlo::codec {

using Bytes = std::span<const uint8_t>;
using DecodeResult = std::expected<RgbaImage, std::string>;

// The error of a decode that stopped because `stop` said so; nobody shows it.
inline constexpr const char* kDecodeStopped = "decoding stopped";

// These three ask `stop` between rows (TIFF: between strips or rows of tiles) and give
// kDecodeStopped once it says so.
DecodeResult decode_png(Bytes data, const StopCheck& stop = {});
DecodeResult decode_jpeg(Bytes data, const StopCheck& stop = {});
DecodeResult decode_tiff(Bytes data, const StopCheck& stop = {});
// A JPEG at 1/denom of its size (denom 1, 2, 4 or 8; sides rounded up): the smaller sizes come
// straight out of the decoder's transform and cost far less than the full one. Asks `stop` as
// decode_jpeg does.
DecodeResult decode_jpeg_scaled(Bytes data, unsigned denom, const StopCheck& stop = {});
struct StoredSize {
  uint32_t width = 0, height = 0;
  bool operator==(const StoredSize&) const = default;
};
// The stored size a JPEG's header gives, or nothing when the header cannot be read.
std::optional<StoredSize> jpeg_size(Bytes data);
std::optional<StoredSize> png_size(Bytes data);
std::optional<StoredSize> tiff_size(Bytes data);
DecodeResult decode_gif(Bytes data);
DecodeResult decode_webp(Bytes data);
DecodeResult decode_dds(Bytes data);
DecodeResult decode_bmp(Bytes data);
DecodeResult decode_ico(Bytes data);
// A device-independent bitmap without the BMP file header, as an icon entry keeps it: a header,
// the palette, the pixels of a doubled height and the 1-bit transparency mask.
DecodeResult decode_icon_dib(Bytes data);
DecodeResult decode_hdr(Bytes data);
DecodeResult decode_exr(Bytes data);
DecodeResult decode_qoi(Bytes data);
DecodeResult decode_pnm(Bytes data);
DecodeResult decode_farbfeld(Bytes data);

// Whether the content begins as a file of that format does.
bool is_png(Bytes d);
bool is_jpeg(Bytes d);
bool is_gif(Bytes d);
bool is_webp(Bytes d);
bool is_tiff(Bytes d);
bool is_dds(Bytes d);
bool is_bmp(Bytes d);
bool is_ico(Bytes d);
bool is_hdr(Bytes d);
bool is_avif(Bytes d);
bool is_exr(Bytes d);
bool is_qoi(Bytes d);
bool is_pnm(Bytes d);
bool is_farbfeld(Bytes d);

}  // namespace kavlo::codec
