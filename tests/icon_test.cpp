/*
 * Checks make_icon against exact pixel values. Each sample names an icon size, a row and column,
 * and the RGBA expected there. The samples cover the transparent corners and margin, the
 * half-covered tile edge, the lens centre and the one-pixel icon, and size 0 must give an empty
 * image.
 */
#include "icon.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kavlo {
namespace {

// Reads the four bytes at (row * width + column) * 4 and widens them to int, so a mismatch prints
// as numbers and compares directly with the std::array<int, 4> in a sample.
std::array<int, 4> pixel(const RgbaImage& image, uint32_t row, uint32_t column) {
  const uint8_t* p = &image.pixels[(size_t(row) * image.width + column) * 4];
  return {p[0], p[1], p[2], p[3]};
}

struct IconSample {
  uint32_t size, row, column;
  std::array<int, 4> rgba;
};

class IconSamples : public testing::TestWithParam<IconSample> {};

TEST_P(IconSamples, PixelIsExact) {
  const IconSample& s = GetParam();
  const RgbaImage icon = make_icon(s.size);
  ASSERT_EQ(icon.width, s.size);
  ASSERT_EQ(icon.height, s.size);
  ASSERT_EQ(icon.pixels.size(), size_t(s.size) * s.size * 4);
  EXPECT_EQ(pixel(icon, s.row, s.column), s.rgba);
}

INSTANTIATE_TEST_SUITE_P(
    Icon, IconSamples,
    testing::Values(IconSample{64, 0, 0, {0, 0, 0, 0}}, IconSample{64, 0, 63, {0, 0, 0, 0}},
                    IconSample{64, 63, 0, {0, 0, 0, 0}}, IconSample{64, 63, 63, {0, 0, 0, 0}},
                    // outside 0.04..0.96 nothing is painted
                    IconSample{64, 1, 32, {0, 0, 0, 0}}, IconSample{64, 32, 1, {0, 0, 0, 0}},
                    // half inside the tile's edge: half coverage, rim-tinted colour, no dark fringe
                    IconSample{64, 32, 2, {35, 101, 139, 128}},
                    // the lens glass
                    IconSample{64, 32, 32, {12, 119, 199, 255}},
                    // one pixel: the mean of 16 samples, all inside the tile
                    IconSample{1, 0, 0, {47, 76, 102, 255}}),
    [](const testing::TestParamInfo<IconSample>& info) {
      // gtest needs each generated name to be unique and made of letters and digits, so size, row
      // and column all go into it, as in Size64Row32Column2.
      const IconSample& s = info.param;
      return "Size" + std::to_string(s.size) + "Row" + std::to_string(s.row) + "Column" + std::to_string(s.column);
    });

TEST(Icon, SizeZeroIsEmpty) {
  const RgbaImage icon = make_icon(0);
  EXPECT_EQ(icon.width, 0u);
  EXPECT_TRUE(icon.pixels.empty());
}

}  // namespace
}  // namespace kavlo
