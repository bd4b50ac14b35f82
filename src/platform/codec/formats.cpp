// The table of formats: the one place that names a format's extensions, MIME types, signature and
// decoder, read by the content sniffing here, the folder listing, the open dialog and the
// registration.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/codec.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec {
namespace {

// A decoder that always runs to its end.
template <DecodeResult (*Decode)(Bytes)>
DecodeResult whole(Bytes data, const StopCheck&) {
  // Adapts a decoder without a StopCheck to the signature that Signature's decode field expects.
  // The stop argument is ignored, so these formats always decode to the end.
  return Decode(data);
}

constexpr FileExtension kJpegFiles[] = {{"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}};
constexpr FileExtension kPngFiles[] = {{"png", "image/png"}};
constexpr FileExtension kGifFiles[] = {{"gif", "image/gif"}};
constexpr FileExtension kWebpFiles[] = {{"webp", "image/webp"}};
constexpr FileExtension kBmpFiles[] = {{"bmp", "image/bmp"}};
constexpr FileExtension kTiffFiles[] = {{"tif", "image/tiff"}, {"tiff", "image/tiff"}};
constexpr FileExtension kHeifFiles[] = {{"heic", "image/heic"}, {"heif", "image/heif"}};
constexpr FileExtension kAvifFiles[] = {{"avif", "image/avif"}};
constexpr FileExtension kIcoFiles[] = {{"ico", "image/vnd.microsoft.icon"}};
constexpr FileExtension kTgaFiles[] = {{"tga", ""}};
constexpr FileExtension kQoiFiles[] = {{"qoi", ""}};
constexpr FileExtension kHdrFiles[] = {{"hdr", ""}};
constexpr FileExtension kExrFiles[] = {{"exr", ""}};
constexpr FileExtension kPnmFiles[] = {{"pnm", ""}};
constexpr FileExtension kVideoFiles[] = {{"mp4", "video/mp4"}, {"mov", "video/quicktime"}};

using enum OpenedAs;
// TGA has no signature; HEIF content is decoded only as a HEIF file, and videos are played.
constexpr std::array kFormats = {
    FileFormat{"JPEG", kJpegFiles, true, Content, Signature{Format::Jpeg, is_jpeg, decode_jpeg}},
    FileFormat{"PNG", kPngFiles, true, Content, Signature{Format::Png, is_png, decode_png}},
    FileFormat{"GIF", kGifFiles, true, Content, Signature{Format::Gif, is_gif, whole<decode_gif>}},
    FileFormat{"WebP", kWebpFiles, true, Content, Signature{Format::WebP, is_webp, whole<decode_webp>}},
    FileFormat{"BMP", kBmpFiles, true, Content, Signature{Format::Bmp, is_bmp, whole<decode_bmp>}},
    FileFormat{"TIFF", kTiffFiles, true, Content, Signature{Format::Tiff, is_tiff, decode_tiff}},
    FileFormat{"HEIF", kHeifFiles, true, Heif, std::nullopt},
    FileFormat{"AVIF", kAvifFiles, true, Content, Signature{Format::Avif, is_avif, nullptr}},
    FileFormat{"ICO", kIcoFiles, true, Content, Signature{Format::Ico, is_ico, whole<decode_ico>}},
    FileFormat{"TGA", kTgaFiles, false, Content, std::nullopt},
    FileFormat{"QOI", kQoiFiles, false, Content, Signature{Format::Qoi, is_qoi, whole<decode_qoi>}},
    FileFormat{"Radiance HDR", kHdrFiles, false, Content, Signature{Format::Hdr, is_hdr, whole<decode_hdr>}},
    FileFormat{"OpenEXR", kExrFiles, false, Content, Signature{Format::Exr, is_exr, whole<decode_exr>}},
    FileFormat{"PNM", kPnmFiles, false, Content, Signature{Format::Pnm, is_pnm, whole<decode_pnm>}},
    FileFormat{"video", kVideoFiles, true, Video, std::nullopt},
    FileFormat{"DDS", {}, false, Content, Signature{Format::Dds, is_dds, whole<decode_dds>}},
    FileFormat{"Farbfeld", {}, false, Content, Signature{Format::Farbfeld, is_farbfeld, whole<decode_farbfeld>}},
};

// The first match in table order wins, so the order of kFormats decides between signatures that
// both match. Entries without a signature (HEIF, TGA, video) are never chosen by content.
const FileFormat* format_of_content(Bytes data) {
  for (const FileFormat& format : kFormats)
    if (format.signature && format.signature->matches(data)) return &format;
  return nullptr;
}

}  // namespace

// Returns a span over the static table, so it stays valid for the life of the program.
std::span<const FileFormat> file_formats() { return kFormats; }

// The comparison is exact: "JPG" does not match "jpg". DDS and Farbfeld have no extensions, so
// they are found only by content.
const FileFormat* format_of_extension(std::string_view extension) {
  for (const FileFormat& format : kFormats)
    if (std::ranges::find(format.extensions, extension, &FileExtension::name) != format.extensions.end())
      return &format;
  return nullptr;
}

// Names come in table order, for example jpg, jpeg, png and so on. They include the video
// extensions mp4 and mov, and nothing for DDS or Farbfeld.
std::vector<std::string> listed_extensions() {
  std::vector<std::string> names;
  for (const FileFormat& format : kFormats)
    for (const FileExtension& extension : format.extensions) names.emplace_back(extension.name);
  return names;
}

std::optional<Format> guess_format(Bytes data) {
  const FileFormat* format = format_of_content(data);
  if (!format) return std::nullopt;
  // format_of_content returns only entries that have a signature, so the dereference always has a
  // value.
  return format->signature->format;
}

std::expected<Decoder, std::string> make_decoder(Bytes data) {
  const FileFormat* format = format_of_content(data);
  if (!format) return std::unexpected(std::string("the image format could not be determined"));
  const Signature& s = *format->signature;
  // AVIF is recognised by content but has no decoder, so it gets "the AVIF format is not
  // supported" rather than the unknown-format error.
  if (!s.decode) return std::unexpected(fmt::format("the {} format is not supported", format->name));
  return Decoder{s.format, data, s.decode};
}

DecodeResult Decoder::decode(const StopCheck& stop) const {
  // Only std::bad_alloc is turned into an error text; any other exception passes on to the caller.
  try {
    return decode_fn(data, stop);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

// The orientation is read from the same content, using the sniffed format to choose how to read
// it.
std::optional<uint8_t> Decoder::orientation() const { return read_orientation(format, data); }

}  // namespace kavlo::codec
