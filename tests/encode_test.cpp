/*
 * Checks that both encoders return an error text for an empty image or a byte count that does not
 * fit the size, and that only the JPEG encoder refuses a 70000-pixel width.
 */
#include <gtest/gtest.h>

#include "platform/codec/encode.h"

namespace kavlo::codec {
namespace {

TEST(Encode, ImagesThatCannotBeEncodedGiveAnErrorText) {
  struct Case {
    const char* what;
    RgbaImage image;
  };
  // A 4 by 4 image needs 64 bytes and a 1 by 1 image needs 4, so 63 and 8 both fail.
  const Case cases[] = {
      {"empty", RgbaImage{0, 0, {}}},
      {"too few pixels", RgbaImage{4, 4, PixelBytes(4 * 4 * 4 - 1, 0)}},
      {"too many pixels", RgbaImage{1, 1, PixelBytes(8, 0)}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(encode_jpeg(c.image, 65)) << c.what;
    EXPECT_FALSE(encode_png(c.image)) << c.what;
  }
  // Wider than JPEG allows: the library's own complaint comes back.
  const auto wide = encode_jpeg(RgbaImage{70000, 1, PixelBytes(70000 * 4, 0)}, 65);
  ASSERT_FALSE(wide);
  EXPECT_TRUE(wide.error().starts_with("JPEG encode error: ")) << wide.error();
  EXPECT_TRUE(encode_png(RgbaImage{70000, 1, PixelBytes(70000 * 4, 0)}));
}

}  // namespace
}  // namespace kavlo::codec
