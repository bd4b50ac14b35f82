#include "band_upload.h"

namespace kavlo {

namespace {

// A band's texture: 1 MiB with a row of each neighbour. The driver's zero-fill of fresh memory as
// the texture is made is most of its cost and cannot be spread over frames, so bands are small
// and a frame makes as many as its share allows.
uint32_t band_rows(uint32_t width) {
  const size_t fit = (size_t(1) << 20) / (size_t(width) * 4);
  return uint32_t(fit > 2 ? fit - 2 : 1);
}

}  // namespace

bool bands_complete(const std::vector<Band>& bands, uint32_t height) {
  return !bands.empty() && bands.back().end_row >= height;
}

void upload_bands(const std::shared_ptr<TextureStore>& store, std::string_view name, const RgbaImage& picture,
                  std::vector<Band>& bands, const UploadShare& share,
                  const std::function<std::chrono::nanoseconds()>& elapsed) {
  const size_t row_bytes = size_t(picture.width) * 4;
  const uint32_t rows = band_rows(picture.width);
  size_t spent = 0;
  while (!bands_complete(bands, picture.height) && elapsed() < share.time) {
    // A frame always makes some headway.
    if (spent > 0 && spent + (rows + 2) * row_bytes > share.bytes) break;
    bands.push_back(Texture::create_band(store, name, picture, bands.empty() ? 0 : bands.back().end_row, rows));
    spent += size_t(bands.back().texture.height()) * row_bytes;
  }
}

}  // namespace kavlo
