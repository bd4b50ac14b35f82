#include "band_upload.h"

#include <algorithm>

namespace kavlo {

namespace {

// A band's texture: 8 MiB, with a row of each neighbour.
uint32_t band_rows(uint32_t width) {
  const size_t fit = (size_t(8) << 20) / (size_t(width) * 4);
  return uint32_t(fit > 2 ? fit - 2 : 1);
}

// Rows copied at a time: small enough that the time share is overrun by little.
uint32_t chunk_rows(uint32_t width) { return uint32_t(std::max<size_t>(1, (size_t(1) << 20) / (size_t(width) * 4))); }

}  // namespace

bool bands_complete(const std::vector<Band>& bands, uint32_t height) {
  return !bands.empty() && bands.back().end_row >= height && bands.back().filled();
}

void upload_bands(const std::shared_ptr<TextureStore>& store, std::string_view name, const RgbaImage& picture,
                  std::vector<Band>& bands, const UploadShare& share,
                  const std::function<std::chrono::nanoseconds()>& elapsed) {
  const size_t row_bytes = size_t(picture.width) * 4;
  size_t spent = 0;
  while (!bands_complete(bands, picture.height) && elapsed() < share.time) {
    const bool begin = bands.empty() || bands.back().filled();
    const uint32_t rows =
        begin ? chunk_rows(picture.width)
              : std::min(chunk_rows(picture.width), bands.back().stored.end - bands.back().filled_end);
    // A frame always makes some headway.
    if (spent > 0 && spent + rows * row_bytes > share.bytes) break;
    if (begin) {
      bands.push_back(Texture::start_band(store, name, picture, bands.empty() ? 0 : bands.back().end_row,
                                          band_rows(picture.width)));
    }
    Band& band = bands.back();
    const uint32_t from = band.filled_end;
    Texture::fill_band(band, picture, rows);
    spent += (band.filled_end - from) * row_bytes;
  }
}

}  // namespace kavlo
