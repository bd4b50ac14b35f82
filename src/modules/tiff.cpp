// TIFF through libtiff's RGBA interface, read from memory. Rows come in stored order; the
// Orientation tag is applied by the caller like for every other format.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "modules/decoders.h"
#include "platform/codec/pixels.h"

namespace kavlo::codec::modular {
namespace {

struct Source {
  Bytes data;
  toff_t pos = 0;
  std::string error;  // the first error libtiff reported
};

tsize_t read_proc(thandle_t h, tdata_t to, tsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (s->pos >= s->data.size()) return 0;
  const size_t count = std::min<size_t>(size_t(n), s->data.size() - s->pos);
  std::memcpy(to, s->data.data() + s->pos, count);
  s->pos += count;
  return tsize_t(count);
}
tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->data.size();
  s->pos = base + off;
  return s->pos;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    s->error = fmt::format("TIFF: {}", text);
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string failure(const Source& s, const char* fallback) { return s.error.empty() ? fallback : s.error; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// libtiff hands out associated (premultiplied) alpha.
void unpremultiply(RgbaImage& image) {
  uint8_t* p = image.pixels.data();
  for (size_t i = 0, n = image.pixels.size(); i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255 || a == 0) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = uint8_t(std::min(255u, (p[i + c] * 255u + a / 2) / a));
  }
}

using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open_tiff(Source& source) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxImageBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
  return TiffPtr(TIFFClientOpenExt("memory", "rm", &source, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                   map_proc, unmap_proc, options.get()));
}

// libtiff premultiplies unassociated alpha on the way out, and dividing it back loses a step of
// every colour. Told the alpha is associated, it hands the stored samples out as they are.
bool straight_alpha(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || kinds[0] != EXTRASAMPLE_UNASSALPHA)
    return false;
  std::vector<uint16_t> relabelled(kinds, kinds + count);
  relabelled[0] = EXTRASAMPLE_ASSOCALPHA;
  return TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, relabelled.data()) == 1;
}

// The rows of one strip or one row of tiles: a band of them is decoded without reading any
// strip or tile twice.
uint32_t band_rows(TIFF* tif, uint32_t height) {
  uint32_t rows = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  return std::clamp(rows, 1u, std::max(height, 1u));
}

enum class Read { Whole, Failed, Stopped };

// Band after band from the top (the stored orientation is asked for, so nothing is flipped),
// asking `stop` before each.
Read read_in_bands(TIFFRGBAImage& reader, RgbaImage& image, uint32_t band, const StopCheck& stop) {
  // The raster is 32-bit ABGR in native order: bytes R, G, B, A on this little-endian machine.
  auto* raster = reinterpret_cast<uint32_t*>(image.pixels.data());
  for (uint32_t y = 0; y < reader.height; y += band) {
    if (stop()) return Read::Stopped;
    reader.row_offset = int(y);
    const uint32_t rows = std::min(band, reader.height - y);
    if (!TIFFRGBAImageGet(&reader, raster + size_t(y) * reader.width, reader.width, rows)) return Read::Failed;
  }
  return Read::Whole;
}

}  // namespace

DecodeResult decode_tiff(Bytes data, const StopCheck& stop) {
  Source source{data, 0, {}};
  auto tif = open_tiff(source);
  if (!tif) return std::unexpected(failure(source, "TIFF: not a readable TIFF file"));
  const bool straight = straight_alpha(tif.get());
  char message[1024] = "";
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageOK(tif.get(), message) || !TIFFRGBAImageBegin(&reader, tif.get(), 0, message))
    return std::unexpected(fmt::format("TIFF: {}", message));
  // Ask for the stored orientation, so libtiff flips nothing itself.
  reader.req_orientation = reader.orientation;
  auto image = allocate_rgba(reader.width, reader.height);
  if (!image) {
    TIFFRGBAImageEnd(&reader);
    return image;
  }
  const Read read = read_in_bands(reader, *image, band_rows(tif.get(), reader.height), stop);
  TIFFRGBAImageEnd(&reader);
  if (read == Read::Stopped) return std::unexpected(std::string(kDecodeStopped));
  if (read == Read::Failed || !source.error.empty()) return std::unexpected(failure(source, "TIFF: decoding failed"));
  if (!straight) unpremultiply(*image);
  return image;
}

std::optional<StoredSize> tiff_size(Bytes data) {
  Source source{data, 0, {}};
  auto tif = open_tiff(source);
  uint32_t width = 0, height = 0;
  if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return std::nullopt;
  return StoredSize{width, height};
}

}  // namespace kavlo::codec::modular
