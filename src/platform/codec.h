#pragma once
// The image codec library: the table of formats, content sniffing, one decoder per format, EXIF
// orientation, and the box-filter thumbnail sampler. Every decoder works from the whole file
// content in memory and gives straight RGBA8.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgba_image.h"
#include "platform/codec/formats.h"

namespace kavlo::codec {

// The formats recognised by their content.
enum class Format { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };

// ---- The table of formats ----

// What a file's extension alone decides; every other file is recognised by its content.
enum class OpenedAs { Content, Heif, Video };

struct FileExtension {
  std::string_view name;       // lower case, without the dot
  std::string_view mime_type;  // as file managers know it; empty where the format is not registered
};

// How a format is recognised from its first bytes, and decoded.
struct Signature {
  Format format;
  bool (*matches)(Bytes);
  DecodeResult (*decode)(Bytes, const StopCheck&);  // null: recognised, but there is no decoder
};

// One row per format: a format is a row here and a decoder file.
struct FileFormat {
  std::string_view name;
  // The names a folder lists and the open dialog offers, in this order; none for a format that
  // is only ever recognised by its content.
  std::span<const FileExtension> extensions;
  bool registered;  // offered to file managers' open-with lists
  OpenedAs opened_as;
  std::optional<Signature> signature;  // none: not recognised by content
};

// Every format, in the order of the extensions' lists (the open dialog's, the registration's).
std::span<const FileFormat> file_formats();
// The format a folder lists files of the lower-case extension as, or null.
const FileFormat* format_of_extension(std::string_view extension);
// Every listed extension, in the table's order.
std::vector<std::string> listed_extensions();

// The format whose signature the content begins with, or nothing. The signatures exclude one
// another, so that the table's order is free for the lists people see.
std::optional<Format> guess_format(Bytes data);

// A decoder bound to one content. It keeps a view of the bytes: they must outlive it.
struct Decoder {
  Format format;
  Bytes data;
  DecodeResult (*decode_fn)(Bytes, const StopCheck&);

  // The EXIF orientation (1..8) the content carries, or nothing when it cannot tell.
  std::optional<uint8_t> orientation() const;
  // The whole picture as stored (not yet turned upright). Running out of memory is this
  // content's error, like any other. JPEG, PNG and TIFF stop early when `stop` says so.
  DecodeResult decode(const StopCheck& stop = {}) const;
};

// Fails when the content is not recognised or its format has no decoder (AVIF).
[[nodiscard]] std::expected<Decoder, std::string> make_decoder(Bytes data);

// ---- EXIF orientation ----

// The Orientation tag (1..8) of IFD0 of a TIFF-structured block (an Exif payload or a TIFF file).
std::optional<uint8_t> exif_orientation(Bytes tiff);
// The Exif payload (TIFF structure, without the "Exif\0\0" prefix) of a JPEG's APP1 segment.
std::optional<Bytes> jpeg_exif(Bytes jpeg);
// The payload of a PNG's eXIf chunk.
std::optional<Bytes> png_exif(Bytes png);
// The orientation the content of the given format carries (JPEG APP1, PNG eXIf, TIFF tag,
// WebP EXIF chunk).
std::optional<uint8_t> read_orientation(Format format, Bytes data);

// Turns a stored picture upright: rotation and mirroring as EXIF defines values 1..8; any other
// value leaves it as it is.
RgbaImage apply_orientation(RgbaImage image, uint8_t orientation);

// ---- Resampling ----

// A picture of exactly width x height (each at least 1): every target pixel is the average of the
// source area it covers, channel by channel. Works for reducing and enlarging.
RgbaImage box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height);
// The same for a source whose picture covers only covered_w x covered_h of its pixels (at most
// its size): a reduced decode's last column and row stand for part of a pixel when the full
// sides are no multiple of the reduction.
RgbaImage box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height, double covered_w, double covered_h);
// The first form, asking `stop` before each target row (from the pool's threads at once): none
// once it says so.
std::optional<RgbaImage> box_thumbnail(const RgbaImage& source, uint32_t width, uint32_t height, const StopCheck& stop);

}  // namespace kavlo::codec
