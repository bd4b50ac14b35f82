#include "band_upload.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/shell/headless.h"

namespace kavlo {
namespace {

using std::chrono::milliseconds;

// Each frame stops at its share of time or bytes, makes one band even when that takes longer than
// the share, and the next frame's bands carry on from the row the last one ended at.
TEST(BandUpload, EachFrameTakesItsShareAndTheNextCarriesOn) {
  RgbaImage picture;
  picture.width = 256;  // a row is 1 KiB, a band 1022 rows
  picture.height = 5000;
  picture.pixels.resize(size_t(picture.width) * picture.height * 4);
  struct Case {
    milliseconds per_band;
    UploadShare share;
    size_t bands_a_frame;
  } cases[] = {
      {milliseconds(3), {milliseconds(10), size_t(8) << 20}, 4},
      {milliseconds(20), {milliseconds(10), size_t(8) << 20}, 1},
      {milliseconds(0), {milliseconds(10), size_t(2) << 20}, 2},
  };
  for (const Case& c : cases) {
    HeadlessShell shell;
    std::vector<Band> bands;
    int frames = 0;
    while (!bands_complete(bands, picture.height) && frames < 20) {
      milliseconds now(0);
      const size_t before = bands.size();
      upload_bands(shell.ui().textures(), "p", picture, bands, c.share,
                   [&] { return std::exchange(now, now + c.per_band); });
      ++frames;
      if (!bands_complete(bands, picture.height)) {
        EXPECT_EQ(bands.size() - before, c.bands_a_frame) << frames;
      }
    }
    ASSERT_EQ(bands.size(), 5u) << c.bands_a_frame;
    EXPECT_EQ(frames, int((5 + c.bands_a_frame - 1) / c.bands_a_frame));
    uint32_t row = 0;
    for (const Band& band : bands) {
      EXPECT_EQ(band.place.top, float(row) / float(picture.height)) << c.bands_a_frame;
      row = band.end_row;
    }
    EXPECT_EQ(row, picture.height);
    EXPECT_EQ(shell.live_textures().size(), 5u);
  }
}

}  // namespace
}  // namespace kavlo
