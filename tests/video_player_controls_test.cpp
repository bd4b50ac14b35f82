/*
 * Checks pure helpers of the video player. format_duration turns seconds into clock text, with
 * rounding, a switch to hour form, and "00:00" for negative, infinite or NaN input.
 * frame_copy_size shrinks a frame's size, and video_controls_rect places the controls bar inside a
 * view.
 */
#include <gtest/gtest.h>

#include <limits>

#include "video_player.h"

namespace kavlo {
namespace {

TEST(FormatDuration, Texts) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "00:00"},
      {0.49, "00:00"},
      {0.5, "00:01"},  // half away from zero
      {59.5, "01:00"},
      {61, "01:01"},
      {3599.4, "59:59"},
      {3599.5, "01:00:00"},  // rounding carries into the hour form
      {3661, "01:01:01"},
      {36000, "10:00:00"},
      {360000, "100:00:00"},  // hours are not cut to two digits
      {-0.4, "00:00"},
      {-1, "00:00"},
      {kInf, "00:00"},
      {-kInf, "00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(FormatDuration, HugeFiniteValueSaturatesInsteadOfOverflowing) {
  // The expected text is 2^64 − 1 seconds: 5124095576030431 × 3600 + 15 = 18446744073709551615, so
  // the hours carry that count and 15 seconds are left over.
  EXPECT_EQ(format_duration(1e300), "5124095576030431:00:15");
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

TEST(FrameCopySize, LongerSideAtMost2048KeepingTheShape) {
  struct Case {
    uint32_t w, h;
    FrameSize expected;
  };
  // The longer side is scaled to 2048 and the shorter one follows. For 3840 × 2160 that gives 2160
  // × 2048 / 3840 = 1152. For 100000 × 10 the shorter side would be 0.2 but is kept at 1. Sizes
  // already within 2048 are unchanged.
  const Case cases[] = {
      {3840, 2160, {2048, 1152}}, {1440, 2560, {1152, 2048}}, {1920, 1080, {1920, 1080}},
      {2048, 2048, {2048, 2048}}, {4096, 4096, {2048, 2048}}, {100000, 10, {2048, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_copy_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(VideoControlsRect, CentredAboveTheBottomWithClampedWidth) {
  struct Case {
    float view_width;
    bool full_screen;
    float width, bottom_margin;
  };
  // The bar's width is clamped: a 200-point view still gets 280, and a 1000-point view gets only
  // 720. Full screen moves the bar from 14 to 24 points above the bottom. The view starts at x =
  // 100, so centring is checked against the view, not the window.
  const Case cases[] = {{200, false, 280, 14}, {1000, false, 720, 14}, {500, true, 460, 24}};
  for (const Case& c : cases) {
    const Rect view{ImVec2(100, 50), ImVec2(100 + c.view_width, 650)};
    const Rect bar = video_controls_rect(view, c.full_screen);
    EXPECT_FLOAT_EQ(bar.width(), c.width) << c.view_width;
    EXPECT_FLOAT_EQ(bar.height(), 68);
    EXPECT_FLOAT_EQ(bar.max.y, 650 - c.bottom_margin);
    EXPECT_FLOAT_EQ(bar.center().x, view.center().x);
  }
}

}  // namespace
}  // namespace kavlo
